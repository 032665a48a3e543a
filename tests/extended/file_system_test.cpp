// Reading the three tables, the picture size rules, the rebuilt tables and the memory line.
#include "extended/file_system.h"

#include <gtest/gtest.h>

#include "core/messages.h"
#include "core/progress.h"
#include "images/codecs.h"
#include "support/extended_builder.h"
#include "support/fresh_folder.h"

namespace quillon {
namespace {

using support::ExtendedDemo;

// Builds a 16 KB dump of 0xFF bytes with the picture table at 0x100, the sound table at 0x200 and
// the Java table at 0x300. Sound records are 8 bytes with the size at offset 4, and Java records
// are 24 bytes, so each test writes only the records it needs.
struct Tables {
    // The dump is 0x4000 bytes, so any address from 0x4000 on lies outside it; the sound test uses
    // 0x4001 for this.
    Bytes data = Bytes(0x4000, 0xFF);
    ExtendedState state;
    Tables() {
        state.description.imageTable = 0x100;
        state.description.soundTable = 0x200;
        state.description.javaTable = 0x300;
        state.description.sndTableLength = 8;
        state.description.sndTableSizeOfs = 4;
        state.description.javaTableLength = 24;
    }
    // Writes picture record n as a 16-bit width, a 16-bit height and an address, and sets the
    // picture's first byte. It then zeroes the next record's width and height to end the table, so
    // records must be added in order of n, each call moving the end one record further.
    void Picture(size_t n, uint16_t w, uint16_t h, uint32_t address, uint8_t first) {
        WriteU16(&data[0x100 + n * 8], w);
        WriteU16(&data[0x100 + n * 8 + 2], h);
        WriteU32(&data[0x100 + n * 8 + 4], address);
        // An address outside the dump still gets its record, but no first byte is set.
        if (address < data.size()) data[address] = first;
        WriteU32(&data[0x100 + (n + 1) * 8], 0);
    }
    // Sound record n holds the address at offset 0 and the size at offset 4, matching
    // sndTableSizeOfs.
    void Sound(size_t n, uint32_t address, uint32_t size) {
        WriteU32(&data[0x200 + n * 8], address);
        WriteU32(&data[0x200 + n * 8 + 4], size);
    }
    // Java record n starts with a 16-byte name field that is cleared first, so a 16-character name
    // is left without a terminating zero. The size follows at 16 and the address at 20.
    void Java(size_t n, const std::string& name, uint32_t size, uint32_t address) {
        uint8_t* r = &data[0x300 + n * 24];
        std::fill(r, r + 16, 0);
        std::copy(name.begin(), name.end(), r);
        WriteU32(r + 16, size);
        WriteU32(r + 20, address);
    }
};

// Each 16 x 16 picture first gets 512 bytes, 16 x 16 x 2, from its first byte 0x00. That size
// gives way to the gap to the next record only when width x height divided by the gap reaches 6.
TEST(ReadExtendedTables, PictureSizesFollowTheGapRule) {
    Tables t;
    t.Picture(0, 16, 16, 0x1000, 0x00);
    t.Picture(1, 16, 16, 0x1200, 0x00);
    t.Picture(2, 16, 16, 0x1220, 0x00);
    ReadExtendedTables(t.state, t.data);
    ASSERT_EQ(t.state.files.pictures.size(), 3u);
    EXPECT_EQ(t.state.files.pictures[0].size, 512u);  // 256 / 0x200 = 0 < 6
    EXPECT_EQ(t.state.files.pictures[1].size, 32u);   // 256 / 0x20 = 8
    EXPECT_EQ(t.state.files.pictures[2].size, 512u);  // the last keeps the first rule
}

TEST(ReadExtendedTables, OpenPointsOfThePictureSizes) {
    // Two records of one address: gap 0 keeps the first rule's size (WBMP here, by its first byte).
    Tables t;
    // Pictures 0 and 1 share 0x1000, so picture 0 sees a gap of 0 and keeps 32 bytes, 16 x 16 / 8,
    // for its first byte 0xAA. Picture 1 measures the gap of 0x100 to picture 2.
    t.Picture(0, 16, 16, 0x1000, 0xAA);
    t.Picture(1, 16, 16, 0x1000, 0xAA);
    t.Picture(2, 8, 8, 0x1100, 0x00);
    ReadExtendedTables(t.state, t.data);
    ASSERT_EQ(t.state.files.pictures.size(), 3u);
    EXPECT_EQ(t.state.files.pictures[0].size, 32u);
    EXPECT_EQ(t.state.files.pictures[1].size, 256u * 2) << "gap 0x100: 256 / 256 = 1 < 6";

    // An "09" picture larger than 320 x 240 is measured at its own size.
    const int w = 400, h = 300;
    Bitmap big(w + 2, h + 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            big.SetColor(x + 1, y + 1, {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7});
    const Bytes encoded = Encode09(big, w, h, 0xF81F, false, 0xFF00FF);
    Bytes data(0x1000 + encoded.size() + 16, 0xFF);
    std::copy(encoded.begin(), encoded.end(), data.begin() + 0x1000);
    // The measure of a 400 x 300 picture equals its encoded length exactly, so the size is not
    // held to 320 x 240.
    EXPECT_EQ(PictureSizeByFirstByte(data, 0x1000, w, h), encoded.size());
    EXPECT_EQ(PictureSizeByFirstByte(data, static_cast<uint32_t>(data.size()), w, h), 0u)
        << "outside the dump";
}

TEST(ReadExtendedTables, AnO9PictureIsMeasuredUpToTheNextPicture) {
    // Records into one long run of "09" bytes: each picture would be decoded on to the end of the
    // firmware, yet none reaches into the next one.
    Tables t;
    std::fill(t.data.begin() + 0x1000, t.data.end(), 0x09);
    // Sorted, the addresses are 0x1000, 0x1040, 0x1100 twice and 0x2000, and each bound below is
    // the distance to the next strictly higher address. That gives 0x40, 0xF00 for both pictures
    // at 0x1100, 0xC0 for 0x1040, and 0x4000 - 0x2000 for the last.
    const uint32_t addresses[] = {0x1000, 0x1100, 0x1100, 0x1040, 0x2000};
    for (size_t i = 0; i < std::size(addresses); ++i) t.Picture(i, 200, 200, addresses[i], 0x09);
    CountingProgress progress;
    ASSERT_TRUE(ReadExtendedTables(t.state, t.data, progress));
    const auto& p = t.state.files.pictures;
    ASSERT_EQ(p.size(), 5u);
    const uint32_t bound[] = {0x40, 0xF00, 0xF00, 0xC0, 0x2000};  // to the next higher address
    for (size_t i = 0; i < p.size(); ++i) EXPECT_LE(p[i].size, bound[i]) << i;
    EXPECT_EQ(p[4].size, PictureSizeByFirstByte(t.data, 0x2000, 200, 200)) << "the last runs to the end";
    // The progress is set to one step per picture and advanced once for each.
    EXPECT_EQ(progress.maximum, 5);
    EXPECT_EQ(progress.position, 5);

    // Stopped after the second picture: the list holds the two measured.
    CountingProgress stop;
    stop.stopAfter = 1;
    // A stopped read returns false, yet the pictures measured before the stop stay in the list.
    EXPECT_FALSE(ReadExtendedTables(t.state, t.data, stop));
    ASSERT_EQ(t.state.files.pictures.size(), 2u);
    EXPECT_EQ(t.state.files.pictures[1].address, 0x1100u);
}

TEST(ReadExtendedTables, SoundsEndAtTheirChecksAndLinkToTheFirstSameAddress) {
    struct Case {
        uint32_t lastSize;
        size_t count;
    };
    // A size of 0x80000 is taken, but 0x80001 ends the table before record 3, so four or three
    // sounds are read.
    for (const Case& c : {Case{0x80000, 4u}, Case{0x80001, 3u}}) {
        Tables t;
        t.Sound(0, 0x1000, 10);
        t.Sound(1, 0x2000, 20);
        t.Sound(2, 0x1000, 10);
        t.Sound(3, 0x3000, c.lastSize);
        t.Sound(4, 0, 5);  // address 0 ends the table
        ReadExtendedTables(t.state, t.data);
        ASSERT_EQ(t.state.files.sounds.size(), c.count) << c.lastSize;
        // Record 2 repeats record 0's address, so it links to index 0. Record 1 has an address of
        // its own, so its link is -1.
        EXPECT_EQ(t.state.files.sounds[2].link, 0);
        EXPECT_EQ(t.state.files.sounds[1].link, -1);
    }
    Tables t;
    t.Sound(0, 0x1000, 10);
    // 0x4001 lies past the 0x4000-byte dump, so the table ends after record 0.
    t.Sound(1, 0x4001, 10);  // beyond the firmware's size
    ReadExtendedTables(t.state, t.data);
    EXPECT_EQ(t.state.files.sounds.size(), 1u);
}

// With 12-byte records and sndTableSizeOfs 8, the size is read at offset 8 and the field at offset
// 4 is never taken for it.
TEST(ReadExtendedTables, SizeIsReadWhereItIsWritten) {
    Tables t;
    t.state.description.sndTableLength = 12;
    t.state.description.sndTableSizeOfs = 8;
    WriteU32(&t.data[0x200], 0x1000);
    WriteU32(&t.data[0x204], 0xEEEEEEEE);  // another field of the record
    WriteU32(&t.data[0x208], 77);
    WriteU32(&t.data[0x20C], 0);
    ReadExtendedTables(t.state, t.data);
    ASSERT_EQ(t.state.files.sounds.size(), 1u);
    EXPECT_EQ(t.state.files.sounds[0].size, 77u);
    Bytes table(t.data.begin() + 0x200, t.data.begin() + 0x20C);
    // BuildSoundTable writes the region start, 0x3000, as the address and the size at its own
    // offset, leaving the record's other bytes as they were.
    t.state.Region(2).start = 0x3000;
    BuildSoundTable(t.state, table);
    EXPECT_EQ(ReadU32(&table[0]), 0x3000u);
    EXPECT_EQ(ReadU32(&table[4]), 0xEEEEEEEEu) << "carried unchanged";
    EXPECT_EQ(ReadU32(&table[8]), 77u);
}

// Only records under e:\s100\, in any case, are kept, each with its table index as slot.
// "c:\s100x\b" fails because the folder name runs on.
TEST(ReadExtendedTables, JavaRecordsOutsideS100ArePassedOver) {
    Tables t;
    t.Java(0, "a:\\other.txt", 1, 0x1000);
    t.Java(1, "c:\\s100x\\b", 2, 0x1001);
    t.Java(2, "e:\\s100\\X.jar", 3, 0x1002);
    t.Java(3, "E:\\S100\\abcdefgh", 4, 0x1003);  // fills its whole field: taken
    // An empty name ends the table, so record 5 is never read although its path matches.
    t.Java(4, "", 5, 0x1004);
    t.Java(5, "E:\\S100\\late", 6, 0x1005);
    ReadExtendedTables(t.state, t.data);
    ASSERT_EQ(t.state.files.java.size(), 2u);
    EXPECT_EQ(t.state.files.java[0].path, "e:\\s100\\X.jar");
    EXPECT_EQ(t.state.files.java[0].slot, 2u);
    EXPECT_EQ(t.state.files.java[1].path, "E:\\S100\\abcdefgh");
    EXPECT_EQ(t.state.files.java[1].size, 4u);
    EXPECT_EQ(t.state.files.java[1].address, 0x1003u);
}

// Pictures are placed from the first region start at 0x2000, sounds from 0x5000 and Java files
// from 0x9000, one after another in list order.
TEST(BuildTables, AddressesRunThroughTheRegion) {
    ExtendedState s;
    s.description.regions = {{0x2000, 0, 0}, {0x5000, 0, 0}, {0x9000, 0, 0}};
    s.files.pictures = {{"", 0, 3, 0x111, 4, 5}, {"", 0, 4, 0x222, 6, 7}};
    const Bytes images = BuildImageTable(s);
    ASSERT_EQ(images.size(), 16u);
    // The first word packs width and height as 4 + 5 x 65536.
    EXPECT_EQ(ReadU32(&images[0]), 4u + 5u * 65536);
    EXPECT_EQ(ReadU32(&images[4]), 0x2000u);
    EXPECT_EQ(ReadU32(&images[12]), 0x2004u) << "0x2003 is odd";

    // A link takes its target's new address and new size, and its data is counted once.
    s.description.sndTableLength = 8;
    s.description.sndTableSizeOfs = 4;
    s.files.sounds = {
        {"", 0, 10, 0x100, -1}, {"", 0, 20, 0x200, -1}, {"", 0, 20, 0x200, 1}, {"", 0, 5, 0x300, -1}};
    s.files.sounds[1].replacement = "x";
    s.files.sounds[1].replacementSize = 30;
    Bytes sounds(4 * 8, 0);
    BuildSoundTable(s, sounds);
    const uint32_t want[][2] = {{0x5000, 10}, {0x500A, 30}, {0x500A, 30}, {0x5028, 5}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ReadU32(&sounds[i * 8]), want[i][0]) << i;
        EXPECT_EQ(ReadU32(&sounds[i * 8 + 4]), want[i][1]) << i;
    }

    s.description.javaTableLength = 24;
    s.files.java = {{"", 0, "e:\\S100\\a.jad", "", 7, 0x700, 1},
                    {"c", 9, "e:\\S100\\a.jar", "e:\\S100\\new.jar", 8, 0x800, 2}};
    // The three 24-byte records are filled with 0xAB, and JavaTableSpan gives the 72 bytes that
    // reach the record of slot 2.
    Bytes java(3 * 24, 0xAB);
    ASSERT_EQ(JavaTableSpan(s), java.size());
    BuildJavaTable(s, java);
    EXPECT_EQ(java[0], 0xAB) << "the record of another folder is carried";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&java[24])), "e:\\S100\\a.jad");
    EXPECT_EQ(ReadU32(&java[24 + 16]), 7u);
    // The record of slot 1 keeps its path and size 7 and gets the region start 0x9000.
    EXPECT_EQ(ReadU32(&java[24 + 20]), 0x9000u);
    // Slot 2 takes its new path and size 9 and follows at 0x9000 + 7 = 0x9007, with no rounding to
    // an even address as pictures get.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&java[48]), 15), "e:\\S100\\new.jar");
    EXPECT_EQ(java[48 + 15], 0);
    EXPECT_EQ(ReadU32(&java[48 + 16]), 9u);
    EXPECT_EQ(ReadU32(&java[48 + 20]), 0x9007u);
}

