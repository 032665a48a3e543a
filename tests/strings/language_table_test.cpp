// Language tables: finding the headers, reading, the table file, re-packing, patches and deleting.
#include "strings/language_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "core/codepage.h"
#include "core/firmware.h"
#include "core/freespace.h"
#include "core/journal.h"
#include "core/lines.h"
#include "core/messages.h"
#include "core/progress.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

const std::string kAnchor("\0\0STRTBL\x01", 9);
constexpr uint32_t kAnchorAt = 0x100;
constexpr uint32_t kListsAt = 0x2000;

// A dump with the anchor at 0x100, then `before`, the headers of the given counts, then `after`
// (by default twelve zeros, which end the header run), the lists from 0x2000 and each language's
// strings "L<i> <k>" one after the other.
struct Tables {
    Bytes data;
    std::vector<uint32_t> headers, lists, strings;
};

Bytes HeaderBytes(uint32_t list, uint32_t count) {
    Bytes h;
    AppendU32(h, list);
    AppendU32(h, count);
    AppendU32(h, 0);
    return h;
}

Tables Make(const std::vector<uint32_t>& counts, const Bytes& before = {},
            const Bytes& after = Bytes(12, 0)) {
    Tables t;
    t.data.assign(0x30000, 0xFF);
    std::copy(kAnchor.begin(), kAnchor.end(), t.data.begin() + kAnchorAt);
    uint32_t at = kAnchorAt + 12;
    std::copy(before.begin(), before.end(), t.data.begin() + at);
    at += static_cast<uint32_t>(before.size());
    uint32_t list = kListsAt;
    for (uint32_t c : counts) {
        Bytes h = HeaderBytes(list, c);
        std::copy(h.begin(), h.end(), t.data.begin() + at);
        t.headers.push_back(at);
        t.lists.push_back(list);
        at += 12;
        list += 4 * c;
    }
    std::copy(after.begin(), after.end(), t.data.begin() + at);
    uint32_t s = list;
    for (size_t i = 0; i < counts.size(); ++i) {
        t.strings.push_back(s);
        for (uint32_t k = 1; k < counts[i]; ++k) {
            WriteU32(t.data.data() + t.lists[i] + 4 * k, s);
            std::string text = "L" + std::to_string(i) + " " + std::to_string(k);
            std::copy(text.begin(), text.end(), t.data.begin() + s);
            t.data[s + text.size()] = 0;
            s += static_cast<uint32_t>(text.size()) + 1;
        }
    }
    return t;
}

ByteView Anchor() { return ByteView(reinterpret_cast<const uint8_t*>(kAnchor.data()), kAnchor.size()); }

// Find Table over t; the state's headers, or nullopt when the anchor is missing.
std::optional<LanguageState> Scan(const Tables& t, int32_t& cursor, int32_t startAddr = 0) {
    NullProgress progress;
    LanguageState state;
    if (!FindLanguageTables(state, t.data, Anchor(), startAddr, cursor, progress)) return std::nullopt;
    return state;
}

std::vector<uint32_t> Counts(const LanguageState& state, int group) {
    std::vector<uint32_t> out;
    for (size_t i : state.Group(group)) out.push_back(state.headers[i].count);
    return out;
}

TEST(FindLanguageTablesTest, SplitsLanguagesIntoTwoGroupsAtTheFirstJump) {
    Tables t = Make({1000, 1003, 1500, 1502});
    int32_t cursor = 77;
    auto scan = Scan(t, cursor);
    ASSERT_TRUE(scan);
    EXPECT_EQ(Counts(*scan, 0), (std::vector<uint32_t>{1000, 1003}));
    EXPECT_EQ(Counts(*scan, 1), (std::vector<uint32_t>{1500, 1502}));
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(scan->headers[i].header, t.headers[i]);
        EXPECT_EQ(scan->headers[i].list, t.lists[i]);
    }
    EXPECT_EQ(cursor, 77);
    EXPECT_EQ(LanguageEntryText(scan->headers[0]), "0x00002000 1000");
    EXPECT_EQ(scan->InGroup(1, 1), 3u);
    EXPECT_FALSE(scan->InGroup(1, 2));
}

