// The firmware image table, the "09" scan, the table text file, and the viewer's moves and dump.
#include "images/image_table.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/text.h"
#include "images/viewer.h"
#include "support/firmware_builder.h"

namespace quillon {
namespace {

// Builds one eight-byte table entry: width and height as 16-bit values, then the picture's address
// as a 32-bit value, each written by the shown Append helpers.
Bytes Entry(uint16_t w, uint16_t h, uint32_t address) {
    Bytes e;
    AppendU16(e, w);
    AppendU16(e, h);
    AppendU32(e, address);
    return e;
}

// Joins the parts in the order given, so a case can place entries back to back and add stray bytes
// after them.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Both sides zero ends the table and that entry is not listed, whatever its address. A single zero
// side is listed and then ends the table. A half entry at the end of the file is dropped.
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
    // Entries are read from offset 0, so the n-th entry's entryOffset must be 8 * n, e.g. 0, 8 for
    // the two entries of the second case.
    for (const auto& c : cases) {
        auto entries = ReadImageTable(c.data, 0).entries;
        std::vector<uint32_t> got;
        for (const auto& e : entries) got.push_back(e.address);
        EXPECT_EQ(got, c.addresses) << c.what;
        for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].entryOffset, 8 * i) << c.what;
    }
    // Four filler bytes put the entry at offset 4, so entryOffset is the file offset and not the
    // position in the table. A start past the end, such as 100 here, yields no entries.
    Bytes data = Cat({Bytes(4, 0xFF), Entry(0, 16, 0x300)});
    auto e = ReadImageTable(data, 4).entries;
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].width, 0);
    EXPECT_EQ(e[0].height, 16);
    EXPECT_EQ(e[0].entryOffset, 4u);
    EXPECT_TRUE(ReadImageTable(data, 100).entries.empty());
}

TEST(ReadImageTable, StopsAtTheEntryLimitAndSaysSo) {
    // Erased flash reads as entries of 0xFFFF * 0xFFFF that never end.
    Bytes erased((kMaxImageTableEntries + 100) * 8, 0xFF);
    // Erased bytes never form an ending entry, so reading stops after kMaxImageTableEntries
    // entries and marks the table truncated.
    auto read = ReadImageTable(erased, 0);
    EXPECT_EQ(read.entries.size(), kMaxImageTableEntries);
    EXPECT_TRUE(read.truncated);
    // A table exactly as long as the limit, ended properly, is whole.
    Bytes full = erased;
    // Zeroing the entry just after the limit ends the table on its limit-th entry, so the count is
    // the same but truncated stays false.
    std::fill(full.begin() + kMaxImageTableEntries * 8, full.begin() + kMaxImageTableEntries * 8 + 8, 0);
    read = ReadImageTable(full, 0);
    EXPECT_EQ(read.entries.size(), kMaxImageTableEntries);
    EXPECT_FALSE(read.truncated);
    // Ending at the end of the file is no truncation either.
    Bytes tail(erased.begin(), erased.begin() + kMaxImageTableEntries * 8);
    // Here the file ends right after the limit-th entry. Running out of file ends the table
    // without marking it truncated.
    EXPECT_FALSE(ReadImageTable(tail, 0).truncated);
}

// For each shipped model, the search with that model's images bytes and start address must land on
// the demo's "images" offset.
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
        auto entries = ReadImageTable(demo.Data(), demo.Offset("images")).entries;
        ASSERT_EQ(entries.size(), 7u) << name;
        // The first entry's width matches the first 16-bit value of the model's images bytes.
        EXPECT_EQ(entries[0].width, ReadU16(&selected.images[0])) << name;
        EXPECT_EQ(entries[0].address, demo.Offset("image0")) << name;
        EXPECT_EQ(entries[6].address, entries[1].address) << name;  // one picture, two entries
    }
    // A file with no match returns -1 and resets the cursor from 5 to 0.
    Bytes nothing(10000, 0xFF);
    int32_t cursor = 5;
    CountingProgress progress;
    EXPECT_EQ(FindImageTable(nothing, cursor, Bytes{0x80, 0, 0xA0, 0}, 0, progress), -1);
    EXPECT_EQ(cursor, 0);
}