TEST(ShowRegionStatus, TextAndColourOfTheNodesRegion) {
    const Messages m;
    ExtendedState s;
    // Each text gives total, fill and free in kilobytes, taken from size and size2. For region 1:
    // 4096 / 1024 = 4, 5000 / 1024 = 4.8828 shows as 4.88, and 4096 - 5000 = -904 shows as -0.88.
    // Overflow is set because the fill exceeds the total.
    s.description.regions = {{0, 10240, 10240}, {0, 4096, 5000}, {0, 3000, 1000}};
    struct Case {
        int k;
        const char* text;
        bool overflow;
    };
    // 499 bytes are 0.4873 Kb and read as 0.48.
    s.description.regions.push_back({0, 499, 499});
    // Kilobytes to two decimals, cut toward zero: a region under 1 Kb does not read 0.
    for (const Case& c : {Case{0, " Total/Fill/Free Memory: 10 Kb/ 10 Kb/ 0 Kb", false},
                          Case{1, " Total/Fill/Free Memory: 4 Kb/ 4.88 Kb/ -0.88 Kb", true},
                          Case{2, " Total/Fill/Free Memory: 2.92 Kb/ 0.97 Kb/ 1.95 Kb", false},
                          Case{3, " Total/Fill/Free Memory: 0.48 Kb/ 0.48 Kb/ 0 Kb", false}}) {
        // For region 2, 3000 / 1024 = 2.9296 reads 2.92 and 1000 / 1024 = 0.9765 reads 0.97,
        // because digits are cut rather than rounded.
        const RegionStatus r = ShowRegionStatus(s, c.k, m[70]);
        EXPECT_EQ(r.text, c.text) << c.k;
        EXPECT_EQ(r.overflow, c.overflow) << c.k;
    }
}

