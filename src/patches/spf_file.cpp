#include "patches/spf_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "core/atomic_file.h"
#include "core/text.h"
#include "patches/span_hash.h"

namespace quillon {

struct SpfAccess {
    static int& Fd(TSPFfile& f) { return f.fd_; }
    static bool& Writable(TSPFfile& f) { return f.writable_; }
    static std::string& Path(TSPFfile& f) { return f.path_; }
};

namespace {

constexpr size_t kIndexBlock = 1 << 20;
constexpr size_t kHeaderBytes = 32;
// A title line is never this long in a real patch; a file without CRs reads as one line, and only
// this much of it is kept.
constexpr size_t kTitleLineKept = 1 << 20;
constexpr size_t kWriteChunk = 256 << 10;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads up to n bytes at offset; the count read, or -1 on an error.
ssize_t ReadAt(int fd, void* out, size_t n, int64_t offset) {
    size_t done = 0;
    while (done < n) {
        ssize_t got =
            ::pread(fd, static_cast<char*>(out) + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

std::string WriteAt(int fd, std::string_view bytes, int64_t offset) {
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t chunk = TakeWriteBudget(bytes.size() - done);
        if (chunk == 0) return std::strerror(ENOSPC);
        ssize_t n = ::pwrite(fd, bytes.data() + done, chunk, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? std::strerror(errno) : "nothing could be written";
        done += static_cast<size_t>(n);
    }
    return {};
}

// Lines of the open patch file from a position. Small sections cost one small read; the block
// grows while a line goes on, so a line of megabytes of hex text takes few reads.
class SpfLineReader {
  public:
    enum class Ends {
        kCrOnly,  // a line ends at CR and the byte after the CR is skipped whatever it is
        kAny,     // a line ends at CR, at LF or at CR LF
    };
    SpfLineReader(int fd, int64_t start, Ends ends, size_t maxKept)
        : fd_(fd), next_(start), ends_(ends), maxKept_(maxKept) {}

    std::optional<std::string> Next() {
        std::string line;
        bool started = false;
        for (;;) {
            if (pos_ >= buf_.size() && !Fill()) {
                if (!started) return std::nullopt;
                return line;
            }
            if (skipOne_) {
                skipOne_ = false;
                if (ends_ == Ends::kCrOnly || buf_[pos_] == '\n') {
                    ++pos_;
                    continue;
                }
            }
            started = true;
            const char* from = buf_.data() + pos_;
            const size_t left = buf_.size() - pos_;
            const char* end = static_cast<const char*>(std::memchr(from, '\r', left));
            if (ends_ == Ends::kAny) {
                const size_t upTo = end ? static_cast<size_t>(end - from) : left;
                if (const void* lf = std::memchr(from, '\n', upTo)) end = static_cast<const char*>(lf);
            }
            const size_t n = end ? static_cast<size_t>(end - from) : left;
            if (line.size() < maxKept_) line.append(from, std::min(n, maxKept_ - line.size()));
            pos_ += n;
            if (end) {
                skipOne_ = *end == '\r';
                ++pos_;
                return line;
            }
            block_ = std::min<size_t>(block_ * 2, kIndexBlock);
        }
    }

  private:
    bool Fill() {
        if (eof_) return false;
        buf_.resize(block_);
        ssize_t got = ReadAt(fd_, buf_.data(), block_, next_);
        if (got <= 0) {
            eof_ = true;
            buf_.clear();
            pos_ = 0;
            return false;
        }
        buf_.resize(static_cast<size_t>(got));
        next_ += got;
        pos_ = 0;
        return true;
    }

    int fd_;
    int64_t next_;
    Ends ends_;
    size_t maxKept_;
    size_t block_ = 8192;
    std::string buf_;
    size_t pos_ = 0;
    bool skipOne_ = false, eof_ = false;
};

bool StartsWith(std::string_view upper, std::string_view key) { return upper.substr(0, key.size()) == key; }

bool IsHeaderLine(std::string_view line) {
    return !line.empty() && line[0] == '[' && line.find(']') != line.npos;
}

// Trimmed of spaces and control characters at both ends, without copying a long line.
void TrimInPlace(std::string& s) {
    size_t e = s.size();
    while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    s.resize(e);
    size_t b = 0;
    while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    if (b > 0) s.erase(0, b);
}

std::string_view ValueOf(std::string_view line) {
    size_t eq = line.find('=');
    return eq == line.npos ? line : line.substr(eq + 1);
}

Bytes HexValue(std::string_view text) {
    Bytes b;
    b.reserve(text.size() / 2);
    size_t n = HexTextToBytes(text, b);
    b.resize(n);
    return b;
}

// A title value stays on its line, so it cannot start a line of its own.
std::string OneLine(std::string_view text) {
    std::string s(text);
    std::replace_if(
        s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return s;
}

int64_t FileSize(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Appends bytes to the end of the file through a buffer of its own.
class ChunkWriter {
  public:
    ChunkWriter(int fd, int64_t at) : fd_(fd), at_(at) { buf_.reserve(kWriteChunk); }
    void Put(std::string_view s) {
        if (!error_.empty()) return;
        buf_.append(s);
        if (buf_.size() >= kWriteChunk) Flush();
    }
    void PutHex(ByteView bytes) {
        for (uint8_t b : bytes) {
            buf_.append(HexPair(b), 2);
            if (buf_.size() >= kWriteChunk) Flush();
        }
    }
    std::string Finish() {
        Flush();
        return error_;
    }

  private:
    void Flush() {
        if (error_.empty() && !buf_.empty()) error_ = WriteAt(fd_, buf_, at_);
        at_ += static_cast<int64_t>(buf_.size());
        buf_.clear();
    }
    int fd_;
    int64_t at_;
    std::string buf_;
    std::string error_;
};

}  // namespace

TSPFfile::~TSPFfile() { CloseSpf(*this); }

TSPFfile::TSPFfile(TSPFfile&& other) noexcept { *this = std::move(other); }

TSPFfile& TSPFfile::operator=(TSPFfile&& other) noexcept {
    if (this == &other) return *this;
    CloseSpf(*this);
    fd_ = std::exchange(other.fd_, -1);
    writable_ = std::exchange(other.writable_, false);
    path_ = std::move(other.path_);
    titlePosition = std::exchange(other.titlePosition, 0);
    firmwarePosition = std::exchange(other.firmwarePosition, 0);
    dataPositions = std::move(other.dataPositions);
    other.dataPositions.clear();
    return *this;
}

SpfOpenResult OpenSpf(TSPFfile& file, const std::string& path, Progress& progress) {
    CloseSpf(file);
    bool writable = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        // A patch on a read-only medium can still be read and applied.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        writable = false;
    }
    if (fd < 0) return {SpfOpenStatus::kCannotOpen, std::strerror(errno)};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {SpfOpenStatus::kCannotOpen, "it is not a file"};
    }
    SpfAccess::Fd(file) = fd;
    SpfAccess::Writable(file) = writable;
    SpfAccess::Path(file) = path;

    const int64_t size = st.st_size;
    progress.SetPosition(0);
    progress.Begin(size);
    std::string block;
    int64_t blockStart = 0, reported = 0;
    int64_t pos = 0;
    auto fail = [&](SpfOpenStatus status, std::string why) {
        CloseSpf(file);
        return SpfOpenResult{status, std::move(why)};
    };
    while (pos < size) {
        const int64_t blockEnd = blockStart + static_cast<int64_t>(block.size());
        if (pos < blockStart || pos >= blockEnd) {
            block.resize(kIndexBlock);
            ssize_t got = ReadAt(fd, block.data(), block.size(), pos);
            if (got < 0) return fail(SpfOpenStatus::kReadFailed, std::strerror(errno));
            if (got == 0) break;  // the file became shorter meanwhile
            block.resize(static_cast<size_t>(got));
            blockStart = pos;
            continue;
        }
        const char* at = static_cast<const char*>(
            std::memchr(block.data() + (pos - blockStart), '[', static_cast<size_t>(blockEnd - pos)));
        if (!at) {
            pos = blockEnd;
            progress.Advance(blockEnd - reported);
            reported = blockEnd;
            if (!progress.Proceed()) return fail(SpfOpenStatus::kStopped, {});
            continue;
        }
        const int64_t bracket = blockStart + (at - block.data());
        // One byte beyond the header shows whether a CR at its end is followed by LF.
        char header[kHeaderBytes + 1];
        size_t n;
        if (bracket + static_cast<int64_t>(sizeof header) <= blockEnd || blockEnd == size) {
            n = static_cast<size_t>(std::min<int64_t>(sizeof header, blockEnd - bracket));
            std::memcpy(header, at, n);
        } else {
            ssize_t got = ReadAt(fd, header, sizeof header, bracket);
            if (got < 0) return fail(SpfOpenStatus::kReadFailed, std::strerror(errno));
            n = static_cast<size_t>(got);
        }
        const size_t kept = std::min(n, kHeaderBytes);
        size_t len = 0;
        while (len < kept && header[len] != '\r' && header[len] != '\n' && header[len] != '\0') ++len;
        // The section starts on the line after the header: past its CR LF, CR or LF. A header
        // without an end within its 32 bytes is taken to be followed by CR LF.
        size_t skip = 2;
        if (len < kept) skip = header[len] == '\r' && len + 1 < n && header[len + 1] == '\n' ? 2 : 1;
        pos = bracket + static_cast<int64_t>(len + skip);
        const std::string_view text(header, len);
        if (text.find(']') == text.npos) continue;
        const std::string upper = ToUpperAscii(text);
        if (StartsWith(upper, "[PATCHINFO]"))
            file.titlePosition = pos;
        else if (StartsWith(upper, "[FIRMWARE]"))
            file.firmwarePosition = pos;
        else if (StartsWith(upper, "[DATA"))
            file.dataPositions.push_back(pos);
    }
    progress.Advance(size - reported);
    return {};
}

void CloseSpf(TSPFfile& file) {
    int& fd = SpfAccess::Fd(file);
    if (fd >= 0) ::close(fd);
    fd = -1;
    SpfAccess::Writable(file) = false;
    file.titlePosition = file.firmwarePosition = 0;
    file.dataPositions.clear();
}

std::string WriteSpfTitle(TSPFfile& file, const TSPFtitle& title) {
    const int fd = SpfAccess::Fd(file);
    if (fd < 0) return "the patch file is not open";
    if (!file.Writable()) return "the patch file cannot be written";
    if (FileSize(fd) != 0) return "the patch file is not empty";
    const std::string info = "[PatchInfo]\r\n";
    const std::string firmware = "[Firmware]\r\n";
    std::string text = info;
    text += "Program=" + OneLine(title.program) + "\r\n";
    text += "Autor=" + OneLine(title.autor) + "\r\n";
    text += "Version=" + OneLine(title.version) + "\r\n";
    text += "PatchName=" + OneLine(title.patchName) + "\r\n";
    // The description keeps its line breaks; only its first line is read back.
    text += "PatchAbout=" + title.patchAbout + "\r\n\r\n";
    const int64_t firmwareAt = static_cast<int64_t>(text.size() + firmware.size());
    text += firmware;
    text += "PhoneModel=" + OneLine(title.phoneModel) + "\r\n";
    text += "Version=" + OneLine(title.firmwareVersion) + "\r\n\r\n";
    if (std::string why = WriteAt(fd, text, 0); !why.empty()) {
        if (::ftruncate(fd, 0) != 0) why += "; the file keeps a partial title";
        return why;
    }
    // Positions as indexing would record them: the lines after the headers.
    file.titlePosition = static_cast<int64_t>(info.size());
    file.firmwarePosition = firmwareAt;
    return {};
}

std::string AppendSpfData(TSPFfile& file, int typeIndex, uint32_t address, std::string_view comment,
                          ByteView from, ByteView to, ByteView id, int32_t bytesAfterId,
                          std::optional<uint64_t> between, int64_t after, ByteView blocks) {
    const int fd = SpfAccess::Fd(file);
    if (fd < 0) return "the patch file is not open";
    if (!file.Writable()) return "the patch file cannot be written";
    if (from.size() != to.size()) return "From and To differ in length";
    const int64_t end = FileSize(fd);
    if (end < 0) return std::strerror(errno);
    const std::string header = "[Data" + std::to_string(file.dataPositions.size() + 1) + "]\r\n";
    const char* type = typeIndex >= 0 && typeIndex < 5 ? kSpfTypeNames[typeIndex] : kSpfTypeNames[0];
    ChunkWriter out(fd, end);
    out.Put(header);
    out.Put("\r\nType=" + std::string(type) + "\r\n");
    out.Put("Address=" + HexAddress(address) + "\r\n");
    out.Put("BytesAfterId=" + std::to_string(bytesAfterId) + "\r\n");
    out.Put("Comment=" + OneLine(comment) + "\r\n\r\n");
    out.Put("From=");
    out.PutHex(from);
    out.Put("\r\n\r\nTo=");
    out.PutHex(to);
    out.Put("\r\n\r\nid=");
    out.PutHex(id);
    out.Put("\r\n\r\n");
    if (between) {
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(*between));
        out.Put("Between=" + std::string(digits) + "\r\n");
        if (after != 0) out.Put("After=" + std::to_string(after) + "\r\n");
        if (!blocks.empty()) {
            out.Put("Blocks=");
            out.PutHex(blocks);
            out.Put("\r\n");
        }
        out.Put("\r\n");
    }
    if (std::string why = out.Finish(); !why.empty()) {
        // No half-written section stays behind to be read as a change.
        if (::ftruncate(fd, static_cast<off_t>(end)) != 0) why += "; the file keeps a partial section";
        return why;
    }
    file.dataPositions.push_back(end + static_cast<int64_t>(header.size()));
    return {};
}

void ReadSpfTitle(TSPFfile& file, TSPFtitle& title) {
    const int fd = SpfAccess::Fd(file);
    if (fd < 0 || (file.titlePosition == 0 && file.firmwarePosition == 0)) return;
    SpfLineReader lines(fd, file.titlePosition, SpfLineReader::Ends::kAny, kTitleLineKept);
    bool inFirmware = false;
    while (auto line = lines.Next()) {
        TrimInPlace(*line);
        if (line->empty()) continue;
        if (IsHeaderLine(*line)) {
            if (inFirmware) break;
            inFirmware = true;
            lines = SpfLineReader(fd, file.firmwarePosition, SpfLineReader::Ends::kAny, kTitleLineKept);
            continue;
        }
        const std::string upper = ToUpperAscii(std::string_view(*line).substr(0, 10));
        const std::string value(ValueOf(*line));
        if (!inFirmware) {
            if (StartsWith(upper, "PROGRAM"))
                title.program = value;
            else if (StartsWith(upper, "AUTOR"))
                title.autor = value;
            else if (StartsWith(upper, "VERSION"))
                title.version = value;
            else if (StartsWith(upper, "PATCHNAME"))
                title.patchName = value;
            else if (StartsWith(upper, "PATCHABOUT"))
                title.patchAbout = value;
        } else if (StartsWith(upper, "PHONEMODEL")) {
            title.phoneModel = value;
        } else if (StartsWith(upper, "VERSION")) {
            title.firmwareVersion = value;
        }
    }
}

namespace {
// Sixteen hex digits; anything else reads as no check at all rather than as a check that fails.
std::optional<uint64_t> BetweenValue(std::string_view value) {
    if (value.size() != 16) return std::nullopt;
    uint64_t v = 0;
    for (char c : value) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        v = v << 4 | static_cast<uint64_t>(d);
    }
    return v;
}

// One line of a data section, by the key it begins with (upper: its first characters in upper
// case): the first key that matches wins, in this order, so a "TYPE" line is never taken as "TO".
// hex takes the value into one of From, To and id; comment is called for a Comment line.
template <class Section, class Hex, class Comment>
void TakeSectionLine(std::string_view upper, std::string_view value, Section& out, Hex&& hex,
                     Comment&& comment) {
    if (StartsWith(upper, "TYPE")) {
        out.type = SpfTypeNumber(value);
    } else if (StartsWith(upper, "ADDRESS")) {
        out.address = static_cast<uint32_t>(NumberOrZero(value));
    } else if (StartsWith(upper, "BYTESAFTERID")) {
        const int64_t v = NumberOrZero(value);
        out.bytesAfterId = v >= INT32_MIN && v <= INT32_MAX ? static_cast<int32_t>(v) : 0;
    } else if (StartsWith(upper, "COMMENT")) {
        comment();
    } else if (StartsWith(upper, "FROM")) {
        hex(out.from);
    } else if (StartsWith(upper, "TO")) {
        hex(out.to);
    } else if (StartsWith(upper, "ID")) {
        hex(out.id);
    } else if (StartsWith(upper, "BETWEEN")) {
        out.between = BetweenValue(value);
    } else if (StartsWith(upper, "AFTER")) {
        out.after = NumberOrZero(value);
    } else if (StartsWith(upper, "BLOCKS")) {
        // Prints that cannot be read are more than any way has, so they never agree: a damaged
        // key must not read as no check at all.
        out.blocks = HexValue(value);
        if (out.blocks.empty()) out.blocks.assign(kMostPrints + 1, 0);
    }
}
}  // namespace

int ReadSpfData(TSPFfile& file, int index, SpfData& out) {
    const int fd = SpfAccess::Fd(file);
    if (fd < 0 || index < 1 || index > file.DataCount()) return -1;
    SpfLineReader lines(fd, file.dataPositions[static_cast<size_t>(index - 1)], SpfLineReader::Ends::kAny,
                        std::string::npos);
    while (auto line = lines.Next()) {
        TrimInPlace(*line);
        if (line->empty()) continue;
        if (IsHeaderLine(*line)) break;
        const std::string upper = ToUpperAscii(std::string_view(*line).substr(0, 12));
        const std::string_view value = ValueOf(*line);
        TakeSectionLine(
            upper, value, out, [&](auto& hex) { hex = HexValue(value); },
            [&] { out.comment = std::string(value); });
    }
    return 0;
}

namespace {

// The facts of one line of a data section that ReadSpfData's reading depends on, gathered byte by
// byte so that a line of megabytes is never held.
class LayoutLine {
  public:
    // Enough of the line for its key and a short value; longer values are only counted.
    static constexpr size_t kKept = 4096;

