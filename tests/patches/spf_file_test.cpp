// Patch files: written and read back, the reader's rules on hand-written files, indexing.
#include "patches/spf_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/lines.h"
#include "patches/patch_porter.h"
#include "patches/span_hash.h"
#include "support/fresh_folder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

// Each test gets a folder from FreshTestFolder and removes it in TearDown.
class SpfFile : public ::testing::Test {
  protected:
    void SetUp() override { dir = support::FreshTestFolder("spf"); }
    void TearDown() override { fs::remove_all(dir); }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    std::string Put(const std::string& name, const std::string& text) {
        // EXPECT rather than ASSERT: a failed write is reported, but the path is still returned
        // and the test goes on.
        EXPECT_EQ(WriteWholeFile(P(name), text), "");
        return P(name);
    }
    // Opens and indexes a file; the test fails when it cannot.
    void Open(TSPFfile& f, const std::string& path) {
        NullProgress quiet;
        SpfOpenResult r = OpenSpf(f, path, quiet);
        // A gtest ASSERT inside a helper leaves only the helper, so the calling test carries on
        // with f as OpenSpf left it.
        ASSERT_TRUE(r.Ok()) << r.detail;
    }
    fs::path dir;
};

// The field order is program, autor, version, patchName, patchAbout, phoneModel, firmwareVersion,
// matching the reads below.
const TSPFtitle kTitle{"Quillon", "Ann",      "1.2", "Bigger clock", "Puts a bigger clock on the idle screen",
                       "E720",    "E720XXEC1"};

TEST_F(SpfFile, WrittenTitleAndTwoSectionsReadBack) {
    const std::string path = P("two.spf");
    {
        TSPFfile f;
        Open(f, path);
        ASSERT_EQ(WriteSpfTitle(f, kTitle), "");
        // The arguments after f are type index, address, comment, from, to, id and BytesAfterId.
        // The written index counts from 0 and the read number from 1. Index 0 is written "bin" and
        // read as 1; index 3 is written "09" and read as 4.
        ASSERT_EQ(AppendSpfData(f, 0, 0x1234, "first", Bytes{1, 2}, Bytes{0xAB, 0xCD}, Bytes{9, 8, 7}, 3),
                  "");
        ASSERT_EQ(AppendSpfData(f, 3, 0x00ABCDEF, "second", Bytes{0xFF}, Bytes{0}, Bytes{}, 0), "");
    }
    // The written form uses CR LF line ends. A blank line follows each data header and each hex
    // key. Addresses are 0x with eight upper-case digits, and an empty id is a bare "id=".
    EXPECT_EQ(ReadWholeFile(path).value(),
              "[PatchInfo]\r\nProgram=Quillon\r\nAutor=Ann\r\nVersion=1.2\r\nPatchName=Bigger clock\r\n"
              "PatchAbout=Puts a bigger clock on the idle screen\r\n\r\n"
              "[Firmware]\r\nPhoneModel=E720\r\nVersion=E720XXEC1\r\n\r\n"
              "[Data1]\r\n\r\nType=bin\r\nAddress=0x00001234\r\nBytesAfterId=3\r\nComment=first\r\n\r\n"
              "From=0102\r\n\r\nTo=ABCD\r\n\r\nid=090807\r\n\r\n"
              "[Data2]\r\n\r\nType=09\r\nAddress=0x00ABCDEF\r\nBytesAfterId=0\r\nComment=second\r\n\r\n"
              "From=FF\r\n\r\nTo=00\r\n\r\nid=\r\n\r\n");

    TSPFfile f;
    Open(f, path);
    // A non-zero position marks a found header. It is non-zero here even though [PatchInfo] starts
    // at byte 0.
    EXPECT_NE(f.titlePosition, 0);
    EXPECT_NE(f.firmwarePosition, 0);
    ASSERT_EQ(f.DataCount(), 2);
    TSPFtitle t;
    ReadSpfTitle(f, t);
    EXPECT_EQ(t.program, kTitle.program);
    EXPECT_EQ(t.autor, kTitle.autor);
    EXPECT_EQ(t.version, kTitle.version);
    EXPECT_EQ(t.patchName, kTitle.patchName);
    EXPECT_EQ(t.patchAbout, kTitle.patchAbout);
    EXPECT_EQ(t.phoneModel, kTitle.phoneModel);
    EXPECT_EQ(t.firmwareVersion, kTitle.firmwareVersion);

    SpfData d;
    ASSERT_EQ(ReadSpfData(f, 1, d), 0);
    EXPECT_EQ(d.type, 1);
    EXPECT_EQ(d.address, 0x1234u);
    EXPECT_EQ(d.bytesAfterId, 3);
    EXPECT_EQ(d.comment, "first");
    EXPECT_EQ(d.from, (Bytes{1, 2}));
    EXPECT_EQ(d.to, (Bytes{0xAB, 0xCD}));
    EXPECT_EQ(d.id, (Bytes{9, 8, 7}));
    ASSERT_EQ(ReadSpfData(f, 2, d), 0);
    EXPECT_EQ(d.type, 4);
    EXPECT_EQ(d.address, 0x00ABCDEFu);
    EXPECT_EQ(d.comment, "second");
    EXPECT_EQ(d.to, Bytes{0});
    EXPECT_TRUE(d.id.empty());
    // Sections are numbered from 1. Both 0 and any number past DataCount give -1.
    EXPECT_EQ(ReadSpfData(f, 3, d), -1);
    EXPECT_EQ(ReadSpfData(f, 0, d), -1);
}

