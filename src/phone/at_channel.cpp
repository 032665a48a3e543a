#include "phone/at_channel.h"

#include <fstream>

#include "core/messages.h"
#include "core/text.h"

namespace quillon {

namespace {
using Clock = std::chrono::steady_clock;
// How long one wait for bytes lasts before the window gets to run again.
constexpr int kPumpSliceMs = 10;

bool IsErrorLine(std::string_view line) {
    for (std::string_view prefix : {"ERROR", "+CME ERROR", "+CMS ERROR"}) {
        if (line.substr(0, prefix.size()) != prefix) continue;
        const std::string_view rest = line.substr(prefix.size());
        if (rest.empty() || rest.front() == ':' || rest.front() == ' ') return true;
    }
    return false;
}

// The length of the final result line starting at at, its "\r\n" included; 0 when the line there
// is none (or has not ended yet).
size_t FinalLineAt(std::string_view reply, size_t at) {
    const std::string_view rest = reply.substr(at);
    // "CRCERR" is this phone's answer to a block whose checksum failed (and to a delete).
    for (std::string_view whole : {"OK\r\n", "CRCERR\r\n"})
        if (rest.substr(0, whole.size()) == whole) return whole.size();
    if (rest.empty() || (rest.front() != 'E' && rest.front() != '+')) return 0;
    const size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) return 0;
    return IsErrorLine(rest.substr(0, end)) ? end + 2 : 0;
}

// CompleteLength, looking only at lines that start at or after scan (lineFrom counts as a line
// start): the lines before scan were already judged.
size_t Completion(std::string_view reply, std::string_view expected, size_t lineFrom, size_t scan) {
    size_t best = 0;
    if (!expected.empty()) {
        const size_t from = scan > expected.size() ? scan - expected.size() : 0;
        if (auto at = reply.find(expected, std::max(from, lineFrom)); at != std::string_view::npos)
            best = at + expected.size();
    }
    for (size_t q = std::max(scan, lineFrom); q < reply.size(); ++q) {
        if (best != 0 && q >= best) break;
        if (q != lineFrom && reply[q - 1] != '\r' && reply[q - 1] != '\n') continue;
        if (size_t n = FinalLineAt(reply, q)) {
            if (best == 0 || q + n < best) best = q + n;
            break;
        }
    }
    return best;
}

// Removes the whole unsolicited lines at the start of a data reply ("\r\nRING\r\n").
void DropLeadingUnsolicited(Bytes& reply) {
    for (;;) {
        const std::string_view text(reinterpret_cast<const char*>(reply.data()), reply.size());
        const size_t start = text.substr(0, 2) == "\r\n" ? 2 : 0;
        const size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos || end == start ||
            !IsUnsolicitedLine(text.substr(start, end - start)))
            return;
        reply.erase(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(end + 2));
    }
}

// Whether a reply that never completed holds nothing but the echo of its command (and line
// ends): a phone that heard the command and did not answer it, rather than one at another speed.
bool EchoAlone(std::string_view reply, ByteView command) {
    std::string_view echo(reinterpret_cast<const char*>(command.data()), command.size());
    if (auto cr = echo.find('\r'); cr != std::string_view::npos) echo = echo.substr(0, cr + 1);
    std::string rest(reply);
    if (!echo.empty())
        if (auto at = rest.find(echo); at != std::string::npos) rest.erase(at, echo.size());
    return rest.find_first_not_of(std::string("\r\n\0", 3)) == std::string::npos;
}