    void Feed(char c, int64_t offset) {
        const bool blank = static_cast<unsigned char>(c) <= ' ';
        if (!blank) {
            if (trimStart_ < 0) trimStart_ = offset;
            trimEnd_ = offset + 1;
        }
        if (trimStart_ < 0) return;
        if (kept_.size() < kKept) kept_.push_back(c);
        if (c == ']') closes_ = true;
        if (c == '=' && eq_ < 0) {
            eq_ = offset;
            return;
        }
        if (HexDigit(c) < 0) {
            if (eq_ < 0 && badBeforeEq_ < 0) badBeforeEq_ = offset;
            if (eq_ >= 0 && badAfterEq_ < 0) badAfterEq_ = offset;
        }
    }

    // Feed for n characters of one line: past the key and the kept start of the value, a long
    // run of hex digits only moves the end of the text.
    void FeedMany(const char* p, size_t n, int64_t offset) {
        size_t i = 0;
        for (; i < n && (kept_.size() < kKept || eq_ < 0); ++i) Feed(p[i], offset + static_cast<int64_t>(i));
        static const auto kHex = [] {
            std::array<bool, 256> t{};
            for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = HexDigit(static_cast<char>(c)) >= 0;
            return t;
        }();
        for (; i < n; ++i) {
            size_t j = i;
            while (j < n && kHex[static_cast<uint8_t>(p[j])]) ++j;
            if (j > i) trimEnd_ = offset + static_cast<int64_t>(j);
            if (j < n) Feed(p[j], offset + static_cast<int64_t>(j));
            i = j;
        }
    }