TEST_F(SpfFile, SectionsAreReadableRightAfterWritingWithoutReindexing) {
    TSPFfile f;
    Open(f, P("fresh.spf"));
    ASSERT_EQ(WriteSpfTitle(f, kTitle), "");
    // There is no reopen between writing and reading, so the appends must keep f's index current
    // for section 1 to be found.
    ASSERT_EQ(AppendSpfData(f, 0, 0x40, "", Bytes{1}, Bytes{2}, Bytes{3}, 1), "");
    TSPFtitle t;
    ReadSpfTitle(f, t);
    EXPECT_EQ(t.patchName, kTitle.patchName);
    EXPECT_EQ(t.firmwareVersion, kTitle.firmwareVersion);
    SpfData d;
    ASSERT_EQ(ReadSpfData(f, 1, d), 0);
    EXPECT_EQ(d.address, 0x40u);
    EXPECT_EQ(d.to, Bytes{2});
}

TEST_F(SpfFile, WritersRefuseWhatWouldMakeABadFile) {
    TSPFfile f;
    Open(f, Put("full.spf", "something"));
    // The title is refused on a file that already holds text. The append on the next line is
    // refused with a two-byte From and a one-byte To.
    EXPECT_NE(WriteSpfTitle(f, kTitle), "") << "a title over existing text would corrupt it";
    EXPECT_NE(AppendSpfData(f, 0, 0x40, "", Bytes{1, 2}, Bytes{2}, Bytes{}, 0), "");
    // Both refusals leave the file's text as it was.
    EXPECT_EQ(ReadWholeFile(P("full.spf")).value(), "something");
    // A comment with line breaks cannot smuggle a key into its section.
    ASSERT_EQ(AppendSpfData(f, 0, 0x40, "x\r\nTo=FF", Bytes{1}, Bytes{2}, Bytes{}, 0), "");
    SpfData d;
    ASSERT_EQ(ReadSpfData(f, 1, d), 0);
    EXPECT_EQ(d.to, Bytes{2});
}

