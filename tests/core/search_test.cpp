// The pattern and link searches, against the block-by-block loops they must agree with.
#include "core/search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "core/lines.h"
#include "support/fresh_folder.h"

namespace quillon {
namespace {

// The search as the user knows it: 4096-byte blocks read from the cursor while the block start is
// below size - 1, a sliding window compared after every byte.
int64_t ReferenceFindPattern(ByteView data, int32_t& cursor, ByteView pattern, bool fromBeginning, int stopAfter = -1) {
    // Empty data, an empty pattern or one over 64 bytes gives -1 and leaves the cursor as it was.
    if (data.empty() || pattern.size() > 64 || pattern.empty()) return -1;
    if (fromBeginning) cursor = 0;
    const int64_t size = static_cast<int64_t>(data.size());
    // The scan begins at the cursor byte itself, so a one-byte match left under the cursor is
    // found again.
    int64_t blockStart = cursor;
    Bytes window;
    int blocks = 0;
    // A block that would start at the last byte is never read: with size 4097 the second block
    // starts at 4096 = size - 1, so that byte is never compared.
    while (blockStart < size - 1) {
        int64_t n = std::min<int64_t>(4096, size - blockStart);
        if (n <= 0) break;
        for (int64_t i = 0; i < n; ++i) {
            // The window keeps the last pattern.size() bytes and is not cleared between blocks, so
            // a match that straddles a block seam is still found.
            if (window.size() == pattern.size()) window.erase(window.begin());
            window.push_back(data[blockStart + i]);
            if (window.size() == pattern.size() && std::equal(window.begin(), window.end(), pattern.begin())) {
                int64_t e = blockStart + i;
                // The cursor is left on the last byte of the match and the first byte is returned:
                // a match at 100..103 returns 100 with cursor 103.
                cursor = static_cast<int32_t>(e);
                return e - static_cast<int64_t>(pattern.size()) + 1;
            }
        }
        blockStart += 4096;
        // Stopping after stopAfter whole blocks counts as a miss.
        if (++blocks == stopAfter) break;
    }
    // A miss or a stop puts the cursor back to 0, so the next search continues from the start.
    cursor = 0;
    return -1;
}

std::vector<uint32_t> ReferenceFindLinks(ByteView data, uint32_t value, int64_t start) {
    std::vector<uint32_t> hits;
    const int64_t size = static_cast<int64_t>(data.size());
    // Windows of 128 bytes step by 125, so every 4-byte word start in a full window (0 to 124) is
    // read exactly once; like the pattern search, a window starting at size - 1 is never read.
    for (int64_t pos = start; pos < size - 1; pos += 125) {
        int64_t n = std::min<int64_t>(128, size - pos);
        for (int64_t k = 0; k + 4 <= n; ++k)
            if (ReadU32(data.data() + pos + k) == value) {
                hits.push_back(static_cast<uint32_t>(pos + k));
                // The search ends at kMaxLinks hits.
                if (hits.size() == kMaxLinks) return hits;
            }
    }
    return hits;
}

// Fills with 0xFF unless another value is given.
Bytes Filled(size_t n, uint8_t v = 0xFF) { return Bytes(n, v); }

TEST(FindPattern, CursorAfterHitsAndMisses) {
    Bytes data = Filled(10000);
    const uint8_t four[] = {1, 2, 3, 4};
    std::copy(four, four + 4, data.begin() + 100);
    std::copy(four, four + 4, data.begin() + 200);
    NullProgress p;
    int32_t cursor = 0;
    EXPECT_EQ(FindPattern(data, cursor, four, true, p), 100);
    // The cursor rests on the match's last byte, 103, and the next search continues from there to
    // the copy at 200.
    EXPECT_EQ(cursor, 103);
    EXPECT_EQ(FindPattern(data, cursor, four, false, p), 200);
    EXPECT_EQ(FindPattern(data, cursor, four, false, p), -1);
    EXPECT_EQ(cursor, 0);
    // A one-byte pattern is found at the cursor again and again.
    data[100] = 0x77;
    const uint8_t one[] = {0x77};
    EXPECT_EQ(FindPattern(data, cursor, one, true, p), 100);
    // The cursor stays on 100 after the hit, and the next search starts on that byte and finds it
    // again.
    EXPECT_EQ(FindPattern(data, cursor, one, false, p), 100);
    // A match at offset 0 is told apart from a miss.
    EXPECT_EQ(FindPattern(data, cursor, ByteView(data.data(), 3), true, p), 0);
}

TEST(FindPattern, TooLongPatternTouchesNothing) {
    Bytes data = Filled(1000);
    // 65 bytes is one over the limit, so the cursor must keep its 17.
    Bytes pattern(65, 0xFF);
    NullProgress p;
    int32_t cursor = 17;
    EXPECT_EQ(FindPattern(data, cursor, pattern, true, p), -1);
    EXPECT_EQ(cursor, 17);
}

TEST(FindPattern, MatchAcrossTheFirstBlockBoundary) {
    Bytes data = Filled(10000);
    const uint8_t pattern[] = {9, 8, 7, 6};
    // The copy spans bytes 4094..4097, across the seam at 4096; the cursor ends on 4097.
    std::copy(pattern, pattern + 4, data.begin() + 4094);
    NullProgress p;
    int32_t cursor = 0;
    EXPECT_EQ(FindPattern(data, cursor, pattern, true, p), 4094);
    EXPECT_EQ(cursor, 4097);
}

// The stop is asked after each block that lies wholly before the block where the match ends: a
// stop there is a stop (-1, cursor 0), one asked later is never asked and the match is found.
TEST(FindPattern, StopEndsTheSearchAndClearsTheCursor) {
    Bytes data = Filled(100000);
    const uint8_t pattern[] = {5, 5};
    data[50000] = 5;
    // From cursor 10, blocks 0..11 cover bytes 10..49161 and block 12 holds byte 50001.
    data[50001] = 5;  // ends in block 12 counted from the cursor at 10
    for (int blocks : {2, 11, 12, 13}) {
        CountingProgress stop;
        stop.stopAfter = blocks;
        int32_t cursor = 10, refCursor = 10;
        // The reference stops after blocks + 1 whole blocks: for 11 that is 12 blocks, all before
        // the match, giving -1; for 12 the match in block 12 comes first.
        const int64_t expected = ReferenceFindPattern(data, refCursor, pattern, false, blocks + 1);
        EXPECT_EQ(expected, blocks < 12 ? -1 : 50000) << blocks;
        EXPECT_EQ(FindPattern(data, cursor, pattern, false, stop), expected) << blocks;
        EXPECT_EQ(cursor, refCursor) << blocks;
        // At most 12 stop questions are asked, one per block wholly before the block that holds
        // the match.
        EXPECT_EQ(stop.proceedCalls, std::min(blocks + 1, 12)) << blocks;
    }
}

// Dumps of several MiB, with matches planted across the 1 MiB steps of the pattern search and
// the 4 MiB steps of the link search, counted from a random cursor.
TEST(FindPattern, AgreesWithTheBlockSearchAcrossLargeSteps) {
    std::mt19937 rng(7);
    NullProgress p;
    constexpr int64_t kMiB = 1 << 20;
    for (int round = 0; round < 6; ++round) {
        const int64_t size = 9 * kMiB + rng() % 5000;
        Bytes data(static_cast<size_t>(size));
        // Filler bytes are 8..15, so only planted copies of the pattern 1..5 can match.
        for (auto& b : data) b = static_cast<uint8_t>(rng() % 8 + 8);
        const Bytes pattern{1, 2, 3, 4, 5};
        const int32_t start = static_cast<int32_t>(rng() % 100000);
        for (int64_t k : {1, 2, 4, 5, 8}) {
            // The copies sit 1, 2, 4, 5 and 8 MiB past the cursor, moved back by 0 to 4 bytes so
            // that some straddle the steps counted from the cursor.
            int64_t at = start + k * kMiB - static_cast<int64_t>(rng() % 5);
            std::copy(pattern.begin(), pattern.end(), data.begin() + at);
        }
        int32_t c1 = start, c2 = start;
        // Seven steps find the five copies, then miss and reset the cursor to 0, then find the
        // first copy again from the start.
        for (int step = 0; step < 7; ++step) {
            int64_t a = FindPattern(data, c1, pattern, false, p);
            ASSERT_EQ(a, ReferenceFindPattern(data, c2, pattern, false)) << "round " << round << " step " << step;
            ASSERT_EQ(c1, c2) << "round " << round << " step " << step;
        }
        // The value is read from the pattern's first four bytes, so each planted copy is also a
        // link hit.
        const uint32_t value = ReadU32(pattern.data());
        ASSERT_EQ(FindLinks(data, value, start, p), ReferenceFindLinks(data, value, start)) << round;
    }
}

TEST(FindPattern, AgreesWithTheBlockSearchEverywhere) {
    std::mt19937 rng(1);
    NullProgress p;
    for (int round = 0; round < 300; ++round) {
        size_t size = 1 + rng() % 20000;
        // A size of 4096 times m plus 1 leaves a one-byte last block that starts at size - 1 and
        // is never read.
        if (round % 7 == 0) size = 4096 * (1 + rng() % 3) + 1;  // the last block holds one byte
        Bytes data(size);
        for (auto& b : data) b = static_cast<uint8_t>(rng() % 4);  // small alphabet: many matches
        size_t len = 1 + rng() % 6;
        size_t at = rng() % size;
        // A pattern cut near the end of the data can be shorter than len.
        Bytes pattern(data.begin() + at, data.begin() + std::min(size, at + len));
        // The cursor may start up to 10 bytes past the end of the data.
        int32_t c1 = static_cast<int32_t>(rng() % (size + 10)), c2 = c1;
        bool fromBeginning = rng() % 2;
        for (int step = 0; step < 4; ++step) {
            int64_t a = FindPattern(data, c1, pattern, fromBeginning, p);
            int64_t b = ReferenceFindPattern(data, c2, pattern, fromBeginning);
            ASSERT_EQ(a, b) << "round " << round << " step " << step << " size " << size;
            ASSERT_EQ(c1, c2) << "round " << round << " step " << step;
            // Only the first step may restart from the beginning; the others follow on from the
            // cursor.
            fromBeginning = false;
        }
    }
}

TEST(FindPatternInFile, FromStartAndNotAtOrPastTheEnd) {
    Bytes data = Filled(9000);
    const uint8_t pattern[] = {1, 2, 3};
    std::copy(pattern, pattern + 3, data.begin() + 4095);
    NullProgress p;
    EXPECT_EQ(FindPatternInFile(data, 0, pattern, p), 4095);
    // Start 4095 finds the match that begins there, start 4096 is past its first byte, and start
    // 9000 equals the size.
    EXPECT_EQ(FindPatternInFile(data, 4095, pattern, p), 4095);
    EXPECT_EQ(FindPatternInFile(data, 4096, pattern, p), -1);
    EXPECT_EQ(FindPatternInFile(data, 9000, pattern, p), -1);
}

TEST(FindLinks, EveryOffsetOnceAndTheLimit) {
    std::mt19937 rng(3);
    NullProgress p;
    for (int round = 0; round < 50; ++round) {
        Bytes data(1 + rng() % 5000);
        for (auto& b : data) b = static_cast<uint8_t>(rng() % 2);
        uint32_t value = ReadU32(Bytes{0, 1, 0, 1}.data());
        // The start may lie up to 4 bytes past the end.
        int64_t start = rng() % (data.size() + 5);
        EXPECT_EQ(FindLinks(data, value, start, p), ReferenceFindLinks(data, value, start)) << round;
    }
    Bytes zeros(40000, 0);
    auto hits = FindLinks(zeros, 0, 0, p);
    EXPECT_EQ(hits.size(), kMaxLinks);
    // With all zeros every offset is a hit, so the capped hits are 0 through kMaxLinks - 1 in
    // order.
    EXPECT_EQ(hits.back(), kMaxLinks - 1);
}

TEST(FindBytes, FirstOccurrenceAsMemmemFindsIt) {
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round) {
        // Random bytes, a small alphabet, and long uniform runs where the filter must give way.
        Bytes data(1 + rng() % 3000);
        // Kind 0 is random bytes, kind 1 three values, kind 2 all 0xFF.
        const int kind = round % 3;
        for (auto& b : data)
            b = kind == 0 ? static_cast<uint8_t>(rng()) : kind == 1 ? static_cast<uint8_t>(rng() % 3) : 0xFF;
        Bytes needle(1 + rng() % 20, 0xFF);
        if (kind != 2 || rng() % 2) {
            const size_t at = rng() % data.size();
            needle.assign(data.begin() + at, data.begin() + std::min(data.size(), at + needle.size()));
        }
        // In all-0xFF data a needle ending in 0x00 never occurs, so memmem gives null and
        // FindBytes must too.
        if (kind == 2) needle.back() = rng() % 2 ? 0xFF : 0x00;
        const void* want = ::memmem(data.data(), data.size(), needle.data(), needle.size());
        // FindBytes must return the same pointer as memmem, null included.
        ASSERT_EQ(static_cast<const void*>(FindBytes(data, needle)), want) << round;
    }
}

// The command line searches the file itself; it must answer what the window answers on the
// dump in memory, across the seams of the blocks it reads.
TEST(FileScan, AgreesWithTheSearchesInMemory) {
    const auto dir = support::FreshTestFolder("core");
    std::mt19937 rng(5);
    NullProgress p;
    constexpr size_t kBlock = 256 * 1024;
    const Bytes pattern{9, 8, 7, 6, 5};
    for (size_t size :
         {size_t{1}, size_t{4097}, kBlock - 2, kBlock + 3, 3 * kBlock + 4097, 3 * kBlock + 4096 + 1}) {
        Bytes data(size);
        for (auto& b : data) b = static_cast<uint8_t>(rng() % 4 + 1);
        // Matches astride every seam, at the very start and at the very end.
        for (size_t seam = kBlock - 2; seam + 3 < size; seam += kBlock)
            std::copy(pattern.begin(), pattern.end(), data.begin() + static_cast<std::ptrdiff_t>(seam - 2));
        // Filler bytes are 1..4, so the planted 9,8,7,6,5 copies at the very start and end are the
        // only other matches.
        if (size >= 20) {
            std::copy(pattern.begin(), pattern.end(), data.begin());
            std::copy(pattern.begin(), pattern.end(), data.end() - 5);
        }
        const std::string path = (dir / "dump.bin").string();
        ASSERT_EQ(
            WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size())),
            "");
        FileScan file;
        ASSERT_EQ(file.Open(path), "");
        // For size 1 the last start is -4, a negative cursor; FindPatternInFile is compared only
        // for non-negative starts.
        for (int32_t start : {0, 1, 4096, static_cast<int32_t>(size) - 5}) {
            int32_t c1 = start, c2 = start;
            // Eight steps outrun the planted matches, so misses and the wrap back to the start are
            // compared too.
            for (int step = 0; step < 8; ++step) {
                const int64_t a = file.FindPattern(c1, pattern, false, p);
                ASSERT_EQ(a, FindPattern(data, c2, pattern, false, p)) << size << " " << start << " " << step;
                ASSERT_EQ(c1, c2) << size << " " << start << " " << step;
            }
            if (start >= 0) {
                ASSERT_EQ(FindPatternInFile(path, start, pattern, p), FindPatternInFile(data, start, pattern, p))
                    << size << " " << start;
            }
            const uint32_t value = ReadU32(Bytes{1, 2, 3, 4}.data());
            ASSERT_EQ(file.FindLinks(value, start, p), FindLinks(data, value, start, p)) << size;
        }
        EXPECT_EQ(file.Error(), "");
    }
    FileScan folder;
    // Opening a folder fails with this text, and searching a missing file gives -1.
    EXPECT_EQ(folder.Open(dir.string()), "not a regular file");
    EXPECT_EQ(FindPatternInFile((dir / "missing.bin").string(), 0, pattern, p), -1);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillon
