#include "patches/srec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/lines.h"
#include "core/messages.h"
#include "core/text.h"

namespace quillon {

namespace {

// Large blocks keep system calls rare; a multiple of 16 keeps records of a run aligned across blocks.
constexpr size_t kBlock = 1 << 20;
// What is kept of a line: the longest record (a count of 0xFF and the 255 bytes it counts) with
// room for blanks around it.
constexpr size_t kKeptOfALine = 1024;
constexpr int64_t kTwoGiB = int64_t{1} << 31;

std::string SystemError() { return std::strerror(errno); }

// -1 for a character that is not a hexadecimal digit. Tables at namespace scope: the converters
// look up every character of files of hundreds of megabytes.
constexpr std::array<int8_t, 256> kNibble = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) t['A' + i] = t['a' + i] = static_cast<int8_t>(10 + i);
    return t;
}();

// The two upper-case digits of each byte, one after the other.
constexpr std::array<char, 512> kHexDigits = [] {
    std::array<char, 512> t{};
    const char* digits = "0123456789ABCDEF";
    for (int i = 0; i < 256; ++i) {
        t[2 * i] = digits[i >> 4];
        t[2 * i + 1] = digits[i & 15];
    }
    return t;
}();

// The byte of two hex digits, or -1.
inline int HexByte(const char* p) {
    const int hi = kNibble[static_cast<uint8_t>(p[0])], lo = kNibble[static_cast<uint8_t>(p[1])];
    return (hi | lo) < 0 ? -1 : (hi << 4) | lo;
}

// The byte of each pair of hex digits read as a big-endian 16-bit index, or -1.
const int16_t* PairTable() {
    static const std::vector<int16_t> table = [] {
        std::vector<int16_t> t(65536);
        for (size_t i = 0; i < t.size(); ++i) {
            const int hi = kNibble[i >> 8], lo = kNibble[i & 0xFF];
            t[i] = static_cast<int16_t>((hi | lo) < 0 ? -1 : (hi << 4) | lo);
        }
        return t;
    }();
    return table.data();
}

inline char* PutHex(char* o, uint8_t b) {
    std::memcpy(o, &kHexDigits[2 * size_t{b}], 2);
    return o + 2;
}

ssize_t ReadAt(int fd, uint8_t* data, size_t n, int64_t offset) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, data + got, n - got, offset + static_cast<int64_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

class FdCloser {
  public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

  private:
    int fd_;
};

// Consecutive offsets [first, stop) whose address (base + offset) no excluded range covers.
std::vector<std::pair<int64_t, int64_t>> Runs(int64_t first, int64_t stop, int64_t base,
                                              const ExcludeList& merged) {
    std::vector<std::pair<int64_t, int64_t>> runs;
    int64_t cur = first;
    for (const AddressRange& r : merged) {
        int64_t s = int64_t{r.start} - base, e = int64_t{r.stop} - base + 1;
        if (e <= cur) continue;
        if (s >= stop) break;
        if (s > cur) runs.emplace_back(cur, s);
        cur = std::max(cur, e);
        if (cur >= stop) break;
    }
    if (cur < stop) runs.emplace_back(cur, stop);
    return runs;
}

// The binary side of S3ToBin: collects consecutive bytes and writes them at their offset.
class PlacedOutput {
  public:
    // Room for a full block and one more record.
    explicit PlacedOutput(AtomicFile& file) : file_(file), buffer_(kBlock + 0x100) {}
    bool Write(int64_t offset, const uint8_t* data, size_t n) {
        if (used_ > 0 && start_ + static_cast<int64_t>(used_) != offset && !Flush()) return false;
        if (used_ == 0) start_ = offset;
        std::memcpy(buffer_.data() + used_, data, n);
        used_ += n;
        return used_ < kBlock || Flush();
    }
    bool Flush() {
        const bool ok = file_.WriteAt(start_, ByteView(buffer_.data(), used_));
        used_ = 0;
        return ok;
    }

  private:
    AtomicFile& file_;
    int64_t start_ = 0;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
};

}  // namespace