// Title lines as the reader takes them: keys by their beginning in any case, the first "=" splits.
TEST_F(SpfFile, TitleKeysAndValues) {
    struct Case {
        const char* what;
        std::string text;
        TSPFtitle expected;
    } cases[] = {
        {"keys by their beginning, in any case",
         "[PatchInfo]\r\nPATCHNAME=x\r\nprogramme=Quillon 2\r\n  Autor=Bo=b  "
         "\r\n\r\n[Firmware]\r\nphonemodel=E720\r\n",
         {"Quillon 2", "Bo=b", "", "x", "", "E720", ""}},
        {"a line without = gives the whole line",
         "[PatchInfo]\r\nVersion\r\n[Firmware]\r\nVersion 3\r\n",
         {"", "", "Version", "", "", "", "Version 3"}},
        {"a description of two lines reads back as its first line",
         "[PatchInfo]\r\nPatchAbout=line one\r\nline two\r\n[Firmware]\r\n",
         {"", "", "", "", "line one", "", ""}},
        {"a later [PatchInfo] replaces the earlier one",
         "[PatchInfo]\r\nPatchName=old\r\n[PatchInfo]\r\nPatchName=new\r\n[Firmware]\r\nVersion=9\r\n",
         {"", "", "", "new", "", "", "9"}},
        {"firmware keys are not taken in the title, nor title keys in the firmware section",
         "[PatchInfo]\r\nPhoneModel=A\r\n[Firmware]\r\nAutor=B\r\nPhoneModel=C\r\n[Data1]\r\nVersion=Z\r\n",
         {"", "", "", "", "", "C", ""}},
    };
    for (const Case& c : cases) {
        TSPFfile f;
        Open(f, Put("t.spf", c.text));
        TSPFtitle t;
        // t starts empty, so a field that no line sets is expected as "".
        ReadSpfTitle(f, t);
        EXPECT_EQ(t.program, c.expected.program) << c.what;
        EXPECT_EQ(t.autor, c.expected.autor) << c.what;
        EXPECT_EQ(t.version, c.expected.version) << c.what;
        EXPECT_EQ(t.patchName, c.expected.patchName) << c.what;
        EXPECT_EQ(t.patchAbout, c.expected.patchAbout) << c.what;
        EXPECT_EQ(t.phoneModel, c.expected.phoneModel) << c.what;
        EXPECT_EQ(t.firmwareVersion, c.expected.firmwareVersion) << c.what;
    }
}

// Data section values: type names whole, numbers or 0, hex text or nothing.
TEST_F(SpfFile, DataValues) {
    struct Case {
        const char* what;
        const char* line;
        SpfData expected;  // read over a record holding {type 5, address 7, id AA}
    } cases[] = {
        {"Type = bin begins with a space", "Type = bin", {0, 7, 0, "", {}, {}, {0xAA}, {}, 0, {}}},
        {"type names are case-sensitive", "Type=BIN", {0, 7, 0, "", {}, {}, {0xAA}, {}, 0, {}}},
        {"RAW8 is type 3", "type=RAW8", {3, 7, 0, "", {}, {}, {0xAA}, {}, 0, {}}},
        {"decimal address", "Address=4096", {5, 4096, 0, "", {}, {}, {0xAA}, {}, 0, {}}},
        {"address with $", "ADDRESS=$1F", {5, 0x1F, 0, "", {}, {}, {0xAA}, {}, 0, {}}},
        {"address that is no number", "Address=0xZZ", {5, 0, 0, "", {}, {}, {0xAA}, {}, 0, {}}},
        {"negative BytesAfterId", "BytesAfterId=-4", {5, 7, -4, "", {}, {}, {0xAA}, {}, 0, {}}},
        {"BytesAfterId beyond 32 bits", "BytesAfterId=99999999999", {5, 7, 0, "", {}, {}, {0xAA}, {}, 0, {}}},
        {"From of three digits", "From=ABC", {5, 7, 0, "", {}, {}, {0xAA}, {}, 0, {}}},
        {"From with a pair that is not hex", "From=00GG", {5, 7, 0, "", {}, {}, {0xAA}, {}, 0, {}}},
        {"lower-case hex", "To=abff", {5, 7, 0, "", {}, {0xAB, 0xFF}, {0xAA}, {}, 0, {}}},
        {"a missing id keeps the caller's", "Comment=c=d", {5, 7, 0, "c=d", {}, {}, {0xAA}, {}, 0, {}}},
        {"bad id text gives an empty id", "id=1", {5, 7, 0, "", {}, {}, {}, {}, 0, {}}},
        {"block prints", "Blocks=a1B2", {5, 7, 0, "", {}, {}, {0xAA}, {}, 0, {0xA1, 0xB2}}},
        // Unreadable prints must fail the check rather than drop it: more than any way has.
        {"block prints that are not hex",
         "Blocks=A1G2",
         {5, 7, 0, "", {}, {}, {0xAA}, {}, 0, Bytes(kMostPrints + 1, 0)}},
    };
    for (const Case& c : cases) {
        TSPFfile f;
        // The [Data2] header after the line closes section 1, so the section holds only the case's
        // own line.
        Open(f, Put("d.spf", std::string("[Data1]\r\n\r\n") + c.line + "\r\n\r\n[Data2]\r\nType=bin\r\n"));
        SpfData d;
        d.type = 5;
        d.address = 7;
        d.id = {0xAA};
        ASSERT_EQ(ReadSpfData(f, 1, d), 0) << c.what;
        EXPECT_EQ(d.type, c.expected.type) << c.what;
        EXPECT_EQ(d.address, c.expected.address) << c.what;
        EXPECT_EQ(d.bytesAfterId, c.expected.bytesAfterId) << c.what;
        EXPECT_EQ(d.comment, c.expected.comment) << c.what;
        EXPECT_EQ(d.from, c.expected.from) << c.what;
        EXPECT_EQ(d.to, c.expected.to) << c.what;
        EXPECT_EQ(d.id, c.expected.id) << c.what;
        EXPECT_EQ(d.blocks, c.expected.blocks) << c.what;
    }
}

