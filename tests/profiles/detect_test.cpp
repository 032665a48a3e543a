// Model, version and table detection against bytes placed at known addresses.
#include "profiles/detect.h"

#include <gtest/gtest.h>

#include <string>

#include "core/models.h"
#include "core/progress.h"

namespace quillon {
namespace {

// Blank fills with 0xFF unless told otherwise, so tests that need zero bytes (version terminators,
// zero words before tables) pass 0 explicitly.
Bytes Blank(size_t n, uint8_t fill = 0xFF) { return Bytes(n, fill); }
// Overwrites s.size() bytes starting at offset at with no bounds check, so at + s.size() must lie
// inside b; strings built with an explicit length keep their embedded zero bytes.
void Put(Bytes& b, size_t at, const std::string& s) {
    std::copy(s.begin(), s.end(), b.begin() + static_cast<long>(at));
}
// WriteU32 writes through b.data() + at, so at + 4 must lie inside b.
void PutWord(Bytes& b, size_t at, uint32_t v) { WriteU32(b.data() + at, v); }
// The melodies that tests place are 0x100 apart, so each 256-byte melody ends exactly where the
// next one begins.
void PutMelody(Bytes& b, size_t at) {
    Put(b, at, "MMMD");
    b[at + 4] = 0, b[at + 5] = 0, b[at + 6] = 0x01, b[at + 7] = 0x00;  // 256 bytes, big-endian
}

TEST(DetectPhoneModel, ProbesOnlyAboveFiftyMebibytes) {
    // A marker in the zero area before the first non-blank probe is found only when the dump is
    // not probed, i.e. at exactly 52428800 bytes.
    for (int64_t extra : {0, 1}) {
        // The zero fill makes every probe blank except the one given the 0x55 byte below.
        Bytes data(static_cast<size_t>(kProbeAboveSize + extra), 0);
        Put(data, 100, std::string("\0SGH-A111", 9));
        // Offset 409664 * 2 is where the third probe begins; + 3 keeps the nonzero byte inside
        // that probe.
        data[409664 * 2 + 3] = 0x55;  // third probe is the first non-blank one
        // E720 sits just after the nonzero byte, so a probed scan meets it first, while a full
        // scan meets A111 at offset 100 first.
        Put(data, 409664 * 2 + 10, std::string("\0SGH-E720", 9));
        int32_t cursor = 0;
        NullProgress progress;
        // The marker at 100 lies in the first probe's gap: its probe bytes (0..63) are all zero.
        EXPECT_EQ(DetectPhoneModel(data, cursor, progress), extra ? "E720" : "A111") << extra;
    }
}

TEST(DetectPhoneModel, NoMarkerGivesAnEmptyName) {
    Bytes data = Blank(4096);
    // The cursor starts at 7 so the test can show that a failed search resets it to 0.
    int32_t cursor = 7;
    NullProgress progress;
    EXPECT_EQ(DetectPhoneModel(data, cursor, progress), "");
    EXPECT_EQ(cursor, 0);
    // Only six bytes fit before offset 4096, so the name runs to the end of data and is returned
    // rather than rejected.
    Put(data, 4090, std::string("\0SGH-X", 6));  // name cut by the end of the file
    EXPECT_EQ(DetectPhoneModel(data, cursor, progress), "X");
}

TEST(DetectFirmwareVersion, TakesTheFirstTextWithRev) {
    Bytes data = Blank(0x1000, 0);
    Put(data, 0x100, "E7 no marker here at all!");  // 24 bytes without REV: passed over
    // Lowercase rev is accepted, and the version ends at the first zero byte after the text,
    // giving exactly these 16 characters.
    Put(data, 0x200, "E720XXrev1234567");           // 16 characters and zeros
    Put(data, 0x300, "E720REV_LATER");
    NullProgress progress;
    VersionHit v = DetectFirmwareVersion(data, "E720", 0, progress);
    EXPECT_EQ(v.version, "E720XXrev1234567");
    EXPECT_EQ(v.address, 0x200);

    // A nonzero start resumes one byte past it, so calls that pass the last hit's address walk
    // through successive candidates.
    v = DetectFirmwareVersion(data, "E720", 0x200, progress);  // search starts at StartAddr + 1
    EXPECT_EQ(v.version, "E720REV_LATER");
    EXPECT_EQ(v.address, 0x300);

    // The 'R' fill leaves no zero byte anywhere, so no terminator can be found within the 24-byte
    // limit.
    Bytes noZero = Blank(0x100, 'R');
    Put(noZero, 0x10, "E7REVREVREVREVREVREVREVREVREV");
    v = DetectFirmwareVersion(noZero, "E720", 0, progress);
    EXPECT_EQ(v.version, "") << "24 bytes without a zero byte";
    // A candidate whose terminator is missing still reports its address with an empty version,
    // unlike a missing model, which gives -1 below.
    EXPECT_EQ(v.address, 0x10);

    EXPECT_EQ(DetectFirmwareVersion(data, "C100", 0, progress).address, -1);
}

TEST(FindAnyPattern, FirstPlaceWinsAndShortPatternsNeedAFullWindow) {
    // The longest pattern, AAAA, is four bytes, and the cases below rely on every window being
    // that long; offset 61 leaves only three bytes.
    Bytes data = Blank(64, 0);
    Put(data, 10, "BB");
    Put(data, 20, "AAAA");
    Put(data, 61, "BB");
    NullProgress progress;
    // Each case gives the patterns, the start offset and the expected hit offset and pattern
    // index, with -1 for both when nothing matches.
    struct Case {
        std::vector<std::string> patterns;
        int64_t start, offset;
        int index;
    } cases[] = {
        {{"AAAA", "BB"}, 0, 10, 1},   {{"AAAA", "BB"}, 11, 20, 0},
        {{"AAAA", "BB"}, 21, -1, -1},  // "BB" at 61 lies in the last three bytes: the window never holds it
                                       // at its start
        {{"BB"}, 21, 61, 0},          {{"", "AAAA"}, 0, 20, 1},  // an empty pattern never matches
        {{"AA", "AAAA"}, 20, 20, 0},                             // one place: the lower index
    };
    for (const Case& c : cases) {
        std::vector<Bytes> p;
        for (const auto& s : c.patterns) p.push_back(ToBytes(s));
        AnyPatternHit hit = FindAnyPattern(data, p, c.start, progress);
        EXPECT_EQ(hit.offset, c.offset) << c.start;
        EXPECT_EQ(hit.index, c.index) << c.start;
    }
}

TEST(DetectImageTable, MedianCandidateStepsBackToAZeroWord) {
    // Filling with 0x11 means no word is zero unless a test writes one.
    Bytes data = Blank(0x2000, 0x11);
    // Each 8-byte record holds width 128 at +0, height 160 at +2 and link 0x1000 at +4; three
    // records sit together and two far apart.
    for (uint32_t at : {0x100u, 0x108u, 0x110u, 0x500u, 0x900u}) {
        WriteU16(data.data() + at, 128);
        WriteU16(data.data() + at + 2, 160);
        PutWord(data, at + 4, 0x1000);
    }
    // The candidates sort to 0x100, 0x108, 0x110, 0x500, 0x900, with median 0x110; stepping back
    // from it reaches this zero word at 0xF8, so the table is reported at 0x100, just after it.
    PutWord(data, 0xF8, 0);
    NullProgress progress;
    EXPECT_EQ(DetectImageTable(data, 128, 160, 0, progress), 0x100);
    PutWord(data, 0xF8, 0x11111111);  // no zero word before the median
    EXPECT_EQ(DetectImageTable(data, 128, 160, 0, progress), -1);
    // A link outside [StartAddr, FirmwareSize) is no candidate.
    EXPECT_EQ(DetectImageTable(data, 128, 160, 0x1001, progress), -1);
    // No record has these dimensions, so there is no candidate.
    EXPECT_EQ(DetectImageTable(data, 176, 220, 0, progress), -1);
}

TEST(DetectSoundTable, StrideFromTheReferences) {
    Bytes data = Blank(0x4000, 0);
    const uint32_t melodies[] = {0x3000, 0x3100, 0x3200, 0x3300};
    for (size_t i = 0; i < 4; ++i) {
        PutMelody(data, melodies[i]);
        // Each record holds a melody address at +0 and its size 256 at +4, and records are 16
        // bytes apart, which is the stride expected below.
        PutWord(data, 0x2000 + 16 * i, melodies[i]);
        PutWord(data, 0x2000 + 16 * i + 4, 256);
    }
    NullProgress progress;
    TableHit hit = DetectSoundTable(data, 0, progress);
    EXPECT_EQ(hit.table, 0x2000);
    // recordLength is optional; it is set only when a stride could be measured from the
    // references.
    ASSERT_TRUE(hit.recordLength);
    EXPECT_EQ(*hit.recordLength, 16);

    Bytes one = Blank(0x1000, 0);
    PutMelody(one, 0x800);
    hit = DetectSoundTable(one, 0, progress);
    // A melody that nothing points at gives table 0 and no stride, which differs from -1, the
    // result when no melody exists.
    EXPECT_EQ(hit.table, 0);
    EXPECT_FALSE(hit.recordLength);

    hit = DetectSoundTable(Blank(0x1000, 0), 0, progress);
    EXPECT_EQ(hit.table, -1);
    EXPECT_FALSE(hit.recordLength);

    Bytes badSize = Blank(0x1000, 0);
    Put(badSize, 0x800, std::string("MMMD\0\0\0\1", 8));  // 1 byte: not a melody
    EXPECT_EQ(DetectSoundTable(badSize, 0, progress).table, -1);
}

TEST(DetectSoundTable, StartsAtTheFirstRecordWhateverElseReferencesAMelody) {
    // Four melodies and a table of five 16-byte records at 0x2000; a melody referenced again, in
    // the table or elsewhere, must not move the start past real records.
    const uint32_t melodies[] = {0x3000, 0x3100, 0x3200, 0x3300};
    struct Case {
        const char* what;
        std::vector<int> records;                          // melody per record
        std::vector<std::pair<uint32_t, int>> otherWords;  // offset, melody
    };
    const Case cases[] = {
        {"the first melody repeated at the end", {0, 1, 2, 3, 0}, {}},
        {"the second melody repeated inside", {0, 1, 2, 1, 3}, {}},
        {"a code pointer before the table", {0, 1, 2, 3}, {{0x1000, 0}}},
        {"a chance word after the table", {0, 1, 2, 3}, {{0x2800, 0}, {0x2900, 1}}},
        {"pointers on both sides", {0, 1, 2, 3, 0}, {{0x1000, 1}, {0x1804, 0}, {0x2C00, 0}}},
    };
    for (const Case& c : cases) {
        Bytes data = Blank(0x4000, 0);
        for (uint32_t m : melodies) PutMelody(data, m);
        for (size_t r = 0; r < c.records.size(); ++r) {
            PutWord(data, 0x2000 + 16 * r, melodies[c.records[r]]);
            PutWord(data, 0x2000 + 16 * r + 4, 256);
        }
        // Stray references are written outside the table rows; 0x1804 is not 4-byte aligned
        // relative to any record.
        for (auto [at, m] : c.otherWords) PutWord(data, at, melodies[m]);
        NullProgress progress;
        const TableHit hit = DetectSoundTable(data, 0, progress);
        // However the stray words are placed, the start must stay at the first real record, with a
        // stride of 16.
        EXPECT_EQ(hit.table, 0x2000) << c.what;
        ASSERT_TRUE(hit.recordLength) << c.what;
        EXPECT_EQ(*hit.recordLength, 16) << c.what;
    }

    // No word refers to any melody: nothing to measure.
    Bytes none = Blank(0x4000, 0);
    for (uint32_t m : melodies) PutMelody(none, m);
    NullProgress progress;
    // Melodies alone give table 0 and no stride, the same result as the single-melody case.
    EXPECT_EQ(DetectSoundTable(none, 0, progress).table, 0);
    EXPECT_FALSE(DetectSoundTable(none, 0, progress).recordLength);
}

TEST(DetectSoundTable, TablesAtEveryOffsetAndStride) {
    // References are found many offsets at a time; each must come out at its own offset.
    const uint32_t melodies[] = {0x3000, 0x3100, 0x3200, 0x3300, 0x3400};
    for (uint32_t stride : {8u, 12u, 16u, 20u}) {
        // Starts 0x2000 to 0x200F cover every byte alignment, including ones that are not
        // multiples of 4, for each stride.
        for (uint32_t start = 0x2000; start < 0x2010; ++start) {
            Bytes data = Blank(0x4000, 0);
            for (size_t i = 0; i < 5; ++i) {
                PutMelody(data, melodies[i]);
                PutWord(data, start + stride * i, melodies[i]);
                PutWord(data, start + stride * i + 4, 256);
            }
            NullProgress progress;
            const TableHit hit = DetectSoundTable(data, 0, progress);
            EXPECT_EQ(hit.table, start) << "stride " << stride;
            ASSERT_TRUE(hit.recordLength) << start << " stride " << stride;
            EXPECT_EQ(*hit.recordLength, static_cast<int>(stride)) << start;
        }
    }
}

TEST(DetectFirmwareVersion, AThreeLetterModelSearchesWithItsZeroByte) {
    // "X10" is followed by a zero byte: cut there, the pattern would be "X" and find "Xtra REV".
    Bytes data = Blank(0x400, 0);
    // The marker is written with its trailing zero, so the model bytes come back as four bytes,
    // X10 and the zero.
    Put(data, 0x20, std::string("\0SGH-X10\0", 10));
    Put(data, 0x100, "Xtra REV");
    Put(data, 0x200, "X10XXA1 REV");
    int32_t cursor = 0;
    NullProgress progress;
    const std::string bytes = DetectPhoneModelBytes(data, cursor, progress);
    EXPECT_EQ(bytes, std::string("X10\0", 4));
    // DetectPhoneModelBytes keeps the zero byte, while ModelName and DetectPhoneModel strip it.
    EXPECT_EQ(ModelName(bytes), "X10");
    EXPECT_EQ(DetectPhoneModel(data, cursor, progress), "X10");
    // Passing the four bytes instead of the bare name is what skips Xtra REV at 0x100.
    EXPECT_EQ(DetectFirmwareVersion(data, bytes, 0, progress).version, "X10XXA1 REV");

    SelectedModel model;
    FirmwareDescription d;
    ProfileSearchOptions options;
    // Only the model and version are searched, so table searches cannot change the outcome.
    options.findImages = options.findSounds = options.findJava = false;
    ASSERT_EQ(RunProfileSearch(data, model, options, d, cursor, progress), ProfileSearchEnd::kComplete);
    EXPECT_EQ(d.phoneModel, "X10") << "shown and stored without the zero byte";
    EXPECT_EQ(d.version, "X10XXA1 REV");
    EXPECT_EQ(d.versionAddr, 0x200);
}

TEST(DetectJavaTable, RecordLengthFromTheWordAt128) {
    Bytes data = Blank(0x1000, 0);
    Put(data, 0x400, "JAVA");
    NullProgress progress;
    TableHit hit = DetectJavaTable(data, ToBytes("JAVA"), 0, progress);
    EXPECT_EQ(hit.table, 0x400);
    // The word at table + 128 is zero from the fill, and the expected stride is 392; writing 5 at
    // 0x480, which is 0x400 + 128, changes the stride to 136.
    EXPECT_EQ(*hit.recordLength, 392);
    PutWord(data, 0x480, 5);
    EXPECT_EQ(*DetectJavaTable(data, ToBytes("JAVA"), 0, progress).recordLength, 136);
    hit = DetectJavaTable(data, ToBytes("NONE"), 0, progress);
    // A missing marker gives table 0 and no record length, not -1.
    EXPECT_EQ(hit.table, 0);
    EXPECT_FALSE(hit.recordLength);
}

TEST(DetectDataRegions, SpansFromLowestToHighestRecord) {
    Bytes data = Blank(0x3000, 0);
    FirmwareDescription d;
    d.soundTable = 0x100;
    d.sndTableLength = 12;
    // These are address and size pairs; the pair with address 0 must be ignored, since the start
    // comes out at 0x1800, the lowest nonzero address, and the end at 0x2400 + 0x40 = 0x2440.
    const uint32_t sounds[][2] = {{0x2000, 0x100}, {0x1800, 0x80}, {0x2400, 0x40}, {0, 0x10}};
    for (size_t i = 0; i < 4; ++i) {
        PutWord(data, 0x100 + 12 * i, sounds[i][0]);
        PutWord(data, 0x100 + 12 * i + 4, sounds[i][1]);
    }
    d.javaTable = 0x400;
    d.javaTableLength = 136;
    struct J {
        const char* name;
        uint32_t size, address;
    } java[] = {{"e:\\s100\\a.jar", 0x30, 0x2800}, {"C:\\other", 0x10, 0x100}, {"E:\\S100\\b", 0x20, 0x2900}};
    for (size_t i = 0; i < 3; ++i) {
        Put(data, 0x400 + 136 * i, java[i].name);
        PutWord(data, 0x400 + 136 * i + 128, java[i].size);
        PutWord(data, 0x400 + 136 * i + 132, java[i].address);
    }
    DataRegions r = DetectDataRegions(data, d);
    EXPECT_EQ(r.sounds.start, 0x1800);
    EXPECT_EQ(r.sounds.size, 0x2400 + 0x40 - 0x1800);
    EXPECT_EQ(r.sounds.size2, r.sounds.size);
    EXPECT_EQ(r.java.start, 0x2800);
    EXPECT_EQ(r.java.size, 0x2900 + 0x20 - 0x2800);

    d.soundTable = -1;  // not found: nothing is read
    // A Java table at 0 also counts as not found.
    d.javaTable = 0;
    r = DetectDataRegions(data, d);
    EXPECT_EQ(r.sounds.size, 0);
    EXPECT_EQ(r.java.size, 0);
}

TEST(RunProfileSearch, StopsWithoutModelOrVersionAndReportsSteps) {
    Bytes data = Blank(0x1000, 0);
    SelectedModel model;
    FirmwareDescription d;
    int32_t cursor = 0;
    NullProgress progress;
    std::vector<int> said;
    // Collects each status number reported, in the order they arrive.
    auto status = [&](int n) { said.push_back(n); };
    EXPECT_EQ(RunProfileSearch(data, model, {}, d, cursor, progress, status), ProfileSearchEnd::kNoModel);
    EXPECT_EQ(said, std::vector<int>{76});
    Put(data, 0x10, std::string("\0SGH-E720", 9));
    said.clear();
    EXPECT_EQ(RunProfileSearch(data, model, {}, d, cursor, progress, status), ProfileSearchEnd::kNoVersion);
    EXPECT_EQ(said, (std::vector<int>{76, 77}));
    Put(data, 0x40, "E720 REV 01");
    said.clear();
    // This is preset so the test can show that the search leaves it alone.
    d.sndTableVolOfs = 9;
    ProfileSearchOptions options;
    options.findJava = false;
    EXPECT_EQ(RunProfileSearch(data, model, options, d, cursor, progress, status),
              ProfileSearchEnd::kComplete);
    EXPECT_EQ(said, (std::vector<int>{76, 77, 78, 79, 82}));
    EXPECT_EQ(d.phoneModel, "E720");
    EXPECT_EQ(d.version, "E720 REV 01");
    EXPECT_EQ(d.imageTable, -1);
    EXPECT_EQ(d.soundTable, -1);
    // With no sound table found, the size offset is still set, to 4.
    EXPECT_EQ(d.sndTableSizeOfs, 4);
    EXPECT_EQ(d.sndTableVolOfs, 9) << "kept when the record length is 8 or less";
    // Three regions are produced even though no table was found.
    EXPECT_EQ(d.regions.size(), 3u);
}

}  // namespace
}  // namespace quillon