// The 0xFF filler is never 0x09, so only the headers a test puts in can become candidates. Scan
// returns the accepted offsets from the given start.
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
    // At 300 the repeat is found at odd positions: bytes 303,304 equal 305,306. At 400 neither the
    // count 0 at 401 nor the count 0x80 at 403 is in the range 1 to 127.
    EXPECT_EQ(f.Scan(), (std::vector<uint32_t>{100}));
    // The start address itself is examined; later starts skip earlier pictures.
    EXPECT_EQ(f.Scan(100), (std::vector<uint32_t>{100}));
    // Starting at 101 passes the only accepted header, and the two later ones are still rejected.
    EXPECT_TRUE(f.Scan(101).empty());
}

TEST(Scan09, CandidatesInsideAPaletteAreSkippedAcceptedOrNot) {
    // The header at 104 must be skipped whether the enclosing picture is accepted or rejected, so
    // both outcomes are run.
    for (bool firstAccepted : {true, false}) {
        ScanFixture f;
        // P = 5: the palette runs from 102 to 111, so a header at 104 lies inside it.
        Bytes first = {0x09, 0x05, 0x01, 0x02, 0x09, 0x02, 0x05, 0x06, 0x07, 0x08, 0x0A, 0x0B};
        // Copying bytes 106,107 onto 108,109 makes two neighbouring colours equal, so the picture
        // at 100 is rejected.
        if (!firstAccepted) first[8] = first[6], first[9] = first[7];
        f.Put(100, first);
        f.Put(104, {0x09, 0x02});  // a valid-looking candidate of its own
        // Right after the palette: examined again.
        f.Put(112, {0x09, 0x01, 0x01, 0x02, 0x03, 0x04});
        // The header at 104 never appears, even when 100 is rejected. The one at 112 does, since
        // its count byte lies past the palette.
        std::vector<uint32_t> expected;
        if (firstAccepted) expected.push_back(100);
        expected.push_back(112);
        EXPECT_EQ(f.Scan(), expected) << firstAccepted;
    }
}

TEST(Scan09, EndOfFileAndTheCandidateLimit) {
    ScanFixture f;
    // A count of 1 needs bytes 998 and 999, which end exactly at the 1000-byte file end.
    f.Put(996, {0x09, 0x01, 0x12, 0x34});  // palette fits exactly
    f.data.back() = 0x09;                  // no count byte
    // The 0x09 at 999 is not a candidate and does not stop 996 from being accepted.
    EXPECT_EQ(f.Scan(), (std::vector<uint32_t>{996}));
    // A count of 2 would need bytes up to 1001, past the end, so 996 is rejected. The Put also
    // restores byte 999.
    f.Put(996, {0x09, 0x02, 0x12, 0x34});  // palette would run past the end
    EXPECT_TRUE(f.Scan().empty());

    Bytes many;
    // kMax09Candidates + 1 header pairs, one more than the limit.
    for (size_t i = 0; i <= kMax09Candidates; ++i) many.insert(many.end(), {0x09, 0x01});
    CountingProgress progress;
    auto over = Scan09(many, 0, progress);
    // Past the limit the scan reports tooMany and returns no accepted offsets at all, not the
    // first ones.
    EXPECT_TRUE(over.tooMany);
    EXPECT_TRUE(over.accepted.empty());
    many.resize(many.size() - 2);  // exactly the limit is still scanned
    auto at = Scan09(many, 0, progress);
    EXPECT_FALSE(at.tooMany);
    EXPECT_EQ(at.candidates, kMax09Candidates);
}