int MsLeft(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

AtChannel::AtChannel(Transport& port, std::filesystem::path log) : port_(port), log_(std::move(log)) {}

size_t CompleteLength(std::string_view reply, std::string_view expected, size_t from) {
    return Completion(reply, expected, from, from);
}

bool IsErrorReply(std::string_view reply) {
    if (reply.size() < 2 || reply.substr(reply.size() - 2) != "\r\n") return false;
    reply.remove_suffix(2);
    const size_t start = reply.find_last_of("\r\n");
    return IsErrorLine(start == std::string_view::npos ? reply : reply.substr(start + 1));
}

bool ReplyComplete(std::string_view reply, std::string_view expected) {
    return CompleteLength(reply, expected) != 0;
}

Bytes AtChannel::SendAtCommand(std::string_view command, std::string_view expected) {
    return SendAtCommand(ByteView(reinterpret_cast<const uint8_t*>(command.data()), command.size()),
                         expected);
}

Bytes AtChannel::SendAtCommand(ByteView command, std::string_view expected) {
    return Exchange(command, expected, 0, timeOutMs_, true);
}

Bytes AtChannel::SendAtCommand(ByteView command, std::string_view expected, int timeOutMs) {
    return Exchange(command, expected, 0, timeOutMs, true);
}

Bytes AtChannel::AwaitReply(std::string_view expected) {
    return Exchange({}, expected, 0, timeOutMs_, false);
}

Bytes AtChannel::SendDataQuery(std::string_view command, size_t dataBytes) {
    return Exchange(ByteView(reinterpret_cast<const uint8_t*>(command.data()), command.size()), {}, dataBytes,
                    timeOutMs_, true);
}

bool AtChannel::Drain() {
    Bytes late;
    bool alive = port_.Read(0, late);
    if (!alive || (late.empty() && leftover_.empty() && settled_)) return alive;
    leftover_.clear();
    // The last exchange did not end at its result line, or bytes are still coming: whatever
    // arrives until the line goes quiet belongs to an exchange that is over.
    auto lastByte = Clock::now();
    const auto limit = lastByte + std::chrono::milliseconds(timeOutMs_);
    while (alive) {
        const int quiet = MsLeft(std::min(lastByte + std::chrono::milliseconds(kQuietMs), limit));
        if (quiet == 0) break;
        const size_t before = late.size();
        alive = port_.Read(pump_ ? std::min(kPumpSliceMs, quiet) : quiet, late);
        if (late.size() != before) lastByte = Clock::now();
        if (late.size() > kReplyLimit) late.clear();
        if (pump_) pump_();
    }
    return alive;
}

Bytes AtChannel::Exchange(ByteView command, std::string_view expected, size_t dataBytes, int timeOutMs,
                          bool drain) {
    // A second exchange started while this one waits would take its reply; it is refused instead.
    if (inExchange_) {
        lastEnd_ = ExchangeEnd::kBusy;
        return {};
    }
    inExchange_ = true;
    Bytes reply;
    bool alive = true;
    if (drain) {
        alive = Drain();
    } else {
        reply = std::move(leftover_);
        leftover_.clear();
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeOutMs);
    if (alive && !command.empty()) port_.Write(command);

    ExchangeEnd end = ExchangeEnd::kTimedOut;
    size_t scan = dataBytes;
    // A data query answered by a result line alone (an error): complete once nothing follows it.
    bool shortResult = false;
    auto lastByte = Clock::now();
    size_t judged = 0;
    while (alive) {
        if (reply.size() != judged) {
            // A code the phone sends ahead of raw data is no part of it; inside the data nothing
            // is looked at.
            if (dataBytes > 0) DropLeadingUnsolicited(reply);
            judged = reply.size();
            lastByte = Clock::now();
            const std::string_view text(reinterpret_cast<const char*>(reply.data()), reply.size());
            if (text.size() > dataBytes) {
                if (size_t length = Completion(text, expected, dataBytes, scan)) {
                    // What follows the result line is the start of another reply, or a stray
                    // code: kept apart, and drained before the next command.
                    leftover_.assign(reply.begin() + static_cast<std::ptrdiff_t>(length), reply.end());
                    reply.resize(length);
                    end = ExchangeEnd::kComplete;
                    break;
                }
                if (auto lineEnd = text.rfind("\r\n");
                    lineEnd != std::string_view::npos && lineEnd + 2 > scan)
                    scan = lineEnd + 2;
            }
            shortResult =
                dataBytes > 0 && text.size() <= dataBytes && CompleteLength(text, {}) == text.size();
        }
        int left = MsLeft(deadline);
        if (left == 0) break;
        if (shortResult) {
            const int quiet = MsLeft(lastByte + std::chrono::milliseconds(kQuietMs));
            if (quiet == 0) {
                end = ExchangeEnd::kComplete;
                break;
            }
            left = std::min(left, quiet);
        }
        alive = port_.Read(pump_ ? std::min(kPumpSliceMs, left) : left, reply);
        if (reply.size() > kReplyLimit) {
            reply.resize(kReplyLimit);
            end = ExchangeEnd::kOverflow;
            break;
        }
        if (pump_) pump_();
    }
    if (!alive && end == ExchangeEnd::kTimedOut) end = ExchangeEnd::kPortFailed;

    const std::string text = BytesToText(reply);
    Log(command, reply, text.find("ERR") != std::string::npos && text.find(":-1") == std::string::npos);
    lastEnd_ = end;
    lastGotBytes_ = end != ExchangeEnd::kComplete && !EchoAlone(text, command);
    settled_ = end == ExchangeEnd::kComplete;
    if (end == ExchangeEnd::kPortFailed) portFailed_ = true;
    if (end == ExchangeEnd::kTimedOut || end == ExchangeEnd::kPortFailed)
        ++unansweredInARow_;
    else
        unansweredInARow_ = 0;
    inExchange_ = false;
    if (end != ExchangeEnd::kComplete) return {};
    // Raw data is not looked into: a code inside it would be part of the data.
    if (dataBytes > 0) return reply;
    return TextToBytes(RemoveUnsolicited(text, BytesToText(command)));
}

void AtChannel::Log(ByteView command, ByteView reply, bool write) {
    if (log_.empty()) return;
    // Opened by every exchange, so it is there after the first; it is a help for finding out what
    // a phone refused, and failing to write it changes nothing.
    std::ofstream out(log_, std::ios::binary | std::ios::app);
    if (!write) return;
    out.write(reinterpret_cast<const char*>(command.data()), static_cast<std::streamsize>(command.size()));
    out.write(reinterpret_cast<const char*>(reply.data()), static_cast<std::streamsize>(reply.size()));
}

bool IsUnsolicitedLine(std::string_view line) {
    if (line == "RING" || line == "NO CARRIER") return true;
    // "^SYSSTART", "^RSSI: 4", "^BOOT: ...": a maker's own notices.
    if (!line.empty() && line.front() == '^') return true;
    static constexpr std::string_view kPrefixes[] = {
        "+CRING:", "+CLIP:", "+CCWA:", "+CREG:", "+CGREG:", "+CEREG:", "+CMTI:", "+CMT:",  "+CDSI:", "+CDS:",
        "+CBMI:",  "+CBM:",  "+CUSD:", "+CIEV:", "+CSSI:",  "+CSSU:",  "+CGEV:", "+CTZV:", "+CTZE:"};
    for (std::string_view p : kPrefixes)
        if (line.substr(0, p.size()) == p) return true;
    return false;
}

namespace {
// "+CREG:" for "AT+CREG?\r": the prefix of the command's own answer; empty for other commands.
std::string OwnPrefix(std::string_view command) {
    if (command.substr(0, 3) != "AT+") return {};
    const size_t end = command.find_first_of("=?\r", 3);
    return "+" + std::string(command.substr(3, end == std::string_view::npos ? end : end - 3)) + ":";
}

template <class F>
void ForEachLine(std::string_view text, F f) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        f(text.substr(start, end - start), start, end);
        start = end + 1;
    }
}
}  // namespace

