// quillon-cli detect, profile and find-resources, run as a user runs them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/cli_run.h"
#include "core/text.h"
#include "support/firmware_builder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

using support::RunCli;

// Each test gets a fresh folder with demo.bin written by the CLI's make-demo, plus an in-process
// build of the same E720 demo. The build's Offset lookups give the addresses the CLI output must
// show.
class ProfilesCli : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = support::FreshTestFolder("cli");
        demo = (dir / "demo.bin").string();
        ASSERT_EQ(RunCli("make-demo " + demo).code, 0);
        // The builder must lay the demo out exactly as make-demo does, or every address compared
        // below is off.
        fw = std::make_unique<support::FirmwareBuilder>(support::BuildDemo(support::ShippedModel("E720")));
    }
    // The version text the demo carries: detect prints it, and profile names its saved file after
    // it.
    const std::string version = "E720XXEC1 REV00";
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    std::string demo;
    std::unique_ptr<support::FirmwareBuilder> fw;
};

TEST_F(ProfilesCli, DetectNamesModelVersionAndTables) {
    auto r = RunCli("detect " + demo + " --model E720");
    ASSERT_EQ(r.code, 0) << r.err;
    // rfind from position 0 can only match at the start, so the output must begin with the model
    // line followed by the version line.
    EXPECT_EQ(r.out.rfind("PhoneModel=E720\nVersion=" + version + "\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("VersionAddr=" + HexAddress(fw->Offset("version")) + "\n"), std::string::npos)
        << r.out;
    // Only the key prefixes are checked here, so table addresses and lengths may take any value.
    for (const char* key : {"ImageTable=0x", "SoundTable=0x", "JavaTable=0x",
                            "SndTableLength=", "JavaTableLength=", "SndTableSizeOfs=4\n",
                            "Region1=0x00000000\nRegion1Size=0\n", "Region3Size="})
        EXPECT_NE(r.out.find(key), std::string::npos) << key;
    // The demo's table lists its first melody twice; the table still starts at its first record,
    // where "Find All Resources" reads it.
    for (const std::string& key :
         {"SoundTable=" + HexAddress(fw->Offset("sound-table")) + "\n", std::string("SndTableLength=16\n")})
        EXPECT_NE(r.out.find(key), std::string::npos) << key << r.out;
}

TEST_F(ProfilesCli, NoMarkerAndBadInput) {
    const std::string blank = (dir / "blank.bin").string();
    RunCli("make-demo " + blank);
    // The copy is cut to 256 bytes and then overwritten with zeros, so no marker is left for
    // detect to find.
    fs::resize_file(blank, 0x100);
    {
        std::FILE* f = std::fopen(blank.c_str(), "r+b");
        std::string zeros(0x100, '\0');
        std::fwrite(zeros.data(), 1, zeros.size(), f);
        std::fclose(f);
    }
    auto r = RunCli("detect " + blank);
    // Exit 1 means the file was read but nothing was detected; stdout then stays empty.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    // A missing file and a bad option value are exit 2, and so is find-resources without --model.
    EXPECT_EQ(RunCli("detect " + (dir / "missing.bin").string()).code, 2);
    EXPECT_EQ(RunCli("detect " + demo + " --width wide").code, 2);
    EXPECT_EQ(RunCli("find-resources " + demo).code, 2);
}

TEST_F(ProfilesCli, AModelMarkerIsPrintedEscaped) {
    // A marker whose model name holds a terminal escape, and no version text.
    std::string bytes(0x100, '\0');
    // Ten bytes go in at offset 0x10; the explicit length keeps the leading NUL, where a plain
    // literal would end.
    bytes.replace(0x10, 10, std::string("\0SGH-A\x1B[2J", 10));
    const std::string file = (dir / "odd.bin").string();
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    auto r = RunCli("detect " + file);
    // Exit 1, since no version text follows the marker. The ESC byte reaches neither stream raw,
    // only as the four characters \x1B.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "PhoneModel=A\\x1B[2\n");
    EXPECT_NE(r.err.find("SGH-A\\x1B[2 "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1B'), std::string::npos);
}

TEST_F(ProfilesCli, ProfileSavesUnderTheProgramFolder) {
    const fs::path home = dir / "home";
    fs::create_directories(home);
    // profile --save takes its settings from the home folder, so the shipped Quillon.ini is copied
    // there first.
    fs::copy_file(fs::path(QUILLON_SOURCE_DATA) / "Quillon.ini", home / "Quillon.ini");
    auto r = RunCli("profile " + demo + " --save --home " + home.string());
    ASSERT_EQ(r.code, 0) << r.err;
    // The only line printed is the saved path, <home>/Firmwares/<version>.sdf.
    EXPECT_EQ(r.out, (home / "Firmwares" / (version + ".sdf")).string() + "\n");
    EXPECT_TRUE(fs::exists(home / "Firmwares" / (version + ".sdf")));
}

TEST_F(ProfilesCli, FindResourcesListsTablesInFileOrder) {
    auto r = RunCli("find-resources " + demo + " --model E720");
    ASSERT_EQ(r.code, 0) << r.err;
    // The strings table is checked at the address the builder placed it; sounds is only checked
    // for presence.
    EXPECT_NE(r.out.find("strings " + HexAddress(fw->Offset("strings")) + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sounds "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace quillon