// Headers count anywhere, even inside a comment, and in any case. A "]" 41 bytes after its "[", or
// one on the next line, closes nothing. [Datum] is skipped, but [Database] counts because it
// begins "[Data".
TEST_F(SpfFile, IndexingFindsHeadersAnywhere) {
    struct Case {
        const char* what;
        std::string text;
        int data;
        bool title, firmware;
    } cases[] = {
        {"a [Data inside a comment adds a section", "[Data1]\r\nComment=see [Data9] below\r\nFrom=01\r\n", 2,
         false, false},
        {"headers in any case", "[patchinfo]\r\n[FIRMware]\r\n[data]\r\n", 1, true, true},
        {"a [ without ] is no header", "[Data1\r\n[Firmware\r\n", 0, false, false},
        {"only the first 32 bytes count", "[" + std::string(40, 'x') + "]\r\n[Data1]", 1, false, false},
        {"a ] beyond the line end does not count", "[Data1\r\n]\r\n", 0, false, false},
        {"other headers are skipped; anything that begins [Data counts",
         "[Options]\r\n[Datum]\r\n[Database]\r\n", 1, false, false},
    };
    for (const Case& c : cases) {
        TSPFfile f;
        Open(f, Put("i.spf", c.text));
        EXPECT_EQ(f.DataCount(), c.data) << c.what;
        EXPECT_EQ(f.titlePosition != 0, c.title) << c.what;
        EXPECT_EQ(f.firmwarePosition != 0, c.firmware) << c.what;
    }
}

TEST_F(SpfFile, TitleAndSectionsSplitAtCrLfLfOrCr) {
    // The same three sections are written with every line end turned into CR LF, LF or CR. [Data2]
    // has a blank line after its header.
    for (const std::string eol : {"\r\n", "\n", "\r"}) {
        std::string text =
            "[PatchInfo]\nProgram=Quillon\nPatchName=lf\nAutor=Ann\n\n[Firmware]\nPhoneModel=E720\n"
            "Version=E720XX\n\n[Data1]\nType=bin\nAddress=0x100\nBytesAfterId=2\nFrom=0102\nTo=0304\n"
            "id=AABB\n\n[Data2]\n\nType=RAW16\nAddress=0x200\nFrom=05\nTo=06\n";
        // The loop steps past each replacement; with CR LF, the inserted LF would otherwise be
        // found again endlessly.
        for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += eol.size())
            text.replace(at, 1, eol);
        const std::string what = eol == "\n" ? "LF" : eol == "\r" ? "CR" : "CR LF";
        TSPFfile f;
        Open(f, Put("lf.spf", text));
        ASSERT_EQ(f.DataCount(), 2) << what;
        SpfData d;
        ASSERT_EQ(ReadSpfData(f, 1, d), 0) << what;
        EXPECT_EQ(d.type, 1) << what;
        EXPECT_EQ(d.address, 0x100u) << what;
        EXPECT_EQ(d.bytesAfterId, 2) << what;
        EXPECT_EQ(d.from, (Bytes{1, 2})) << what;
        EXPECT_EQ(d.to, (Bytes{3, 4})) << what;
        EXPECT_EQ(d.id, (Bytes{0xAA, 0xBB})) << what;
        ASSERT_EQ(ReadSpfData(f, 2, d), 0) << what;
        EXPECT_EQ(d.type, 2) << what;
        EXPECT_EQ(d.address, 0x200u) << what;
        TSPFtitle t;
        ReadSpfTitle(f, t);
        EXPECT_EQ(t.program, "Quillon") << what;
        EXPECT_EQ(t.patchName, "lf") << what;
        EXPECT_EQ(t.autor, "Ann") << what;
        EXPECT_EQ(t.phoneModel, "E720") << what;
        EXPECT_EQ(t.firmwareVersion, "E720XX") << what;
    }
}