std::string S3Record(uint32_t address, ByteView data) {
    const uint8_t count = static_cast<uint8_t>(data.size() + 5);
    std::string line = "S3";
    line.reserve(4 + 2 * count + 2);
    unsigned sum = count;
    line.append(HexPair(count), 2);
    for (int shift = 24; shift >= 0; shift -= 8) {
        uint8_t b = static_cast<uint8_t>(address >> shift);
        sum += b;
        line.append(HexPair(b), 2);
    }
    for (uint8_t b : data) {
        sum += b;
        line.append(HexPair(b), 2);
    }
    line.append(HexPair(static_cast<uint8_t>(0xFF - (sum & 0xFF))), 2);
    line += "\r\n";
    return line;
}

// Only Close publishes the file: a target dropped on an early return or an exception leaves the
// old file as it was.
S3Target::~S3Target() { Discard(); }

std::string S3Target::Create(const std::string& path) {
    Discard();
    error_.clear();
    if (std::string why = file_.Open(path); !why.empty()) return why;
    buffer_.reserve(kBlock + 128);
    writing_.reserve(kBlock + 128);
    return {};
}

std::string S3Target::Append(std::string_view text) {
    if (!error_.empty() || !file_.IsOpen()) return error_;
    buffer_.append(text);
    FlushIfFull();
    return error_;
}

void S3Target::WaitForWrite() {
    if (pending_.valid() && !pending_.get() && error_.empty()) error_ = file_.Error();
}

void S3Target::FlushIfFull() {
    if (buffer_.size() < kBlock) return;
    WaitForWrite();
    if (file_.IsOpen() && error_.empty()) {
        std::swap(buffer_, writing_);
        try {
            pending_ = std::async(std::launch::async, [this] { return file_.Write(writing_); });
        } catch (const std::system_error&) {
            // No thread to be had: the block is written here instead.
            if (!file_.Write(writing_)) error_ = file_.Error();
        }
    }
    buffer_.clear();
}

std::string S3Target::Flush() {
    WaitForWrite();
    if (file_.IsOpen() && error_.empty() && !buffer_.empty() && !file_.Write(buffer_)) error_ = file_.Error();
    // A block that could not be written is dropped; error_ makes every later write report it.
    buffer_.clear();
    return error_;
}

std::string S3Target::Close() {
    if (!file_.IsOpen()) return error_;
    Flush();
    // A file that could not be written whole keeps its old contents.
    if (error_.empty())
        error_ = file_.Commit();
    else
        file_.Discard();
    return error_;
}

void S3Target::Discard() {
    WaitForWrite();
    buffer_.clear();
    file_.Discard();
}

void S3Target::AppendRecords(uint32_t address, ByteView bytes) {
    if (!error_.empty() || !file_.IsOpen()) return;
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    // Records go straight into the buffer, a block's worth at a time.
    constexpr size_t kChunk = kBlock / 4;
    while (left > 0) {
        const size_t take = std::min(left, kChunk);
        const size_t full = take / kS3RecordBytes, rest = take % kS3RecordBytes;
        const size_t old = buffer_.size();
        buffer_.resize(old + full * (16 + 2 * kS3RecordBytes) + (rest ? 16 + 2 * rest : 0));
        char* o = buffer_.data() + old;
        for (size_t done = 0; done < take;) {
            const size_t n = std::min<size_t>(take - done, kS3RecordBytes);
            const uint8_t count = static_cast<uint8_t>(n + 5);
            unsigned sum = count + (address >> 24) + ((address >> 16) & 0xFF) + ((address >> 8) & 0xFF) +
                           (address & 0xFF);
            *o++ = 'S';
            *o++ = '3';
            o = PutHex(o, count);
            o = PutHex(o, static_cast<uint8_t>(address >> 24));
            o = PutHex(o, static_cast<uint8_t>(address >> 16));
            o = PutHex(o, static_cast<uint8_t>(address >> 8));
            o = PutHex(o, static_cast<uint8_t>(address));
            for (size_t i = 0; i < n; ++i) {
                sum += p[i];
                o = PutHex(o, p[i]);
            }
            o = PutHex(o, static_cast<uint8_t>(0xFF - (sum & 0xFF)));
            *o++ = '\r';
            *o++ = '\n';
            p += n;
            done += n;
            address += static_cast<uint32_t>(n);
        }
        left -= take;
        FlushIfFull();
        if (!error_.empty()) return;
    }
}