    bool Empty() const { return trimStart_ < 0; }
    bool IsHeader() const { return !kept_.empty() && kept_[0] == '[' && closes_; }

    // Takes the line into out, by the same keys as ReadSpfData.
    void TakeInto(SpfSectionLayout& out) const {
        const std::string upper = ToUpperAscii(std::string_view(kept_).substr(0, 12));
        const int64_t valueStart = eq_ >= 0 ? eq_ + 1 : trimStart_;
        const int64_t valueLength = std::max<int64_t>(0, trimEnd_ - valueStart);
        const int64_t inKept = valueStart - trimStart_;
        const bool whole = inKept + valueLength <= static_cast<int64_t>(kept_.size());
        const std::string_view value = whole
                                           ? std::string_view(kept_).substr(static_cast<size_t>(inKept),
                                                                            static_cast<size_t>(valueLength))
                                           : std::string_view();
        auto hex = [&](SpfHexValue& v) {
            const int64_t bad = eq_ >= 0 ? badAfterEq_ : badBeforeEq_;
            v = SpfHexValue{};
            if ((bad >= 0 && bad < trimEnd_) || valueLength % 2 != 0) return;
            v.offset = valueStart;
            v.bytes = valueLength / 2;
            if (whole && v.bytes <= kSpfSmallValue) HexTextToBytes(value, v.small);
        };
        // A comment is not needed without its text.
        TakeSectionLine(upper, value, out, hex, [] {});
    }