TEST(FindLanguageTablesTest, OutOfRangeCountIsPassedOverBeforeTheFirstHeaderAndEndsTheRunAfterIt) {
    // Before: six zeros whose count (0x1234) is out of range. After: a bad count, then a good header.
    Bytes after(12, 0);
    Bytes late = HeaderBytes(kListsAt, 1000);
    after.insert(after.end(), late.begin(), late.end());
    Tables t = Make({1000, 2368}, HeaderBytes(0x12345678, 0), after);
    int32_t cursor = 0;
    auto scan = Scan(t, cursor);
    EXPECT_EQ(Counts(*scan, 0), (std::vector<uint32_t>{1000}));
    EXPECT_EQ(Counts(*scan, 1), (std::vector<uint32_t>{2368}));
    // 767 and 2369 are out of range.
    Tables edges = Make({767, 2369});
    EXPECT_TRUE(Scan(edges, cursor)->headers.empty());
}

TEST(FindLanguageTablesTest, MissingAnchorAnchorAtZeroAndStartAddr) {
    Tables t = Make({1000});
    int32_t cursor = 50;
    EXPECT_FALSE(Scan(t, cursor, 0x200));  // the anchor lies before StartAddr
    EXPECT_EQ(cursor, 0);
    cursor = 50;
    EXPECT_EQ(Scan(t, cursor, 0x80)->headers.size(), 1u);
    EXPECT_EQ(cursor, 50);
    // An anchor at offset 0 is found but no header is looked for.
    std::copy(kAnchor.begin(), kAnchor.end(), t.data.begin());
    auto atZero = Scan(t, cursor);
    ASSERT_TRUE(atZero);
    EXPECT_TRUE(atZero->headers.empty());
}

TEST(ScanLanguageHeadersTest, StartsAtTheGivenOffsetAndLeavesTheStateToItsCaller) {
    Tables t = Make({1000, 1003, 1500});
    NullProgress progress;
    // From the anchor itself, as "Find All Resources" starts it: the same headers as Find Table.
    auto headers = ScanLanguageHeaders(t.data, kAnchorAt, progress);
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[2].header, t.headers[2]);
    EXPECT_EQ(headers[2].group, 1);
    // From inside the run: the headers before the offset are not seen.
    headers = ScanLanguageHeaders(t.data, t.headers[1] + 1, progress);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].header, t.headers[1]);
    EXPECT_EQ(headers[0].group, 0);  // the first one found opens the first group
    EXPECT_TRUE(ScanLanguageHeaders(t.data, static_cast<int64_t>(t.data.size()), progress).empty());
}

TEST(ScanLanguageHeadersTest, AStopEndsTheRunWithTheHeadersFoundSoFar) {
    // Headers far apart, so the scan needs many blocks; the stop comes after the first header.
    Bytes data(0x40000, 0xFF);
    WriteU32(data.data() + 0x100, 0x1000);
    WriteU32(data.data() + 0x104, 1000);
    WriteU32(data.data() + 0x108, 0);
    WriteU32(data.data() + 0x30000, 0x2000);
    WriteU32(data.data() + 0x30004, 1001);
    WriteU32(data.data() + 0x30008, 0);
    NullProgress all;
    ASSERT_EQ(ScanLanguageHeaders(data, 0, all).size(), 2u);
    CountingProgress stop;
    stop.stopAfter = 4;
    auto headers = ScanLanguageHeaders(data, 0, stop);
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].header, 0x100u);
}