ExcludeList MergedExcludes(const ExcludeList& excludes) {
    ExcludeList sorted;
    for (const AddressRange& r : excludes)
        if (r.start <= r.stop) sorted.push_back(r);
    std::sort(sorted.begin(), sorted.end(),
              [](const AddressRange& a, const AddressRange& b) { return a.start < b.start; });
    ExcludeList merged;
    for (const AddressRange& r : sorted) {
        if (!merged.empty() && int64_t{r.start} <= int64_t{merged.back().stop} + 1)
            merged.back().stop = std::max(merged.back().stop, r.stop);
        else
            merged.push_back(r);
    }
    return merged;
}

BinToS3Result WriteS3Run(int sourceFd, S3Target& target, int64_t firstOffset, int64_t stopOffset,
                         uint32_t addressBase, Progress& progress) {
    BinToS3Result result;
    std::vector<uint8_t> block(kBlock);
    for (int64_t offset = firstOffset; offset < stopOffset;) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(kBlock, stopOffset - offset));
        const ssize_t got = ReadAt(sourceFd, block.data(), want, offset);
        if (got < 0) {
            result.status = S3Status::kSourceMissing;
            result.detail = SystemError();
            return result;
        }
        if (got == 0) break;  // the file became shorter while it was read
        target.AppendRecords(static_cast<uint32_t>(addressBase + offset), ByteView(block.data(), got));
        result.records += (got + kS3RecordBytes - 1) / kS3RecordBytes;
        if (!target.Error().empty()) {
            result.status = S3Status::kWriteFailed;
            result.detail = target.Error();
            return result;
        }
        offset += got;
        progress.Advance(got);
        if (!progress.Proceed()) {
            result.status = S3Status::kStopped;
            return result;
        }
    }
    return result;
}

BinToS3Result BinToS3(const std::string& source, S3Target& target, uint32_t start,
                      std::optional<uint32_t> stop, bool framed, const ExcludeList& excludes,
                      Progress& progress) {
    BinToS3Result result;
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.status = S3Status::kSourceMissing;
        result.detail = SystemError();
        return result;
    }
    FdCloser closer(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.status = S3Status::kSourceMissing;
        result.detail = S_ISDIR(st.st_mode) ? "it is a folder" : SystemError();
        return result;
    }
    const int64_t size = st.st_size;
    int64_t base = 0, first = 0, last = size;
    if (stop) {
        if (start >= *stop || start >= size) {
            result.status = S3Status::kWrongAddress;
            return result;
        }
        first = start;
        last = std::min<int64_t>(*stop, size);
    } else {
        base = start;
        // Addresses are 32 bits: a file that would run past 0xFFFFFFFF cannot be placed there.
        if (base + size > (int64_t{1} << 32)) {
            result.status = S3Status::kWrongAddress;
            return result;
        }
    }
    progress.Begin(last - first + 1);
    progress.SetPosition(0);
    if (framed) target.Append(kS3HeaderRecord);
    for (const auto& [runFirst, runStop] : Runs(first, last, base, MergedExcludes(excludes))) {
        BinToS3Result run = WriteS3Run(fd, target, runFirst, runStop, static_cast<uint32_t>(base), progress);
        result.records += run.records;
        if (run.status != S3Status::kOk) {
            run.records = result.records;
            target.Flush();
            return run;
        }
    }
    if (framed) target.Append(kS3EndRecord);
    if (std::string why = target.Flush(); !why.empty()) {
        result.status = S3Status::kWriteFailed;
        result.detail = why;
    }
    progress.SetPosition(last - first + 1);
    return result;
}

BinToS3Result BytesToS3(ByteView bytes, S3Target& target, uint32_t address, bool framed,
                        const ExcludeList& excludes) {
    BinToS3Result result;
    const int64_t size = static_cast<int64_t>(bytes.size());
    if (int64_t{address} + size > (int64_t{1} << 32)) {
        result.status = S3Status::kWrongAddress;
        return result;
    }
    if (framed) target.Append(kS3HeaderRecord);
    for (const auto& [first, stop] : Runs(0, size, address, MergedExcludes(excludes))) {
        target.AppendRecords(static_cast<uint32_t>(address + first),
                             bytes.subspan(static_cast<size_t>(first), static_cast<size_t>(stop - first)));
        result.records += (stop - first + kS3RecordBytes - 1) / kS3RecordBytes;
    }
    if (framed) target.Append(kS3EndRecord);
    if (std::string why = target.Flush(); !why.empty()) {
        result.status = S3Status::kWriteFailed;
        result.detail = why;
    }
    return result;
}