  private:
    std::string kept_;
    int64_t trimStart_ = -1, trimEnd_ = -1, eq_ = -1, badBeforeEq_ = -1, badAfterEq_ = -1;
    bool closes_ = false;
};

}  // namespace

int ReadSpfLayout(TSPFfile& file, int index, SpfSectionLayout& out) {
    out = SpfSectionLayout{};
    const int fd = SpfAccess::Fd(file);
    if (fd < 0 || index < 1 || index > file.DataCount()) return -1;
    int64_t pos = file.dataPositions[static_cast<size_t>(index - 1)];
    // Small sections cost one small read; the block grows while the section goes on. The buffer
    // is kept between calls: a patch of ten thousand sections reads them all in a row.
    size_t block = 512;
    thread_local std::string buf;
    LayoutLine line;
    bool skipLf = false;
    for (;;) {
        if (buf.size() < block) buf.resize(block);
        const ssize_t got = ReadAt(fd, buf.data(), block, pos);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got;) {
            const char c = buf[static_cast<size_t>(i)];
            if (skipLf) {
                skipLf = false;
                if (c == '\n') {
                    ++i;
                    continue;
                }
            }
            if (c == '\r' || c == '\n') {
                if (line.IsHeader()) return 0;
                if (!line.Empty()) line.TakeInto(out);
                line = LayoutLine{};
                skipLf = c == '\r';
                ++i;
                continue;
            }
            // The line goes on to the nearer of the next CR and LF in the block.
            const char* from = buf.data() + i;
            const size_t left = static_cast<size_t>(got - i);
            const void* cr = std::memchr(from, '\r', left);
            const void* lf =
                std::memchr(from, '\n', cr ? static_cast<size_t>(static_cast<const char*>(cr) - from) : left);
            const char* stop = lf   ? static_cast<const char*>(lf)
                               : cr ? static_cast<const char*>(cr)
                                    : from + left;
            const ssize_t end = i + (stop - from);
            line.FeedMany(buf.data() + i, static_cast<size_t>(end - i), pos + i);
            i = end;
        }
        pos += got;
        block = std::min(block * 2, kIndexBlock);
    }
    if (!line.IsHeader() && !line.Empty()) line.TakeInto(out);
    return 0;
}

bool ReadSpfHex(TSPFfile& file, const SpfHexValue& value, int64_t at, size_t n, uint8_t* out) {
    if (at < 0 || static_cast<int64_t>(n) > value.bytes - at) return false;
    if (!value.small.empty()) {
        std::memcpy(out, value.small.data() + at, n);
        return true;
    }
    const int fd = SpfAccess::Fd(file);
    if (fd < 0) return false;
    std::string text(2 * n, '\0');
    if (ReadAt(fd, text.data(), text.size(), value.offset + 2 * at) != static_cast<ssize_t>(text.size()))
        return false;
    // A table rather than comparisons: a whole-dump section is 128 MiB of digits.
    static const auto kDigit = [] {
        std::array<int8_t, 256> t{};
        t.fill(-1);
        for (int c = 0; c < 256; ++c)
            t[static_cast<size_t>(c)] = static_cast<int8_t>(HexDigit(static_cast<char>(c)));
        return t;
    }();
    int bad = 0;
    for (size_t i = 0; i < n; ++i) {
        const int hi = kDigit[static_cast<uint8_t>(text[2 * i])],
                  lo = kDigit[static_cast<uint8_t>(text[2 * i + 1])];
        bad |= hi | lo;
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return bad >= 0;
}

int SpfTypeNumber(std::string_view name) {
    for (int i = 0; i < 5; ++i)
        if (name == kSpfTypeNames[i]) return i + 1;
    return 0;
}

std::string_view SpfTypeName(int typeNumber) {
    return typeNumber >= 1 && typeNumber <= 5 ? kSpfTypeNames[typeNumber - 1] : std::string_view();
}

}  // namespace quillon
