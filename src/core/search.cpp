#include "core/search.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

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
    const void* hit = ::memmem(data.data() + from, static_cast<size_t>(end - from), pattern.data(), pattern.size());
    return hit ? static_cast<const uint8_t*>(hit) - data.data() : -1;
}
}  // namespace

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
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f || std::fseek(f.get(), static_cast<long>(start), SEEK_SET) != 0) return -1;
    const size_t len = pattern.size();
    constexpr size_t kChunk = 1 << 20;
    Bytes buf(kChunk + len);
    size_t carried = 0;
    int64_t bufStart = start;  // file offset of buf[0]
    for (;;) {
        size_t n = std::fread(buf.data() + carried, 1, kChunk, f.get());
        if (n == 0) return -1;
        size_t have = carried + n;
        if (have >= len) {
            const void* hit = ::memmem(buf.data(), have, pattern.data(), len);
            if (hit) return bufStart + (static_cast<const uint8_t*>(hit) - buf.data());
            carried = len - 1;
            std::memmove(buf.data(), buf.data() + have - carried, carried);
            bufStart += static_cast<int64_t>(have - carried);
        } else {
            carried = have;
        }
        progress.Advance(static_cast<int64_t>(n));
        if (!progress.Proceed()) return -1;
    }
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
            const void* hit = ::memmem(base + p, static_cast<size_t>(end - p), needle, 4);
            if (!hit) break;
            int64_t at = static_cast<const uint8_t*>(hit) - base;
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

}  // namespace quillon
