// The firmware image table, the "09" scan, the table text file, and the viewer's moves and dump.
#include "images/image_table.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "images/viewer.h"
#include "support/firmware_builder.h"

namespace quillon {
namespace {

Bytes Entry(uint16_t w, uint16_t h, uint32_t address) {
    Bytes e;
    AppendU16(e, w);
    AppendU16(e, h);
    AppendU32(e, address);
    return e;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(ReadImageTable, EndsAtZeroEntryAtZeroSideAndAtTheEndOfTheFile) {
    struct Case {
        const char* what;
        Bytes data;
        std::vector<uint32_t> addresses;
    } cases[] = {
        {"first entry zero", Cat({Entry(0, 0, 0x1234), Entry(8, 8, 0x40)}), {}},
        {"two and a zero entry",
         Cat({Entry(128, 160, 0x100), Entry(16, 16, 0x200), Entry(0, 0, 0), Entry(4, 4, 9)}),
         {0x100, 0x200}},
        {"width 0 is listed and ends",
         Cat({Entry(8, 8, 0x100), Entry(0, 16, 0x300), Entry(8, 8, 0x400)}),
         {0x100, 0x300}},
        {"height 0 is listed and ends", Cat({Entry(8, 0, 0x500), Entry(8, 8, 0x400)}), {0x500}},
        {"end of file, half an entry left", Cat({Entry(8, 8, 0x100), Bytes{1, 2, 3, 4}}), {0x100}},
    };
    for (const auto& c : cases) {
        auto entries = ReadImageTable(c.data, 0);
        std::vector<uint32_t> got;
        for (const auto& e : entries) got.push_back(e.address);
        EXPECT_EQ(got, c.addresses) << c.what;
        for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].entryOffset, 8 * i) << c.what;
    }
    Bytes data = Cat({Bytes(4, 0xFF), Entry(0, 16, 0x300)});
    auto e = ReadImageTable(data, 4);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].width, 0);
    EXPECT_EQ(e[0].height, 16);
    EXPECT_EQ(e[0].entryOffset, 4u);
    EXPECT_TRUE(ReadImageTable(data, 100).empty());
}

TEST(FindImageTable, DemoTableIsFoundForEveryModelAndMissesGiveMinusOne) {
    for (const char* name : {"E720", "D500", "X480"}) {
        auto model = support::ShippedModel(name);
        auto demo = support::BuildDemo(model);
        auto selected = SelectedModel::From(model);
        int32_t cursor = 99;
        CountingProgress progress;
        EXPECT_EQ(FindImageTable(demo.Data(), cursor, selected.images, selected.startAddr, progress),
                  demo.Offset("images"))
            << name;
        auto entries = ReadImageTable(demo.Data(), demo.Offset("images"));
        ASSERT_EQ(entries.size(), 7u) << name;
        EXPECT_EQ(entries[0].width, ReadU16(&selected.images[0])) << name;
        EXPECT_EQ(entries[0].address, demo.Offset("image0")) << name;
        EXPECT_EQ(entries[6].address, entries[1].address) << name;  // one picture, two entries
    }
    Bytes nothing(10000, 0xFF);
    int32_t cursor = 5;
    CountingProgress progress;
    EXPECT_EQ(FindImageTable(nothing, cursor, Bytes{0x80, 0, 0xA0, 0}, 0, progress), -1);
    EXPECT_EQ(cursor, 0);
}

struct ScanFixture {
    Bytes data = Bytes(1000, 0xFF);
    void Put(size_t at, const Bytes& b) { std::copy(b.begin(), b.end(), data.begin() + at); }
    std::vector<uint32_t> Scan(int64_t from = 0) {
        CountingProgress progress;
        return Scan09(data, from, progress).accepted;
    }
};

TEST(Scan09, PaletteTestAndCandidateRules) {
    ScanFixture f;
    // Accepted: palette of 3 distinct colours.
    f.Put(100, {0x09, 0x03, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    // Rejected: the first two colours are equal.
    f.Put(200, {0x09, 0x03, 0x11, 0x22, 0x11, 0x22, 0x55, 0x66});
    // Rejected: a byte pair at an odd position repeats (bytes 1,2 = bytes 3,4).
    f.Put(300, {0x09, 0x03, 0x10, 0xAB, 0xAB, 0xAB, 0xAB, 0x66});
    // Not candidates: count 0 and count 128.
    f.Put(400, {0x09, 0x00, 0x09, 0x80, 0x01, 0x02});
    EXPECT_EQ(f.Scan(), (std::vector<uint32_t>{100}));
    // The start address itself is examined; later starts skip earlier pictures.
    EXPECT_EQ(f.Scan(100), (std::vector<uint32_t>{100}));
    EXPECT_TRUE(f.Scan(101).empty());
}

TEST(Scan09, CandidatesInsideAPaletteAreSkippedAcceptedOrNot) {
    for (bool firstAccepted : {true, false}) {
        ScanFixture f;
        // P = 5: the palette runs from 102 to 111, so a header at 104 lies inside it.
        Bytes first = {0x09, 0x05, 0x01, 0x02, 0x09, 0x02, 0x05, 0x06, 0x07, 0x08, 0x0A, 0x0B};
        if (!firstAccepted) first[8] = first[6], first[9] = first[7];
        f.Put(100, first);
        f.Put(104, {0x09, 0x02});  // a valid-looking candidate of its own
        // Right after the palette: examined again.
        f.Put(112, {0x09, 0x01, 0x01, 0x02, 0x03, 0x04});
        std::vector<uint32_t> expected;
        if (firstAccepted) expected.push_back(100);
        expected.push_back(112);
        EXPECT_EQ(f.Scan(), expected) << firstAccepted;
    }
}

TEST(Scan09, EndOfFileAndTheCandidateLimit) {
    ScanFixture f;
    f.Put(996, {0x09, 0x01, 0x12, 0x34});  // palette fits exactly
    f.data.back() = 0x09;                  // no count byte
    EXPECT_EQ(f.Scan(), (std::vector<uint32_t>{996}));
    f.Put(996, {0x09, 0x02, 0x12, 0x34});  // palette would run past the end
    EXPECT_TRUE(f.Scan().empty());

    Bytes many;
    for (size_t i = 0; i <= kMax09Candidates; ++i) many.insert(many.end(), {0x09, 0x01});
    CountingProgress progress;
    auto over = Scan09(many, 0, progress);
    EXPECT_TRUE(over.tooMany);
    EXPECT_TRUE(over.accepted.empty());
    many.resize(many.size() - 2);  // exactly the limit is still scanned
    auto at = Scan09(many, 0, progress);
    EXPECT_FALSE(at.tooMany);
    EXPECT_EQ(at.candidates, kMax09Candidates);
}

TEST(TableFile, ExactLineFormat) {
    std::vector<ImageTableRow> rows = {
        {"Wallpaper", "0x00011CC8", "40960", "128*160", "16*", "RAW-16", 0x11BC8}};
    EXPECT_EQ(
        WriteImageTableText(rows),
        "001 Wallpaper\t 0x00011CC8\t Frames: 1\t Size: 40960\t Dimension: 128*160\t Color: 16*\t Type: "
        "RAW-16\t Table: 0x00011BC8\t\r\n\r\n");
}

TEST(TableFile, RoundTripKeepsColumnsAndTableEntries) {
    std::vector<ImageTableRow> rows = {
        {"Logo", "0x00001000", "658", "64*64", "16*", "09", 0x2000},
        {"Battery icon", "0x00002000", "256", "64*32", "1*", "WBMP", 0},
        {"\xCC\xE5\xED\xFE", "0x00003000", "2048", "32*32", "16*", "RAW-16", 0xFFFFFFFF},  // Cyrillic
    };
    EXPECT_EQ(ReadImageTableText(WriteImageTableText(rows)), rows);
    // Numbers beyond 999 use all their digits.
    std::vector<ImageTableRow> big(1000, rows[0]);
    std::string text = WriteImageTableText(big);
    EXPECT_NE(text.find("\r\n\r\n1000 Logo\t"), std::string::npos);
    EXPECT_EQ(ReadImageTableText(text).size(), 1000u);
}

TEST(TableFile, ReadingStopsAtAnEmptyLineAndToleratesMissingLabels) {
    std::string text =
        "001 A\t 0x10\t Frames: 1\t Size: 5\t Dimension: 1*1\t Color: 16*\t Type: 09\t Table: junk\t\r\n\r\n"
        "002 B\t 0x20\r\n\r\n"
        "\r\n"
        "003 C\t 0x30\t\r\n\r\n";
    auto rows = ReadImageTableText(text);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].tableEntry, 0u);  // not a number
    EXPECT_EQ(rows[0].type, "09");
    EXPECT_EQ(rows[1].name, "B");
    EXPECT_EQ(rows[1].address, "0x20");
    EXPECT_EQ(rows[1].size, "");
    // A tab or line break typed into a name does not split the entry.
    std::vector<ImageTableRow> odd = {{"a\tb\r\nc", "0x1", "2", "1*1", "16*", "09", 4}};
    auto back = ReadImageTableText(WriteImageTableText(odd));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].name, "a b  c");
    EXPECT_EQ(back[0].tableEntry, 4u);
}

TEST(Dimension, Parse) {
    EXPECT_EQ(ParseDimension("128*160"), (std::pair{128, 160}));
    for (const char* bad : {"", "*", "128*", "*160", "12x16", "a*b", "1*2*3"})
        EXPECT_FALSE(ParseDimension(bad)) << bad;
    EXPECT_EQ(DimensionText(0, 16), "0*16");
}

TEST(Viewer, MovesAndTheirMessages) {
    const int64_t S = 1000000;
    const int w = 100;  // a screen is 64000 bytes, a row 200
    struct Case {
        int tag;
        int64_t from, to;
        int message;
    } cases[] = {
        {1, 0, 200, 0},
        {1, S - 64000, S - 64000, 3},
        {1, S - 64001, S - 63801, 0},
        {2, 201, 1, 0},
        {2, 200, 200, 2},
        {3, 3, 1, 0},
        {3, 2, 2, 2},
        {4, S - 3, S - 1, 0},
        {4, S - 2, S - 2, 3},
        {5, 64001, 1, 0},
        {5, 64000, 64000, 2},
        {6, S - 64001, S - 1, 0},
        {6, S - 64000, S - 64000, 3},
    };
    for (const auto& c : cases) {
        auto m = MoveImageAddress(c.tag, c.from, w, S);
        EXPECT_EQ(m.address, c.to) << c.tag << " " << c.from;
        EXPECT_EQ(m.message, c.message) << c.tag << " " << c.from;
    }
}

TEST(Viewer, DumpPastTheEndIsBlack) {
    Bytes data = {0x00, 0xF8, 0x1F, 0x00, 0xFF};  // red, blue, half a pixel
    Bitmap dump;
    PreparePicture(dump, kDumpPictureSize, kDumpPictureSize);
    dump.FillRect(1, 1, 321, 321, 0xFF123456);  // an earlier view
    DrawDump(data, 0, 2, dump);
    EXPECT_EQ(dump.Color(1, 1), (Rgb{255, 0, 0}));
    EXPECT_EQ(dump.Color(2, 1), (Rgb{0, 0, 255}));
    EXPECT_EQ(dump.Color(1, 2), (Rgb{0, 0, 0}));
    EXPECT_EQ(dump.Color(2, 320), (Rgb{0, 0, 0}));
    EXPECT_EQ(dump.Color(3, 1), (Rgb{255, 255, 255}));  // beside the dump: cleared
    DrawDump(data, 4, 2, dump);
    EXPECT_EQ(dump.Color(1, 1), (Rgb{0, 0, 0}));
}

}  // namespace
}  // namespace quillon
