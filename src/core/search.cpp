#include "core/search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/firmware.h"

namespace quillon {

namespace {
// Blocks searched by one memmem call; the app throttles its event handling by time.
constexpr int64_t kBlocksPerStep = 256;

// First match of pattern whose first byte is in [from, limit) and which lies inside data, or -1.
int64_t FirstMatch(ByteView data, int64_t from, int64_t limit, ByteView pattern) {
    const int64_t size = static_cast<int64_t>(data.size());
    const int64_t len = static_cast<int64_t>(pattern.size());
    int64_t end = std::min(size, limit + len - 1);
    if (from < 0 || end - from < len) return -1;
    const uint8_t* hit =
        FindBytes(data.subspan(static_cast<size_t>(from), static_cast<size_t>(end - from)), pattern);
    return hit ? hit - data.data() : -1;
}

// Blocks a file scan reads at a time: large enough to amortise the reads, small enough to stay in
// the processor's caches.
constexpr size_t kScanBlock = 256 * 1024;
}  // namespace

const uint8_t* FindBytes(ByteView haystack, ByteView needle) {
    const size_t n = needle.size(), size = haystack.size();
    if (n == 0 || n > size) return n == 0 ? haystack.data() : nullptr;
    const uint8_t* h = haystack.data();
    if (n == 1) return static_cast<const uint8_t*>(std::memchr(h, needle[0], size));
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(static_cast<char>(needle[0]));
    const __m128i last = _mm_set1_epi8(static_cast<char>(needle[n - 1]));
    // Candidates that failed the full comparison; many of them mean uniform bytes, where memmem's
    // linear time beats comparing at every position.
    size_t misses = 0;
    for (; i + n - 1 + 16 <= size; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + n - 1));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (std::memcmp(h + i + bit + 1, needle.data() + 1, n - 2) == 0) return h + i + bit;
            ++misses;
            mask &= mask - 1;
        }
        if (misses > 64 + i / 8) break;
    }
#endif
    const void* hit = ::memmem(h + i, size - i, needle.data(), n);
    return static_cast<const uint8_t*>(hit);
}

int64_t FindPattern(ByteView data, int32_t& cursor, ByteView pattern, bool fromBeginning, Progress& progress) {
    if (data.empty() || pattern.empty() || pattern.size() > kMaxPatternLength) return -1;
    const int64_t size = static_cast<int64_t>(data.size());
    const int64_t len = static_cast<int64_t>(pattern.size());
    if (fromBeginning) {
        progress.SetPosition(0);
        cursor = 0;
    }
    progress.Begin(size / kSearchBlock + 1);
    const int64_t from = cursor;  // a negative cursor lies past any file and finds nothing
    int64_t blockStart = from;
    // Blocks are read while their start is below size - 1, so a last block that would hold only
    // the final byte is never read.
    int64_t end = size;
    if (from >= 0 && from < size - 1 && (size - 1 - from) % kSearchBlock == 0) end = size - 1;
    ByteView visible = data.first(static_cast<size_t>(end));
    // The window restarts empty at the cursor, so a match must begin at or after it. One memmem
    // covers many blocks; the stop request is still asked after every block that lies wholly
    // before the block where the match ends, as a block-by-block search would ask it.
    bool stopped = false;
    while (from >= 0 && blockStart < size - 1 && !stopped) {
        int64_t stepEnd = std::min(end, blockStart + kBlocksPerStep * kSearchBlock);
        int64_t hit = FirstMatch(visible, std::max(from, blockStart - len + 1), stepEnd - len + 1, pattern);
        int64_t passed = hit >= 0 ? (hit + len - 1 - blockStart) / kSearchBlock
                                  : (stepEnd - blockStart + kSearchBlock - 1) / kSearchBlock;
        for (int64_t b = 0; b < passed && !stopped; ++b) {
            progress.Advance(1);
            stopped = !progress.Proceed();
        }
        if (stopped) break;
        if (hit >= 0) {
            cursor = static_cast<int32_t>(hit + len - 1);
            return hit;
        }
        blockStart += passed * kSearchBlock;
    }
    cursor = 0;
    progress.SetPosition(0);
    return -1;
}

int64_t FindPatternInFile(ByteView data, int64_t start, ByteView pattern, Progress& progress) {
    const int64_t size = static_cast<int64_t>(data.size());
    if (pattern.empty() || pattern.size() > 255 || start < 0 || start >= size) return -1;
    const int64_t len = static_cast<int64_t>(pattern.size());
    int64_t blockStart = start;
    while (blockStart < size) {
        int64_t stepEnd = std::min(size, blockStart + kBlocksPerStep * kSearchBlock);
        int64_t hit = FirstMatch(data, std::max(start, blockStart - len + 1), stepEnd - len + 1, pattern);
        if (hit >= 0) return hit;
        progress.Advance(stepEnd - blockStart);
        blockStart = stepEnd;
        if (!progress.Proceed()) return -1;
    }
    return -1;
}

