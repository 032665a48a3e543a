#pragma once
// The AT command channel: one exchange at a time (a command or a block of raw bytes, then the
// reply until it is complete or the time-out runs out), the reply's text helpers, the error rule
// and the log of failed exchanges.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.h"
#include "phone/transport.h"

namespace quillon {

class Messages;

// How the last exchange ended. Only kComplete hands a reply to the caller.
enum class ExchangeEnd {
    kComplete,
    kTimedOut,    // nothing completing arrived within the time-out
    kOverflow,    // the reply grew beyond AtChannel::kReplyLimit; treated as a time-out
    kPortFailed,  // the port went away; treated as a time-out, without waiting for it
    kBusy,        // asked while another exchange was waiting; nothing was sent
};

class AtChannel {
  public:
    // One exchange gathers at most this much; a phone that keeps sending gets the exchange failed.
    static constexpr size_t kReplyLimit = 64 * 1024;
    static constexpr int kDefaultTimeOutMs = 1500;
    // Bytes still arriving are taken as over once none has come for this long.
    static constexpr int kQuietMs = 50;

    // log: the exchange log ("fileman.log" in the program folder); an empty path keeps no log.
    AtChannel(Transport& port, std::filesystem::path log);

    void SetTimeOut(int ms) { timeOutMs_ = ms; }
    int TimeOut() const { return timeOutMs_; }
    // Runs again and again while an exchange waits, so a window stays alive (none in batch use).
    void SetPump(std::function<void()> pump) { pump_ = std::move(pump); }

    // Sends the command (nothing when it is empty) and waits for a complete reply: one that has a
    // final result line ("OK", "ERROR", "+CME ERROR: n", "+CMS ERROR: n", "CRCERR" at the start
    // of a line and followed by its "\r\n"), or the expected prompt ("\r\n>") when one is given.
    // A word inside a value never completes a reply. Bytes still arriving from an earlier exchange
    // are read and dropped first. The time-out counts from the start: arriving bytes do not prolong
    // it. Returns the reply up to its completing line, or nothing when it did not complete in time
    // (see LastEnd()).
    Bytes SendAtCommand(ByteView command, std::string_view expected = {});
    Bytes SendAtCommand(std::string_view command, std::string_view expected = {});
    // A command answered by dataBytes raw bytes and then a result line (AT+IMGD): the data is not
    // looked into, so it completes only at a result line after dataBytes bytes; a short reply that
    // is a result line alone (an error) completes once the line has gone quiet.
    Bytes SendDataQuery(std::string_view command, size_t dataBytes);
    ExchangeEnd LastEnd() const { return lastEnd_; }
    bool InExchange() const { return inExchange_; }
    // The phone is taken as gone after two exchanges in a row without an answer, or a failed port.
    bool PhoneGone() const { return unansweredInARow_ >= 2 || portFailed_; }

  private:
    Bytes Exchange(ByteView command, std::string_view expected, size_t dataBytes);
    bool Drain();
    void Log(ByteView command, ByteView reply, bool write);

    Transport& port_;
    std::filesystem::path log_;
    int timeOutMs_ = kDefaultTimeOutMs;
    std::function<void()> pump_;
    bool inExchange_ = false;
    bool settled_ = true;  // the last exchange ended at its result line: nothing more is due
    bool portFailed_ = false;
    int unansweredInARow_ = 0;
    ExchangeEnd lastEnd_ = ExchangeEnd::kComplete;
};

// The length of reply up to the end of its first final result line that starts at or after from
// (from itself counts as a line start), or of the expected text; 0 when there is none yet.
size_t CompleteLength(std::string_view reply, std::string_view expected, size_t from = 0);
// Whether a complete reply ends in an error result line ("ERROR", "ERROR: n", "+CME ERROR: n",
// "+CMS ERROR: n"): the phone refused the command.
bool IsErrorReply(std::string_view reply);
// Whether a reply text gathered so far is complete (the rules of SendAtCommand).
bool ReplyComplete(std::string_view reply, std::string_view expected);

// One byte per character, every character counted; and back.
Bytes TextToBytes(std::string_view text);
std::string BytesToText(ByteView bytes);

// Cleans a reply text for reading values: the first echo of the command goes, then every
// "OK" result line, then every line end. A value that merely contains "OK" keeps it.
void StripEcho(std::string& reply, std::string_view command);

// An error reply: the text holds "ERROR:"; detail is what follows the colon up to the next
// "\r\n" (with the space the phone puts after the colon), empty when no line end follows.
struct AtError {
    std::string detail;
    bool noMemory = false;  // the reply holds "NOMEMORY"
};
std::optional<AtError> FindAtError(std::string_view reply);

// What the user is shown for an error reply: the caller's message when it is not empty, else
// message 35 for "NOMEMORY", else message 34 followed by the phone's detail. Empty text when the
// reply is not an error.
std::string AtErrorText(std::string_view reply, const std::string& callerMessage, const Messages& messages);

}  // namespace quillon
