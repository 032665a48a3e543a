// The program's document: opening a firmware resets what belongs to the one before it.
#include "workspace/workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/lines.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

// Builds Bytes from a brace list of byte values.
Bytes B(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }

class WorkspaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name carries the process id and test name, so concurrent runs and tests do
        // not share scratch files.
        folder =
            fs::temp_directory_path() / ("quillon-workspace-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        // Temp is made ahead of time because the scratch folder is expected to sit inside it.
        fs::create_directories(folder / "Temp");
        path = (folder / "fw.bin").string();
        // The firmware is 64 bytes of 0xFF, enough to open and write records into.
        std::ofstream(path, std::ios::binary).write(std::string(64, '\xFF').data(), 64);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
    std::string path;
};

TEST_F(WorkspaceTest, ReopeningDeletesScratchFilesAndNamesRestartAtZero) {
    Workspace ws;
    ws.programFolder = folder;
    ASSERT_EQ(ws.StartScratch(), "");
    // This workspace's own scratch folder; the names checked below are files inside it.
    const fs::path own = ws.scratch.Path();
    EXPECT_EQ(own.parent_path(), folder / "Temp");
    ASSERT_EQ(ws.OpenFirmware(path), "");
    // Two image records and one BIN record create Image0.tmp, Image1.tmp and patchbin_0.tmp, which
    // the reopen must delete.
    ASSERT_EQ(ws.journal.AppendImageChange(B({1, 1}), 0, 0), "");
    ASSERT_EQ(ws.journal.AppendImageChange(B({2, 2}), 0, 0), "");
    ASSERT_EQ(ws.journal.AppendBinChange(B({3}), 0), "");
    // A file left from an earlier run under the first name is overwritten, not appended to.
    ASSERT_EQ(ws.OpenFirmware(path), "");
    EXPECT_TRUE(ws.journal.Empty());
    EXPECT_FALSE(fs::exists(own / "Image0.tmp"));
    EXPECT_FALSE(fs::exists(own / "Image1.tmp"));
    EXPECT_FALSE(fs::exists(own / "patchbin_0.tmp"));
    // This planted file takes the first name the next image record will use, so the check shows
    // that record truncates it rather than appending.
    ASSERT_EQ(WriteWholeFile((own / "Image0.tmp").string(), "leftover from before"), "");
    ASSERT_EQ(ws.journal.AppendImageChange(B({7}), 0x10, 0), "");
    EXPECT_EQ(fs::path(ws.journal.Images()[0].tempFile), own / "Image0.tmp");
    EXPECT_EQ(ReadWholeFile((own / "Image0.tmp").string()), std::string("\x07"));
    // A failed open keeps the journal and its files.
    EXPECT_NE(ws.OpenFirmware((folder / "missing.bin").string()), "");
    EXPECT_EQ(ws.journal.Images().size(), 1u);
    EXPECT_TRUE(fs::exists(own / "Image0.tmp"));
    ws.CloseFirmware();
    // Closing removes the whole scratch folder, not just its files.
    EXPECT_FALSE(fs::exists(own));
}

}  // namespace
}  // namespace quillon
