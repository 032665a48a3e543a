#include "phone/file_manager.h"

#include <zlib.h>

#include <charconv>
#include <cstring>
#include <fstream>

#include "core/text.h"

namespace quillon {

namespace {

// A value as the phone writes it: decimal, 0 when it is not a number.
int32_t Number(std::string_view text) {
    const std::string t = Trim(text);
    int32_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc() && end == t.data() + t.size() ? v : 0;
}

const char* MemoryQuery(PhoneCategory c) {
    return c == PhoneCategory::kMelodies ? "AT+MELW?\r" : "AT+IMGW?\r";
}
const char* CountQuery(PhoneCategory c) {
    return c == PhoneCategory::kMelodies ? "AT+MELR?\r" : "AT+IMGR?\r";
}
const char* CountPrefix(PhoneCategory c) { return c == PhoneCategory::kMelodies ? "+MELR:" : "+IMGR:"; }
const char* EntryQuery(PhoneCategory c) { return c == PhoneCategory::kMelodies ? "AT+MELR=" : "AT+IMGR="; }

constexpr std::string_view kPrompt = "\r\n>";

}  // namespace

std::string InfoFirmwareField(std::string text) {
    // Each step drops one field with the first character of the next one; the 13th drops the
    // opening quote of the 14th.
    for (int i = 0; i < 13; ++i) {
        const auto comma = text.find(',');
        text.erase(0, comma == std::string::npos ? 1 : comma + 2);
    }
    if (auto quote = text.find('"'); quote != std::string::npos) text.erase(quote);
    return text;
}

namespace {
// A value of the identity: the last value line of the reply (a plain ERROR is asked once more);
// nullopt when the phone did not answer or refused.
std::optional<std::string> Query(AtChannel& channel, const char* command, const char* prefix = nullptr) {
    Bytes reply = channel.SendAtCommand(command);
    if (IsPlainError(BytesToText(reply))) reply = channel.SendAtCommand(command);
    const std::string text = BytesToText(reply);
    if (reply.empty() || IsErrorReply(text)) return std::nullopt;
    if (prefix)
        if (auto line = PrefixedLine(ReplyLines(text, command), prefix)) return Trim(*line);
    return PlainValue(text, command);
}
}  // namespace

ConnectResult ConnectSequence(AtChannel& channel, PhoneIdentity& identity, Progress& progress,
                              const std::function<void(int attempt)>& onAttempt) {
    static const std::string kReset = std::string("ATZ\r") + std::string(8, '\0');
    bool answered = false, bytesCame = false;
    for (int attempt = 0; attempt < 5 && !answered; ++attempt) {
        if (attempt > 0 && !progress.Proceed()) return ConnectResult::kStopped;
        if (onAttempt) onAttempt(attempt + 1);
        answered = !channel.SendAtCommand(kReset).empty();
        bytesCame = bytesCame || channel.LastGotBytes();
    }
    if (!answered) return bytesCame ? ConnectResult::kGarbled : ConnectResult::kNoAnswer;
    Bytes maker = channel.SendAtCommand("AT+CGMI\r");
    if (IsErrorReply(BytesToText(maker))) maker = channel.SendAtCommand("AT+CGMI\r");
    // A phone that has not said who made it has not answered; only an answer can name another maker.
    if (maker.empty()) return channel.LastGotBytes() ? ConnectResult::kGarbled : ConnectResult::kNoAnswer;
    if (IsErrorReply(BytesToText(maker))) return ConnectResult::kMakerRefused;
    const auto makerName = PlainValue(BytesToText(maker), "AT+CGMI\r");
    if (!makerName || ToUpperAscii(*makerName).find("SAMSUNG") == std::string::npos)
        return ConnectResult::kNotSupported;
    identity.missing.clear();
    struct Field {
        const char* command;
        const char* prefix;
        std::string* value;
    };
    const Field fields[] = {{"AT+CGMM\r", nullptr, &identity.model},
                            {"AT+INFO\r", "+INFO:", &identity.firmware},
                            {"AT+CGSN\r", nullptr, &identity.imei},
                            {"AT+CIMI\r", nullptr, &identity.imsi}};
    for (const auto& f : fields) {
        auto value = Query(channel, f.command, f.prefix);
        if (channel.PhoneGone()) return ConnectResult::kNoAnswer;
        if (!value) identity.missing.push_back(std::string(f.command, std::strlen(f.command) - 1));
        *f.value = value ? *value : std::string();
    }
    identity.firmware = identity.firmware.empty() ? std::string() : InfoFirmwareField(identity.firmware);
    return ConnectResult::kConnected;
}

void ResetPhone(AtChannel& channel) { (void)channel.SendAtCommand("ATZ\r"); }

PhoneInfo ParseMemoryReply(std::string_view text) {
    if (auto comma = text.find(','); comma != std::string_view::npos) text.remove_prefix(comma + 1);
    auto next = [&text]() -> int32_t {
        const auto comma = text.find(',');
        if (comma == std::string_view::npos) {
            text = {};
            return 0;
        }
        const int32_t v = Number(text.substr(0, comma));
        text.remove_prefix(comma + 1);
        return v;
    };
    PhoneInfo info;
    next();  // the second value says nothing the lists use
    info.memory1 = next();
    info.memory2 = next();
    info.blockSize = next();
    return info;
}

namespace {
bool AllDigits(std::string_view text) {
    return !text.empty() && text.size() <= 9 &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}
int32_t Digits(std::string_view text) {
    int32_t v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}
}  // namespace

std::optional<int> ParseCountValue(std::string_view value) {
    const auto comma = value.find(',');
    int count = 0;
    for (size_t at = 0, field = 0; at <= value.size(); ++field) {
        size_t end = value.find(',', at);
        if (end == std::string_view::npos) end = value.size();
        const std::string_view v = value.substr(at, end - at);
        if (!AllDigits(Trim(v))) return std::nullopt;
        if (field == 0) count = Digits(Trim(v));
        at = end + 1;
    }
    if (comma == std::string_view::npos) return 0;
    return count;
}

EntryReading ParseEntryValue(std::string_view value, PhoneCategory category, uint16_t index) {
    using Kind = EntryReading::Kind;
    EntryReading r;
    const auto comma = value.find(',');
    if (comma == std::string_view::npos || !AllDigits(value.substr(0, comma))) return r;
    const int32_t number = Digits(value.substr(0, comma));
    value.remove_prefix(comma + 1);
    // The name runs to the last quote: the numbers after it hold none.
    const auto close = value.rfind('"');
    if (value.empty() || value.front() != '"' || close == 0) return r;
    const std::string_view name = value.substr(1, close - 1);
    std::string_view rest = value.substr(close + 1);
    if (rest.empty() || rest.front() != ',') return r;
    rest.remove_prefix(1);
    const auto sizeEnd = rest.find(',');
    const std::string_view size = rest.substr(0, sizeEnd);
    if (!AllDigits(size)) return r;
    if (sizeEnd != std::string_view::npos) {
        // A picture carries its type (and maybe more numbers) after the size; a melody nothing.
        if (category == PhoneCategory::kMelodies) return r;
        for (std::string_view more = rest.substr(sizeEnd + 1);;) {
            const auto next = more.find(',');
            if (!AllDigits(more.substr(0, next))) return r;
            if (next == std::string_view::npos) break;
            more.remove_prefix(next + 1);
        }
    }
    if (number != index) {
        r.kind = Kind::kOtherEntry;
        return r;
    }
    if (name.empty()) {
        r.kind = Kind::kNoName;
        return r;
    }
    r.kind = Kind::kFile;
    r.file = {std::string(name), Digits(size), index};
    return r;
}

namespace {
// How a query's reply reads: the value it asked for, or why not.
enum class Verdict { kValue, kEmpty, kRefused, kPlainError, kNoAnswer, kGarbled, kOther, kUnreadable };

Verdict NoReply(const AtChannel& channel) {
    return channel.LastGotBytes() ? Verdict::kGarbled : Verdict::kNoAnswer;
}

ListResult Failure(Verdict v) {
    switch (v) {
        case Verdict::kNoAnswer:
            return ListResult::kNoAnswer;
        case Verdict::kGarbled:
            return ListResult::kGarbled;
        case Verdict::kOther:
        case Verdict::kUnreadable:
            return ListResult::kBadReply;
        default:
            return ListResult::kError;
    }
}

// Asks command until read gives a value: a reply to another command (kOther) is dropped and the
// answer waited for; no answer, a plain ERROR or an unreadable reply are asked once more.
// read judges a complete, non-empty reply.
Verdict Ask(AtChannel& channel, const std::string& command,
            const std::function<Verdict(const std::string&)>& read) {
    int sends = 1;
    Bytes reply = channel.SendAtCommand(command);
    for (int round = 0;; ++round) {
        const std::string text = BytesToText(reply);
        Verdict v;
        if (reply.empty())
            v = NoReply(channel);
        else if (IsPlainError(text))
            v = Verdict::kPlainError;
        else if (FinalResultLine(text).find("+CME ERROR") == 0)
            v = Verdict::kEmpty;
        else if (IsErrorReply(text))
            v = Verdict::kRefused;
        else
            v = read(text);
        if (v == Verdict::kValue || v == Verdict::kEmpty || v == Verdict::kRefused || round >= 3) return v;
        if (v == Verdict::kOther && round < 2) {
            // The answer to this ask may still be on its way behind the one that came.
            reply = channel.AwaitReply();
            continue;
        }
        if (sends >= 2 || channel.PhoneGone()) return v;
        reply = channel.SendAtCommand(command);
        ++sends;
    }
}
}  // namespace

std::optional<PhoneInfo> QueryMemory(AtChannel& channel, PhoneCategory category, ListResult* why) {
    const std::string command = MemoryQuery(category);
    const std::string prefix = std::string("+") + (category == PhoneCategory::kMelodies ? "MELW:" : "IMGW:");
    PhoneInfo info;
    Verdict v = Ask(channel, command, [&](const std::string& text) {
        auto line = PrefixedLine(ReplyLines(text, command), prefix);
        if (!line) return Verdict::kOther;
        info = ParseMemoryReply(*line);
        return Verdict::kValue;
    });
    // An empty entry's error to a memory query is as much a refusal as any other.
    if (v == Verdict::kValue) return info;
    if (why) *why = v == Verdict::kEmpty ? ListResult::kError : Failure(v);
    return std::nullopt;
}

ListResult QueryFileList(AtChannel& channel, PhoneCategory category, PhoneInfo& info,
                         std::vector<PhoneFile>& out, Progress& progress) {
    ListResult why = ListResult::kError;
    auto memory = QueryMemory(channel, category, &why);
    if (!memory) return why;
    info = *memory;

    const std::string countQuery = CountQuery(category);
    const std::string prefix = CountPrefix(category);
    int n = 0;
    Verdict v = Ask(channel, countQuery, [&](const std::string& text) {
        auto value = PrefixedValue(ReplyLines(text, countQuery), prefix);
        // An entry's reply carries the same prefix, but a name in quotes.
        auto count = value ? ParseCountValue(*value) : std::nullopt;
        if (!count) return Verdict::kOther;
        n = *count;
        return Verdict::kValue;
    });
    if (v != Verdict::kValue) return v == Verdict::kEmpty ? ListResult::kError : Failure(v);
    // Entry numbers are 16-bit: a phone claiming more cannot name them.
    n = std::min(n, 65535);

    // The list is handed over whole or not at all: half a list would look like the phone's files.
    std::vector<PhoneFile> files;
    progress.Begin(n + 1);
    for (int i = 1; i <= n; ++i) {
        const std::string command = EntryQuery(category) + std::to_string(i) + "\r";
        const auto index = static_cast<uint16_t>(i);
        std::optional<PhoneFile> file;
        v = Ask(channel, command, [&](const std::string& text) {
            auto value = PrefixedValue(ReplyLines(text, command), prefix);
            if (!value) return Verdict::kOther;
            const EntryReading r = ParseEntryValue(*value, category, index);
            switch (r.kind) {
                case EntryReading::Kind::kFile:
                    file = r.file;
                    return Verdict::kValue;
                case EntryReading::Kind::kNoName:
                    return Verdict::kValue;
                case EntryReading::Kind::kOtherEntry:
                    return Verdict::kOther;
                case EntryReading::Kind::kUnreadable:
                    break;
            }
            return Verdict::kUnreadable;
        });
        if (v != Verdict::kValue && v != Verdict::kEmpty) return Failure(v);
        progress.Advance(1);
        if (file) files.push_back(std::move(*file));
        if (!progress.Proceed()) return ListResult::kStopped;
    }
    out.insert(out.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    return ListResult::kListed;
}

std::optional<int> UploadType(PhoneCategory category, const std::filesystem::path& file) {
    const std::string ext = ToUpperAscii(file.extension().string());
    if (category == PhoneCategory::kMelodies) {
        if (ext.find("MMF") != std::string::npos) return 4;
        return std::nullopt;
    }
    if (ext.find("GIF") != std::string::npos) return 2;
    if (ext.find("JPG") != std::string::npos) return 11;
    return std::nullopt;
}

std::string UploadCommand(PhoneCategory category, int type, const std::string& name, uint32_t size,
                          uint32_t crc) {
    const std::string tail = std::to_string(size) + "," + std::to_string(crc) + "\r";
    if (category == PhoneCategory::kMelodies) return "AT+MELW=0,\"" + name + "\",4," + tail;
    return "AT+IMGW=0,\"" + name + "\"," + std::to_string(type) + ",0,0,0,0,100," + tail;
}

std::string DeleteCommand(PhoneCategory category, uint16_t index) {
    const std::string i = std::to_string(index);
    if (category == PhoneCategory::kMelodies) return "AT+MELW=" + i + ",\"\",4,1,0\r";
    return "AT+IMGW=" + i + ",\"\",11,0,0,0,0,100,1,0\r";
}

UploadResult UploadFile(AtChannel& channel, PhoneCategory category, const std::filesystem::path& file,
                        int blockSize, Progress& progress) {
    using Status = UploadResult::Status;
    UploadResult result;
    const auto type = UploadType(category, file);
    if (!type) return {Status::kSkipped, {}, {}};
    const std::string name = file.stem().string();
    if (name.find_first_of("\"\r\n") != std::string::npos) return {Status::kBadName, {}, {}};
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return {Status::kCannotRead, {}, ec.message()};
    if (size > 0x7FFFFFFF) return {Status::kTooLarge, {}, {}};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {Status::kCannotRead, {}, "cannot be opened"};

    std::vector<char> block(static_cast<size_t>(blockSize));
    uLong crc = crc32(0L, Z_NULL, 0);
    for (uint64_t left = size; left > 0;) {
        const auto n = static_cast<std::streamsize>(std::min<uint64_t>(left, block.size()));
        if (!in.read(block.data(), n)) return {Status::kCannotRead, {}, "cannot be read"};
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(n));
        left -= static_cast<uint64_t>(n);
    }
    in.clear();
    in.seekg(0);

    ResetPhone(channel);
    progress.Begin(static_cast<int64_t>(size / static_cast<uint64_t>(blockSize)) + 1);
    const std::string command =
        UploadCommand(category, *type, name, static_cast<uint32_t>(size), static_cast<uint32_t>(crc));
    std::string current = BytesToText(channel.SendAtCommand(command, kPrompt));
    // A plain ERROR says only that the phone could not take the command just then.
    if (IsPlainError(current)) current = BytesToText(channel.SendAtCommand(command, kPrompt));
    if (FindAtError(current) || IsErrorReply(current)) return {Status::kRefused, current, {}};
    // The reset and the command both unanswered: a closing exchange would only wait once more.
    if (channel.PhoneGone()) return {Status::kPhoneGone, {}, {}};
    // Without the prompt the phone is not taking data: nothing is sent into a command line.
    if (!current.empty() && current.find(kPrompt) == std::string::npos)
        return {Status::kNoPrompt, current, {}};

    bool failed = current.empty();
    bool timedOut = failed;
    bool stopped = false;
    std::string why = failed ? (channel.LastGotBytes() ? "bytes came that make no reply" : "no answer") : "";
    for (uint64_t left = size; left > 0 && !failed;) {
        const auto n = static_cast<std::streamsize>(std::min<uint64_t>(left, block.size()));
        if (!in.read(block.data(), n)) {
            failed = true;
            why = "the file could not be read to its end";
            break;
        }
        left -= static_cast<uint64_t>(n);
        const ByteView bytes(reinterpret_cast<const uint8_t*>(block.data()), static_cast<size_t>(n));
        // The last block is confirmed only once the phone has written its flash.
        current = BytesToText(left == 0 ? channel.SendAtCommand(bytes, kPrompt, channel.ConfirmTimeOut())
                                        : channel.SendAtCommand(bytes, kPrompt));
        if (current.empty()) {
            failed = timedOut = true;
            why = channel.LastGotBytes() ? "bytes came that make no reply" : "no answer to a block";
        } else if (FindAtError(current) || IsErrorReply(current) ||
                   current.find("CRCERR") != std::string::npos) {
            failed = true;
            why = "the phone refused a block";
        } else {
            progress.Advance(1);
            if (!progress.Proceed()) failed = stopped = true;
        }
    }
    if (auto sums = FindChecksumLine(current); sums && !sums->Match()) {
        // Whatever follows, the phone holds other bytes than were sent.
        return {Status::kFailed, current,
                "the phone received checksum " + sums->received + ", sent was " + sums->sent};
    }
    if (!failed && FinalResultLine(current) == "OK") return result;

    // The closing exchange is made after a failure too, so the phone leaves its data mode. After
    // a whole file the phone may still be writing its flash.
    const std::string closing =
        BytesToText(failed ? channel.SendAtCommand("\r")
                           : channel.SendAtCommand(TextToBytes("\r"), {}, channel.ConfirmTimeOut()));
    if (auto sums = FindChecksumLine(closing); sums && !sums->Match())
        return {Status::kFailed, closing,
                "the phone received checksum " + sums->received + ", sent was " + sums->sent};
    if (stopped) {
        result.status = Status::kStopped;
    } else if (failed) {
        result.status =
            timedOut && closing.empty() && channel.PhoneGone() ? Status::kPhoneGone : Status::kFailed;
        result.detail = why;
    } else if (FindAtError(closing) || FinalResultLine(closing) != "OK") {
        // Only the phone's "OK" says that the file arrived whole.
        result.status = Status::kFailed;
        result.detail =
            closing.empty() ? "no confirmation after the last block" : "the phone did not confirm the file";
    }
    return result;
}

DeleteResult DeleteEntry(AtChannel& channel, PhoneCategory category, uint16_t index) {
    using Status = DeleteResult::Status;
    const std::string command = BytesToText(channel.SendAtCommand(DeleteCommand(category, index), kPrompt));
    if (command.empty()) return {Status::kPhoneGone, {}};
    if (FindAtError(command) || IsErrorReply(command)) return {Status::kRefused, command};
    // Without its prompt the phone is at its command line: an "o" there would stay in it.
    if (command.find(kPrompt) == std::string::npos) return {Status::kNoPrompt, command};
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string reply = BytesToText(channel.SendAtCommand("o", "CRCERR\r\n"));
        if (channel.PhoneGone()) return {Status::kPhoneGone, {}};
        if (FinalResultLine(reply) == "CRCERR") return {Status::kDeleted, {}};
    }
    return {Status::kUnconfirmed, {}};
}

namespace {
// A checksum as the phone writes it: decimal, or hexadecimal with "0x" or hex letters.
std::optional<uint64_t> ChecksumValue(std::string text) {
    text = Trim(text);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.erase(0, 2);
        base = 16;
    } else if (text.find_first_of("abcdefABCDEF") != std::string::npos) {
        base = 16;
    }
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

std::string FieldAfter(std::string_view line, std::string_view name) {
    auto at = line.find(name);
    if (at == std::string_view::npos) return {};
    line.remove_prefix(at + name.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '=')) line.remove_prefix(1);
    return Trim(line.substr(0, line.find(':')));
}
}  // namespace

bool UploadChecksums::Match() const {
    const auto a = ChecksumValue(sent), b = ChecksumValue(received);
    if (a && b) return *a == *b;
    return ToUpperAscii(Trim(sent)) == ToUpperAscii(Trim(received));
}

std::optional<UploadChecksums> FindChecksumLine(std::string_view reply) {
    for (const auto& line : ReplyLines(reply, {})) {
        if (line.find("SDNDCRC") == std::string::npos || line.find("RECEIVECRC") == std::string::npos)
            continue;
        return UploadChecksums{FieldAfter(line, "SDNDCRC"), FieldAfter(line, "RECEIVECRC")};
    }
    return std::nullopt;
}

}  // namespace quillon
