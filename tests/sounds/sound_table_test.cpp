/*
 * Tests the melody scanner, the sound-table reader and the text form of the sound list. ScanSounds
 * looks for "MMMD" headers in a firmware image and reports each one as a location whose size
 * includes the 8 header bytes. SoundTable.Assign turns those locations into named rows, and
 * SaveText and LoadText write and read the rows as tab-separated text. ReadSoundTable walks
 * fixed-stride address/size records until a rule ends the run, and FindSoundTable finds such a
 * table behind a model's byte pattern. Each scan takes a cursor, and the tests set it back to 0
 * before every fresh scan.
 */
#include "sounds/sound_table.h"

#include <gtest/gtest.h>

#include "core/search.h"
#include "core/text.h"
#include "support/firmware_builder.h"
#include "support/smaf_builder.h"

namespace quillon {
namespace {

// An "MMMD" header with the given big-endian chunk size, and nothing else.
Bytes Header(uint32_t chunkSize) {
    Bytes b = {'M', 'M', 'M', 'D'};
    // The shifts 24, 16, 8 and 0 put the most significant byte first, so 1000 (0x3E8) is written
    // as 00 00 03 E8.
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(chunkSize >> s));
    return b;
}

TEST(ScanSounds, ListsMelodiesWithTheirWholeSizeAndPassesOverEmptyOnes) {
    // The 0xFF filler holds no "MMMD", so only the placed headers can be found.
    Bytes fw(0x10000, 0xFF);
    auto put = [&](size_t at, const Bytes& b) {
        std::copy(b.begin(), b.end(), fw.begin() + static_cast<long>(at));
    };
    put(0x100, Header(1000));
    put(0x800, Header(0));           // size 0: not a melody
    put(0x900, Header(0x80000010));  // top bit set: negative, not a melody
    put(0x3000, Header(2000));
    put(0xFFFA, Bytes{'M', 'M', 'M', 'D'});  // no room for a size
    int32_t cursor = 0;
    NullProgress progress;
    auto found = ScanSounds(fw, cursor, 0, progress);
    // Each size is the chunk size plus the 8 header bytes: 1000 gives 1008 and 2000 gives 2008.
    // The headers at 0x800, 0x900 and 0xFFFA give nothing; at 0xFFFA only 6 bytes remain, too few
    // for the 4 size bytes.
    EXPECT_EQ(found, (std::vector<SoundLocation>{{0x100, 1008, 0}, {0x3000, 2008, 0}}));

    SoundTable table;
    table.Assign(found);
    ASSERT_EQ(table.Count(), 2u);
    // Names count from 1, the address is written as 8 hex digits, the size in decimal, and the
    // type is "MMF".
    EXPECT_EQ(table.Row(0), (SoundRow{"Sound_1", "0x00000100", "1008", "MMF", 0}));
    EXPECT_EQ(table.Row(1).name, "Sound_2");

    // From StartAddr on, and a stop ends the scan with what came before it.
    cursor = 0;
    // Starting at 0x200 passes over the header at 0x100, so only the one at 0x3000 is left.
    EXPECT_EQ(ScanSounds(fw, cursor, 0x200, progress), (std::vector<SoundLocation>{{0x3000, 2008, 0}}));
    CountingProgress stopAtOnce;
    stopAtOnce.stopAfter = 0;
    cursor = 0;
    // With stopAfter 0 the progress asks to stop at its first check, yet the melody at 0x100 is
    // still returned.
    EXPECT_EQ(ScanSounds(fw, cursor, 0, stopAtOnce), (std::vector<SoundLocation>{{0x100, 1008, 0}}));
}

TEST(ScanSounds, FindsWhatRepeatedPatternSearchesFind) {
    // The size 3*kSearchBlock+7 puts headers across block edges. The ones at kSearchBlock-2 and
    // 2*kSearchBlock-4 straddle an edge, and the one at 3*kSearchBlock+1 has only 6 bytes left.
    Bytes fw(3 * kSearchBlock + 7, 0);
    const size_t at[] = {0, kSearchBlock - 2, 2 * kSearchBlock - 4, 3 * kSearchBlock + 1};
    for (size_t a : at) {
        Bytes h = Header(16);
        // The min cuts the last header down to the bytes that remain in fw.
        std::copy(h.begin(), std::min(h.end(), h.begin() + static_cast<long>(fw.size() - a)),
                  fw.begin() + static_cast<long>(a));
    }
    static const uint8_t magic[] = {'M', 'M', 'M', 'D'};
    std::vector<uint32_t> expected;
    int32_t cursor = 0;
    NullProgress progress;
    for (bool first = true;; first = false) {
        // first is true only on the first call; later calls go on from the cursor.
        int64_t hit = FindPattern(fw, cursor, magic, first, progress);
        if (hit < 0) break;
        // A hit counts only if 8 bytes fit from it, which matches what ScanSounds needs to read a
        // size.
        if (static_cast<size_t>(hit) + 8 <= fw.size()) expected.push_back(static_cast<uint32_t>(hit));
    }
    cursor = 0;
    std::vector<uint32_t> got;
    for (const auto& s : ScanSounds(fw, cursor, 0, progress)) got.push_back(s.address);
    EXPECT_EQ(got, expected);
    // Of the four headers only the cut one drops out, since 3*kSearchBlock+1+8 is past the end.
    EXPECT_EQ(got.size(), 3u);
}

TEST(SoundTableRead, StrideAndTheRulesThatEndTheRun) {
    const uint32_t kFile = 0x2000;
    struct Case {
        const char* name;
        int32_t soundTblLen;
        std::vector<std::pair<uint32_t, uint32_t>> records;
        // listed is how many records ReadSoundTable should return before one of its rules stops
        // it.
        size_t listed;
    };
    const Case cases[] = {
        {"stride 12", 12, {{0x100, 10}, {0x200, 20}, {0x300, 30}}, 3},
        {"stride 16", 16, {{0x100, 10}, {0x200, 20}}, 2},
        {"8 or less reads every 8 bytes", 4, {{0x100, 10}, {0x200, 20}}, 2},
        {"exactly 524288 is accepted", 8, {{0x100, 524288}, {0x200, 20}}, 2},
        {"524289 ends the table before it", 8, {{0x100, 10}, {0x200, 524289}, {0x300, 30}}, 1},
        {"a negative size ends it", 8, {{0x100, 10}, {0x200, 0xFFFFFFF0}}, 1},
        {"address 0 ends it", 8, {{0x100, 10}, {0, 20}}, 1},
        {"an address past the end ends it", 8, {{0x100, 10}, {kFile, 20}}, 1},
        {"two records may share an address", 16, {{0x100, 10}, {0x100, 10}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes fw(kFile, 0);
        // The cases show the stride mapping: 12 and 16 are kept as they are, and 4 becomes 8.
        const Bytes table = support::SoundTableBytes(c.records, SoundTableStride(c.soundTblLen));
        std::copy(table.begin(), table.end(), fw.begin() + 0x40);
        auto got = ReadSoundTable(fw, 0x40, c.soundTblLen);
        ASSERT_EQ(got.size(), c.listed);
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].address, c.records[i].first);
            EXPECT_EQ(got[i].size, c.records[i].second);
            // record is each entry's own offset. For example, the second record at stride 12 is at
            // 0x40+12 = 0x4C.
            EXPECT_EQ(got[i].record, 0x40 + i * SoundTableStride(c.soundTblLen));
        }
    }
    // A table that runs into the end of the file stops there.
    Bytes fw(0x40 + 8 + 5, 0);
    WriteU32(fw.data() + 0x40, 0x10);
    WriteU32(fw.data() + 0x44, 4);
    WriteU32(fw.data() + 0x48, 0x10);
    // The file holds 0x40+13 bytes. The record at 0x40 is whole, but the next one at 0x48 has only
    // 5 bytes, so one record is read.
    EXPECT_EQ(ReadSoundTable(fw, 0x40, 8).size(), 1u);
}

TEST(SoundTableRead, FindsTheTableBehindTheModelsPattern) {
    // The demo keeps the offset of every part it lays out, so results can be checked against them
    // by name.
    auto demo = support::BuildDemo(support::ShippedModel("E720"));
    const auto& model = demo.Model();
    int32_t cursor = 0;
    NullProgress progress;
    const int64_t table = FindSoundTable(demo.Data(), cursor, model.sounds, model.startAddr, progress);
    ASSERT_EQ(table, demo.Offset("sound-table"));
    auto records = ReadSoundTable(demo.Data(), table, model.soundTblLen);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].address, demo.Offset("melody0"));
    EXPECT_EQ(records[4].address, demo.Offset("melody0"));
    // Records 0 and 4 point at the same melody, and record 1 sits 16 bytes after the table start.
    EXPECT_EQ(records[1].record, table + 16);
    cursor = 0;
    const Bytes absent = {'N', 'O', 'P', 'E'};
    // A pattern that does not occur gives -1.
    EXPECT_EQ(FindSoundTable(demo.Data(), cursor, absent, 0, progress), -1);
}

TEST(SoundTableText, RowNumbersValuesAndRoundTrip) {
    SoundTable table;
    // 123 rows reach three-digit row numbers. Odd rows get record 0 and even rows get 0x40+i.
    for (int i = 1; i <= 123; ++i)
        table.Append({"Sound_" + std::to_string(i), HexAddress(0x1000u * i), std::to_string(100 + i), "MMF",
                      i % 2 ? 0u : 0x40u + i});
    // Index 122 is the last row, number 123.
    table.Rename(122, "Ring tone");
    const std::string text = table.SaveText();
    EXPECT_EQ(text.substr(0, text.find("\r\n\r\n") + 4),
              "001 Sound_1\t Addr: 0x00001000\t Size: 101\t Table: 0x00000000\t Type: MMF\t\r\n\r\n");
    EXPECT_NE(text.find("\r\n012 Sound_12\t"), std::string::npos);
    // 0x1000*123 = 0x7B000 and 100+123 = 223.
    EXPECT_NE(text.find("\r\n123 Ring tone\t Addr: 0x0007B000\t Size: 223\t Table: 0x00000000\t"),
              std::string::npos);

    SoundTable read;
    read.LoadText(text);
    ASSERT_EQ(read.Count(), 123u);
    // The values come back with the blank that follows each label's colon.
    EXPECT_EQ(read.Row(11), (SoundRow{"Sound_12", " 0x0000C000", " 112", " MMF", 0x40u + 12}));
    EXPECT_EQ(read.Row(122).name, "Ring tone");
    // Address and Size parse the stored text even with its leading blank.
    EXPECT_EQ(read.Address(11), 0xC000u);
    EXPECT_EQ(read.Size(11), 112);
    // Saving what was read gives the same file again: the blanks do not pile up.
    EXPECT_EQ(read.SaveText(), text);
}

TEST(SoundTableText, ReadsUntilTheFirstEmptyLineAndToleratesBadTableValues) {
    SoundTable table;
    // The empty line after each record is part of the format. The extra "\r\n" makes a second one,
    // which ends loading before "Lost".
    table.LoadText(
        "001 Bell\t Addr: 0x00000100\t Size: 10\t Table: junk\t Type: MMF\t\r\n\r\n"
        "002 Horn\t Addr: 0x00000200\t Size: 20\t Table: 0x00000048\t Type: MMF\t\r\n\r\n"
        "\r\n"
        "003 Lost\t Addr: 0x00000300\t Size: 30\t Table: 0x00000050\t Type: MMF\t\r\n\r\n");
    ASSERT_EQ(table.Count(), 2u);
    // "junk" in the Table field reads as 0 and the row is kept.
    EXPECT_EQ(table.Row(0).record, 0u);
    EXPECT_EQ(table.Row(1).record, 0x48u);
    table.LoadText("");
    // Loading empty text clears the rows that were there before.
    EXPECT_TRUE(table.Empty());
}

TEST(SoundTableText, ATabInANameDoesNotSplitTheRecord) {
    SoundTable table;
    table.Append({"a\tb", "0x00000010", "5", "MMF", 0});
    SoundTable read;
    read.LoadText(table.SaveText());
    ASSERT_EQ(read.Count(), 1u);
    // The tab in the name is saved as a blank, so the fields still split in the right places and
    // Size parses.
    EXPECT_EQ(read.Row(0).name, "a b");
    EXPECT_EQ(read.Size(0), 5);
}

TEST(SoundNames, ExportAllAndScratchNames) {
    EXPECT_EQ(ExportAllName("/tmp/x/melody.mmf", 1), "/tmp/x/melody1.mmf");
    EXPECT_EQ(ExportAllName("/tmp/x/melody.mmf", 12), "/tmp/x/melody12.mmf");
    // Only an ".mmf" ending is cut: a name typed without it keeps its last characters.
    EXPECT_EQ(ExportAllName("/userhome/ab", 1), "/userhome/ab1.mmf");
    // The ".MMF" ending matches in any case, and the new ending is written in lowercase.
    EXPECT_EQ(ExportAllName("/tmp/x/Tune.MMF", 2), "/tmp/x/Tune2.mmf");
    // Any other ending stays, and the number and ".mmf" go after it.
    EXPECT_EQ(ExportAllName("/tmp/x/song.mid", 3), "/tmp/x/song.mid3.mmf");
    EXPECT_EQ(PlayScratchName("Sound_3"), "Sound_3_.mmf");
    // Each '.' and '/' becomes '_', and "_.mmf" is added at the end.
    EXPECT_EQ(PlayScratchName("../../etc/passwd"), "______etc_passwd_.mmf");
    EXPECT_EQ(PlayScratchName(".."), "___.mmf");
    // An empty name becomes "Sound".
    EXPECT_EQ(PlayScratchName(""), "Sound_.mmf");
}

}  // namespace
}  // namespace quillon