TEST(ReadLanguageTableTest, ReadsCountMinusOneStringsAndTheirSlots) {
    Tables t = Make({1000});
    // String 2 runs on without a zero for 300 bytes.
    uint32_t longAt = 0x28000;
    std::fill_n(t.data.begin() + longAt, 300, 'Z');
    WriteU32(t.data.data() + t.lists[0] + 8, longAt);
    LanguageTable table = ReadLanguageTable(t.data, t.lists[0], 1000);
    ASSERT_EQ(table.rows.size(), 999u);
    ASSERT_EQ(table.pointerSlots.size(), 999u);
    EXPECT_EQ(table.pointerSlots[0], t.lists[0] + 4);
    EXPECT_EQ(table.rows[0].address, t.strings[0]);
    EXPECT_EQ(table.rows[0].bytes, "L0 1");
    EXPECT_EQ(table.rows[1].bytes, std::string(255, 'Z'));
    EXPECT_EQ(table.rows[998].bytes, "L0 999");
    // A list that runs past the end of the dump gives the words that are there.
    LanguageTable cut = ReadLanguageTable(t.data, static_cast<uint32_t>(t.data.size()) - 12, 1000);
    EXPECT_EQ(cut.rows.size(), 2u);
}

std::vector<TableRow> Rows(std::initializer_list<std::pair<uint32_t, std::string>> rows) {
    std::vector<TableRow> out;
    for (const auto& [a, s] : rows) out.push_back({a, s});
    return out;
}

bool SameRows(const std::vector<TableRow>& a, const std::vector<TableRow>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].address != b[i].address || a[i].bytes != b[i].bytes) return false;
    return true;
}

TEST(LanguageFileTest, ExportWritesTheHeaderAndOneLinePerString) {
    std::string file = ExportLanguageTable(Rows({{0x1000, "ab"}, {0xABCDEF, ""}}), false);
    EXPECT_EQ(file,
              "Language Table. Created by Quillon. TableLength: 2\r\n"
              "Addr: 0x00001000\tString: ab\t\r\n"
              "Addr: 0x00ABCDEF\tString: \t\r\n");
}

TEST(LanguageFileTest, RoundTripsInBothCodePages) {
    // A TAB inside a string is part of it: only the line's last TAB ends the string.
    auto cp1251 = Rows({{0x1000, Utf8ToCp1251("Сообщения")},
                        {0x1010, "line\nbreak"},
                        {0x1020, " spaced  "},
                        {0x1030, "Name:\tJo\t"}});
    auto back = ImportLanguageTable(ExportLanguageTable(cp1251, false), 4, false, Messages());
    EXPECT_EQ(back.problem, "");
    EXPECT_TRUE(SameRows(back.rows, cp1251));

    // Every letter of the code page comes back, not only the Russian ones.
    auto utf8 = Rows({{0x2000, "Меню"}, {0x2010, "Привет 12"}, {0x2020, "Ґанок “№5”, їжак, Ўзор"}});
    std::string file = ExportLanguageTable(utf8, true);
    EXPECT_NE(file.find(Utf8ToCp1251("Меню")), std::string::npos);  // the file is Windows-1251
    back = ImportLanguageTable(file, 3, true, Messages());
    EXPECT_TRUE(SameRows(back.rows, utf8));
}

TEST(LanguageFileTest, RefusesFilesOfAnotherKindOrLength) {
    const std::string good = ExportLanguageTable(Rows({{0x1000, "a"}, {0x1002, "b"}}), false);
    struct Case {
        const char* what;
        std::string file;
        size_t rows;
    } cases[] = {
        {"no header text", "Image table\r\n", 2},
        {"empty file", "", 2},
        {"other number of strings", good, 3},
        {"a line missing", good.substr(0, good.rfind("Addr")), 2},
        {"a line without its address",
         "Language Table. Created by Quillon. TableLength: 2\r\nAddr: 0x00001000\tString: a\t\r\nString: "
         "b\t\r\n",
         2},
        {"an address that is not a number",
         "Language Table. Created by Quillon. TableLength: 2\r\nAddr: 0x00001000\tString: a\t\r\n"
         "Addr: 0xZZZZZZZZ\tString: b\t\r\n",
         2},
    };
    for (const auto& c : cases) {
        auto r = ImportLanguageTable(c.file, c.rows, false, Messages());
        EXPECT_NE(r.problem, "") << c.what;
        EXPECT_TRUE(r.rows.empty()) << c.what;
    }
}