// The layout reader counts and locates what ReadSpfData converts; both must agree on every rule.
TEST_F(SpfFile, LayoutAgreesWithTheConvertingReader) {
    // big is 6000 hex digits, or 3000 bytes, and huge is 10000 digits, or 5000 bytes. The cases
    // below mix line ends, repeat keys, pad values, use odd or non-hex digits, use keys that only
    // begin like a real one, put a foreign header mid-section and omit the final line end. Only
    // agreement between the two readers is checked.
    const std::string big(2 * 3000, 'C'), huge(2 * 5000, '7');
    const std::string cases[] = {
        "Type=bin\r\nAddress=0x100\r\nBytesAfterId=16\r\nFrom=0102\r\nTo=0304\r\nid=AABB",
        "type=RAW8\r\nADDRESS=$1F\r\nfrom=ab\nTO=Cd\rID=",
        "Type = bin\r\nFrom= 0102\r\nTo=0102 \r\nid=ABC",
        "From=00GG\r\nTo=0G\r\nid=1",
        "From=0102\r\nFrom=03\r\nTo=04\r\nComment=x=y\r\nid=11\r\nid=zz",
        "  From=0102  \r\n\tTo=0304\t\r\nTOKEN=55",
        "From0102\r\nTo\r\nIdea=12",
        "BytesAfterId=-4\r\nAddress=4096\r\nFrom=" + big + "\r\nTo=" + huge + "\r\nid=" + big,
        "From=" + big + "X\r\nTo=" + big + " 00\r\nid=" + big + "0",
        "Address=0x100\r\nFrom=01\r\n[Options]\r\nTo=02",
        "From=01\r\nTo=02",  // no line end at the end of the file
    };
    for (const std::string& body : cases) {
        TSPFfile f;
        Open(f, Put("l.spf", "[Data1]\r\n" + body));
        SpfData d;
        // ReadSpfSection converts the section, and ReadSpfLayout reads the same section as counts
        // and locations.
        ASSERT_EQ(ReadSpfSection(f, 1, d), 0);
        SpfSectionLayout l;
        ASSERT_EQ(ReadSpfLayout(f, 1, l), 0) << body;
        EXPECT_EQ(l.type, d.type) << body;
        EXPECT_EQ(l.address, d.address) << body;
        EXPECT_EQ(l.bytesAfterId, d.bytesAfterId) << body;
        const std::pair<const SpfHexValue*, const Bytes*> values[] = {
            {&l.from, &d.from}, {&l.to, &d.to}, {&l.id, &d.id}};
        for (const auto& [value, bytes] : values) {
            // A value's byte count must equal the converted length, including 0 for values the
            // converter drops.
            ASSERT_EQ(value->bytes, static_cast<int64_t>(bytes->size())) << body;
            // Read back in two pieces, from the file or from the small copy.
            Bytes got(bytes->size());
            // For an empty value half is 0, so both reads ask for zero bytes and must still
            // succeed.
            const size_t half = got.size() / 2;
            EXPECT_TRUE(ReadSpfHex(f, *value, 0, half, got.data())) << body;
            EXPECT_TRUE(
                ReadSpfHex(f, *value, static_cast<int64_t>(half), got.size() - half, got.data() + half))
                << body;
            EXPECT_EQ(got, *bytes) << body;
            // Asking for one byte more than the value holds must fail.
            EXPECT_FALSE(ReadSpfHex(f, *value, 0, got.size() + 1, got.data())) << "nothing beyond the value";
        }
    }
    TSPFfile f;
    Open(f, Put("l.spf", "[Data1]\r\n"));
    SpfSectionLayout l;
    EXPECT_EQ(ReadSpfLayout(f, 2, l), -1);
}

