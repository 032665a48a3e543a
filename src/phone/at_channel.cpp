#include "phone/at_channel.h"

#include <fstream>

#include "core/messages.h"

namespace quillon {

namespace {
using Clock = std::chrono::steady_clock;
// How long one wait for bytes lasts before the window gets to run again.
constexpr int kPumpSliceMs = 10;
// The shortest length, above checked, at which the reply completes; 0 when it does not. The
// rules only ever turn true as a reply grows, so the first completing byte can be found by halving.
size_t CompleteLength(const Bytes& reply, size_t checked, std::string_view expected) {
    const std::string text = BytesToText(reply);
    if (!ReplyComplete(text, expected)) return 0;
    size_t low = checked + 1, high = text.size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (ReplyComplete(std::string_view(text).substr(0, mid), expected))
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

}  // namespace

AtChannel::AtChannel(Transport& port, std::filesystem::path log) : port_(port), log_(std::move(log)) {}

bool ReplyComplete(std::string_view reply, std::string_view expected) {
    if (reply.find("OK\r\n") != std::string_view::npos) return true;
    if (auto err = reply.find("ERR"); err != std::string_view::npos) {
        if (reply.substr(err + 3, 24).find("\r\n") != std::string_view::npos) return true;
    }
    return !expected.empty() && reply.find(expected) != std::string_view::npos;
}

Bytes AtChannel::SendAtCommand(std::string_view command, std::string_view expected) {
    return SendAtCommand(ByteView(reinterpret_cast<const uint8_t*>(command.data()), command.size()),
                         expected);
}

Bytes AtChannel::SendAtCommand(ByteView command, std::string_view expected) {
    // A second exchange started while this one waits would take its reply; it is refused instead.
    if (inExchange_) {
        lastEnd_ = ExchangeEnd::kBusy;
        return {};
    }
    inExchange_ = true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeOutMs_);
    // Whatever arrived between exchanges belongs to none: a late reply must not end this one.
    Bytes reply;
    bool alive = port_.Read(0, reply);
    reply.clear();
    if (!command.empty()) port_.Write(command);

    ExchangeEnd end = ExchangeEnd::kTimedOut;
    while (alive) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        const size_t before = reply.size();
        alive = port_.Read(
            pump_ ? std::min<int>(kPumpSliceMs, static_cast<int>(left)) : static_cast<int>(left), reply);
        if (reply.size() > kReplyLimit) {
            reply.resize(kReplyLimit);
            end = ExchangeEnd::kOverflow;
            break;
        }
        if (reply.size() != before) {
            if (size_t length = CompleteLength(reply, before, expected)) {
                // What follows the completing byte belongs to no exchange, however it was cut.
                reply.resize(length);
                end = ExchangeEnd::kComplete;
                break;
            }
        }
        if (pump_) pump_();
    }
    if (!alive && end == ExchangeEnd::kTimedOut) end = ExchangeEnd::kPortFailed;

    const std::string text = BytesToText(reply);
    Log(command, reply, text.find("ERR") != std::string::npos && text.find(":-1") == std::string::npos);
    lastEnd_ = end;
    inExchange_ = false;
    if (end != ExchangeEnd::kComplete) return {};
    return reply;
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
    const auto at = reply.find("ERROR:");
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