TEST(Scan09, GivesWhatAPlainByteByByteReadingGives) {
    // Headers are looked for sixteen bytes at a time: a reading of one byte after the other must
    // agree at every offset, near the end of the file and from any start.
    const auto plain = [](const Bytes& d, int64_t from) {
        std::vector<uint32_t> accepted;
        const auto size = static_cast<int64_t>(d.size());
        int64_t paletteEnd = -1;
        // Stopping at o + 1 < size means a header's count byte always exists.
        for (int64_t o = from; o + 1 < size; ++o) {
            const int count = d[o + 1];
            // A header is skipped when its count byte falls inside the palette of the previous
            // candidate. E.g. after 100 with P = 5, paletteEnd is 112, so 104 is skipped (106 <=
            // 112) and 112 is not (114 > 112).
            if (d[o] != 0x09 || count < 1 || count > 127 || o + 2 <= paletteEnd) continue;
            // paletteEnd is set before the fit test. A candidate whose palette would run past the
            // file still hides the headers up to the end.
            paletteEnd = std::min(o + 2 + 2 * count, size);
            if (o + 2 + 2 * count > size) continue;
            bool repeats = false;
            // Compares each pair starting in the first count palette bytes with the pair two bytes
            // later. With P = 3 at 100 that covers pairs from 102 to 107. The size - 3 bound keeps
            // d[a + 3] inside the file.
            for (int64_t a = o + 2; a < std::min(o + 2 + count, size - 3); ++a)
                repeats = repeats || (d[a] == d[a + 2] && d[a + 1] == d[a + 3]);
            if (!repeats) accepted.push_back(static_cast<uint32_t>(o));
        }
        return accepted;
    };
    // A fixed linear congruential generator makes each run see the same bytes.
    uint32_t seed = 1;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    // 4099 and 17 are not multiples of sixteen, so the last partial block is checked too.
    for (size_t size : {size_t{5000}, size_t{4099}, size_t{17}}) {
        Bytes d(size);
        for (auto& b : d) b = static_cast<uint8_t>(next() >> 16);
        // Many headers, with short palettes so most are judged, some repeating colours.
        for (size_t i = 0; i < size / 20; ++i) {
            const size_t at = (next() >> 8) % size;
            d[at] = 0x09;
            // Counts from 0 to 139 include out-of-range values 0 and 128 to 139, which must not
            // become candidates.
            if (at + 1 < size) d[at + 1] = static_cast<uint8_t>((next() >> 12) % 140);
            // Every third header copies its first colour onto the second, forcing a repeat and a
            // rejection.
            if (at + 5 < size && i % 3 == 0) d[at + 4] = d[at + 2], d[at + 5] = d[at + 3];
        }
        // Starts such as 1, 7 and 15 are not sixteen-byte aligned and must still give the same
        // offsets as the plain reading.
        for (int64_t from : {0, 1, 7, 15, 100}) {
            CountingProgress progress;
            EXPECT_EQ(Scan09(d, from, progress).accepted, plain(d, from)) << size << " from " << from;
        }
    }
}

// Fields in the row's order: name, address, size, dimension, type, table entry.
ImageTableRow Row(const char* name, std::optional<uint32_t> address, int32_t size,
                  std::optional<ImageDimension> dimension, int type, uint32_t entry) {
    return {name, address, size, dimension, type, entry};
}

ImageTableModel Model(std::initializer_list<ImageTableRow> rows) {
    ImageTableModel m;
    for (const auto& r : rows) m.Append(r);
    return m;
}

std::vector<std::string> Names(const ImageTableModel& m) {
    std::vector<std::string> names;
    for (const auto& r : m.Rows()) names.push_back(r.name);
    return names;
}

// Each row is a 1-based three-digit number and name, then tab-space separated cells ended by two
// CRLF pairs. A missing address or dimension leaves its cell empty, and the table entry prints as
// eight hex digits even when 0.
TEST(TableFile, ExactLineFormat) {
    auto m = Model({Row("Wallpaper", 0x11CC8, 40960, ImageDimension{128, 160}, kImageRaw16, 0x11BC8),
                    Row("Scanned", std::nullopt, 0, std::nullopt, kImageWbmp, 0)});
    EXPECT_EQ(
        m.ToText(),
        "001 Wallpaper\t 0x00011CC8\t Frames: 1\t Size: 40960\t Dimension: 128*160\t Color: 16*\t Type: "
        "RAW-16\t Table: 0x00011BC8\t\r\n\r\n"
        "002 Scanned\t \t Frames: 1\t Size: 0\t Dimension: \t Color: 1*\t Type: WBMP\t Table: "
        "0x00000000\t\r\n\r\n");
}

