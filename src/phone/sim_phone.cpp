/*
 * Simulates a phone on a pseudo-terminal for tests. Start opens a pty pair and runs Serve on a
 * thread of its own, which reads the master side and answers as the phone would. Take splits the
 * incoming bytes into command lines or upload data, and Line answers AT commands from in-memory
 * state: identity strings, melody and picture files, a clock offset, the SMS centre, pressed keys
 * and a memory image. Decorate and Send shape each reply with echo, unsolicited codes, delays,
 * splits and pauses. Setters change state and fault behaviour under mutex_, which Serve holds
 * while it handles each read, and the getters return copies for a test to check.
 */
#include "phone/sim_phone.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

namespace quillon {

namespace {

using Clock = std::chrono::steady_clock;
// A block of an upload is taken as whole once no byte has followed it for this long.
constexpr auto kBlockGap = std::chrono::milliseconds(15);

constexpr const char* kOk = "\r\nOK\r\n";
constexpr const char* kError = "\r\nERROR\r\n";
constexpr const char* kNoEntry = "\r\n+CME ERROR: 22\r\n";

bool StartsWith(const std::string& s, std::string_view prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Parses a whole decimal text. An empty text, trailing characters or an overflow give fallback, so
// "12a" and "" both give -1 by default.
long long ToNumber(const std::string& text, long long fallback = -1) {
    if (text.empty()) return fallback;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0' ? v : fallback;
}

// Wraps an information line the way the phone does: "X" becomes "\r\nX\r\n\r\nOK\r\n".
std::string Info(const std::string& value) { return "\r\n" + value + "\r\n" + kOk; }

}  // namespace

SimPhone::SimPhone() {
    // Counting bytes never spell a reply ending ("OK\r\n", "ERR" ... "\r\n"), so every block reads.
    memory_.resize(64 * 1024);
    // Byte i holds i mod 256, so a block read at offset a starts with a mod 256.
    for (size_t i = 0; i < memory_.size(); ++i) memory_[i] = static_cast<uint8_t>(i);
}

SimPhone::~SimPhone() { Stop(); }

// Returns an empty text on success or the openpty error. device_ is the slave path, the one a
// SerialPort opens.
std::string SimPhone::Start() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
        return std::string("openpty: ") + std::strerror(errno);
    // The phone's own end stays open, so the device lives on between connections; raw, so that
    // nothing is echoed or translated before a program has opened it.
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    // With a non-blocking master, a write in Send on a full pty buffer returns EAGAIN instead of
    // hanging, so stop_ is still checked.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    device_ = name;
    stop_ = false;
    // stop_ is cleared before the thread starts, so a Start after Stop serves again.
    thread_ = std::thread([this] { Serve(); });
    return {};
}

// Can run twice, as Stop and then the destructor: the join happens only while the thread is
// joinable, and the descriptors are set to -1 once closed.
void SimPhone::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    master_ = slave_ = -1;
}

void SimPhone::Serve() {
    uint8_t buffer[4096];
    auto lastByte = Clock::now();
    // Each turn waits at most 5 ms for input, so stop_ is seen within that time plus any Send in
    // progress.
    while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        std::string out;
        int delay = 0;
        if (poll(&p, 1, 5) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0) {
                // The whole chunk is handled under the lock, so no setter changes state in the
                // middle of a command. The reply is written after the lock is released.
                std::lock_guard lock(mutex_);
                out = Take(buffer, static_cast<size_t>(n));
                // A late-reply delay set by the command just handled is taken once and cleared.
                delay = std::exchange(pendingDelayMs_, 0);
                lastByte = Clock::now();
            }
        } else {
            std::lock_guard lock(mutex_);
            // With no input, a partly received upload block that has had no byte for kBlockGap is
            // taken as whole and answered with the next prompt.
            if (upload_.active && upload_.blockBytes > 0 && Clock::now() - lastByte >= kBlockGap)
                out = Prompt();
        }
        if (!out.empty()) Send(out, delay);
    }
}

