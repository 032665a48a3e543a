#pragma once
// The phone's file manager protocol: the connect sequence, the lists of pictures and melodies in
// the phone, uploads into the phone and deletes. Every exchange goes through an AtChannel; what
// the user is shown is the caller's business, from the outcomes returned here.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/progress.h"
#include "phone/at_channel.h"

namespace quillon {

struct PhoneIdentity {
    std::string model, firmware, imei, imsi;  // as the phone gave them (echo and line ends removed)
    std::vector<std::string> missing;         // the queries the phone refused or left unanswered
};

enum class ConnectResult { kConnected, kNoAnswer, kNotSupported, kStopped };

// Resets the phone (up to five times, until it answers), checks that its maker is "Samsung",
// then reads model, firmware, IMEI and IMSI. kNoAnswer also when the maker query or two identity
// queries in a row go unanswered. progress is asked between the resets.
// onAttempt is told the number (1 to 5) of each reset before it is sent.
ConnectResult ConnectSequence(AtChannel& channel, PhoneIdentity& identity, Progress& progress,
                              const std::function<void(int attempt)>& onAttempt = {});
// The firmware text of an AT+INFO reply (already cleaned): the 14th comma-separated field,
// without its quotes.
std::string InfoFirmwareField(std::string text);
// The disconnect's own exchange: a reset whose reply nobody looks at.
void ResetPhone(AtChannel& channel);

enum class PhoneCategory { kPictures, kMelodies };

// One file in the phone: the name as the phone gave it (UTF-8), its size in bytes, and the entry
// number under which it was listed, which is what a delete names.
struct PhoneFile {
    std::string name;
    int32_t size = 0;
    uint16_t index = 0;
};

// The figures of the last memory query.
struct PhoneInfo {
    int32_t memory1 = 0, memory2 = 0;
    int32_t blockSize = 0;  // the phone's block size for uploads ("Auto")
};

// The memory query's reply (cleaned): the 3rd, 4th and 5th values; a value without a comma after
// it reads as 0.
PhoneInfo ParseMemoryReply(std::string_view text);
// The count query's reply (cleaned): the number after prefix ("+MELR:") and its one blank, before
// the next comma; 0 when there is no comma or no prefix.
int ParseCountReply(std::string_view text, std::string_view prefix);
// One entry's reply (cleaned); nullopt for a "+CME ERR" reply or an empty name.
std::optional<PhoneFile> ParseEntryReply(std::string_view text, PhoneCategory category, uint16_t index);

// The memory query alone: the figures, or nullopt when the phone answered with an error.
std::optional<PhoneInfo> QueryMemory(AtChannel& channel, PhoneCategory category);

enum class ListResult {
    kListed,
    kError,     // the phone answered a memory or count query with an error (message 32)
    kNoAnswer,  // the phone stopped answering: two time-outs in a row (message 32)
    kStopped,   // the progress asked to stop (the window closes)
};
// Asks the phone for the memory figures (into info), the entry count and every entry, appending
// the files to out only when the whole list was read. Entries the phone reports as errors are
// skipped; an entry that times out is asked once more.
// progress: Begin(count + 1), one Advance per entry.
ListResult QueryFileList(AtChannel& channel, PhoneCategory category, PhoneInfo& info,
                         std::vector<PhoneFile>& out, Progress& progress);

// The largest block an upload can use.
constexpr int kMaxUploadBlock = 4096;

// The type an upload of this file gets: 4 for a melody (extension holds "MMF"), 2 for a GIF and
// 11 for a JPG picture; nullopt when the file does not belong to the category.
std::optional<int> UploadType(PhoneCategory category, const std::filesystem::path& file);

// The upload command of a file: name (UTF-8), size and CRC-32 as the phone wants them.
std::string UploadCommand(PhoneCategory category, int type, const std::string& name, uint32_t size,
                          uint32_t crc);
// The delete command of an entry: a write of an empty name, one byte long, checksum 0.
std::string DeleteCommand(PhoneCategory category, uint16_t index);

struct UploadResult {
    enum class Status {
        kDone,
        kSkipped,     // not a file of the category
        kBadName,     // the name holds a character the command cannot carry (a quote, a line end)
        kCannotRead,  // the file could not be opened or read; detail says why
        kTooLarge,    // 2 GiB or more
        kRefused,     // the phone refused the command: reply holds its error reply
        kFailed,      // a block was refused, went unanswered or the checksum did not match
        kPhoneGone,   // kFailed, and the closing exchange went unanswered too: the phone is gone
        kStopped,     // the progress asked to stop between blocks
    };
    Status status = Status::kDone;
    std::string reply;   // the refusing reply for kRefused
    std::string detail;  // why the file could not be read
};
// Sends one file: a reset, the command (expecting the "\r\n>" prompt), the file in blocks of
// blockSize (1..kMaxUploadBlock; the caller checks), and, unless the phone confirmed the last
// block with "OK", a closing "\r". progress: Begin(size / blockSize + 1), one Advance per block.
UploadResult UploadFile(AtChannel& channel, PhoneCategory category, const std::filesystem::path& file,
                        int blockSize, Progress& progress);

struct DeleteResult {
    enum class Status {
        kDeleted,      // the phone answered "CRCERR", as a delete expects
        kUnconfirmed,  // the phone gave another answer to both tries
        kRefused,      // the phone refused the command: reply holds its error reply
        kPhoneGone,    // the command went unanswered
    };
    Status status = Status::kDeleted;
    std::string reply;
};
DeleteResult DeleteEntry(AtChannel& channel, PhoneCategory category, uint16_t index);

}  // namespace quillon