std::string RemoveUnsolicited(std::string_view reply, std::string_view command) {
    const std::string own = OwnPrefix(command);
    std::string out;
    size_t copied = 0;
    ForEachLine(reply, [&](std::string_view line, size_t start, size_t end) {
        if (line.empty() || !IsUnsolicitedLine(line)) return;
        if (!own.empty() && line.substr(0, own.size()) == own) return;
        // Only a whole line goes, with its line end; a code still arriving stays for now.
        if (reply.substr(end, 2) != "\r\n") return;
        out.append(reply.substr(copied, start - copied));
        copied = end + 2;
    });
    out.append(reply.substr(copied));
    return out;
}

std::string FinalResultLine(std::string_view reply) {
    std::string last;
    ForEachLine(reply, [&](std::string_view line, size_t, size_t) {
        if (!line.empty()) last = std::string(line);
    });
    if (last == "OK" || last == "CRCERR" || IsErrorLine(last)) return last;
    return {};
}

bool IsPlainError(std::string_view reply) { return FinalResultLine(reply) == "ERROR"; }

std::vector<std::string> ReplyLines(std::string_view reply, std::string_view command) {
    std::string_view echo = command;
    while (!echo.empty() && (echo.back() == '\r' || echo.back() == '\n')) echo.remove_suffix(1);
    std::vector<std::string> lines;
    bool echoSeen = echo.empty();
    ForEachLine(reply, [&](std::string_view line, size_t, size_t) {
        if (line.empty() || IsUnsolicitedLine(line)) return;
        if (!echoSeen && line == echo) {
            echoSeen = true;
            return;
        }
        lines.emplace_back(line);
    });
    if (!lines.empty() && !FinalResultLine(reply).empty() && lines.back() == FinalResultLine(reply))
        lines.pop_back();
    return lines;
}

