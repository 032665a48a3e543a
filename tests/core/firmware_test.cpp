// Opening the dump: what cannot be opened is refused with a reason and keeps what was open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/firmware.h"
#include "core/lines.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

TEST(Firmware, RefusalsKeepTheOpenFileAndWritesGrowTheView) {
    fs::path dir = fs::temp_directory_path() / ("quillon-firmware-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    WriteWholeFile((dir / "a.bin").string(), "ABCD");
    Firmware fw;
    ASSERT_EQ(fw.Open((dir / "a.bin").string()), "");

    // 2 GiB exactly is one byte too many (sizes are 32-bit); a sparse file costs no disk.
    fs::path big = dir / "big.bin";
    { std::ofstream(big.string()); }
    fs::resize_file(big, 0x80000000ull);
    EXPECT_NE(fw.Open(big.string()).find("2 GiB"), std::string::npos);
    EXPECT_NE(fw.Open((dir / "missing.bin").string()), "");
    EXPECT_NE(fw.Open(dir.string()), "");
    EXPECT_EQ(fw.Path(), (dir / "a.bin").string());
    EXPECT_EQ(ToString(fw.Data()), "ABCD");

    ASSERT_EQ(fw.Write(2, Bytes{'x', 'y', 'z'}), "");  // past the end: the file grows
    EXPECT_EQ(fw.Size(), 5);
    EXPECT_EQ(ToString(fw.Data()), "ABxyz");
    EXPECT_EQ(ToString(fw.View(3, 10)), "yz");
    EXPECT_TRUE(fw.View(5, 1).empty());
    EXPECT_NE(fw.Write(0x7FFFFFFE, Bytes{1, 2}), "");  // beyond what a 32-bit address reaches
    fw.Close();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quillon