int64_t FindPatternInFile(const std::string& path, int64_t start, ByteView pattern, Progress& progress) {
    if (pattern.empty() || pattern.size() > 255 || start < 0) return -1;
    FileScan file;
    if (!file.Open(path).empty()) return -1;
    return file.FirstMatch(start, file.Size(), pattern, progress);
}

std::vector<uint32_t> FindLinks(ByteView data, uint32_t value, int64_t start, Progress& progress) {
    std::vector<uint32_t> hits;
    const int64_t size = static_cast<int64_t>(data.size());
    progress.SetPosition(0);
    progress.Begin((size - start) / 125 + 1);
    if (start < 0) start = 0;
    uint8_t needle[4];
    WriteU32(needle, value);
    constexpr int64_t kStep = 4 << 20;
    int64_t pos = start;
    while (pos + 4 <= size) {
        int64_t end = std::min(size, pos + kStep + 3);
        const uint8_t* base = data.data();
        int64_t p = pos;
        while (p + 4 <= end) {
            const uint8_t* hit =
                FindBytes(ByteView(base + p, static_cast<size_t>(end - p)), ByteView(needle, 4));
            if (!hit) break;
            int64_t at = hit - base;
            hits.push_back(static_cast<uint32_t>(at));
            if (hits.size() >= kMaxLinks) return hits;
            p = at + 1;
        }
        progress.Advance(kStep / 125);
        pos += kStep;
        if (!progress.Proceed()) break;
    }
    return hits;
}

FileScan::~FileScan() {
    if (fd_ >= 0) ::close(fd_);
}

std::string FileScan::Open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    else if (st.st_size > Firmware::kMaxSize)
        why = "the file is 2 GiB or larger";
    if (!why.empty()) {
        ::close(fd);
        return why;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    size_ = st.st_size;
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    return {};
}

bool FileScan::Scan(int64_t from, int64_t end, size_t len, Progress& progress,
                    const std::function<bool(int64_t, ByteView)>& visit) {
    if (fd_ < 0 || len == 0 || from < 0 || end - from < static_cast<int64_t>(len)) return true;
    buffer_.resize(kScanBlock + len);
    // Each block repeats the last len - 1 bytes of the one before, so a match across the seam is
    // whole in the later block and no match is whole in two blocks.
    size_t carried = 0;
    int64_t bufStart = from;
    int64_t next = from;
    while (next < end) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(kScanBlock, end - next));
        ssize_t n;
        do n = ::pread(fd_, buffer_.data() + carried, want, static_cast<off_t>(next));
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            error_ = n < 0 ? std::strerror(errno) : "the file became shorter while it was read";
            return false;
        }
        next += n;
        const size_t have = carried + static_cast<size_t>(n);
        if (have >= len && !visit(bufStart, ByteView(buffer_.data(), have))) return false;
        carried = std::min(have, len - 1);
        std::memmove(buffer_.data(), buffer_.data() + have - carried, carried);
        bufStart += static_cast<int64_t>(have - carried);
        progress.Advance(n);
        if (!progress.Proceed()) return false;
    }
    return true;
}

int64_t FileScan::FirstMatch(int64_t from, int64_t end, ByteView pattern, Progress& progress) {
    int64_t found = -1;
    Scan(from, end, pattern.size(), progress, [&](int64_t at, ByteView block) {
        const uint8_t* hit = FindBytes(block, pattern);
        if (hit) found = at + (hit - block.data());
        return !hit;
    });
    return found;
}

int64_t FileScan::FindPattern(int32_t& cursor, ByteView pattern, bool fromBeginning, Progress& progress) {
    if (size_ == 0 || pattern.empty() || pattern.size() > kMaxPatternLength) return -1;
    if (fromBeginning) cursor = 0;
    progress.Begin(size_);
    const int64_t from = cursor;
    // The rules of the in-memory search: a block-by-block search never reads a last block that
    // would hold only the file's final byte, and never starts at the final byte.
    int64_t end = size_;
    if (from >= 0 && from < size_ - 1 && (size_ - 1 - from) % kSearchBlock == 0) end = size_ - 1;
    const int64_t hit = from >= 0 && from < size_ - 1 ? FirstMatch(from, end, pattern, progress) : -1;
    if (hit < 0) {
        cursor = 0;
        return -1;
    }
    cursor = static_cast<int32_t>(hit + static_cast<int64_t>(pattern.size()) - 1);
    return hit;
}

std::vector<uint32_t> FileScan::FindLinks(uint32_t value, int64_t start, Progress& progress) {
    std::vector<uint32_t> hits;
    uint8_t needle[4];
    WriteU32(needle, value);
    progress.Begin(size_);
    Scan(std::max<int64_t>(start, 0), size_, 4, progress, [&](int64_t at, ByteView block) {
        for (ByteView rest = block; const uint8_t* hit = FindBytes(rest, ByteView(needle, 4));) {
            hits.push_back(static_cast<uint32_t>(at + (hit - block.data())));
            if (hits.size() >= kMaxLinks) return false;
            rest = block.subspan(static_cast<size_t>(hit - block.data()) + 1);
        }
        return true;
    });
    return hits;
}

}  // namespace quillon