TEST(TableFile, RoundTripKeepsColumnsAndTableEntries) {
    auto m = Model({
        Row("Logo", 0x1000, 658, ImageDimension{64, 64}, kImage09, 0x2000),
        Row("Battery icon", 0x2000, 256, ImageDimension{64, 32}, kImageWbmp, 0),
        Row("\xCC\xE5\xED\xFE", 0x3000, 2048, ImageDimension{32, 32}, kImageRaw16, 0xFFFFFFFF),  // Cyrillic
        Row("scanned", 0x4000, 12, std::nullopt, kImageUnknown, 0),
    });
    ImageTableModel back;
    // LoadText replaces all rows, so "old" must be gone afterwards.
    back.Append(Row("old", 1, 1, std::nullopt, 0, 0));  // replaced, not added to
    back.LoadText(m.ToText());
    EXPECT_EQ(back.Rows(), m.Rows());
    // Numbers beyond 999 use all their digits.
    ImageTableModel big;
    // The thousandth row is numbered "1000" rather than cut to three digits, and reading it back
    // still gives 1000 rows.
    for (int i = 0; i < 1000; ++i) big.Append(m.Rows()[0]);
    std::string text = big.ToText();
    EXPECT_NE(text.find("\r\n\r\n1000 Logo\t"), std::string::npos);
    back.LoadText(text);
    EXPECT_EQ(back.Count(), 1000u);
}

TEST(TableFile, ReadingStopsAtAnEmptyLineAndToleratesMissingOrBadFields) {
    // The extra CRLF after C's entry is an empty line, so D is never read. B has only an address
    // cell, and C's cells are all unreadable or unknown.
    std::string text =
        "001 A\t 0x10\t Frames: 1\t Size: 5\t Dimension: 1*1\t Color: 16*\t Type: 09\t Table: junk\t\r\n\r\n"
        "002 B\t 20\r\n\r\n"
        "003 C\t nowhere\t Size: big\t Dimension: 12x4\t Type: JPEG\t\r\n\r\n"
        "\r\n"
        "004 D\t 0x30\t\r\n\r\n";
    ImageTableModel m;
    m.LoadText(text);
    ASSERT_EQ(m.Count(), 3u);
    const auto& rows = m.Rows();
    EXPECT_EQ(rows[0].tableEntry, 0u);  // not a number
    EXPECT_EQ(rows[0].type, kImage09);
    EXPECT_EQ(rows[0].dimension, (ImageDimension{1, 1}));
    EXPECT_EQ(rows[1].name, "B");
    EXPECT_EQ(rows[1].address, 0x20u);  // address cells are hexadecimal
    EXPECT_EQ(rows[1].size, 0);
    EXPECT_FALSE(rows[1].dimension);
    EXPECT_FALSE(rows[2].address);
    EXPECT_EQ(rows[2].size, 0);
    EXPECT_FALSE(rows[2].dimension);
    EXPECT_EQ(rows[2].type, kImageUnknown);
    // A tab or line break typed into a name does not split the entry.
    ImageTableModel odd = Model({Row("a\tb\r\nc", 1, 2, ImageDimension{1, 1}, kImage09, 4)});
    m.LoadText(odd.ToText());
    ASSERT_EQ(m.Count(), 1u);
    EXPECT_EQ(m.Rows()[0].name, "a b  c");
    EXPECT_EQ(m.Rows()[0].tableEntry, 4u);
}