// With no profile file yet, the load passes the model name to selectModel and reports kNoProfile.
// The path it looked for is built from the program folder, a Firmwares folder and the firmware's
// version, and no tables are read.
TEST(LoadExtendedFirmware, FindsTheProfileByVersionAndReadsTheTables) {
    ExtendedDemo demo = support::BuildExtendedDemo();
    const support::ScopedTestFolder folder("extended");
    const auto& home = folder.path;
    ExtendedState state;
    std::string selected;
    ExtLoadOptions options;
    options.programFolder = home;
    options.selectModel = [&](const std::string& m) {
        selected = m;
        return int64_t{0};
    };
    int32_t cursor = 0;
    NullProgress progress;
    ExtLoadOutcome r = LoadExtendedFirmware(state, demo.builder.Data(), options, cursor, progress);
    EXPECT_EQ(r.result, ExtLoadResult::kNoProfile);
    EXPECT_EQ(r.profilePath, home / "Firmwares" / "E720XXEK1REV01.sdf");
    EXPECT_EQ(selected, "E720");
    EXPECT_TRUE(state.files.Empty());

    // Once the profile is written, the same call reads all three tables, matching the builder's
    // records.
    support::WriteExtendedProfile(demo, home);
    r = LoadExtendedFirmware(state, demo.builder.Data(), options, cursor, progress);
    ASSERT_EQ(r.result, ExtLoadResult::kLoaded);
    ASSERT_EQ(state.files.pictures.size(), demo.pictures.size());
    for (size_t i = 0; i < demo.pictures.size(); ++i) {
        EXPECT_EQ(state.files.pictures[i].address, demo.pictures[i].address) << i;
        EXPECT_EQ(state.files.pictures[i].size, demo.pictures[i].size) << i;
    }
    ASSERT_EQ(state.files.sounds.size(), demo.sounds.size());
    for (size_t i = 0; i < demo.sounds.size(); ++i)
        EXPECT_EQ(state.files.sounds[i].link, demo.sounds[i].link) << i;
    ASSERT_EQ(state.files.java.size(), 2u);
    EXPECT_EQ(state.files.java[1].path, demo.javaPaths[1]);
    // After a load, the region's used count size2 starts equal to its capacity size.
    EXPECT_EQ(state.Region(2).size2, state.Region(2).size);

    // Replacement counts survive later looks; a new firmware looks the description up again.
    state.Region(2).size2 += 5;
    ASSERT_EQ(LoadExtendedFirmware(state, demo.builder.Data(), options, cursor, progress).result,
              ExtLoadResult::kLoaded);
    EXPECT_EQ(state.Region(2).size2, state.Region(2).size + 5);
    // FirmwareOpened clears the files and the description, so the next load reads the profile
    // again and size2 returns to size.
    state.FirmwareOpened();
    EXPECT_TRUE(state.files.Empty());
    EXPECT_EQ(state.description.imageTable, 0);
    ASSERT_EQ(LoadExtendedFirmware(state, demo.builder.Data(), options, cursor, progress).result,
              ExtLoadResult::kLoaded);
    EXPECT_EQ(state.Region(2).size2, state.Region(2).size);

    Bytes blank(0x1000, 0xFF);
    ExtendedState none;
    // A dump of only 0xFF bytes yields no model at all.
    EXPECT_EQ(LoadExtendedFirmware(none, blank, options, cursor, progress).result, ExtLoadResult::kNoModel);

    // Stopped while the version is looked for: no version is no reason to ask for a profile.
    Bytes noVersion(0x1000, 0xFF);
    // The model marker at 0x40 is found, but the dump holds no version, and this still leads to
    // kNoProfile.
    const std::string marker("\0SGH-E720", 9);
    std::copy(marker.begin(), marker.end(), noVersion.begin() + 0x40);
    EXPECT_EQ(LoadExtendedFirmware(none, noVersion, options, cursor, progress).result,
              ExtLoadResult::kNoProfile);
    CountingProgress stop;
    // With stopAfter 0 the search is stopped, and the result is kNoModel with stopped set rather
    // than a request for a profile.
    stop.stopAfter = 0;
    r = LoadExtendedFirmware(none, noVersion, options, cursor, stop);
    EXPECT_EQ(r.result, ExtLoadResult::kNoModel);
    EXPECT_TRUE(r.stopped);
}

}  // namespace
}  // namespace quillon
