// quillon-cli make-demo, find and links, run as a user runs them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/cli_run.h"
#include "core/firmware.h"
#include "core/lines.h"
#include "core/text.h"
#include "support/firmware_builder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

using support::RunCli;

class CoreCli : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = support::FreshTestFolder("cli");
        demo = (dir / "demo.bin").string();
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    std::string demo;
};

TEST_F(CoreCli, MakeDemoWritesTheBuildersFirmware) {
    auto r = RunCli("make-demo " + demo + " --model D500 --size 2097152");
    ASSERT_EQ(r.code, 0) << r.out;
    auto expected = support::BuildDemo(support::ShippedModel("D500"), 2u << 20);
    auto written = ReadWholeFile(demo);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, std::string(expected.Data().begin(), expected.Data().end()));
    EXPECT_EQ(RunCli("make-demo " + demo + " --model NOPE").code, 2);
}

TEST_F(CoreCli, FindPrintsMatchesWithTheCursorRule) {
    ASSERT_EQ(RunCli("make-demo " + demo).code, 0);
    auto fw = support::BuildDemo(support::ShippedModel("E720"));
    // "SGH-" stands once, in the model marker.
    auto r = RunCli("find " + demo + " 5347482D --all");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, HexAddress(fw.Offset("model") + 1) + "\n");
    EXPECT_EQ(RunCli("find " + demo + " 5347482D --from 0x100").code, 1);
    EXPECT_EQ(RunCli("find " + demo + " 5Z").code, 2);
    EXPECT_EQ(RunCli("find " + (dir / "missing.bin").string() + " 00").code, 2);
}

// Reading commands open the dump for reading: they answer while a window edits it (and holds
// its lock), and on a dump the user may not write.
TEST_F(CoreCli, ReadingCommandsNeedNoWriteAccess) {
    ASSERT_EQ(RunCli("make-demo " + demo).code, 0);
    Firmware editing;
    ASSERT_EQ(editing.Open(demo), "");
    const std::string commands[] = {"find " + demo + " 5347482D",
                                    "links " + demo + " 0x1000",
                                    "scan09 " + demo,
                                    "free-space " + demo,
                                    "find-string " + demo + " Menu",
                                    "languages " + demo + " --model E720",
                                    "image-table " + demo + " --find --model E720"};
    for (const std::string& c : commands) {
        auto r = RunCli(c);
        EXPECT_NE(r.code, 2) << c << ": " << r.err;
    }
    editing.Close();
    if (::geteuid() != 0) {  // root may write anything, so only a user shows the refusal
        fs::permissions(demo, fs::perms::owner_read);
        EXPECT_EQ(RunCli("find " + demo + " 5347482D").code, 0);
        fs::permissions(demo, fs::perms::owner_all);
    }
}

TEST_F(CoreCli, LinksListsEveryWord) {
    Bytes data(1000, 0);
    for (uint32_t at : {3u, 100u, 996u}) WriteU32(data.data() + at, 0xCAFEBABE);
    WriteWholeFile(demo, std::string(data.begin(), data.end()));
    auto r = RunCli("links " + demo + " 0xCAFEBABE");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "0x00000003\n0x00000064\n0x000003E4\n");
    EXPECT_EQ(RunCli("links " + demo + " 0xCAFEBABE --from 101").out, "0x000003E4\n");
    EXPECT_EQ(RunCli("links " + demo + " 0x12345678").code, 1);
}

// An empty dump opens, and every command that searches it finds nothing (exit code 1) instead of
// failing; a dump of 2 GiB is refused as unreadable input.
TEST_F(CoreCli, EmptyDumpHasNothingToFindAndTwoGiBIsRefused) {
    const std::string empty = (dir / "empty.bin").string();
    { std::ofstream(empty, std::ios::binary); }
    const std::string stem = (dir / "out").string();
    for (const std::string& command :
         {"find " + empty + " 4142", "find " + empty + " 4142 --all", "links " + empty + " 0x100",
          "scan09 " + empty, "free-space " + empty, "find-string " + empty + " abc --all", "sounds " + empty,
          "image-table " + empty + " --find --model E720", "languages " + empty + " --model E720",
          "sound-table " + empty + " --find --model E720", "find-resources " + empty + " --model E720",
          "export-images " + empty + " --find --model E720 --out " + stem + ".bmp",
          "export-sounds " + empty + " --scan --out " + stem + ".mmf",
          "export-language " + empty + " --model E720 --index 1 --out " + stem + ".txt", "detect " + empty}) {
        auto r = RunCli(command);
        EXPECT_EQ(r.code, 1) << command << "\n" << r.err;
    }
    // A place in an empty dump is bad usage, said plainly.
    auto r = RunCli("image-table " + empty + " --at 0");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("the file is empty"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(dir / "empty.bin"));

    const std::string big = (dir / "big.bin").string();
    { std::ofstream(big, std::ios::binary); }
    fs::resize_file(big, 0x80000000ull);
    r = RunCli("find " + big + " 4142");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("2 GiB"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quillon
