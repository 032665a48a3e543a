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
#include <vector>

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
    // After the last block of an upload the phone writes its flash before it answers.
    static constexpr int kDefaultConfirmTimeOutMs = 4000;
    // Bytes still arriving are taken as over once none has come for this long.
    static constexpr int kQuietMs = 50;

    // log: the exchange log ("fileman.log" in the program folder); an empty path keeps no log.
    AtChannel(Transport& port, std::filesystem::path log);

    void SetTimeOut(int ms) { timeOutMs_ = ms; }
    int TimeOut() const { return timeOutMs_; }
    void SetConfirmTimeOut(int ms) { confirmTimeOutMs_ = ms; }
    int ConfirmTimeOut() const { return confirmTimeOutMs_; }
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
    // As above, waiting up to timeOutMs instead of the channel's time-out: for a reply the phone
    // is known to take longer over (the confirmation of an upload, once the flash is written).
    Bytes SendAtCommand(ByteView command, std::string_view expected, int timeOutMs);
    // Waits for the next reply without sending and without dropping what has already arrived:
    // for the reply to the command just sent, after a reply to an earlier one came first.
    Bytes AwaitReply(std::string_view expected = {});
    // A command answered by dataBytes raw bytes and then a result line (AT+IMGD): the data is not
    // looked into, so it completes only at a result line after dataBytes bytes; a short reply that
    // is a result line alone (an error) completes once the line has gone quiet.
    Bytes SendDataQuery(std::string_view command, size_t dataBytes);
    ExchangeEnd LastEnd() const { return lastEnd_; }
    // The last exchange did not complete although bytes arrived: the phone talks at another speed
    // or ends its lines differently, rather than not at all.
    bool LastGotBytes() const { return lastGotBytes_; }
    bool InExchange() const { return inExchange_; }
    // The phone is taken as gone after two exchanges in a row without an answer, or a failed port.
    bool PhoneGone() const { return unansweredInARow_ >= 2 || portFailed_; }

  private:
    Bytes Exchange(ByteView command, std::string_view expected, size_t dataBytes, int timeOutMs, bool drain);
    bool Drain();
    void Log(ByteView command, ByteView reply, bool write);

    Transport& port_;
    std::filesystem::path log_;
    int timeOutMs_ = kDefaultTimeOutMs;
    int confirmTimeOutMs_ = kDefaultConfirmTimeOutMs;
    std::function<void()> pump_;
    bool inExchange_ = false;
    bool settled_ = true;  // the last exchange ended at its result line: nothing more is due
    bool portFailed_ = false;
    int unansweredInARow_ = 0;
    ExchangeEnd lastEnd_ = ExchangeEnd::kComplete;
    bool lastGotBytes_ = false;
    // Bytes read past the end of the last complete reply: the start of another one.
    Bytes leftover_;
};

// The length of reply up to the end of its first final result line that starts at or after from
// (from itself counts as a line start), or of the expected text; 0 when there is none yet.
size_t CompleteLength(std::string_view reply, std::string_view expected, size_t from = 0);
// Whether a complete reply ends in an error result line ("ERROR", "ERROR: n", "+CME ERROR: n",
// "+CMS ERROR: n"): the phone refused the command.
bool IsErrorReply(std::string_view reply);
// Whether a reply text gathered so far is complete (the rules of SendAtCommand).
bool ReplyComplete(std::string_view reply, std::string_view expected);

// A line the phone sends on its own, whatever is asked: a call ("RING"), a network registration
// ("+CREG: 1"), a new message ("+CMTI: \"SM\",3"), a start-up or status notice ("^SYSSTART").
bool IsUnsolicitedLine(std::string_view line);
// The reply without the unsolicited lines in it, except those that carry the command's own
// prefix ("+CREG:" answers "AT+CREG?").
std::string RemoveUnsolicited(std::string_view reply, std::string_view command);
// The lines of a complete reply that can hold values: without the echo of command, blank lines,
// unsolicited lines and the final result line.
std::vector<std::string> ReplyLines(std::string_view reply, std::string_view command);
// The last line of a complete reply ("OK", "ERROR", "+CME ERROR: 22", ...); empty when none.
std::string FinalResultLine(std::string_view reply);
// The reply ends in a bare "ERROR", which says neither why nor that the entry is empty: a phone
// answers it to a command it could not take just then as well.
bool IsPlainError(std::string_view reply);
// The value of a plain reply (maker, model, serial number): its last value line, without the
// "Manufacturer: " or "I: " some phones put in front and without blanks around it; nullopt when
// the reply holds no line.
std::optional<std::string> PlainValue(std::string_view reply, std::string_view command);
// The line of lines that starts with prefix, whole; nullopt when no line carries it.
std::optional<std::string> PrefixedLine(const std::vector<std::string>& lines, std::string_view prefix);
// The line of lines that starts with prefix ("+MELR:"), the prefix and the blanks after it
// removed; nullopt when no line carries it.
std::optional<std::string> PrefixedValue(const std::vector<std::string>& lines, std::string_view prefix);

// One byte per character, every character counted; and back.
Bytes TextToBytes(std::string_view text);
std::string BytesToText(ByteView bytes);

// Cleans a reply text for reading values: the first echo of the command goes, then every
// "OK" result line, then every line end. A value that merely contains "OK" keeps it.
void StripEcho(std::string& reply, std::string_view command);

// An error reply: a line starts with "ERROR:" (or "+CME ERROR:", "+CMS ERROR:"); detail is what follows the
// colon up to the next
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
