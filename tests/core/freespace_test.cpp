// Free-space regions: handing out space, the status totals, clearing, the header patch, and
// finding the headers in a dump.
#include "core/freespace.h"

#include <gtest/gtest.h>

#include "core/bytes.h"
#include "core/journal.h"
#include "core/messages.h"
#include "support/fresh_folder.h"

namespace quillon {
namespace {

TEST(FreeSpace, AllocationsWithoutAlignmentFollowEachOther) {
    FreeSpace fs;
    fs.regions.push_back({0x1000, 100, 12, 0});
    EXPECT_EQ(fs.ReserveFreeSpace(30), 0x1000);
    EXPECT_EQ(fs.AllocateReserved(0x1000, 30, false), 0x100C);
    EXPECT_EQ(fs.regions[0].used, 42);
    EXPECT_EQ(fs.regions[0].reserved, 0);
    EXPECT_EQ(fs.ReserveFreeSpace(30), 0x1000);
    EXPECT_EQ(fs.AllocateReserved(0x1000, 30, false), 0x102A);
    EXPECT_EQ(fs.regions[0].used, 72);
    // Nothing reserved any more: allocating again fails and changes nothing.
    EXPECT_EQ(fs.AllocateReserved(0x1000, 1, false), 0);
    EXPECT_EQ(fs.regions[0].used, 72);
}

TEST(FreeSpace, AlignedAllocationUsesTheSpareByte) {
    struct Case {
        int32_t used;
        int32_t address;
        int32_t usedAfter;
    } cases[] = {
        {13, 0x100E, 24},  // odd: the spare byte becomes padding
        {12, 0x100C, 22},  // even: the spare byte is given back
    };
    for (const auto& c : cases) {
        FreeSpace fs;
        fs.regions.push_back({0x1000, 100, c.used, 0});
        ASSERT_EQ(fs.ReserveFreeSpace(11), 0x1000);
        EXPECT_EQ(fs.AllocateReserved(0x1000, 10, true), c.address) << c.used;
        EXPECT_EQ(fs.regions[0].used, c.usedAfter) << c.used;
        EXPECT_EQ(fs.regions[0].reserved, 0) << c.used;
    }
}

TEST(FreeSpace, ReservationTakesTheFirstRegionWithRoom) {
    FreeSpace fs;
    fs.regions.push_back({0x1000, 0, 12, 0});    // size 0: never used
    fs.regions.push_back({0x2000, 40, 12, 0});   // 28 available
    fs.regions.push_back({0x3000, 100, 12, 0});  // 88 available
    EXPECT_EQ(fs.ReserveFreeSpace(28), 0x2000);
    EXPECT_EQ(fs.ReserveFreeSpace(1), 0x3000);  // the first is fully promised now
    EXPECT_EQ(fs.ReserveFreeSpace(88), 0);      // 87 left
    EXPECT_EQ(fs.ReserveFreeSpace(87), 0x3000);
    EXPECT_EQ(fs.TotalReserved(), 28 + 1 + 87);
    // Releasing gives the bytes back only where they were reserved.
    EXPECT_FALSE(fs.ReleaseReserved(0x2000, 29));
    EXPECT_FALSE(fs.ReleaseReserved(0x4000, 1));
    EXPECT_FALSE(fs.ReleaseReserved(-1, 0));
    EXPECT_TRUE(fs.ReleaseReserved(0x2000, 28));
    EXPECT_EQ(fs.ReserveFreeSpace(28), 0x2000);
}

TEST(FreeSpace, StatusTotalsCountSizesAndUsedButNotReservations) {
    FreeSpace fs;
    fs.regions.push_back({0x1000, 100, 12, 0});
    fs.regions.push_back({0x2000, 50, 12, 0});
    ASSERT_NE(fs.ReserveFreeSpace(20), 0);
    FreeSpaceTotals t = fs.Totals();
    EXPECT_EQ(t.total, 150);
    EXPECT_EQ(t.free, 126);
    EXPECT_EQ(t.regions, 2);
    EXPECT_EQ(FormatFreeMemoryStatus(Messages()[48], t),
              "Total Memory: 150 byte In 2 memory Regions. Free Memory: 126 byte.");
    // Each placeholder is replaced once, in the order %1, %2, %3.
    EXPECT_EQ(FormatFreeMemoryStatus("%3 %2 %1 %1", t), "2 126 150 %1");
}

TEST(FreeSpace, ClearingIsRefusedWhileAnythingIsReserved) {
    FreeSpace fs;
    fs.regions.push_back({0x1000, 100, 60, 0});
    fs.regions.push_back({0x2000, 50, 30, 0});
    ASSERT_EQ(fs.ReserveFreeSpace(10), 0x1000);
    EXPECT_FALSE(fs.ClearAll(Journal{}, 0));
    EXPECT_EQ(fs.regions[0].used, 60);
    EXPECT_EQ(fs.regions[1].used, 30);
    ASSERT_TRUE(fs.ReleaseReserved(0x1000, 10));
    EXPECT_TRUE(fs.ClearAll(Journal{}, 0));
    EXPECT_EQ(fs.regions[0].used, 12);
    EXPECT_EQ(fs.regions[1].used, 12);
}

TEST(FreeSpace, PatchRecordsEachHeaderAsTwoLinkChanges) {
    FreeSpace fs;
    fs.regions.push_back({0x1000, 100, 42, 0});
    fs.regions.push_back({0x2000, 50, 12, 0});
    Journal journal;
    fs.CreatePatch(journal);
    ASSERT_EQ(journal.Links().size(), 4u);
    const int32_t magic = static_cast<int32_t>(ReadU32(kFreeSpaceMagic));
    const LinkChange expected[] = {
        {0x1004, 100, magic}, {0x1008, 42, 0}, {0x2004, 50, magic}, {0x2008, 12, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(journal.Links()[i].address, expected[i].address) << i;
        EXPECT_EQ(journal.Links()[i].value, expected[i].value) << i;
        EXPECT_EQ(journal.Links()[i].prefix, expected[i].prefix) << i;
    }
    // The prefix lands at the region's start as the bytes "dQLN".
    Bytes prefix;
    AppendU32(prefix, static_cast<uint32_t>(magic));
    EXPECT_EQ(prefix, Bytes({'d', 'Q', 'L', 'N'}));
}

Bytes Header(uint32_t size, uint32_t used) {
    Bytes h(kFreeSpaceMagic, kFreeSpaceMagic + 4);
    AppendU32(h, size);
    AppendU32(h, used);
    return h;
}

void Place(Bytes& dump, size_t at, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), dump.begin() + at);
}

TEST(FreeSpace, FindKeepsPlausibleHeadersOnly) {
    Bytes dump(0x4000, 0xFF);
    Place(dump, 0x0000, Header(100, 12));                              // at offset 0: never a region
    Place(dump, 0x0100, Header(0x200, 40));                            // good
    Place(dump, 0x0800, Header(0x4000, 12));                           // runs past the end of the dump
    Place(dump, 0x0C00, Header(100, 101));                             // used above size
    Place(dump, 0x1000, Header(100, 11));                              // used below the header
    Place(dump, 0x1400, Header(8, 8));                                 // smaller than its own header
    Place(dump, 0x1800, Header(0xFFFFFFF0, 12));                       // negative size
    Place(dump, 0x2000, Header(0x2000, 0x2000));                       // exactly to the end, full
    Place(dump, 0x3FF8, Bytes(kFreeSpaceMagic, kFreeSpaceMagic + 4));  // header cut by the end
    FreeSpace fs;
    int32_t cursor = 0;
    NullProgress progress;
    int rejected = fs.FindFreeSpace(dump, 0, cursor, progress);
    ASSERT_EQ(fs.regions.size(), 2u);
    EXPECT_EQ(fs.regions[0].start, 0x100);
    EXPECT_EQ(fs.regions[0].size, 0x200);
    EXPECT_EQ(fs.regions[0].used, 40);
    EXPECT_EQ(fs.regions[1].start, 0x2000);
    EXPECT_EQ(rejected, 6);
    // Nothing can be handed out beyond the end of the dump.
    EXPECT_EQ(fs.ReserveFreeSpace(0x200 - 40 + 1), 0);
    // From StartAddr on, earlier headers are not found.
    rejected = fs.FindFreeSpace(dump, 0x200, cursor, progress);
    ASSERT_EQ(fs.regions.size(), 1u);
    EXPECT_EQ(fs.regions[0].start, 0x2000);
}

TEST(FreeSpace, HeadersInsideOrOverlappingAnEarlierRegionAreLeftOutNamedAndNeverHandedOut) {
    // 32768 + 16384 bytes of which 16384 overlap: the same bytes must not count (or go out) twice.
    Bytes dump(0x10000, 0xFF);
    Place(dump, 0x0100, Header(0x8000, 12));
    Place(dump, 0x4100, Header(0x4000, 12));  // wholly inside the first region
    Place(dump, 0x8000, Header(0x200, 12));   // starts inside the first, ends past it
    Place(dump, 0x9000, Header(0x1000, 12));  // on its own
    FreeSpace fs;
    int32_t cursor = 0;
    NullProgress progress;
    EXPECT_EQ(fs.FindFreeSpace(dump, 0, cursor, progress), 2);
    ASSERT_EQ(fs.regions.size(), 2u);
    EXPECT_EQ(fs.regions[0].start, 0x100);
    EXPECT_EQ(fs.regions[1].start, 0x9000);
    EXPECT_EQ(fs.Totals().total, 0x8000 + 0x1000);
    ASSERT_EQ(fs.leftOut.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(fs.leftOut[i].why, LeftOutHeader::Why::kOverlaps);
        EXPECT_EQ(fs.leftOut[i].overlaps, 0x100);
    }
    EXPECT_EQ(fs.leftOut[0].address, 0x4100);
    EXPECT_EQ(fs.leftOut[1].address, 0x8000);
    // The lower header is not the better one: its region hands out nothing from the header inside
    // it on, whose used part may hold saved pictures.
    EXPECT_EQ(fs.ReserveFreeSpace(0x4000 - 12 + 1), 0);
    ASSERT_EQ(fs.ReserveFreeSpace(0x4000 - 12), 0x100);
    EXPECT_EQ(fs.AllocateReserved(0x100, 0x4000 - 12, false), 0x10C);
    // A new search forgets what the last one left out.
    EXPECT_EQ(fs.FindFreeSpace(dump, 0x9000, cursor, progress), 0);
    EXPECT_TRUE(fs.leftOut.empty());
}

// The journal holds a picture in region 0x1000 up to 0x1040 and a link change elsewhere.
TEST(FreeSpace, FindingAndClearingKeepUsedPastPendingRecords) {
    Journal journal;
    const support::ScopedTestFolder scratch("freespace");
    journal.SetScratchFolder(scratch.path);
    ASSERT_EQ(journal.AppendImageChange(Bytes(0x34, 0xAB), 0x100C, 0x00100010), "");
    journal.AppendLinkChange(0x0040, 0x100C, 0x00100010);
    journal.AppendLinkChange(0x1004, 0x200, static_cast<int32_t>(ReadU32(kFreeSpaceMagic)));  // the header
    Bytes dump(0x3000, 0xFF);
    Place(dump, 0x1000, Header(0x200, 12));
    Place(dump, 0x2000, Header(0x100, 20));
    FreeSpace fs;
    int32_t cursor = 0;
    NullProgress progress;
    fs.FindFreeSpace(dump, 0, cursor, progress);
    ASSERT_EQ(fs.regions.size(), 2u);
    EXPECT_EQ(FreeSpace::PendingUsed(fs.regions[0], journal, 0), 0x40);
    EXPECT_EQ(FreeSpace::PendingUsed(fs.regions[1], journal, 0), 12);
    EXPECT_EQ(fs.KeepPastPending(journal, 0), 0x40 - 12);
    EXPECT_EQ(fs.regions[0].used, 0x40);
    EXPECT_EQ(fs.regions[1].used, 20);
    // The next replacement lands behind the pending picture, not on it.
    ASSERT_EQ(fs.ReserveFreeSpace(8), 0x1000);
    EXPECT_EQ(fs.AllocateReserved(0x1000, 8, false), 0x1040);
    EXPECT_TRUE(fs.ClearAll(journal, 0));
    EXPECT_EQ(fs.regions[0].used, 0x40);
    EXPECT_EQ(fs.regions[1].used, 12);
    journal.DeleteScratchFilesAndClear();
}

}  // namespace
}  // namespace quillon
