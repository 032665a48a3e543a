// What a table entry will point at and which picture will lie at an address once the journal is saved.
#include "images/pending.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace quillon {
namespace {

Bytes TableWithEntryAt(uint32_t entry, uint32_t pointer, size_t size = 64) {
    Bytes fw(size, 0xFF);
    WriteU16(&fw[entry], 16);
    WriteU16(&fw[entry + 2], 8);
    WriteU32(&fw[entry + 4], pointer);
    return fw;
}

TEST(TableEntryPointsAt, InsideTheFirmwareAndHoldingTheAddress) {
    const Bytes fw = TableWithEntryAt(0x20, 0x1234);
    Journal none;
    struct Case {
        const char* what;
        uint32_t entry, address;
        bool points;
    } cases[] = {
        {"the picture's entry", 0x20, 0x1234, true},
        {"another picture", 0x20, 0x1235, false},
        {"an entry of another dump", 0x18, 0x1234, false},
        {"the last 8 bytes", 56, 0xFFFFFFFF, true},
        {"past the end", 57, 0xFFFFFFFF, false},
        {"far past the end", 0xFFFFFFFC, 0xFFFFFFFF, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TableEntryPointsAt(fw, none, c.entry, c.address), c.points) << c.what;
}

TEST(TableEntryPointsAt, PendingLinkChangesOfThePointerCount) {
    const Bytes fw = TableWithEntryAt(0x20, 0x1234);
    Journal j;
    j.AppendLinkChange(0x24, 0x8000, 16 + 8 * 65536);  // moved once
    EXPECT_TRUE(TableEntryPointsAt(fw, j, 0x20, 0x8000));
    EXPECT_FALSE(TableEntryPointsAt(fw, j, 0x20, 0x1234));
    j.AppendLinkChange(0x24, 0x9000, 0);  // and again: the last record wins
    j.AppendLinkChange(0x30, 0x8000, 0);  // another pointer does not matter
    EXPECT_TRUE(TableEntryPointsAt(fw, j, 0x20, 0x9000));
    EXPECT_FALSE(TableEntryPointsAt(fw, j, 0x20, 0x8000));
}

TEST(PendingPicture, TheNewestRecordAtTheAddress) {
    const fs::path folder = fs::temp_directory_path() / ("quillon-pending-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "Temp");
    Journal j;
    j.SetScratchFolder(folder);
    EXPECT_FALSE(PendingPicture(j, 0x100));
    ASSERT_EQ(j.AppendImageChange(Bytes{1, 2, 3}, 0x100, 0), "");
    ASSERT_EQ(j.AppendImageChange(Bytes{9}, 0x200, 0), "");
    ASSERT_EQ(j.AppendImageChange(Bytes{4, 5}, 0x100, 0), "");
    EXPECT_EQ(PendingPicture(j, 0x100), (Bytes{4, 5}));
    EXPECT_EQ(PendingPicture(j, 0x200), (Bytes{9}));
    EXPECT_FALSE(PendingPicture(j, 0x101));
    // A scratch file that is gone gives nothing rather than an older picture.
    fs::remove(j.Images().back().tempFile);
    EXPECT_FALSE(PendingPicture(j, 0x100));
    j.DeleteScratchFilesAndClear();
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quillon