// Sleeps for the base delay plus extraDelayMs, then writes the reply in pieces of splitBytes_ with
// 2 ms between them, pausing at its middle when pauseMs_ is set. The settings are copied under the
// lock, so writing does not hold it.
void SimPhone::Send(const std::string& reply, int extraDelayMs) {
    int delay, split, pause;
    {
        std::lock_guard lock(mutex_);
        delay = replyDelayMs_ + extraDelayMs;
        split = splitBytes_;
        pause = pauseMs_;
    }
    // Sleeps in steps of at most 5 ms, so a long delay does not hold up Stop.
    const auto sleep = [this](int ms) {
        for (auto until = Clock::now() + std::chrono::milliseconds(ms); !stop_ && Clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 5)));
    };
    if (delay > 0) sleep(delay);
    const size_t piece = split > 0 ? static_cast<size_t>(split) : reply.size();
    // Example: with a pause, a 9-byte reply goes out as bytes 0 to 3, then the pause, then bytes 4
    // to 8. No write runs past pauseAt, so the pause falls exactly there.
    const size_t pauseAt = pause > 0 ? reply.size() / 2 : std::string::npos;
    for (size_t at = 0; at < reply.size() && !stop_;) {
        if (at == pauseAt) sleep(pause);
        const size_t end = at < pauseAt ? std::min(pauseAt, reply.size()) : reply.size();
        const ssize_t n = write(master_, reply.data() + at, std::min(piece, end - at));
        if (n > 0) {
            at += static_cast<size_t>(n);
            if (split > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

// Feeds received bytes through the phone's state and returns every reply they cause, possibly
// several for one chunk. Commands end at '\r'; '\n' and NUL are dropped, and each finished line is
// recorded in commands_.
std::string SimPhone::Take(const uint8_t* bytes, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        if (silent_) {
            // A silent phone still hears, so a test can see what was asked of it.
            if (b == '\r') {
                commands_.push_back(line_ + "\r");
                line_.clear();
            } else if (b != '\n' && b != 0) {
                line_ += static_cast<char>(b);
            }
            continue;
        }
        // During an upload every byte is file data, not command text, until the declared size has
        // arrived.
        if (upload_.active) {
            // With a declared size of 0, the next byte ends the upload and is recorded as a
            // command.
            if (upload_.size == 0) {
                commands_.push_back(std::string(1, static_cast<char>(b)));
                out += Decorate({}, {}, FinishUpload());  // an empty file ends with the closing "\r"
                continue;
            }
            upload_.data.push_back(b);
            ++upload_.blockBytes;
            // The byte that completes the declared size finishes the upload at once, without
            // waiting for the block gap.
            if (static_cast<int64_t>(upload_.data.size()) == upload_.size)
                out += Decorate({}, {}, FinishUpload());
            continue;
        }
        if (b == '\r') {
            commands_.push_back(line_ + "\r");
            // The echo goes out as heard, before the command changes it (ATE0).
            const std::string echo = echo_ ? line_ + "\r" : std::string();
            std::string reply;
            // With errorEvery_ n, every n-th command line since the last SetErrorEvery gets ERROR,
            // and Line is not called for it. With n of 3, the 3rd, 6th and 9th lines fail.
            if (errorEvery_ > 0 && ++lineCount_ % errorEvery_ == 0)
                reply = kError;
            else
                reply = Line(line_);
            // Only the first late-reply rule matching the line applies, and the largest pending
            // delay is kept. A rule is removed when its count reaches zero; a count of 0 or less
            // never reaches zero after the decrement, so that rule stays.
            for (auto it = late_.begin(); it != late_.end(); ++it) {
                if (!StartsWith(line_, it->prefix)) continue;
                pendingDelayMs_ = std::max(pendingDelayMs_, it->ms);
                if (--it->times == 0) late_.erase(it);
                break;
            }
            out += Decorate(line_, echo, reply);
            line_.clear();
        } else if (b != '\n' && b != 0) {
            line_ += static_cast<char>(b);
        }
    }
    return out;
}

// The code goes ahead of the echo when unsolicitedBefore_ is set and into the body when
// unsolicitedInside_ is set; with both set it appears twice. An empty reply, as from a silent
// line, gets no code at all.
std::string SimPhone::Decorate(const std::string& line, const std::string& echo,
                               const std::string& reply) const {
    if (unsolicited_.empty() || reply.empty()) return echo + reply;
    const std::string code = "\r\n" + unsolicited_ + "\r\n";
    std::string body = reply;
    if (unsolicitedInside_) {
        // Before the final result line when there is one with something ahead of it, else ahead
        // of the whole answer; never inside raw memory bytes.
        const bool memory = StartsWith(line, "AT+IMGD=") && body.size() > 128;
        // Example: "\r\nX\r\n\r\nOK\r\n" becomes "\r\nX\r\n", then the code, then "\r\nOK\r\n". A
        // bare "\r\nOK\r\n" is only 6 bytes, so it fails the size test and gets the code in front.
        if (!memory && body.size() > 6 && body.compare(body.size() - 6, 6, kOk) == 0)
            body.insert(body.size() - 6, code);
        else if (!memory)
            body.insert(0, code);
    }
    return (unsolicitedBefore_ ? code : std::string()) + echo + body;
}

// Ends one upload block: records its size for DataBlocks and answers "\r\n>" for the next one.
// With a vanish count N, the N-th block (or the first, for N of 0) makes the phone silent, drops
// the upload and answers nothing.
std::string SimPhone::Prompt() {
    blocks_.push_back(upload_.blockBytes);
    upload_.blockBytes = 0;
    if (vanishAfter_ >= 0 && ++upload_.blocks >= vanishAfter_) {
        silent_ = true;
        upload_ = {};
        return {};
    }
    return "\r\n>";
}

// Completes an upload. It counts the last block, then either deletes the entry (an index write) or
// checks the CRC-32 of the data against the declared one and stores the data as a new file.
std::string SimPhone::FinishUpload() {
    if (upload_.blockBytes > 0) {
        Prompt();  // counts the last block; the answer below takes the prompt's place
        // The last block made the phone vanish, so no answer goes out.
        if (!upload_.active) return {};
    }
    // The upload is moved out and reset before any file changes, so the phone is back in command
    // mode whatever the result.
    Upload u = std::move(upload_);
    upload_ = {};
    auto& files = Category(u.category);
    if (u.remove) {
        files.erase(u.index);
        // A delete is answered with CRCERR, the same text as a checksum failure.
        return "\r\nCRCERR\r\n";
    }
    const uint32_t crc =
        static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), u.data.data(), static_cast<uInt>(u.data.size())));
    // The confirmation delay applies only to a finished write. Serve takes it for this reply
    // because Take runs inside the same read.
    pendingDelayMs_ = std::max(pendingDelayMs_, confirmDelayMs_);
    // wrongReceived_ makes the reported RECEIVECRC differ from the real one, while the verdict
    // still uses the real CRC.
    const uint32_t received = wrongReceived_ ? crc ^ 0x5A5A5A5Au : crc;
    const std::string crcLine = crcLine_ ? "\r\nSDNDCRC = " + std::to_string(u.crc) +
                                               " : RECEIVECRC = " + std::to_string(received) +
                                               " : BINSIZE = " + std::to_string(u.data.size()) + "\r\n"
                                         : std::string();
    if (crc != u.crc || checksumFault_) return crcLine + "\r\nCRCERR\r\n";
    // A new file takes one above the highest index, so after entry 2 of 1, 2, 3 is deleted the
    // next file gets 4. An empty category starts at 1.
    const int index = files.empty() ? 1 : files.rbegin()->first + 1;
    files[index] = {u.name, std::move(u.data), u.type};
    return crcLine + kOk;
}