TEST(RecalculateTableTest, PacksStringsFromTheFirstAddress) {
    auto rows = Rows({{0x1000, "ab"}, {0x5000, "xyz"}, {0x9000, "q"}});
    RecalculateTable(rows);
    EXPECT_EQ(rows[1].address, 0x1003u);
    EXPECT_EQ(rows[2].address, 0x1007u);
    auto zero = Rows({{0, "ab"}, {0x5000, "xyz"}});
    RecalculateTable(zero);
    EXPECT_EQ(zero[1].address, 0x5000u);
}

TEST(CreateTablePatchTest, OneLinkAndOneTerminatedStringPerRow) {
    LanguageTable t;
    t.rows = Rows({{0x1000, "ab"},
                   {0x1003,
                    "c\x01"
                    "d"},
                   {0x1007, ""}});
    t.pointerSlots = {0x500, 0x504, 0x508};
    Journal j;
    CreateTablePatch(t, j);
    ASSERT_EQ(j.Links().size(), 3u);
    ASSERT_EQ(j.Strings().size(), 3u);
    EXPECT_EQ(j.Links()[1].address, 0x504);
    EXPECT_EQ(j.Links()[1].value, 0x1003);
    EXPECT_EQ(j.Links()[1].prefix, 0);
    EXPECT_EQ(j.Strings()[0].bytes, std::string("ab\0", 3));
    EXPECT_EQ(j.Strings()[1].bytes, std::string("c\x01"
                                              "d\0",
                                              4));  // a 0x01 inside a string stays
    EXPECT_EQ(j.Strings()[2].bytes, std::string("\0", 1));
}

class DeleteLanguageTest : public ::testing::Test {
  public:  // the table of refusals below sets its cases up through the fixture
    void Load(const std::vector<uint32_t>& counts) {
        t = Make(counts);
        Rescan();
    }
    // Find Table again over the dump as it is (a pending deletion is not in it).
    void Rescan() {
        int32_t cursor = 0;
        state = *Scan(t, cursor);
    }
    DeleteLanguageResult Delete(size_t index) {
        EXPECT_EQ(ReadLanguage(state, t.data, index), ReadLanguageOutcome::Read);
        return DeleteLanguage(state, index, t.data, journal, freeSpace);
    }
    Tables t;
    LanguageState state;
    Journal journal;
    FreeSpace freeSpace;
};

TEST_F(DeleteLanguageTest, RecordsTwoRegionHeadersAndTheRedirect) {
    Load({1000, 1003, 1500});
    state.editedPointerSlot = 0x2004;
    auto r = Delete(0);
    ASSERT_EQ(r.outcome, DeleteLanguageOutcome::Deleted);
    EXPECT_EQ(r.replacement, 1u);
    const int32_t magic = 0x4E4C5164;  // "dQLN"
    const int32_t r1 = t.lists[0] + 4, r2 = t.strings[0];
    const int32_t lastString = t.strings[1] - 7;  // "L0 999" and its zero
    std::vector<LinkChange> expected = {
        {r1 + 4, 999 * 4, magic},
        {r1 + 8, 12, 0},
        {r2 + 4, lastString - r2, magic},
        {r2 + 8, 12, 0},
        {static_cast<int32_t>(t.headers[0]), static_cast<int32_t>(t.lists[1]), 0}};
    ASSERT_EQ(journal.Links().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(journal.Links()[i].address, expected[i].address) << i;
        EXPECT_EQ(journal.Links()[i].value, expected[i].value) << i;
        EXPECT_EQ(journal.Links()[i].prefix, expected[i].prefix) << i;
    }
    ASSERT_EQ(freeSpace.regions.size(), 2u);
    EXPECT_EQ(freeSpace.regions[0].start, r1);
    EXPECT_EQ(freeSpace.regions[0].size, 999 * 4);
    EXPECT_EQ(freeSpace.regions[1].start, r2);
    EXPECT_EQ(freeSpace.regions[1].size, lastString - r2);
    EXPECT_TRUE(state.headers[0].deleted);
    EXPECT_EQ(LanguageEntryText(state.headers[0]), "Deleted");
    EXPECT_EQ(freeSpace.Totals().free, 999 * 4 + (lastString - r2) - 24);
    EXPECT_TRUE(state.table.rows.empty());
    EXPECT_EQ(state.editedPointerSlot, 0);
    // Choosing the deleted language reads nothing.
    EXPECT_EQ(ReadLanguage(state, t.data, 0), ReadLanguageOutcome::Deleted);
    EXPECT_TRUE(state.table.rows.empty());
}