namespace {

// The address bytes of each record type; 0 for the type the format leaves unused (S4) and for
// anything that is not a type digit.
constexpr int AddressBytes(char type) {
    switch (type) {
        case '0':
        case '1':
        case '5':
        case '9':
            return 2;
        case '2':
        case '6':
        case '8':
            return 3;
        case '3':
        case '7':
            return 4;
        default:
            return 0;
    }
}

// One line of an S-record file, checked and turned into what it carries.
struct ParsedLine {
    enum Kind { kData, kHeader, kCount, kEnd, kBlank, kIgnored, kChecksum, kBad } kind = kIgnored;
    int addressBytes = 0;
    uint32_t address = 0;  // of the first data byte; for a count record (S5, S6), the count
    size_t size = 0;       // data bytes
    // Not cleared: only the first size bytes are ever read, and lines are many.
    std::array<uint8_t, 0xFF> data;
};

#if defined(__SSE2__)
// The value of each of 16 hex digits, and in valid whether all of them are digits.
inline __m128i Nibbles(const char* text, bool& valid) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    // Bytes of 0x80 and above compare as negative and so are neither digits nor letters.
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)), _mm_cmpgt_epi8(_mm_set1_epi8('9' + 1), c));
    const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                         _mm_cmpgt_epi8(_mm_set1_epi8('f' + 1), lower));
    valid = _mm_movemask_epi8(_mm_or_si128(digit, letter)) == 0xFFFF;
    return _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(c, _mm_set1_epi8('0'))),
                        _mm_and_si128(letter, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
}

// The 16 bytes of 32 hex digits into out, their sum added to sum; false when one is no digit.
inline bool DecodeSixteen(const char* text, uint8_t* out, unsigned& sum) {
    bool firstValid = false, secondValid = false;
    // In each 16-bit lane the first digit of a pair is the low byte: high nibble << 4 | low nibble.
    const auto bytes = [](__m128i nibbles) {
        return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x00FF)), 4),
                            _mm_srli_epi16(nibbles, 8));
    };
    const __m128i packed =
        _mm_packus_epi16(bytes(Nibbles(text, firstValid)), bytes(Nibbles(text + 16, secondValid)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
    const __m128i sums = _mm_sad_epu8(packed, _mm_setzero_si128());
    sum += static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    return firstValid && secondValid;
}
#endif

// Checks the digits of a record of a known type whose count byte (line[2..3]) is count, at least
// addressBytes + 1, and whose 4 + 2 * count characters line holds, and turns it into what it carries.
template <int addressBytes>
inline void DecodeRecordOf(const char* line, int count, ParsedLine& p) {
    // One lookup per byte; a digit that is not hexadecimal makes its pair negative, and the line is
    // bad whether or not its checksum would have matched.
    const int16_t* pairs = PairTable();
    const auto pair = [&](const char* at) {
        return pairs[(static_cast<uint8_t>(at[0]) << 8) | static_cast<uint8_t>(at[1])];
    };
    unsigned sum = static_cast<unsigned>(count);
    int bad = 0;
    uint32_t address = 0;
    for (int i = 0; i < addressBytes; ++i) {
        const int b = pair(line + 4 + 2 * i);
        bad |= b;
        sum += static_cast<unsigned>(b);
        address = (address << 8) | static_cast<uint32_t>(b & 0xFF);
    }
    const char* digits = line + 4 + 2 * addressBytes;
    const size_t n = static_cast<size_t>(count - addressBytes - 1);
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen data bytes at a time: the whole of the usual record, most of a long one.
    for (; i + 16 <= n; i += 16)
        if (!DecodeSixteen(digits + 2 * i, p.data.data() + i, sum)) bad = -1;
#endif
    for (; i < n; ++i) {
        const int b = pair(digits + 2 * i);
        bad |= b;
        sum += static_cast<unsigned>(b);
        p.data[i] = static_cast<uint8_t>(b);
    }
    const int check = pair(digits + 2 * n);
    if ((bad | check) < 0) {
        p.kind = ParsedLine::kBad;
        return;
    }
    if (static_cast<uint8_t>(0xFF - (sum & 0xFF)) != check) {
        p.kind = ParsedLine::kChecksum;
        return;
    }
    switch (line[1]) {
        case '0':
            p.kind = ParsedLine::kHeader;
            break;
        case '5':
        case '6':
            p.kind = ParsedLine::kCount;
            break;
        case '7':
        case '8':
        case '9':
            p.kind = ParsedLine::kEnd;
            break;
        default:
            p.kind = ParsedLine::kData;
            break;
    }
    p.addressBytes = addressBytes;
    p.address = address;
    p.size = n;
}

// The address size fixed at compile time: the usual records are decoded without a loop over it.
inline void DecodeRecord(const char* line, int addressBytes, int count, ParsedLine& p) {
    switch (addressBytes) {
        case 2:
            return DecodeRecordOf<2>(line, count, p);
        case 3:
            return DecodeRecordOf<3>(line, count, p);
        default:
            return DecodeRecordOf<4>(line, count, p);
    }
}

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// line holds at most kKeptOfALine characters of a line whose full length is length.
ParsedLine ParseLine(std::string_view line, size_t length) {
    ParsedLine p;
    size_t at = 0;
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at == line.size()) {
        if (length == line.size()) p.kind = ParsedLine::kBlank;
        return p;
    }
    line.remove_prefix(at);
    length -= at;
    if (line.size() < 2 || line[0] != 'S') return p;
    const int addressBytes = AddressBytes(line[1]);
    if (addressBytes == 0) return p;
    // From here on the line is a record of a known type, and one that cannot be read whole ends
    // the conversion rather than lose its bytes.
    p.kind = ParsedLine::kBad;
    if (line.size() < 4) return p;
    const int count = HexByte(&line[2]);
    if (count < addressBytes + 1) return p;
    const size_t needed = 4 + 2 * static_cast<size_t>(count);
    if (line.size() < needed || length > line.size()) return p;
    // Blanks may follow the checksum; anything else says the count is not the record's.
    for (size_t i = needed; i < line.size(); ++i)
        if (!IsBlank(line[i])) return p;
    DecodeRecord(line.data(), addressBytes, count, p);
    return p;
}

