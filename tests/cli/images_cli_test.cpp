// quillon-cli image-table and export-images list and write the image table as the Images page does.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/cli_run.h"
#include "core/lines.h"
#include "core/text.h"
#include "images/image_table.h"
#include "support/firmware_builder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

using support::RunCli;

// Each test gets a fresh folder holding a demo firmware written by make-demo, while `built` is the
// E720 demo built in memory; expected listings are computed from `built`, so the test relies on
// both being the same firmware.
class ImagesCli : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = support::FreshTestFolder("cli");
        demo = (dir / "demo.bin").string();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // missing demo.
        ASSERT_EQ(RunCli("make-demo " + demo).code, 0);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    std::string demo;
    support::FirmwareBuilder built = support::BuildDemo(support::ShippedModel("E720"));
};

TEST_F(ImagesCli, ImageTableListsTheRowsThatImportingTheTableGives) {
    const uint32_t table = built.Offset("images");
    // What "Import Finded Table" makes of the same table, at the viewer's start size.
    auto found = FoundImagesOf(ReadImageTable(built.Data(), table).entries);
    // The header's count is fixed at 7, while the row lines come from whatever FoundImagesOf
    // returns.
    std::string expected = "Image table at " + HexAddress(table) + ": 7 entries\n";
    for (size_t i = 0; i < found.size(); ++i) {
        // Rows are numbered from 1, and 128x128 is only the starting size handed to the import.
        ImageTableRow row = ImportFoundImage(built.Data(), found[i], i + 1, ImageDimension{128, 128});
        char line[128];
        std::snprintf(line, sizeof line, "%zu %s %dx%d %s %d\n", i + 1, row.AddressText().c_str(),
                      row.dimension->width, row.dimension->height, row.TypeText().c_str(), row.size);
        expected += line;
    }
    // Finding the table by model and naming its offset with --at must print byte-identical
    // listings.
    for (const std::string& how : {std::string("--find --model E720"), "--at " + HexAddress(table)}) {
        auto r = RunCli("image-table " + demo + " " + how);
        ASSERT_EQ(r.code, 0) << how << r.err;
        EXPECT_EQ(r.out, expected) << how;
    }
    // Holds one known row: 40960 equals 128 × 160 × 2, two bytes for each pixel of a 16-bit
    // picture.
    EXPECT_NE(expected.find(" 128x160 RAW-16 40960\n"), std::string::npos);
    // A model whose table is not found in this demo exits with 1, while a missing locating option
    // is a usage error and exits with 2.
    EXPECT_EQ(RunCli("image-table " + demo + " --find --model D500").code, 1);
    EXPECT_EQ(RunCli("image-table " + demo).code, 2);
}

TEST_F(ImagesCli, ATableInErasedFlashStopsAtTheLimitAndNothingIsExported) {
    const std::string erased = (dir / "erased.bin").string();
    // One MiB of 0xFF stands for erased flash, where every word read as a table entry looks valid.
    ASSERT_EQ(WriteWholeFile(erased, std::string(1 << 20, '\xFF')), "");
    auto r = RunCli("image-table " + erased + " --at 0x10");
    EXPECT_EQ(r.code, 0);
    // The listing stops at 4096 entries, still exits 0, and warns about the cut on stderr.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Image table at 0x00000010: 4096 entries");
    EXPECT_NE(r.err.find("more than 4096 entries"), std::string::npos) << r.err;
    // Pointers of 0xFFFFFFFF lead nowhere: every entry is named and left out.
    r = RunCli("export-images " + erased + " --at 0x10 --out " + (dir / "pic.bmp").string());
    // Exit code 1 with empty stdout means not one picture was written.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("entry 4096 skipped: 0xFFFFFFFF lies past the end of the firmware"),
              std::string::npos);
    // Output names get the entry number before the extension, so pic.bmp would become pic1.bmp.
    EXPECT_FALSE(fs::exists(dir / "pic1.bmp"));
}

TEST_F(ImagesCli, ExportImagesWritesEveryPictureOfTheTable) {
    auto r = RunCli("export-images " + demo + " --find --model E720 --out " + (dir / "pic.png").string());
    ASSERT_EQ(r.code, 0) << r.err;
    std::string expected;
    for (int i = 1; i <= 7; ++i) {
        // Seven entries give pic1.png to pic7.png, and stdout lists each path on its own line in
        // entry order.
        const fs::path file = dir / ("pic" + std::to_string(i) + ".png");
        EXPECT_TRUE(fs::exists(file)) << file;
        expected += file.string() + "\n";
    }
    EXPECT_EQ(r.out, expected);
    // Leaving out --out is a usage error.
    EXPECT_EQ(RunCli("export-images " + demo + " --at 0x10").code, 2);
}

}  // namespace
}  // namespace quillon