TEST_F(DeleteLanguageTest, SavedRegionsAreFoundAgainAndTheHeaderUsesTheOtherList) {
    Load({1000, 1003, 1500});
    ASSERT_EQ(Delete(0).outcome, DeleteLanguageOutcome::Deleted);
    // Named by process: test programs run in parallel.
    fs::path dir = fs::temp_directory_path() / ("quillon-delete-language-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "dump.bin";
    ASSERT_EQ(WriteWholeFile(file.string(), std::string(t.data.begin(), t.data.end())), "");
    {
        Firmware fw;
        ASSERT_EQ(fw.Open(file.string()), "");
        ASSERT_TRUE(journal.SaveAllChanges(fw, 32).Ok());
    }
    Firmware fw;
    ASSERT_EQ(fw.Open(file.string()), "");
    FreeSpace found;
    int32_t cursor = 0;
    NullProgress progress;
    EXPECT_EQ(found.FindFreeSpace(fw.Data(), 0, cursor, progress), 0);
    ASSERT_EQ(found.regions.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(found.regions[i].start, freeSpace.regions[i].start);
        EXPECT_EQ(found.regions[i].size, freeSpace.regions[i].size);
        EXPECT_EQ(found.regions[i].used, 12);
    }
    EXPECT_EQ(ReadU32(fw.Data().data() + t.headers[0]), t.lists[1]);
    fw.Close();
    fs::remove_all(dir);
}

TEST_F(DeleteLanguageTest, TheReplacementIsAnotherLanguageOfTheSameGroupThatIsStillThere) {
    Load({1000, 1003, 1005, 1500});
    // The second of its group is the one deleted: the first takes its place.
    auto r = Delete(1);
    ASSERT_EQ(r.outcome, DeleteLanguageOutcome::Deleted);
    EXPECT_EQ(r.replacement, 0u);
    // The second is deleted now: the next one still there; the language deleted before, which
    // used this one's list, follows it.
    journal = Journal();
    r = Delete(0);
    ASSERT_EQ(r.outcome, DeleteLanguageOutcome::Deleted);
    EXPECT_EQ(r.replacement, 2u);
    ASSERT_EQ(journal.Links().size(), 6u);
    EXPECT_EQ(journal.Links()[4].address, static_cast<int32_t>(t.headers[0]));
    EXPECT_EQ(journal.Links()[4].value, static_cast<int32_t>(t.lists[2]));
    EXPECT_EQ(journal.Links()[5].address, static_cast<int32_t>(t.headers[1]));
    EXPECT_EQ(journal.Links()[5].value, static_cast<int32_t>(t.lists[2]));
}

TEST_F(DeleteLanguageTest, StringPointersOfZeroOrOutsideTheFirmwareAreNoStringsOfIt) {
    Load({1000, 1003});
    // An unused id (0) first, a broken one (all ones) and one just past the end further on.
    WriteU32(t.data.data() + t.lists[0] + 4, 0);
    WriteU32(t.data.data() + t.lists[0] + 20, 0xFFFFFFFF);
    WriteU32(t.data.data() + t.lists[0] + 4 * 999, static_cast<uint32_t>(t.data.size()));
    ASSERT_EQ(Delete(0).outcome, DeleteLanguageOutcome::Deleted);
    ASSERT_EQ(freeSpace.regions.size(), 2u);
    // From string 2 ("L0 1" and its zero before it) to string 998, the last one inside.
    const int32_t second = t.strings[0] + 5, last = t.strings[1] - 14;
    EXPECT_EQ(freeSpace.regions[1].start, second);
    EXPECT_EQ(freeSpace.regions[1].size, last - second);
    for (const LinkChange& l : journal.Links())
        EXPECT_GE(l.address - 4, static_cast<int32_t>(kAnchorAt)) << l.address;
}

TEST_F(DeleteLanguageTest, RefusedWhenItWouldFreeMemoryThatIsFreeOrInUse) {
    struct Case {
        const char* what;
        std::function<void(DeleteLanguageTest&)> before;  // runs after the tables are found
        DeleteLanguageOutcome outcome;
    } cases[] = {
        {"deleted again once the tables were found anew",
         [](DeleteLanguageTest& f) {
             ASSERT_EQ(f.Delete(0).outcome, DeleteLanguageOutcome::Deleted);
             f.Rescan();
         },
         DeleteLanguageOutcome::Overlap},
        {"a string pointer below another language's list",
         [](DeleteLanguageTest& f) { WriteU32(f.t.data.data() + f.t.lists[0] + 8, f.t.lists[2] - 16); },
         DeleteLanguageOutcome::OtherList},
        {"the strings inside its own list",
         [](DeleteLanguageTest& f) {
             for (uint32_t k = 1; k < 1000; ++k)
                 WriteU32(f.t.data.data() + f.t.lists[0] + 4 * k, f.t.lists[0] + 4 * k);
         },
         DeleteLanguageOutcome::Overlap},
        {"a list that runs past the end of the firmware",
         [](DeleteLanguageTest& f) {
             f.state.headers[0].list = static_cast<uint32_t>(f.t.data.size()) - 100;
         },
         DeleteLanguageOutcome::ListOutside},
        {"no string inside the firmware",
         [](DeleteLanguageTest& f) {
             for (uint32_t k = 1; k < 1000; ++k) WriteU32(f.t.data.data() + f.t.lists[0] + 4 * k, 0);
         },
         DeleteLanguageOutcome::StringsTooSmall},
    };
    for (const Case& c : cases) {
        Load({1000, 1003, 1005});
        journal = Journal();
        freeSpace = FreeSpace();
        c.before(*this);
        const size_t links = journal.Links().size(), regions = freeSpace.regions.size();
        EXPECT_EQ(Delete(0).outcome, c.outcome) << c.what;
        EXPECT_EQ(journal.Links().size(), links) << c.what;
        EXPECT_EQ(freeSpace.regions.size(), regions) << c.what;
        EXPECT_FALSE(state.headers[0].deleted) << c.what;
    }
}

TEST_F(DeleteLanguageTest, RefusedWhenAnotherLanguagesStringLiesInsideNamingIt) {
    Load({1000, 1003, 1005});
    // Language 2's string 7 is one in the middle of language 0's strings (they share it).
    WriteU32(t.data.data() + t.lists[2] + 4 * 7, t.strings[0] + 50);
    const DeleteLanguageResult r = Delete(0);
    EXPECT_EQ(r.outcome, DeleteLanguageOutcome::OtherStrings);
    EXPECT_EQ(r.other, 2u);
    EXPECT_TRUE(journal.Empty());
    EXPECT_TRUE(freeSpace.regions.empty());
    EXPECT_FALSE(state.headers[0].deleted);
}

TEST_F(DeleteLanguageTest, RefusedWithoutReplacementOrWithTooLittleStringSpaceRecordingNothing) {
    Load({1000, 1500});
    EXPECT_EQ(Delete(1).outcome, DeleteLanguageOutcome::NoReplacement);  // alone in its group
    state.table.rows = Rows({{0x2000, "a"}, {0x2004, "b"}});  // strings span 4 bytes
    EXPECT_EQ(DeleteLanguage(state, 0, t.data, journal, freeSpace).outcome,
              DeleteLanguageOutcome::NoReplacement);
    Load({1000, 1003});
    state.table.rows = Rows({{0x28000, "a"}, {0x28004, "b"}});
    EXPECT_EQ(DeleteLanguage(state, 0, t.data, journal, freeSpace).outcome,
              DeleteLanguageOutcome::StringsTooSmall);
    EXPECT_TRUE(journal.Empty());
    EXPECT_TRUE(freeSpace.regions.empty());
    EXPECT_FALSE(state.headers[0].deleted);
}

}  // namespace
}  // namespace quillon
