// The replace table: adding entries (with and without free space), deleting, and "Modify File".
#include "strings/replace_table.h"

#include <gtest/gtest.h>

#include "core/codepage.h"
#include "core/freespace.h"
#include "core/journal.h"
#include "core/text.h"

namespace quillon {
namespace {

// Builds a request whose search and found fields are always filled, so only the replacement,
// address, size, pointer slot and end-of-string flag vary. The address is given as hex text and
// the size as decimal text. A slot of 0 means the string has no pointer to move, so it is never
// offered free space.
AddRequest Request(const std::string& replace, uint32_t at, int size, int32_t slot = 0, bool eos = false) {
    AddRequest r;
    r.search = "old";
    r.replace = replace;
    r.found = "old text";
    r.startAddrText = HexAddress(at);
    r.sizeText = std::to_string(size);
    r.endOfString = eos;
    r.pointerSlot = slot;
    return r;
}

class ReplaceTableTest : public ::testing::Test {
  protected:
    // Each test starts with one free region of 100 bytes at 0x1000, so a placed entry lands at
    // 0x1000.
    void SetUp() override { freeSpace.AddRegion(0x1000, 100); }
    // The callback stands for the free-space question: it counts each time it is asked and gives
    // the chosen answer, so tests can check whether the question came up at all.
    AddOutcome Add(const AddRequest& r, bool answer = true) {
        return table.Add(r, freeSpace, [&] {
            ++asked;
            return answer;
        });
    }
    ReplaceTable table;
    FreeSpace freeSpace;
    Journal journal;
    int asked = 0;
};

TEST_F(ReplaceTableTest, BuildsTheReplacementBytes) {
    const std::string cyr = Utf8ToCp1251("Да");
    EXPECT_EQ(BuildReplacement("ab", false, false), "ab");
    EXPECT_EQ(BuildReplacement("ab", true, false), "ab\x01");
    // With the UTF-8 flag the Windows-1251 letters become two-byte UTF-8 sequences, and the 0x01
    // marker follows them.
    EXPECT_EQ(BuildReplacement(cyr, true, true), "\xD0\x94\xD0\xB0\x01");
    EXPECT_EQ(BuildReplacement(cyr, false, false), cyr);
}

TEST_F(ReplaceTableTest, RefusesMissingFieldsAndDuplicateAddresses) {
    // Each pass blanks one required field through a pointer to member, so all three refusals are
    // checked with an otherwise valid request.
    for (auto clear : {&AddRequest::search, &AddRequest::replace, &AddRequest::found}) {
        AddRequest r = Request("new", 0x500, 8);
        r.*clear = "";
        EXPECT_EQ(Add(r), AddOutcome::NotEnoughInformation);
    }
    EXPECT_EQ(Add(Request("new", 0x500, 8)), AddOutcome::Added);
    EXPECT_EQ(Add(Request("other", 0x500, 8)), AddOutcome::Duplicate);
    ASSERT_EQ(table.entries.size(), 1u);
    EXPECT_EQ(table.entries[0].replacement, "new");
}

TEST_F(ReplaceTableTest, FillsTheEntryFromTheFields) {
    AddRequest r = Request(Utf8ToCp1251("Меню"), 0x500, 8, 0x2000, true);
    r.utf8 = true;
    EXPECT_EQ(Add(r), AddOutcome::Added);
    const StrTable& e = table.entries[0];
    EXPECT_EQ(e.search, "old");
    EXPECT_EQ(e.address, 0x500);
    EXPECT_EQ(e.length, 9);  // four two-byte letters and the marker
    EXPECT_TRUE(e.utf8);
    EXPECT_FALSE(e.placed);
    EXPECT_EQ(e.pointerSlot, 0x2000);
    EXPECT_EQ(e.shown, Utf8ToCp1251("Меню") + "\x01");
    EXPECT_EQ(asked, 0);  // 8 bytes fit into the 8 of the found string
}

TEST_F(ReplaceTableTest, LongerStringWithPointerIsPlacedInFreeSpaceWhenTheUserAgrees) {
    // "longer text" is 11 bytes against the 4 found and has a pointer slot, so the user is asked.
    // The answer yes moves it to the region and reserves exactly its 11 bytes.
    EXPECT_EQ(Add(Request("longer text", 0x500, 4, 0x2000)), AddOutcome::Placed);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(table.entries[0].placed);
    EXPECT_EQ(table.entries[0].address, 0x1000);
    EXPECT_EQ(freeSpace.regions[0].reserved, 11);
    // "No" keeps the found string's address.
    EXPECT_EQ(Add(Request("longer text", 0x600, 4, 0x2004), false), AddOutcome::Added);
    EXPECT_EQ(table.entries[1].address, 0x600);
    EXPECT_FALSE(table.entries[1].placed);
    // Too long for what is left: message 50, added where it was.
    EXPECT_EQ(Add(Request(std::string(80, 'x'), 0x700, 4, 0x2008)), AddOutcome::NoFreeSpace);
    EXPECT_EQ(table.entries[2].address, 0x700);
    EXPECT_FALSE(table.entries[2].placed);
}

TEST_F(ReplaceTableTest, NoFreeSpaceQuestionWithoutPointerOrWhenTheMarkerOnlyMakesItLonger) {
    EXPECT_EQ(Add(Request("longer text", 0x500, 4)), AddOutcome::Added);
    EXPECT_EQ(Add(Request("abcd", 0x600, 4, 0x2000, true)), AddOutcome::Added);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(freeSpace.regions[0].reserved, 0);
}

TEST_F(ReplaceTableTest, DeleteSelectedReleasesReservationsDeleteAllKeepsThem) {
    Add(Request("longer text", 0x500, 4, 0x2000));  // placed, 11 reserved
    Add(Request("plain", 0x600, 8));
    Add(Request("second longer", 0x700, 4, 0x2004));  // placed, 13 reserved
    // The two placed entries reserve 11 + 13 bytes; the in-place "plain" reserves nothing.
    ASSERT_EQ(freeSpace.regions[0].reserved, 24);
    // Deleting the first entry gives its 11 bytes back, leaving 13. DeleteAll empties the table
    // without touching reservations.
    table.DeleteSelected({true, false, false}, freeSpace);
    ASSERT_EQ(table.entries.size(), 2u);
    EXPECT_EQ(table.entries[0].replacement, "plain");
    EXPECT_EQ(freeSpace.regions[0].reserved, 13);
    table.DeleteAll();
    EXPECT_TRUE(table.entries.empty());
    EXPECT_EQ(freeSpace.regions[0].reserved, 13);
}

TEST_F(ReplaceTableTest, ModifyFileJournalsCheckedRowsAndKeepsTheOthers) {
    Add(Request("longer text", 0x500, 4, 0x2000, true));  // placed: 12 bytes with the marker
    Add(Request("kept", 0x600, 8));
    Add(Request("in place", 0x700, 8, 0, true));
    // Unchecked rows come back as Kept and stay in the table; checked rows are journaled and
    // removed.
    auto outcomes = table.Modify({true, false, true}, freeSpace, journal);
    EXPECT_EQ(outcomes, (std::vector<ModifyOutcome>{ModifyOutcome::Recorded, ModifyOutcome::Kept,
                                                    ModifyOutcome::Recorded}));
    ASSERT_EQ(table.entries.size(), 1u);
    EXPECT_EQ(table.entries[0].replacement, "kept");
    // Only the placed entry gets a link, which points its slot at the new address. The in-place
    // entry is written over its old bytes with no link.
    ASSERT_EQ(journal.Links().size(), 1u);
    EXPECT_EQ(journal.Links()[0].address, 0x2000);
    EXPECT_EQ(journal.Links()[0].value, 0x100C);  // after the region's 12-byte header, unaligned
    EXPECT_EQ(journal.Links()[0].prefix, 0);
    ASSERT_EQ(journal.Strings().size(), 2u);
    EXPECT_EQ(journal.Strings()[0].address, 0x100C);
    // The journaled bytes end in a zero where the marker stood: 11 letters plus one byte.
    EXPECT_EQ(journal.Strings()[0].bytes, std::string("longer text\0", 12));
    EXPECT_EQ(journal.Strings()[1].address, 0x700);
    EXPECT_EQ(journal.Strings()[1].bytes, std::string("in place\0", 9));
    // Used becomes 24, the region's 12-byte header plus the 12 string bytes. The reservation is
    // consumed, so reserved drops to 0.
    EXPECT_EQ(freeSpace.regions[0].used, 24);
    EXPECT_EQ(freeSpace.regions[0].reserved, 0);
}

TEST_F(ReplaceTableTest, ModifyFileDropsAnEntryWhoseReservationIsGone) {
    Add(Request("longer text", 0x500, 4, 0x2000));
    Add(Request("other", 0x600, 8));
    // With the reservation gone, the placed entry cannot be allocated. It is dropped without a
    // link or string, while the unplaced row is still recorded.
    freeSpace.regions[0].reserved = 0;  // as after the free-space list was rebuilt
    auto outcomes = table.Modify({true, true}, freeSpace, journal);
    EXPECT_EQ(outcomes,
              (std::vector<ModifyOutcome>{ModifyOutcome::AllocationFailed, ModifyOutcome::Recorded}));
    EXPECT_TRUE(table.entries.empty());
    EXPECT_TRUE(journal.Links().empty());
    ASSERT_EQ(journal.Strings().size(), 1u);
    EXPECT_EQ(journal.Strings()[0].address, 0x600);
}

}  // namespace
}  // namespace quillon
