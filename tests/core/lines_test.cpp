// The buffered line reader of the patch and S-record files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/lines.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

// Each test gets its own file in the temp folder, named by process id and test name, so different
// processes and tests never share a file.
class FileLineReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = (fs::temp_directory_path() / ("quillon-lines-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                   .string();
    }
    void TearDown() override { fs::remove(path); }
    // Writes the text, opens a reader at byte offset start that keeps at most maxKept bytes of
    // each line, and collects lines until Next returns nothing; the default npos keeps whole
    // lines.
    std::vector<std::string> All(const std::string& text, int64_t start = 0, size_t maxKept = std::string::npos) {
        WriteWholeFile(path, text);
        FileLineReader r(maxKept);
        EXPECT_EQ(r.Open(path, start), "");
        std::vector<std::string> lines;
        while (auto l = r.Next()) lines.push_back(*l);
        return lines;
    }
    std::string path;
};

TEST_F(FileLineReaderTest, EveryLineEndAndTheFileEnd) {
    using L = std::vector<std::string>;
    // \r\n, \n, \r and \n\r each end one line, but "a\r\r\nb" gives an empty middle line, so a
    // lone \r before \r\n ends a line of its own; a file end right after a line end adds no empty
    // line.
    struct {
        const char* text;
        L lines;
    } cases[] = {
        {"a\r\nb\r\n", L{"a", "b"}}, {"a\nb", L{"a", "b"}},         {"a\rb\r", L{"a", "b"}},
        {"a\n\rb", L{"a", "b"}},     {"a\r\n\r\nb", L{"a", "", "b"}}, {"", L{}},
        {"\r\n", L{""}},             {"a\r\r\nb", L{"a", "", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(All(c.text), c.lines) << c.text;
}

TEST_F(FileLineReaderTest, StartsAtAFilePositionAndTellsWhereLinesBegin) {
    WriteWholeFile(path, "[title]\r\nkey=1\r\n[data]\r\nx\r\n");
    FileLineReader r;
    // "[title]\r\n" is 9 bytes and "key=1\r\n" is 7, so offset 16 is where "[data]" begins.
    ASSERT_EQ(r.Open(path, 16), "");
    EXPECT_EQ(r.Next(), "[data]");
    EXPECT_EQ(r.LastLineStart(), 16);
    EXPECT_EQ(r.Next(), "x");
    // 16 + 6 bytes of "[data]" + 2 bytes of \r\n gives 24.
    EXPECT_EQ(r.LastLineStart(), 24);
    EXPECT_EQ(r.Next(), std::nullopt);
    EXPECT_NE(r.Open(path + ".missing"), "");
}

// Lines and line ends that straddle the 1 MiB blocks, long lines cut to what is kept, and a stop.
TEST_F(FileLineReaderTest, BlocksLongLinesAndStop) {
    const size_t block = 1 << 20;
    // The first line ends with \r as the last byte of the first 1 MiB block and \n as the first
    // byte of the next, so the line end straddles the seam.
    std::string text(block - 1, 'x');
    text += "\r\nshort\r\n";
    std::vector<std::string> lines = All(text, 0, 8);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "xxxxxxxx");
    EXPECT_EQ(lines[1], "short");

    FileLineReader r(8);
    ASSERT_EQ(r.Open(path), "");
    int blocks = 0;
    // The callback gets the bytes read in the finished block; returning false asks the reader to
    // stop.
    r.OnBlockDone([&](int64_t bytes) {
        EXPECT_EQ(bytes, static_cast<int64_t>(block));
        ++blocks;
        return false;
    });
    EXPECT_TRUE(r.Next().has_value());
    // LastLength is the full length of the line, 1048575, although only 8 bytes were kept.
    EXPECT_EQ(r.LastLength(), block - 1);
    // The stop after the first block ends reading, so "short" is never returned.
    EXPECT_EQ(r.Next(), std::nullopt);
    EXPECT_TRUE(r.Stopped());
    EXPECT_EQ(blocks, 1);
}

}  // namespace
}  // namespace quillon