// Sums the bytes of all melodies and pictures. The result is checked against storage_ for new
// uploads and reported as free space.
int64_t SimPhone::Used() const {
    int64_t used = 0;
    for (const auto* files : {&melodies_, &pictures_})
        for (const auto& [i, f] : *files) used += static_cast<int64_t>(f.data.size());
    return used;
}

// Parses a write command and enters upload mode. Index 0 with a name writes a new file if free
// storage allows it. A nonzero index with an empty name deletes that existing entry. Either way
// the reply is the prompt, and the data follows.
std::string SimPhone::WriteCommand(PhoneCategory category, const std::string& args) {
    // index,"name",type[,...],size,checksum
    const auto comma = args.find(',');
    if (comma == std::string::npos || comma + 1 >= args.size() || args[comma + 1] != '"') return kError;
    const long long index = ToNumber(args.substr(0, comma));
    const auto close = args.find('"', comma + 2);
    if (index < 0 || close == std::string::npos) return kError;
    const std::string name = args.substr(comma + 2, close - comma - 2);
    std::vector<std::string> fields;
    // Fields after the closing quote are split at commas, and size and checksum are always the
    // last two. Example: 0,"a",4,100,123 gives the fields 4, 100 and 123, so type 4, size 100 and
    // checksum 123.
    for (size_t at = close + 1; at < args.size() && args[at] == ',';) {
        const auto next = args.find(',', at + 1);
        fields.push_back(args.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
        at = next == std::string::npos ? args.size() : next;
    }
    if (fields.size() < 3) return kError;
    const long long size = ToNumber(fields[fields.size() - 2]);
    const long long crc = ToNumber(fields.back());
    if (size < 0 || crc < 0 || crc > 0xFFFFFFFFLL) return kError;

    Upload u;
    u.active = true;
    u.category = category;
    // A type that does not parse becomes 0.
    u.type = static_cast<int>(ToNumber(fields[0], 0));
    u.size = size;
    u.crc = static_cast<uint32_t>(crc);
    u.name = name;
    if (index == 0) {
        if (name.empty()) return "\r\nERROR: 4\r\n";
        if (Used() + size > storage_) return "\r\nERROR: NOMEMORY\r\n";
    } else {
        if (!name.empty()) return "\r\nERROR: 4\r\n";
        if (!Category(category).count(static_cast<int>(index))) return kNoEntry;
        u.remove = true;
        u.index = static_cast<int>(index);
    }
    upload_ = std::move(u);
    return "\r\n>";
}

// Answers one command line; an empty reply means the phone says nothing. The silence trigger and
// the test overrides are checked before the built-in commands, so they can replace any answer.
std::string SimPhone::Line(const std::string& line) {
    // silentSkip_ lets that many matching lines through, and only matching lines count it down:
    // with skip 1, the second match turns the phone silent. From then on Take only records lines.
    if (!silentFrom_.empty() && StartsWith(line, silentFrom_) && silentSkip_-- <= 0) {
        silent_ = true;
        return {};
    }
    for (auto it = overrides_.begin(); it != overrides_.end(); ++it) {
        if (!StartsWith(line, it->prefix)) continue;
        std::string reply = it->reply;
        // A rule with a count of 0 or less is never removed; a positive count removes the rule
        // after that many uses.
        if (it->times > 0 && --it->times == 0) overrides_.erase(it);
        return reply;
    }
    if (line == "ATZ") {
        // An ignored reset gets no answer and leaves echo as it was.
        if (ignoredResets_ > 0) {
            --ignoredResets_;
            return {};
        }
        echo_ = true;
        return kOk;
    }
    if (line == "ATE0" || line == "ATE1") {
        echo_ = line == "ATE1";
        return kOk;
    }
    if (line == "AT") return kOk;
    if (line == "AT+CGMI") return Info(maker_);
    if (line == "AT+CGMM") return Info(model_);
    if (line == "AT+INFO") return Info("+INFO: 1,2,3,4,5,6,7,8,9,10,11,12,13,\"" + firmware_ + "\",0");
    if (line == "AT+CGSN") return Info(imei_);
    if (line == "AT+CIMI") return Info(imsi_);
    const bool melody = StartsWith(line, "AT+MEL");
    if (melody || StartsWith(line, "AT+IMGW") || StartsWith(line, "AT+IMGR")) {
        const PhoneCategory category = melody ? PhoneCategory::kMelodies : PhoneCategory::kPictures;
        // tag is the four letters after "AT+", and rest is the remainder: "AT+MELR=2" gives tag
        // "MELR" and rest "=2".
        const std::string tag = line.substr(3, 4);  // MELW, MELR, IMGW, IMGR
        const auto& files = Category(category);
        const std::string rest = line.substr(7);
        if (rest == "?" && tag.back() == 'W') {
            const int64_t free = std::max<int64_t>(0, storage_ - Used());
            return Info("+" + tag + ": 255," + (melody ? "4," : "11,") + std::to_string(free) + "," +
                        std::to_string(storage_) + "," + std::to_string(blockSize_) + ",40");
        }
        if (rest == "?") {
            // The count reported is the highest index in use, not the number of files.
            const int count = files.empty() ? 0 : files.rbegin()->first;
            return Info("+" + tag + ": " + std::to_string(count) + ",255");
        }
        if (StartsWith(rest, "=") && tag.back() == 'R') {
            // A non-numeric index parses to -1, which no file has, so it gets the not-found
            // answer.
            const auto it = files.find(static_cast<int>(ToNumber(rest.substr(1))));
            if (it == files.end()) return kNoEntry;
            std::string entry = "+" + tag + ": " + std::to_string(it->first) + ",\"" + it->second.name +
                                "\"," + std::to_string(it->second.data.size());
            if (!melody) entry += "," + std::to_string(it->second.type);
            return Info(entry);
        }
        if (StartsWith(rest, "=")) return WriteCommand(category, rest.substr(1));
        return kError;
    }
    if (line == "AT+CCLK?") {
        // clockOffset_ is the difference between the time the phone was set to and the host's
        // clock, so a set clock keeps advancing in real time.
        const std::time_t now = std::time(nullptr) + clockOffset_;
        std::tm t{};
        localtime_r(&now, &t);
        char text[64];
        std::snprintf(text, sizeof text, "+CCLK: \"%02d/%02d/%02d,%02d:%02d:%02d+00\"", t.tm_year % 100,
                      t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        return Info(text);
    }
    if (StartsWith(line, "AT+CCLK=")) {
        std::string value = line.substr(8);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        std::tm t{};
        // Expects yy/mm/dd,hh:mm:ss. The two-digit year counts from 2000 (tm_year from 1900, plus
        // 100), and the time is taken as local, with mktime deciding daylight saving.
        if (std::sscanf(value.c_str(), "%d/%d/%d,%d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                        &t.tm_min, &t.tm_sec) != 6)
            return kError;
        t.tm_year += 100;
        t.tm_mon -= 1;
        t.tm_isdst = -1;
        clockOffset_ = static_cast<long>(std::mktime(&t) - std::time(nullptr));
        // The text as sent, minus leading spaces, is kept for ClockSetTo.
        clockSet_ = value;
        return kOk;
    }
    if (line == "AT+CSCA?") return Info("+CSCA: \"" + smsCenter_ + "\",145");
    if (StartsWith(line, "AT+CSCA=\"")) {
        const auto close = line.find('"', 9);
        if (close == std::string::npos) return kError;
        // Everything up to the next quote becomes the centre; anything after it is ignored.
        smsCenter_ = line.substr(9, close - 9);
        return kOk;
    }
    // Only a single key between quotes is accepted, since AT+CKPD="x" is 11 characters. Each
    // pressed key is appended to keys_.
    if (StartsWith(line, "AT+CKPD=\"") && line.size() == 11 && line.back() == '"') {
        keys_ += line[9];
        return kOk;
    }
    if (StartsWith(line, "AT+IMGD=")) {
        const long long address = ToNumber(line.substr(8));
        // The whole 128-byte block must lie inside the image. With base 0 and 64 KiB, addresses 0
        // to 65408 answer, with the raw bytes followed by OK.
        if (address < memoryBase_ ||
            address + 128 > static_cast<long long>(memoryBase_) + static_cast<long long>(memory_.size()))
            return kError;
        const auto* from = memory_.data() + (address - memoryBase_);
        return std::string(from, from + 128) + kOk;
    }
    return kError;
}

void SimPhone::SetMaker(const std::string& maker) {
    std::lock_guard lock(mutex_);
    maker_ = maker;
}
void SimPhone::SetFirmware(const std::string& firmware) {
    std::lock_guard lock(mutex_);
    firmware_ = firmware;
}
// Later AT+IMGD addresses are taken relative to base.
void SimPhone::SetMemory(Bytes image, uint32_t base) {
    std::lock_guard lock(mutex_);
    memory_ = std::move(image);
    memoryBase_ = base;
}
void SimPhone::SetStorage(int32_t bytes) {
    std::lock_guard lock(mutex_);
    storage_ = bytes;
}
void SimPhone::SetBlockSize(int32_t bytes) {
    std::lock_guard lock(mutex_);
    blockSize_ = bytes;
}
// An index of 0 or less appends after the highest index; a positive index replaces any file
// already there. The type is fixed by the category.
void SimPhone::AddFile(PhoneCategory category, const std::string& name, Bytes data, int index) {
    std::lock_guard lock(mutex_);
    auto& files = Category(category);
    if (index <= 0) index = files.empty() ? 1 : files.rbegin()->first + 1;
    files[index] = {name, std::move(data), category == PhoneCategory::kMelodies ? 4 : 2};
}
void SimPhone::SetSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}
void SimPhone::SetReplyDelay(int ms) {
    std::lock_guard lock(mutex_);
    replyDelayMs_ = ms;
}
void SimPhone::SetSplitReplies(int pieceBytes) {
    std::lock_guard lock(mutex_);
    splitBytes_ = pieceBytes;
}
void SimPhone::SilentFrom(const std::string& prefix, int skip) {
    std::lock_guard lock(mutex_);
    silentFrom_ = prefix;
    silentSkip_ = skip;
}
void SimPhone::SetIgnoredResets(int count) {
    std::lock_guard lock(mutex_);
    ignoredResets_ = count;
}
void SimPhone::SetChecksumFault(bool on) {
    std::lock_guard lock(mutex_);
    checksumFault_ = on;
}
void SimPhone::SetVanishAfterBlocks(int blocks) {
    std::lock_guard lock(mutex_);
    vanishAfter_ = blocks;
}
void SimPhone::Answer(const std::string& prefix, const std::string& reply, int times) {
    std::lock_guard lock(mutex_);
    overrides_.push_back({prefix, reply, times});
}
void SimPhone::SetLateReply(const std::string& prefix, int ms, int times) {
    std::lock_guard lock(mutex_);
    late_.push_back({prefix, ms, times});
}
void SimPhone::SetUnsolicited(const std::string& code, bool before, bool inside) {
    std::lock_guard lock(mutex_);
    unsolicited_ = code;
    unsolicitedBefore_ = before;
    unsolicitedInside_ = inside;
}
void SimPhone::SetReplyPause(int ms) {
    std::lock_guard lock(mutex_);
    pauseMs_ = ms;
}
// Restarts the count, so the n-th line after this call is the first to fail.
void SimPhone::SetErrorEvery(int n) {
    std::lock_guard lock(mutex_);
    errorEvery_ = n;
    lineCount_ = 0;
}
void SimPhone::SetUploadConfirmation(int ms, bool crcLine, bool wrongReceived) {
    std::lock_guard lock(mutex_);
    confirmDelayMs_ = ms;
    crcLine_ = crcLine;
    wrongReceived_ = wrongReceived;
}
// Each getter returns a copy taken under the lock, so a test can check state while Serve runs.
std::vector<std::string> SimPhone::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}
std::vector<size_t> SimPhone::DataBlocks() const {
    std::lock_guard lock(mutex_);
    return blocks_;
}
std::map<int, SimPhone::File> SimPhone::Files(PhoneCategory category) const {
    std::lock_guard lock(mutex_);
    return category == PhoneCategory::kMelodies ? melodies_ : pictures_;
}
std::string SimPhone::Keys() const {
    std::lock_guard lock(mutex_);
    return keys_;
}
std::string SimPhone::SmsCenter() const {
    std::lock_guard lock(mutex_);
    return smsCenter_;
}
std::string SimPhone::ClockSetTo() const {
    std::lock_guard lock(mutex_);
    return clockSet_;
}

}  // namespace quillon
