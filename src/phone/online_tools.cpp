#include "phone/online_tools.h"

#include <cstdio>
#include <string_view>

namespace quillon {

std::string ClockText(const std::tm& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", t.tm_year % 100, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::string ParseClockReply(std::string text) {
    if (auto colon = text.find(':'); colon != std::string::npos)
        text.erase(0, std::min(text.size(), colon + 2));
    // The phone quotes its time; the display shows the time alone.
    std::erase(text, '"');
    if (auto comma = text.find(','); comma != std::string::npos)
        text[comma] = ' ';
    else
        text.insert(0, " ");
    return text;
}

namespace {
// The line of a value query that carries prefix. A plain ERROR, or a reply without the line (one
// to an earlier command), is asked once more. nullopt when there is none; refusal then holds an
// error reply.
std::optional<std::string> AskLine(AtChannel& channel, const std::string& command, std::string_view prefix,
                                   std::string* refusal = nullptr) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string text = BytesToText(channel.SendAtCommand(command));
        if (text.empty()) return std::nullopt;
        if (IsErrorReply(text) && !IsPlainError(text)) {
            if (refusal) *refusal = text;
            return std::nullopt;
        }
        if (auto line = PrefixedLine(ReplyLines(text, command), prefix)) return line;
        if (attempt == 1 && refusal && IsErrorReply(text)) *refusal = text;
    }
    return std::nullopt;
}
}  // namespace

std::optional<std::string> ReadPhoneClock(AtChannel& channel, std::string& refusal) {
    refusal.clear();
    auto line = AskLine(channel, "AT+CCLK?\r", "+CCLK:", &refusal);
    if (!line) return std::nullopt;
    return ParseClockReply(*line);
}

std::string QueryPhoneClock(AtChannel& channel) {
    std::string refusal;
    // An error reply is no time either: "+CME ERROR: 3" must not show as the time " 3".
    return ReadPhoneClock(channel, refusal).value_or(" ");
}

bool SetPhoneClock(AtChannel& channel, const std::tm& time) {
    std::string date = ClockText(time);
    date[8] = ',';
    const std::string reply = BytesToText(channel.SendAtCommand("AT+CCLK= " + date + "+00\r"));
    return FinalResultLine(reply) == "OK";
}

std::string ParseSmsCenterReply(std::string_view text) {
    if (auto colon = text.find(':'); colon != std::string_view::npos) text.remove_prefix(colon + 1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (!text.empty() && text.front() == '"') text.remove_prefix(1);
    return DecodeUcs2Number(text.substr(0, text.find('"')));
}

std::string DecodeUcs2Number(std::string_view text) {
    // A phone left in the UCS2 character set writes each character as four hex digits; a number
    // is then "00" and a digit, '+', '*' or '#' over and over, which no dialled number looks like.
    if (text.empty() || text.size() % 4 != 0) return std::string(text);
    std::string out;
    for (size_t at = 0; at < text.size(); at += 4) {
        const std::string_view group = text.substr(at, 4);
        if (group.substr(0, 2) != "00") return std::string(text);
        const char hi = group[2], lo = group[3];
        const auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        if (hex(hi) < 0 || hex(lo) < 0) return std::string(text);
        const char c = static_cast<char>(hex(hi) * 16 + hex(lo));
        if (!((c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#')) return std::string(text);
        out += c;
    }
    return out;
}

std::optional<std::string> ReadSmsCenter(AtChannel& channel) {
    // A phone that does not answer, refuses or names no centre at all (a bare "OK") has not said
    // what its centre is.
    auto line = AskLine(channel, "AT+CSCA?\r", "+CSCA:");
    if (!line) return std::nullopt;
    std::string number = ParseSmsCenterReply(*line);
    return number.empty() ? std::string(kNoSmsCenter) : number;
}

bool ValidSmsCenter(std::string_view number) {
    if (number.empty()) return false;
    for (size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        if (!((c >= '0' && c <= '9') || c == '*' || c == '#' || (c == '+' && i == 0))) return false;
    }
    return true;
}

bool ChangeSmsCenter(AtChannel& channel, const std::string& number) {
    const std::string reply = BytesToText(channel.SendAtCommand("AT+CSCA=\"" + number + "\",145\r"));
    return FinalResultLine(reply) == "OK";
}

bool IsKeypadKey(char key) {
    return key != '\0' && std::string_view("[]^<>VSEC0123456789*#UD").find(key) != std::string_view::npos;
}

bool PressKey(AtChannel& channel, char key) {
    const std::string reply = BytesToText(channel.SendAtCommand(std::string("AT+CKPD=\"") + key + "\"\r"));
    return !reply.empty() && !IsErrorReply(reply);
}

MemoryReadResult ReadMemory(AtChannel& channel, uint32_t start, int64_t count,
                            const std::function<bool(ByteView)>& sink,
                            const std::function<void(int64_t block, int errors)>& onBlock,
                            Progress& progress) {
    using End = MemoryReadResult::End;
    MemoryReadResult r;
    progress.Begin(count);
    (void)channel.SendAtCommand("ATE0\r");
    int64_t address = start;
    for (int64_t block = 1; block <= count;) {
        if (onBlock) onBlock(block, r.errors);
        // Addresses are signed 32-bit on the phone's side: the top half is never asked for.
        if (address >= 0x80000000LL) break;
        // The block's bytes may spell anything, a result line too: only the length and the
        // result after the data say whether the block came whole.
        const Bytes reply = channel.SendDataQuery("AT+IMGD=" + std::to_string(address) + "\r", kMemoryBlock);
        if (reply.size() == kMemoryBlock + 6 &&
            BytesToText(ByteView(reply).subspan(kMemoryBlock)) == "\r\nOK\r\n") {
            if (!sink(ByteView(reply.data(), kMemoryBlock))) {
                r.end = End::kWriteFailed;
                break;
            }
            r.bytesRead += kMemoryBlock;
            address += kMemoryBlock;
            ++block;
            progress.Advance(1);
        } else {
            if (channel.PhoneGone()) {
                r.end = End::kNoAnswer;
                return r;
            }
            (void)channel.SendAtCommand("ATZ\r");
            if (channel.PhoneGone()) {
                r.end = End::kNoAnswer;
                return r;
            }
            (void)channel.SendAtCommand("ATE0\r");
            if (++r.errors > kMaxMemoryErrors) {
                r.end = End::kTooManyErrors;
                return r;
            }
        }
        if (!progress.Proceed()) {
            r.end = End::kStopped;
            break;
        }
    }
    (void)channel.SendAtCommand("ATZ\r");
    return r;
}

}  // namespace quillon