std::optional<std::string> PlainValue(std::string_view reply, std::string_view command) {
    const auto lines = ReplyLines(reply, command);
    if (lines.empty()) return std::nullopt;
    std::string_view value = lines.back();
    for (std::string_view lead : {"Manufacturer: ", "I: "}) {
        if (value.size() >= lead.size() &&
            ToUpperAscii(std::string(value.substr(0, lead.size()))) == ToUpperAscii(std::string(lead))) {
            value.remove_prefix(lead.size());
            break;
        }
    }
    return Trim(value);
}

std::optional<std::string> PrefixedLine(const std::vector<std::string>& lines, std::string_view prefix) {
    for (const auto& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0) return line;
    return std::nullopt;
}

std::optional<std::string> PrefixedValue(const std::vector<std::string>& lines, std::string_view prefix) {
    auto line = PrefixedLine(lines, prefix);
    if (!line) return std::nullopt;
    std::string_view value(*line);
    value.remove_prefix(prefix.size());
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return std::string(value);
}

Bytes TextToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string BytesToText(ByteView bytes) { return std::string(bytes.begin(), bytes.end()); }

void StripEcho(std::string& reply, std::string_view command) {
    if (!command.empty()) {
        if (auto at = reply.find(command); at != std::string::npos) reply.erase(at, command.size());
    }
    // Only a line that is "OK" is the result code; "OK" inside a value (a file named BOOK) stays.
    std::string out;
    size_t start = 0;
    while (start <= reply.size()) {
        size_t end = reply.find_first_of("\r\n", start);
        if (end == std::string::npos) end = reply.size();
        std::string_view line(reply.data() + start, end - start);
        if (line != "OK") out.append(line);
        start = end + 1;
    }
    reply = std::move(out);
}

std::optional<AtError> FindAtError(std::string_view reply) {
    // Only at a line start: a name or an echo holding "ERROR:" is no error.
    size_t at = std::string_view::npos;
    for (size_t q = 0; q < reply.size() && at == std::string_view::npos; ++q) {
        if (q != 0 && reply[q - 1] != '\r' && reply[q - 1] != '\n') continue;
        for (std::string_view lead : {"ERROR:", "+CME ERROR:", "+CMS ERROR:"}) {
            if (reply.substr(q, lead.size()) == lead) {
                at = q + lead.size() - 6;
                break;
            }
        }
    }
    if (at == std::string_view::npos) return std::nullopt;
    AtError e;
    const std::string_view rest = reply.substr(at + 6);
    if (auto end = rest.find("\r\n"); end != std::string_view::npos)
        e.detail = std::string(rest.substr(0, end));
    e.noMemory = reply.find("NOMEMORY") != std::string_view::npos;
    return e;
}

std::string AtErrorText(std::string_view reply, const std::string& callerMessage, const Messages& messages) {
    auto e = FindAtError(reply);
    if (!e) return {};
    if (!callerMessage.empty()) return callerMessage;
    if (e->noMemory) return messages[35];
    return messages[34] + e->detail;
}

}  // namespace quillon