TEST(ImageTableModel, AddRenameDeleteAndRepoint) {
    ImageTableModel m;
    // The second row has the same address, size, dimension and type as the first and is refused,
    // even with another name and table entry.
    EXPECT_TRUE(m.AppendUnique(Row("logo", 0x100, 10, ImageDimension{8, 8}, kImage09, 0x40)));
    EXPECT_FALSE(m.AppendUnique(Row("same picture", 0x100, 10, ImageDimension{8, 8}, kImage09, 0)));
    EXPECT_TRUE(m.AppendUnique(Row("icon", 0x200, 8, ImageDimension{8, 8}, kImageWbmp, 0)));
    EXPECT_EQ(Names(m), (std::vector<std::string>{"logo", "icon"}));
    // An empty name is ignored and the old name kept.
    m.Rename(0, "");
    EXPECT_EQ(m.Rows()[0].name, "logo");
    m.Rename(0, "operator logo");
    EXPECT_EQ(m.Rows()[0].name, "operator logo");

    // Repointing changes address, dimension and size but keeps name, type and table entry 0x40.
    m.Repoint(0, 0x9000, ImageDimension{16, 8}, 300);
    EXPECT_EQ(*m.Row(0), Row("operator logo", 0x9000, 300, ImageDimension{16, 8}, kImage09, 0x40));
    m.Repoint(0, 0xA000);  // address only: dimension and size stay
    EXPECT_EQ(*m.Row(0), Row("operator logo", 0xA000, 300, ImageDimension{16, 8}, kImage09, 0x40));

    // An index past the end is ignored. After deleting row 0, index 1 no longer exists and Row
    // returns null.
    m.Delete(5);  // no such row
    m.Delete(0);
    EXPECT_EQ(Names(m), (std::vector<std::string>{"icon"}));
    EXPECT_EQ(m.Row(1), nullptr);
}

TEST(ImageTableModel, SortsAreStableAndCarryTheTableEntries) {
    auto make = [] {
        return Model({Row("b", 0x300, 0, {}, kImageWbmp, 3), Row("\xC0", 0x100, 0, {}, kImageRaw16, 1),
                      Row("a", std::nullopt, 0, {}, kImage09, 0), Row("b", 0x100, 0, {}, kImage09, 2)});
    };
    struct Case {
        ImageSortKey key;
        std::vector<uint32_t> entries;
    } cases[] = {
        {ImageSortKey::kName, {0, 3, 2, 1}},     // bytes: "\xC0" after the ASCII letters
        {ImageSortKey::kAddress, {1, 2, 3, 0}},  // equal addresses keep their order, none goes last
        {ImageSortKey::kType, {0, 2, 1, 3}},     // "09" < "RAW-16" < "WBMP"
    };
    for (const auto& c : cases) {
        auto m = make();
        m.Sort(c.key);
        std::vector<uint32_t> got;
        for (const auto& r : m.Rows()) got.push_back(r.tableEntry);
        EXPECT_EQ(got, c.entries) << static_cast<int>(c.key);
    }
}

