// Profiles written key by key and read back.
#include "profiles/sdf_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/atomic_file.h"
#include "core/ini.h"
#include "support/fresh_folder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

// Each test gets a fresh folder that is removed afterwards; Text reads files in binary so CRLF
// line ends can be checked.
class SdfFile : public ::testing::Test {
  protected:
    void SetUp() override { dir = support::FreshTestFolder("sdf"); }
    void TearDown() override { fs::remove_all(dir); }
    std::string Text(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
};

FirmwareDescription Searched() {
    FirmwareDescription d;
    d.phoneModel = "E720";
    d.version = "E720XXREV01";
    d.versionAddr = 0x120;
    d.imageTable = -1;
    d.soundTable = 0x2000;
    d.javaTable = 0x3000;
    d.sndTableLength = 24;
    d.javaTableLength = 136;
    d.sndTableSizeOfs = 4;
    d.sndTableVolOfs = 17;
    // Three regions are set, and the first is empty.
    d.regions = {{0, 0, 0}, {0x0012A000, 0x500, 0x500}, {0x4000, 0x100, 0x100}};
    return d;
}

TEST_F(SdfFile, ThreeRegionsWrittenEightReadBack) {
    const fs::path path = ProfilePath(dir, "E720XXREV01");
    EXPECT_EQ(path, dir / "Firmwares" / "E720XXREV01.sdf");
    const FirmwareDescription d = Searched();
    // An empty string means success; the last argument is stored as FileSize.
    ASSERT_EQ(WriteFirmwareDescription(path.string(), d, DefaultRegionRows(d), 8388608), "");
    const std::string text = Text(path);
    // Keys come in this order with CRLF line ends, and addresses are written as 0x plus eight hex
    // digits.
    EXPECT_NE(text.find("[FIRMWARE]\r\nPhoneModel=E720\r\nFileSize=8388608\r\nVersion=E720XXREV01\r\n"
                        "VersionAddr=0x00000120\r\n"),
              std::string::npos)
        << text;
    // An imageTable of -1 is written as 0xFFFFFFFF and read back as that unsigned value.
    EXPECT_NE(text.find("ImageTable=0xFFFFFFFF\r\n"), std::string::npos);
    // Region2 is the second entry of d.regions, and its size is written in decimal: 0x500 = 1280.
    EXPECT_NE(text.find("Region2=0x0012A000\r\nRegion2Size=1280\r\nRegion2Desc=Default Region of Sounds\r\n"),
              std::string::npos);
    EXPECT_EQ(text.find("Region4"), std::string::npos);

    FirmwareDescription back;
    // Stale region data here shows that the read replaces it.
    back.regions = {{9, 9, 9}};
    ReadFirmwareDescription(path.string(), back);
    EXPECT_EQ(back.phoneModel, "E720");
    EXPECT_EQ(back.version, d.version);
    EXPECT_EQ(back.versionAddr, 0x120);
    EXPECT_EQ(back.imageTable, 0xFFFFFFFF);
    EXPECT_EQ(back.soundTable, 0x2000);
    EXPECT_EQ(back.sndTableLength, 24);
    EXPECT_EQ(back.sndTableVolOfs, 17);
    // Reading always yields eight regions; those absent from the file are zero.
    ASSERT_EQ(back.regions.size(), 8u);
    EXPECT_EQ(back.regions[1].start, 1220608);
    EXPECT_EQ(back.regions[1].size2, 0x500);
    for (size_t i = 3; i < 8; ++i) EXPECT_EQ(back.regions[i].size, 0) << i;
}

TEST_F(SdfFile, LaterSaveKeepsKeysItDoesNotWrite) {
    const std::string path = ProfilePath(dir, "V1").string();
    IniFile old(path);
    fs::create_directories(dir / "Firmwares");
    // This name is 21 letters; it reads back cut to its first 16.
    old.Write("FIRMWARE", "PhoneModel", "ABCDEFGHIJKLMNOPQRSTU");
    old.Write("REGIONS", "Region4", "0x5000");
    old.Write("REGIONS", "Region4Size", "64");
    // Negative values, like the non-numeric value below, read back as 0.
    old.Write("REGIONS", "Region5", "-5");
    old.Write("REGIONS", "Region5Size", "-5");
    old.Write("TABLES", "SoundTable", "junk");

    FirmwareDescription d;
    ReadFirmwareDescription(path, d);
    EXPECT_EQ(d.phoneModel, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(d.soundTable, 0);
    EXPECT_EQ(d.regions[4].start, 0);
    EXPECT_EQ(d.regions[4].size, 0);

    d = Searched();
    ASSERT_EQ(WriteFirmwareDescription(path, d, DefaultRegionRows(d), 100), "");
    FirmwareDescription back;
    ReadFirmwareDescription(path, back);
    EXPECT_EQ(back.phoneModel, "E720");
    // Region4 from the old file survives because the save writes only three regions and keeps
    // other keys.
    EXPECT_EQ(back.regions[3].start, 0x5000);
    EXPECT_EQ(back.regions[3].size, 64);
}

TEST_F(SdfFile, VersionBecomesASafeFileName) {
    struct Case {
        const char* version;
        const char* file;
    } cases[] = {{"E720REV01", "E720REV01"}, {"../../etc", "______etc"}, {"a/b\\c", "a_b_c"},
                 {"x:y*?", "x_y__"},         {"tab\tend", "tab_end"},    {"", "_"}};
    for (const Case& c : cases) {
        EXPECT_EQ(MendFileName(c.version), c.file) << c.version;
        // Whatever the version, the profile lands directly inside Firmwares.
        EXPECT_EQ(ProfilePath(dir, c.version).parent_path(), dir / "Firmwares") << c.version;
    }
}

TEST_F(SdfFile, AVersionWithLineBreaksMakesNoSecondSectionAndTheFileIsWrittenOnce) {
    const std::string path = (dir / "Firmwares" / "V.sdf").string();
    FirmwareDescription d = Searched();
    d.version = "E\r\n[TABLES]";
    ASSERT_EQ(WriteFirmwareDescription(path, d, DefaultRegionRows(d), 100), "");
    FirmwareDescription back;
    ReadFirmwareDescription(path, back);
    EXPECT_EQ(back.soundTable, d.soundTable);
    // The line breaks are stored as escaped text, so the injected [TABLES] stays part of Version.
    EXPECT_EQ(back.version, "E\\r\\n[TABLES]");
    // One write: a full disk part way leaves no profile rather than half of one.
    fs::remove(path);
    // This forces writing to fail part way through; -1 restores normal writing.
    AtomicFile::FailWritesAfterForTesting(100);
    EXPECT_NE(WriteFirmwareDescription(path, d, DefaultRegionRows(d), 100), "");
    AtomicFile::FailWritesAfterForTesting(-1);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(SdfFile, FailedWriteIsReported) {
    // A directory at the target path makes the write fail, which must come back as a non-empty
    // message.
    fs::create_directories(dir / "Firmwares" / "V.sdf");  // a folder where the file should be
    const FirmwareDescription d = Searched();
    EXPECT_NE(WriteFirmwareDescription((dir / "Firmwares" / "V.sdf").string(), d, DefaultRegionRows(d), 1),
              "");
}

}  // namespace
}  // namespace quillon