TEST_F(SpfFile, MissingFileIsCreatedEmptyWithoutSections) {
    const std::string path = P("new.spf");
    TSPFfile f;
    Open(f, path);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(f.DataCount(), 0);
    EXPECT_EQ(f.titlePosition, 0);
    TSPFtitle t{"keep", "", "", "", "", "", ""};
    ReadSpfTitle(f, t);
    // t comes in with program "keep", and a file with no [PatchInfo] leaves it untouched.
    EXPECT_EQ(t.program, "keep") << "a file without sections reads nothing";
}

TEST_F(SpfFile, LinesOfMegabytesReadBackWhole) {
    // 3 << 20 is 3,145,728 bytes, so From and To are each one line of 6,291,456 hex digits. The
    // two byte patterns differ.
    Bytes from(3 << 20), to(3 << 20);
    for (size_t i = 0; i < from.size(); ++i) {
        from[i] = static_cast<uint8_t>(i * 7);
        to[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    const std::string path = P("big.spf");
    {
        TSPFfile f;
        Open(f, path);
        ASSERT_EQ(WriteSpfTitle(f, kTitle), "");
        ASSERT_EQ(AppendSpfData(f, 0, 0x100, "big", from, to, Bytes{1}, 1), "");
        // A second section after the long lines checks that indexing finds headers past them.
        ASSERT_EQ(AppendSpfData(f, 0, 0x200, "small", Bytes{1}, Bytes{2}, Bytes{1}, 1), "");
    }
    TSPFfile f;
    Open(f, path);
    ASSERT_EQ(f.DataCount(), 2);
    SpfData d;
    ASSERT_EQ(ReadSpfData(f, 1, d), 0);
    // EXPECT_TRUE on == keeps gtest from printing megabytes of bytes on failure, as EXPECT_EQ
    // would.
    EXPECT_TRUE(d.from == from);
    EXPECT_TRUE(d.to == to);
    ASSERT_EQ(ReadSpfData(f, 2, d), 0);
    EXPECT_EQ(d.address, 0x200u);
}

TEST_F(SpfFile, StoppedIndexingClosesTheFile) {
    std::string text = "[PatchInfo]\r\nProgram=Quillon\r\n";
    text += std::string(3 << 20, 'x') + "\r\n[Data1]\r\nType=bin\r\n";
    const std::string path = Put("stop.spf", text);
    TSPFfile f;
    CountingProgress progress;
    progress.stopAfter = 1;
    // With stopAfter set to 1, indexing this 3 MiB file is stopped. The result says kStopped, f is
    // closed, and no section is kept.
    SpfOpenResult r = OpenSpf(f, path, progress);
    EXPECT_EQ(r.status, SpfOpenStatus::kStopped);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.DataCount(), 0);

    CountingProgress counted;
    // The same f opens again afterwards. A fresh progress ends with maximum and position both at
    // the file's byte count.
    ASSERT_TRUE(OpenSpf(f, path, counted).Ok());
    EXPECT_EQ(counted.maximum, static_cast<int64_t>(text.size()));
    EXPECT_EQ(counted.position, static_cast<int64_t>(text.size()));
    EXPECT_EQ(f.DataCount(), 1);
}

TEST_F(SpfFile, ReadOnlyPatchIsStillRead) {
    const std::string path = Put("ro.spf", "[PatchInfo]\r\nPatchName=ro\r\n[Data1]\r\nType=bin\r\n");
    // The file is read-only for everyone, yet opening and indexing it must still work.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    TSPFfile f;
    Open(f, path);
    TSPFtitle t;
    ReadSpfTitle(f, t);
    EXPECT_EQ(t.patchName, "ro");
    EXPECT_EQ(f.DataCount(), 1);
}

TEST(SpfTypeNumber, WholeNamesOnly) {
    struct Case {
        const char* name;
        int number;
    } cases[] = {{"bin", 1}, {"RAW16", 2}, {"RAW8", 3}, {"09", 4}, {"WBMP", 5},
                 {"MMF", 0}, {"Bin", 0},   {"bin ", 0}, {"", 0},   {"RAW1", 0}};
    // Names must match whole and in case: bin is 1, RAW16 2, RAW8 3, 09 4 and WBMP 5. Anything
    // else gives 0, including "bin " and the prefix "RAW1".
    for (const Case& c : cases) EXPECT_EQ(SpfTypeNumber(c.name), c.number) << c.name;
}

}  // namespace
}  // namespace quillon