TEST(ImportFoundImage, DetectsTheTypeAndMeasuresLikeTheTableDoes) {
    auto demo = support::BuildDemo(support::ShippedModel("E720"));
    auto entries = ReadImageTable(demo.Data(), demo.Offset("images")).entries;
    auto found = FoundImagesOf(entries);
    ASSERT_EQ(found.size(), 7u);
    const ImageDimension fallback{128, 128};
    // The first found picture is raw 16-bit: size is 128 * 160 * 2, the name is "Image_" plus the
    // number passed in, and the table entry is the table's offset.
    ImageTableRow raw = ImportFoundImage(demo.Data(), found[0], 1, fallback);
    EXPECT_EQ(raw, Row("Image_1", demo.Offset("image0"), 128 * 160 * 2, ImageDimension{128, 160}, kImageRaw16,
                       demo.Offset("images")));
    ImageTableRow logo = ImportFoundImage(demo.Data(), found[1], 2, fallback);
    EXPECT_EQ(logo.type, kImage09);
    EXPECT_EQ(logo.size, Measure09(ByteView(demo.Data()).subspan(demo.Offset("image1")), 64, 64));
    EXPECT_EQ(ImportFoundImage(demo.Data(), found[2], 3, fallback).size, 64 * 32 / 8);
    // A chosen type wins over the first byte; an address past the end has no type.
    EXPECT_EQ(ImportFoundImage(demo.Data(), found[1], 2, fallback, kImageRaw16).size, 64 * 64 * 2);
    // An address equal to the data size has no byte to detect a type from.
    FoundImage outside{static_cast<uint32_t>(demo.Size()), ImageDimension{8, 8}, 0};
    EXPECT_EQ(ImportFoundImage(demo.Data(), outside, 9, fallback).type, kImageUnknown);
    // A scanned picture has no size of its own: it is measured with the viewer's.
    FoundImage scanned{demo.Offset("image0"), std::nullopt, 0};
    // Without a dimension of its own, the row keeps none but its size uses the fallback: 10 * 20 *
    // 2 = 400.
    ImageTableRow s = ImportFoundImage(demo.Data(), scanned, 1, ImageDimension{10, 20});
    EXPECT_FALSE(s.dimension);
    EXPECT_EQ(s.size, 10 * 20 * 2);
}

TEST(WhyNotDrawable, NeedsAnAddressInsideAndAPictureSize) {
    struct Case {
        std::optional<uint32_t> address;
        std::optional<ImageDimension> dimension;
        bool drawable;
    } cases[] = {
        {0x10, ImageDimension{320, 240}, true},
        {std::nullopt, ImageDimension{8, 8}, false},
        {0x10, std::nullopt, false},
        {999, ImageDimension{8, 8}, true},
        {1000, ImageDimension{8, 8}, false},
        {0x10, ImageDimension{0, 16}, false},
        {0x10, ImageDimension{321, 8}, false},
        {0x10, ImageDimension{8, 241}, false},
    };
    // A row is drawable only when its address lies below the data size (999 passes, 1000 does not)
    // and both sides are nonzero. Width may not exceed 320 and height 240.
    for (const auto& c : cases) {
        ImageTableRow row = Row("r", c.address, 0, c.dimension, kImageRaw16, 0);
        EXPECT_EQ(WhyNotDrawable(row, 1000).empty(), c.drawable)
            << row.AddressText() << " " << row.DimensionText();
    }
}

TEST(Dimension, Parse) {
    // Only exactly two numbers joined by one '*' parse. The 'x' form, missing sides, letters and a
    // third part all fail.
    EXPECT_EQ(ParseDimension("128*160"), (ImageDimension{128, 160}));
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
    // Each tag moves by one row (200 bytes), one pixel (2) or one screen (64000), backward or
    // forward. A refused move keeps the address and gives message 2 at the start side or 3 at the
    // end side. A forward row move is allowed from below S - 64000 even when it lands past it.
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
    // Fills the whole area with a colour to show that DrawDump overwrites an earlier view.
    dump.FillRect(1, 1, 321, 321, 0xFF123456);  // an earlier view
    // With width 2, byte 4 begins row 2 but holds only half a pixel, so that pixel and every later
    // row down to 320 are drawn black.
    DrawDump(data, 0, 2, dump);
    EXPECT_EQ(dump.Color(1, 1), (Rgb{255, 0, 0}));
    EXPECT_EQ(dump.Color(2, 1), (Rgb{0, 0, 255}));
    EXPECT_EQ(dump.Color(1, 2), (Rgb{0, 0, 0}));
    EXPECT_EQ(dump.Color(2, 320), (Rgb{0, 0, 0}));
    EXPECT_EQ(dump.Color(3, 1), (Rgb{255, 255, 255}));  // beside the dump: cleared
    // Starting at byte 4 leaves only half a pixel, so even the first pixel is black.
    DrawDump(data, 4, 2, dump);
    EXPECT_EQ(dump.Color(1, 1), (Rgb{0, 0, 0}));
}

}  // namespace
}  // namespace quillon
