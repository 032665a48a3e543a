#pragma once
// The online tools protocol: the phone's clock, the SMS service centre, key presses and reading
// phone memory block by block.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "core/progress.h"
#include "phone/at_channel.h"

namespace quillon {

// "yy/mm/dd hh:mm:ss" of a local time.
std::string ClockText(const std::tm& time);
// The phone's clock as text for the display ("yy/mm/dd hh:mm:ss+zz"); nullopt when the phone did
// not answer, or refused (refusal then holds its error reply).
std::optional<std::string> ReadPhoneClock(AtChannel& channel, std::string& refusal);
// The phone's clock as text for the display ("yy/mm/dd hh:mm:ss+zz"), or a single space when the
// phone does not answer.
std::string QueryPhoneClock(AtChannel& channel);
// The phone's clock text out of a cleaned AT+CCLK? reply.
std::string ParseClockReply(std::string text);
// Sets the phone's clock to time (given as UTC offset +00); true when the phone answered "OK".
bool SetPhoneClock(AtChannel& channel, const std::tm& time);

// What an empty centre ("+CSCA: \"\",129") shows.
inline constexpr const char* kNoSmsCenter = "none";
// The SMS service centre number (kNoSmsCenter for an empty one), or nullopt when the phone
// answered with an error, did not answer or named no centre.
std::optional<std::string> ReadSmsCenter(AtChannel& channel);
// The number out of an AT+CSCA? reply line (what stands between its quotes), decoded when the
// phone wrote it in UCS2 hex.
std::string ParseSmsCenterReply(std::string_view text);
// "002B0039..." -> "+9...": a number the phone wrote in UCS2 hex; any other text as it is.
std::string DecodeUcs2Number(std::string_view text);
// Whether a text can be sent as an SMS centre number: digits, '*', '#', and '+' in front.
bool ValidSmsCenter(std::string_view number);
// Sets the SMS service centre (an international number); true when the phone answered "OK".
bool ChangeSmsCenter(AtChannel& channel, const std::string& number);

// The characters of the keypad command: the 23 keys of the keypad picture.
bool IsKeypadKey(char key);
// Presses one key; true when the phone answered without an error (the window does not look).
bool PressKey(AtChannel& channel, char key);

constexpr int64_t kMaxMemoryBlocks = 2097152;
constexpr int kMemoryBlock = 128;
constexpr int kMaxMemoryErrors = 64;

struct MemoryReadResult {
    enum class End {
        kDone,           // every block read, or the address reached 0x80000000
        kTooManyErrors,  // the 65th failed block ended the reading
        kWriteFailed,    // the sink refused a block
        kStopped,        // the progress asked to stop
        kNoAnswer,       // two exchanges in a row went unanswered: the phone is gone (message 31)
    };
    End end = End::kDone;
    int64_t bytesRead = 0;
    int errors = 0;
};
// Reads count blocks of 128 bytes from start on: echo off, one AT+IMGD per block (a reply of
// exactly 134 bytes, the block and "\r\nOK\r\n", carries the block in its first 128), each failure
// answered by a reset and echo off and the same block asked again, and a reset at the end. Two
// unanswered exchanges in a row end it at once (kNoAnswer): a gone phone is not asked 65 times. Each block
// goes to sink (false stops the reading). onBlock is told the block number and the errors before each ask.
MemoryReadResult ReadMemory(AtChannel& channel, uint32_t start, int64_t count,
                            const std::function<bool(ByteView)>& sink,
                            const std::function<void(int64_t block, int errors)>& onBlock,
                            Progress& progress);

}  // namespace quillon