// The common line of large files, taken straight from the reader's block: a data record (S1, S2,
// S3) that ends right after its checksum, with its line end there too. Returns the bytes it takes
// with its line end (p then holds what ParseLine gives for it), or 0 for any other line, which goes
// the long way.
size_t TakeRecord(std::string_view text, ParsedLine& p) {
    if (text.size() < 4 || text[0] != 'S' || text[1] < '1' || text[1] > '3') return 0;
    const int addressBytes = text[1] - '0' + 1;
    const int count = HexByte(&text[2]);
    if (count < addressBytes + 1) return 0;
    const size_t length = 4 + 2 * static_cast<size_t>(count);
    // The byte after the line end too: a CR or LF there belongs to this line.
    if (text.size() < length + 2 || (text[length] != '\r' && text[length] != '\n')) return 0;
    DecodeRecord(text.data(), addressBytes, count, p);
    return length + (text[length + 1] == '\r' || text[length + 1] == '\n' ? 2 : 1);
}

}  // namespace

bool IsSameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

S3ToBinResult S3ToBin(const std::string& source, const std::string& target, bool placeByAddress,
                      Progress& progress, const std::function<void(const S3Issue&)>& report) {
    S3ToBinResult result;
    if (IsSameFile(source, target)) {
        result.status = S3Status::kSameFile;
        return result;
    }
    FileLineReader in(kKeptOfALine);
    if (std::string why = in.Open(source); !why.empty()) {
        result.status = S3Status::kSourceMissing;
        result.detail = why;
        return result;
    }
    AtomicFile out;
    if (std::string why = out.Open(target); !why.empty()) {
        result.status = S3Status::kSourceMissing;
        result.detail = why;
        return result;
    }
    auto tell = [&](const S3Issue& issue) {
        if (report) report(issue);
    };

    progress.Begin(in.FileSize());
    progress.SetPosition(0);
    PlacedOutput output(out);
    int64_t appendAt = 0;
    int64_t lineNumber = 0;
    // Data records since the start of the file and since its last header: a count record may
    // count either, as files joined one after another count from their own header.
    int64_t sinceStart = 0, sinceHeader = 0, dataBytes = 0;
    std::optional<uint32_t> lowestTooHigh;
    // Once the file is refused its other lines are still read, so that every damaged line is named
    // and the lowest address beyond the limit is the file's lowest; nothing more is written.
    const auto refused = [&] { return result.checksumErrors + result.countMismatches > 0 || lowestTooHigh; };

    // False when the conversion must end here.
    auto processLine = [&](const ParsedLine& p) -> bool {
        const int64_t number = lineNumber++;
        switch (p.kind) {
            case ParsedLine::kBlank:
            case ParsedLine::kEnd:
                // Reading goes on after an end record: files are joined one after another.
                return true;
            case ParsedLine::kHeader:
                sinceHeader = 0;
                return true;
            case ParsedLine::kCount: {
                const int64_t mask = p.addressBytes == 2 ? 0xFFFF : 0xFFFFFF;
                if (p.address != (sinceStart & mask) && p.address != (sinceHeader & mask)) {
                    ++result.countMismatches;
                    tell({S3Issue::kCountMismatch, number, p.address, sinceHeader});
                }
                return true;
            }
            case ParsedLine::kIgnored:
                ++result.ignoredLines;
                tell({S3Issue::kIgnoredLine, number});
                return true;
            case ParsedLine::kChecksum:
                ++result.checksumErrors;
                tell({S3Issue::kChecksum, number});
                return true;
            case ParsedLine::kBad:
                result.status = S3Status::kBadRecord;
                result.badLine = number;
                tell({S3Issue::kBadRecord, number});
                return false;
            case ParsedLine::kData:
                break;
        }
        ++result.records;
        ++sinceStart;
        ++sinceHeader;
        const size_t n = p.size;
        if (n == 0) return true;
        dataBytes += static_cast<int64_t>(n);
        int64_t offset = appendAt;
        if (placeByAddress) {
            // The output is a file placed by address; 2 GiB is where the 32-bit signed offsets end.
            if (int64_t{p.address} + static_cast<int64_t>(n) >= kTwoGiB) {
                if (!lowestTooHigh || p.address < *lowestTooHigh) lowestTooHigh = p.address;
                return true;
            }
            offset = p.address;
        } else {
            appendAt += static_cast<int64_t>(n);
        }
        if (refused()) return true;
        if (!output.Write(offset, p.data.data(), n)) {
            result.status = S3Status::kWriteFailed;
            result.detail = out.Error();
            return false;
        }
        return true;
    };

    in.OnBlockDone([&](int64_t bytes) {
        progress.Advance(bytes);
        return progress.Proceed();
    });
    std::string line;
    for (bool more = true; more;) {
        std::string_view block = in.Buffered();
        ParsedLine p;
        size_t taken = 0;
        while ((taken = TakeRecord(block, p)) > 0) {
            block.remove_prefix(taken);
            in.Skip(taken);
            if (!processLine(p)) {
                more = false;
                break;
            }
        }
        if (more) more = in.NextInto(line) && processLine(ParseLine(line, in.LastLength()));
    }
    if (in.Stopped()) {
        result.status = S3Status::kStopped;
    } else if (!in.Error().empty() && result.status == S3Status::kOk) {
        result.status = S3Status::kSourceMissing;
        result.detail = in.Error();
    }
    if (result.status == S3Status::kOk) {
        if (result.checksumErrors + result.countMismatches > 0) {
            result.status = S3Status::kDamaged;
        } else if (lowestTooHigh) {
            result.status = S3Status::kTooHigh;
            result.lowestTooHigh = *lowestTooHigh;
        } else if (dataBytes == 0) {
            result.status = S3Status::kNoData;
        }
    }
    // Only a whole conversion replaces the target; anything else leaves the old file as it was.
    if (result.status == S3Status::kOk) {
        if (!output.Flush()) {
            result.status = S3Status::kWriteFailed;
            result.detail = out.Error();
        } else if (std::string why = out.Commit(); !why.empty()) {
            result.status = S3Status::kWriteFailed;
            result.detail = why;
        }
    }
    if (result.status != S3Status::kOk) out.Discard();
    progress.SetPosition(in.FileSize());
    return result;
}

std::string S3IssueText(const Messages& messages, const S3Issue& issue) {
    const std::string number = std::to_string(issue.line);
    switch (issue.kind) {
        case S3Issue::kIgnoredLine:
            return messages[21] + number;
        case S3Issue::kChecksum:
            return messages[22] + number;
        case S3Issue::kCountMismatch:
            return FillMark(FillMark(messages[531], "%1", std::to_string(issue.said)), "%2",
                            std::to_string(issue.read)) +
                   number;
        case S3Issue::kBadRecord:
            return messages[94] + number;
    }
    return {};
}

}  // namespace quillon
