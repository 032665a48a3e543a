// Opening the dump: what cannot be opened is refused with a reason and keeps what was open; the
// bytes live in memory, a dump never grows, and one dump is edited by one window at a time.
#include "core/firmware.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/lines.h"
#include "core/mapping_guard.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

class FirmwareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quillon-firmware-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = (dir / "a.bin").string();
        WriteWholeFile(path, "ABCD");
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    std::string path;
};

TEST_F(FirmwareTest, RefusalsKeepTheOpenFile) {
    Firmware fw;
    ASSERT_EQ(fw.Open(path), "");
    // 2 GiB exactly is one byte too many (sizes are 32-bit); a sparse file costs no disk.
    fs::path big = dir / "big.bin";
    { std::ofstream(big.string()); }
    fs::resize_file(big, 0x80000000ull);
    EXPECT_NE(fw.Open(big.string()).find("2 GiB"), std::string::npos);
    EXPECT_NE(fw.Open((dir / "missing.bin").string()), "");
    EXPECT_NE(fw.Open(dir.string()), "");
    EXPECT_EQ(fw.Path(), path);
    EXPECT_EQ(ToString(fw.Data()), "ABCD");
}

// The largest dump a 32-bit size holds opens whole; an empty file opens and holds nothing.
TEST_F(FirmwareTest, OpensTheLargestAndTheEmptyDump) {
    const fs::path largest = dir / "largest.bin";
    { std::ofstream(largest.string()) << "Q"; }
    fs::resize_file(largest, Firmware::kMaxSize);
    {
        std::fstream f(largest.string(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(Firmware::kMaxSize - 1);
        f << 'Z';
    }
    {
        Firmware fw;
        ASSERT_EQ(fw.Open(largest.string(), Firmware::Mode::kReadOnly), "");
        EXPECT_EQ(fw.Size(), Firmware::kMaxSize);
        EXPECT_EQ(ToString(fw.View(0, 1)), "Q");
        EXPECT_EQ(ToString(fw.View(Firmware::kMaxSize - 2, 10)), std::string("\0Z", 2));
    }
    fs::remove(largest);

    const fs::path empty = dir / "empty.bin";
    { std::ofstream(empty.string()); }
    Firmware fw;
    ASSERT_EQ(fw.Open(empty.string()), "");
    EXPECT_TRUE(fw.IsOpen());
    EXPECT_EQ(fw.Size(), 0);
    EXPECT_TRUE(fw.Data().empty());
    EXPECT_TRUE(fw.View(0, 1).empty());
    EXPECT_FALSE(fw.Contains(0, 1));
    EXPECT_NE(fw.Write(0, ToBytes("A")), "");
}

// Where the memory for a large dump is not there, the open says so and keeps what was open
// (instead of ending the program). Run in a child whose address space is limited; the sanitizers
// need all of theirs, so the sanitizer build leaves this one out.
TEST_F(FirmwareTest, TooLittleMemoryIsACleanRefusal) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
#endif
    const fs::path big = dir / "big.bin";
    { std::ofstream(big.string()); }
    fs::resize_file(big, 1ull << 30);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        rlimit limit{512ull << 20, 512ull << 20};
        ::setrlimit(RLIMIT_AS, &limit);
        Firmware fw;
        std::string report = fw.Open(path);
        report += "|" + fw.Open(big.string()) + "|" + fw.Path() + "|" + std::to_string(fw.Size());
        (void)!::write(fds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(report, "|not enough memory to hold the 1073741824 bytes of the file|" + path + "|4");
}

TEST_F(FirmwareTest, WritesStayInsideTheDump) {
    Firmware fw;
    ASSERT_EQ(fw.Open(path), "");
    ASSERT_EQ(fw.Write(1, Bytes{'x', 'y', 'z'}), "");  // up to the last byte
    EXPECT_EQ(ToString(fw.Data()), "Axyz");
    EXPECT_EQ(ToString(fw.View(2, 10)), "yz");
    EXPECT_TRUE(fw.View(4, 1).empty());
    struct {
        int64_t offset;
        Bytes bytes;
    } outside[] = {{2, {1, 2, 3}}, {4, {1}}, {-1, {1}}, {0x7FFFFFFE, {1, 2}}};
    for (const auto& c : outside) {
        std::string why = fw.Write(c.offset, c.bytes);
        EXPECT_NE(why.find("do not lie inside the firmware"), std::string::npos) << c.offset << ": " << why;
    }
    EXPECT_EQ(fw.Size(), 4);
    EXPECT_EQ(*ReadWholeFile(path), "Axyz");
}

// Another program cutting the file short must not take the bytes from under a scan.
TEST_F(FirmwareTest, BytesSurviveTheFileBeingTruncated) {
    Firmware fw;
    ASSERT_EQ(fw.Open(path), "");
    ByteView data = fw.Data();
    fs::resize_file(path, 0);
    EXPECT_EQ(ToString(data), "ABCD");
    EXPECT_EQ(ToString(fw.View(0, 4)), "ABCD");
}

TEST_F(FirmwareTest, OneDumpIsEditedByOneWindowAtATime) {
    Firmware first, second, reader;
    ASSERT_EQ(first.Open(path), "");
    EXPECT_NE(second.Open(path).find("another Quillon program"), std::string::npos);
    EXPECT_FALSE(second.IsOpen());
    // Reading needs no lock, and a reader cannot write.
    ASSERT_EQ(reader.Open(path, Firmware::Mode::kReadOnly), "");
    EXPECT_NE(reader.Write(0, Bytes{1}), "");
    // Opening the same dump again in the same window keeps its lock.
    ASSERT_EQ(first.Open(path), "");
    EXPECT_NE(second.Open(path), "");
    first.Close();
    EXPECT_EQ(second.Open(path), "");
}

TEST_F(FirmwareTest, ReadOnlyDumpOpensForReading) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Firmware fw;
    EXPECT_EQ(fw.Open(path, Firmware::Mode::kReadOnly), "");
    EXPECT_EQ(ToString(fw.Data()), "ABCD");
    fs::permissions(path, fs::perms::owner_all);
}

// Read only, the dump is a mapping of the file rather than a copy: a change made to the file in
// place shows. A file cut short under it ends the process with the command line's message and exit
// code 2 instead of a crash; a bus error elsewhere keeps its default action.
TEST_F(FirmwareTest, ReadOnlyDumpIsAMappingAndAFileCutShortEndsCleanly) {
    const std::string big = (dir / "big.bin").string();
    std::string content(3 * 65536 + 5, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    WriteWholeFile(big, content);
    Firmware fw;
    ASSERT_EQ(fw.Open(big, Firmware::Mode::kReadOnly), "");
    EXPECT_EQ(ToString(fw.Data()), content);
    {
        const int fd = ::open(big.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "Q", 1, 65536), 1);
        ::close(fd);
    }
    EXPECT_EQ(fw.View(65536, 1)[0], 'Q');

    const auto touchTheEnd = [&] {
        InstallMappingGuard("quillon-cli", 2);
        fs::resize_file(big, 0);
        volatile uint8_t last = fw.Data().back();
        (void)last;
        std::_Exit(0);
    };
    EXPECT_EXIT(touchTheEnd(), ::testing::ExitedWithCode(2),
                "^quillon-cli: " + big + " changed size while it was read\n$");

    const auto touchAnUnnotedMapping = [&] {
        InstallMappingGuard("quillon-cli", 2);
        const int fd = ::open(path.c_str(), O_RDONLY);
        void* map = ::mmap(nullptr, 4, PROT_READ, MAP_PRIVATE, fd, 0);
        fs::resize_file(path, 0);
        volatile uint8_t first = *static_cast<const uint8_t*>(map);
        (void)first;
        std::_Exit(0);
    };
    EXPECT_EXIT(touchAnUnnotedMapping(), ::testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
}  // namespace quillon
