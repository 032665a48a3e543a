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

std::string Cleaned(const Bytes& reply, std::string_view command) {
    std::string text = BytesToText(reply);
    StripEcho(text, command);
    return text;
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
// A value query's cleaned reply; nullopt when the phone did not answer or answered an error.
std::optional<std::string> Query(AtChannel& channel, const char* command) {
    const Bytes reply = channel.SendAtCommand(command);
    if (reply.empty() || IsErrorReply(BytesToText(reply))) return std::nullopt;
    return Cleaned(reply, command);
}
}  // namespace

ConnectResult ConnectSequence(AtChannel& channel, PhoneIdentity& identity, Progress& progress,
                              const std::function<void(int attempt)>& onAttempt) {
    static const std::string kReset = std::string("ATZ\r") + std::string(8, '\0');
    bool answered = false;
    for (int attempt = 0; attempt < 5 && !answered; ++attempt) {
        if (attempt > 0 && !progress.Proceed()) return ConnectResult::kStopped;
        if (onAttempt) onAttempt(attempt + 1);
        answered = !channel.SendAtCommand(kReset).empty();
    }
    if (!answered) return ConnectResult::kNoAnswer;
    const Bytes maker = channel.SendAtCommand("AT+CGMI\r");
    // A phone that has not said who made it has not answered; only an answer can name another maker.
    if (maker.empty()) return ConnectResult::kNoAnswer;
    if (BytesToText(maker).find("Samsung") == std::string::npos) return ConnectResult::kNotSupported;
    identity.missing.clear();
    const std::pair<const char*, std::string*> fields[] = {{"AT+CGMM\r", &identity.model},
                                                           {"AT+INFO\r", &identity.firmware},
                                                           {"AT+CGSN\r", &identity.imei},
                                                           {"AT+CIMI\r", &identity.imsi}};
    for (const auto& [command, field] : fields) {
        auto value = Query(channel, command);
        if (channel.PhoneGone()) return ConnectResult::kNoAnswer;
        if (!value) identity.missing.push_back(std::string(command, std::strlen(command) - 1));
        *field = value ? *value : std::string();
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

int ParseCountReply(std::string_view text, std::string_view prefix) {
    const auto at = text.find(prefix);
    if (at == std::string_view::npos) return 0;
    text.remove_prefix(at + prefix.size());
    // The prefix's one blank goes; a phone that writes none keeps the count's first digit.
    if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return 0;
    return std::max(0, Number(text.substr(0, comma)));
}

std::optional<PhoneFile> ParseEntryReply(std::string_view text, PhoneCategory category, uint16_t index) {
    if (text.find("+CME ERR") != std::string_view::npos) return std::nullopt;
    const auto open = text.find('"');
    if (open == std::string_view::npos) return std::nullopt;
    text.remove_prefix(open + 1);
    const auto close = text.find('"');
    if (close == std::string_view::npos || close == 0) return std::nullopt;
    PhoneFile f;
    f.name = std::string(text.substr(0, close));
    f.index = index;
    text.remove_prefix(std::min(text.size(), close + 2));  // the quote and the comma after it
    if (category == PhoneCategory::kMelodies) {
        f.size = Number(text);
    } else {
        const auto comma = text.find(',');
        f.size = comma == std::string_view::npos ? 0 : Number(text.substr(0, comma));
    }
    return f;
}

std::optional<PhoneInfo> QueryMemory(AtChannel& channel, PhoneCategory category) {
    std::string memory = BytesToText(channel.SendAtCommand(MemoryQuery(category)));
    // No answer is as much a failure as an error: the figures would read as an empty phone.
    if (memory.empty() || FindAtError(memory) || IsErrorReply(memory)) return std::nullopt;
    StripEcho(memory, MemoryQuery(category));
    return ParseMemoryReply(memory);
}

ListResult QueryFileList(AtChannel& channel, PhoneCategory category, PhoneInfo& info,
                         std::vector<PhoneFile>& out, Progress& progress) {
    auto memory = QueryMemory(channel, category);
    if (!memory) return channel.PhoneGone() ? ListResult::kNoAnswer : ListResult::kError;
    info = *memory;

    std::string count = BytesToText(channel.SendAtCommand(CountQuery(category)));
    if (count.empty()) return channel.PhoneGone() ? ListResult::kNoAnswer : ListResult::kError;
    if (FindAtError(count) || IsErrorReply(count)) return ListResult::kError;
    StripEcho(count, CountQuery(category));
    // Entry numbers are 16-bit: a phone claiming more cannot name them.
    const int n = std::min(ParseCountReply(count, CountPrefix(category)), 65535);

    // The list is handed over whole or not at all: half a list would look like the phone's files.
    std::vector<PhoneFile> files;
    progress.Begin(n + 1);
    for (int i = 1; i <= n; ++i) {
        const std::string command = EntryQuery(category) + std::to_string(i) + "\r";
        Bytes reply = channel.SendAtCommand(command);
        // One unanswered entry is asked once more; a second silence in a row means the phone is gone.
        if (reply.empty()) reply = channel.SendAtCommand(command);
        if (reply.empty()) return ListResult::kNoAnswer;
        const std::string entry = Cleaned(reply, command);
        progress.Advance(1);
        if (auto f = ParseEntryReply(entry, category, static_cast<uint16_t>(i)))
            files.push_back(std::move(*f));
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
    std::string current = BytesToText(channel.SendAtCommand(
        UploadCommand(category, *type, name, static_cast<uint32_t>(size), static_cast<uint32_t>(crc)),
        kPrompt));
    if (FindAtError(current)) return {Status::kRefused, current, {}};
    // The reset and the command both unanswered: a closing exchange would only wait once more.
    if (channel.PhoneGone()) return {Status::kPhoneGone, {}, {}};

    // Without the prompt the phone is not taking data: nothing is sent into a command line.
    bool failed = current.find(kPrompt) == std::string::npos;
    bool timedOut = failed && current.empty();
    bool stopped = false;
    for (uint64_t left = size; left > 0 && !failed;) {
        const auto n = static_cast<std::streamsize>(std::min<uint64_t>(left, block.size()));
        if (!in.read(block.data(), n)) {
            failed = true;
            break;
        }
        left -= static_cast<uint64_t>(n);
        current = BytesToText(channel.SendAtCommand(
            ByteView(reinterpret_cast<const uint8_t*>(block.data()), static_cast<size_t>(n)), kPrompt));
        if (current.empty()) {
            failed = timedOut = true;
        } else if (FindAtError(current) || current.find("CRCERR") != std::string::npos) {
            failed = true;
        } else {
            progress.Advance(1);
            if (!progress.Proceed()) failed = stopped = true;
        }
    }
    if (!failed && current.find("OK\r\n") != std::string::npos) return result;

    // The closing exchange is made after a failure too, so the phone leaves its data mode.
    const std::string closing = BytesToText(channel.SendAtCommand("\r"));
    if (stopped) {
        result.status = Status::kStopped;
    } else if (failed) {
        result.status =
            timedOut && closing.empty() && channel.PhoneGone() ? Status::kPhoneGone : Status::kFailed;
    } else if (FindAtError(closing) || closing.find("OK\r\n") == std::string::npos) {
        // Only the phone's "OK" says that the file arrived whole.
        result.status = Status::kFailed;
    }
    return result;
}

DeleteResult DeleteEntry(AtChannel& channel, PhoneCategory category, uint16_t index) {
    using Status = DeleteResult::Status;
    const std::string command = BytesToText(channel.SendAtCommand(DeleteCommand(category, index), kPrompt));
    if (command.empty()) return {Status::kPhoneGone, {}};
    if (FindAtError(command)) return {Status::kRefused, command};
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string reply = BytesToText(channel.SendAtCommand("o", "CRCERR\r\n"));
        if (channel.PhoneGone()) return {Status::kPhoneGone, {}};
        StripEcho(reply, "o");
        if (reply.find("CRCERR") != std::string::npos) return {Status::kDeleted, {}};
    }
    return {Status::kUnconfirmed, {}};
}

}  // namespace quillon
