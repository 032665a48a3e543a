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

    // log: the exchange log ("fileman.log" in the program folder); an empty path keeps no log.
    AtChannel(Transport& port, std::filesystem::path log);

    void SetTimeOut(int ms) { timeOutMs_ = ms; }
    int TimeOut() const { return timeOutMs_; }
    // Runs again and again while an exchange waits, so a window stays alive (none in batch use).
    void SetPump(std::function<void()> pump) { pump_ = std::move(pump); }

    // Sends the command (nothing when it is empty) and waits for a complete reply: one holding
    // "OK\r\n", "ERR" with "\r\n" within the 24 characters after it, or the expected text when that
    // is not empty. The time-out counts from the start: arriving bytes do not prolong it. Returns
    // the reply up to the byte that completed it, or nothing when it did not complete in time (see
    // LastEnd()). Bytes after the completing one are dropped, however the port cut the reply.
    Bytes SendAtCommand(ByteView command, std::string_view expected = {});
    Bytes SendAtCommand(std::string_view command, std::string_view expected = {});
    ExchangeEnd LastEnd() const { return lastEnd_; }
    bool InExchange() const { return inExchange_; }

  private:
    void Log(ByteView command, ByteView reply, bool write);

    Transport& port_;
    std::filesystem::path log_;
    int timeOutMs_ = kDefaultTimeOutMs;
    std::function<void()> pump_;
    bool inExchange_ = false;
    ExchangeEnd lastEnd_ = ExchangeEnd::kComplete;
};

// Whether a reply text gathered so far completes an exchange (the rules of SendAtCommand).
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
