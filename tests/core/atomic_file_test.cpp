// Files the program writes appear whole or not at all.
#include "core/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/lines.h"
#include "support/fresh_folder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

class AtomicFileTest : public ::testing::Test {
  protected:
    void SetUp() override { dir = support::FreshTestFolder("core"); }
    void TearDown() override {
        AtomicFile::FailWritesAfterForTesting(-1);
        fs::remove_all(dir);
    }
    // Every name in the folder: a failed write must leave no stray temporary behind.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
};

TEST_F(AtomicFileTest, ReplacesTheWholeFileAndKeepsItsPermissions) {
    const std::string path = (dir / "table.txt").string();
    ASSERT_EQ(WriteFileAtomically(path, std::string(10000, 'x')), "");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(WriteFileAtomically(path, std::string_view("short")), "");
    EXPECT_EQ(ReadWholeFile(path), "short");
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Names(), std::vector<std::string>{"table.txt"});
}

TEST_F(AtomicFileTest, AFullDiskLeavesTheOldFileAndNoPartialOne) {
    const std::string path = (dir / "patch.spf").string();
    ASSERT_EQ(WriteFileAtomically(path, std::string_view("old contents")), "");
    struct Case {
        int64_t budget;  // bytes the disk takes before it is full
        size_t size;
    } cases[] = {{0, 10}, {4096, 100000}, {99999, 100000}};
    for (const Case& c : cases) {
        AtomicFile::FailWritesAfterForTesting(c.budget);
        EXPECT_EQ(WriteFileAtomically(path, std::string(c.size, 'n')), "No space left on device") << c.budget;
        EXPECT_EQ(ReadWholeFile(path), "old contents") << c.budget;
        EXPECT_EQ(Names(), std::vector<std::string>{"patch.spf"}) << c.budget;
    }
    // Streamed writes: the failure is kept, and Commit reports it.
    AtomicFile::FailWritesAfterForTesting(6);
    AtomicFile file(path);
    EXPECT_TRUE(file.Write(std::string_view("abc")));
    EXPECT_FALSE(file.Write(std::string_view("defgh")));
    EXPECT_FALSE(file.Write(std::string_view("ij")));
    EXPECT_EQ(file.Commit(), "No space left on device");
    EXPECT_EQ(ReadWholeFile(path), "old contents");
    EXPECT_EQ(Names(), std::vector<std::string>{"patch.spf"});
}

TEST_F(AtomicFileTest, AnAbandonedWriteLeavesNothing) {
    const std::string path = (dir / "image.bmp").string();
    {
        AtomicFile file(path);
        ASSERT_TRUE(file.IsOpen());
        file.Write(std::string_view("half"));
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(Names().empty());
}

TEST_F(AtomicFileTest, UnwritablePlacesAreReported) {
    ASSERT_EQ(WriteFileAtomically((dir / "file").string(), std::string_view("x")), "");
    fs::create_directory(dir / "folder");
    struct Case {
        fs::path path;
        std::string why;
    } cases[] = {
        {dir / "file" / "below.txt", "Not a directory"},  // the parent is a file
        {dir / "missing" / "x.txt", "No such file or directory"},
        {dir / "folder", "it is a folder"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WriteFileAtomically(c.path.string(), std::string_view("y")), c.why) << c.path;
    EXPECT_EQ(ReadWholeFile((dir / "file").string()), "x");
}

TEST_F(AtomicFileTest, WritesAtOffsetsAndThroughALink) {
    const fs::path real = dir / "real.bin";
    ASSERT_EQ(WriteFileAtomically(real.string(), std::string_view("old")), "");
    fs::create_symlink(real, dir / "link.bin");
    AtomicFile file((dir / "link.bin").string());
    const uint8_t tail[] = {'c', 'd'}, head[] = {'a', 'b'};
    EXPECT_TRUE(file.WriteAt(2, tail));
    EXPECT_TRUE(file.WriteAt(0, head));
    EXPECT_EQ(file.Commit(), "");
    EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
    EXPECT_EQ(ReadWholeFile(real.string()), "abcd");
}

}  // namespace
}  // namespace quillon
