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

std::optional<std::string> ReadPhoneClock(AtChannel& channel, std::string& refusal) {
    refusal.clear();
    std::string text = BytesToText(channel.SendAtCommand("AT+CCLK?\r"));
    if (text.empty()) return std::nullopt;
    if (IsErrorReply(text) || FindAtError(text)) {
        refusal = text;
        return std::nullopt;
    }
    StripEcho(text, "AT+CCLK?\r");
    return ParseClockReply(text);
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
    return reply.find("OK\r\n") != std::string::npos;
}

std::string ParseSmsCenterReply(std::string_view text) {
    if (auto colon = text.find(':'); colon != std::string_view::npos) text.remove_prefix(colon + 1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (!text.empty() && text.front() == '"') text.remove_prefix(1);
    return std::string(text.substr(0, text.find('"')));
}

std::optional<std::string> ReadSmsCenter(AtChannel& channel) {
    std::string text = BytesToText(channel.SendAtCommand("AT+CSCA?\r"));
    // A phone that does not answer has not said what its centre is either.
    if (text.empty()) return std::nullopt;
    if (IsErrorReply(text) || FindAtError(text)) return std::nullopt;
    StripEcho(text, "AT+CSCA?\r");
    if (text.find("ERROR") != std::string::npos) return std::nullopt;
    // A bare "OK" names no centre.
    if (text.find("+CSCA:") == std::string::npos) return std::nullopt;
    return ParseSmsCenterReply(text);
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
    return reply.find("OK\r\n") != std::string::npos;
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
