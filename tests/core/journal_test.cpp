// The journal of pending changes: records, their scratch files, and saving them into a firmware.
#include "core/journal.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "core/firmware.h"
#include "core/lines.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

Bytes B(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }

class JournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder =
            fs::temp_directory_path() / ("quillon-journal-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "Temp");
        path = (folder / "fw.bin").string();
        journal.SetScratchFolder(folder / "scratch");
        WriteFirmware(Bytes(64, 0xFF));
    }
    void TearDown() override {
        firmware.Close();
        fs::remove_all(folder);
    }
    void WriteFirmware(const Bytes& bytes) {
        firmware.Close();
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_EQ(firmware.Open(path), "");
    }
    Bytes OnDisk() const {
        auto text = ReadWholeFile(path);
        return text ? Bytes(text->begin(), text->end()) : Bytes();
    }
    Bytes At(size_t offset, size_t n) const {
        Bytes all = OnDisk();
        return Bytes(all.begin() + static_cast<long>(offset), all.begin() + static_cast<long>(offset + n));
    }

    fs::path folder;
    std::string path;
    Firmware firmware;
    Journal journal;
};

TEST_F(JournalTest, OnlyTheFirstEndOfStringMarkerBecomesZero) {
    journal.AppendStringChange(0x10, std::string("AB\x01"
                                                 "C\x01",
                                                 5));
    ASSERT_EQ(journal.Strings().size(), 1u);
    EXPECT_EQ(journal.Strings()[0].bytes, std::string("AB\0C\x01", 5));
    journal.AppendStringChange(0x20, std::string("A\0B", 3));  // zero bytes are kept as they are
    EXPECT_EQ(journal.Strings()[1].bytes, std::string("A\0B", 3));
}

TEST_F(JournalTest, LinkChangeWritesFourBytesOrPrefixAndValue) {
    journal.AppendLinkChange(0x10, 0x12345678, 0);
    journal.AppendLinkChange(0x24, 0x00001000, 128 + 32 * 65536);
    SaveReport report = journal.SaveAllChanges(firmware, 0);
    EXPECT_TRUE(report.Ok());
    EXPECT_EQ(report.written, 2);
    EXPECT_EQ(At(0x0C, 12), B({0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(At(0x20, 8), B({0x80, 0x00, 0x20, 0x00, 0x00, 0x10, 0x00, 0x00}));
    EXPECT_EQ(At(0x28, 1), B({0xFF}));
}

// Lists are written 1 to 6 and records in the order added, so the later one wins an overlap.
TEST_F(JournalTest, OverlappingRecordsLaterKindAndLaterRecordWin) {
    journal.AppendStringChange(0x00, "AAAA");
    journal.AppendStringChange(0x00, "BB");
    ASSERT_EQ(journal.AppendImageChange(B({1, 2, 3, 4, 5, 6}), 0x10, 3 + 1 * 65536), "");
    ASSERT_EQ(journal.AppendBinChange(B({9, 9}), 0x12), "");
    journal.AppendLinkChange(0x20, 0x11111111, 0);
    ASSERT_EQ(journal.AppendSoundChange(B({7, 7, 7, 7, 7, 7, 7, 7}), 0x1E), "");
    SaveReport report = journal.SaveAllChanges(firmware, 0);
    EXPECT_TRUE(report.Ok());
    EXPECT_TRUE(report.skipped.empty());
    EXPECT_EQ(report.written, 6);
    EXPECT_EQ(At(0x00, 5), B({'B', 'B', 'A', 'A', 0xFF}));
    EXPECT_EQ(At(0x10, 6), B({1, 2, 9, 9, 5, 6}));  // the binary block is written last
    // The sound (list 5) comes after the link (list 3) and covers it.
    EXPECT_EQ(At(0x1E, 10), B({7, 7, 7, 7, 7, 7, 7, 7, 0xFF, 0xFF}));
}

TEST_F(JournalTest, JavaRecordWritesArchiveNameAndSize) {
    ASSERT_EQ(journal.AppendJavaChange(ToBytes("JARJAR"), 0x08, 0x20, "Go"), "");
    SaveReport report = journal.SaveAllChanges(firmware, 8);
    EXPECT_TRUE(report.Ok());
    EXPECT_EQ(At(0x08, 6), B({'J', 'A', 'R', 'J', 'A', 'R'}));
    EXPECT_EQ(At(0x20, 3), B({'G', 'o', 0xFF}));
    EXPECT_EQ(At(0x28, 4), B({6, 0, 0, 0}));
}

TEST_F(JournalTest, SavingTwiceGivesTheSameBytesAsSavingOnce) {
    journal.AppendStringChange(0x02, "xyz");
    ASSERT_EQ(journal.AppendImageChange(B({1, 2, 3, 4}), 0x08, 2 + 1 * 65536), "");
    journal.AppendLinkChange(0x14, 0x40, 4 + 4 * 65536);
    ASSERT_EQ(journal.AppendBinChange(B({0xAA, 0xBB}), 0x09), "");
    ASSERT_TRUE(journal.SaveAllChanges(firmware, 0).Ok());
    Bytes once = OnDisk();
    ASSERT_TRUE(journal.SaveAllChanges(firmware, 0).Ok());
    EXPECT_EQ(OnDisk(), once);
    // Saving keeps the records: the patch table still lists them.
    EXPECT_EQ(journal.Count(), 4);
}

TEST_F(JournalTest, VanishedScratchFileIsReportedAsSkippedAndTheRestIsWritten) {
    ASSERT_EQ(journal.AppendImageChange(B({1, 2}), 0x00, 1 + 1 * 65536), "");
    ASSERT_EQ(journal.AppendImageChange(B({3, 4}), 0x10, 1 + 1 * 65536), "");
    fs::remove(journal.Images()[0].tempFile);
    SaveReport report = journal.SaveAllChanges(firmware, 0);
    ASSERT_EQ(report.skipped.size(), 1u);
    EXPECT_NE(report.skipped[0].find("0x00000000"), std::string::npos) << report.skipped[0];
    EXPECT_EQ(report.written, 1);
    EXPECT_EQ(At(0x00, 2), B({0xFF, 0xFF}));
    EXPECT_EQ(At(0x10, 2), B({3, 4}));
}

// A dump never grows: a record with any byte outside it is refused whole and named.
TEST_F(JournalTest, RecordsReachingOutsideTheFirmwareAreRefusedWhole) {
    journal.AppendStringChange(0x3F, "AB");              // one byte past the end
    journal.AppendStringChange(0x7FFFFFFF, "AB");        // past the 2 GiB a firmware can have
    journal.AppendLinkChange(0x02, 0x1234, 0x00100010);  // its prefix would land before the file
    journal.AppendStringChange(0x04, "ok");
    // The archive and the name fit, the size word after a 60-byte name field does not.
    ASSERT_EQ(journal.AppendJavaChange(ToBytes("JAR"), 0x10, 0x08, "Go"), "");
    SaveReport report = journal.SaveAllChanges(firmware, 60);
    EXPECT_TRUE(report.Ok());
    ASSERT_EQ(report.refused.size(), 4u);
    EXPECT_NE(report.refused[0].find("String 0 at 0x0000003F"), std::string::npos) << report.refused[0];
    EXPECT_NE(report.refused[2].find("Addr&Dim 0"), std::string::npos) << report.refused[2];
    EXPECT_NE(report.refused[3].find("JavaMIDlet 0 at 0x00000010"), std::string::npos) << report.refused[3];
    EXPECT_EQ(report.written, 1);
    Bytes expected(64, 0xFF);
    expected[4] = 'o';
    expected[5] = 'k';
    EXPECT_EQ(OnDisk(), expected);  // nothing of the Java record, and the file kept its size
}

// The file system refuses the write (a file size limit stands in for a full disk).
TEST_F(JournalTest, WriteRefusedByTheFileSystemIsReported) {
    WriteFirmware(Bytes(8192, 0xFF));
    ASSERT_EQ(journal.AppendBinChange(Bytes(4096, 0x55), 0x20), "");
    journal.AppendStringChange(0x00, "ok");
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    SaveReport report = journal.SaveAllChanges(firmware, 0);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(report.Ok());
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_NE(report.failures[0].find("BIN 0 at 0x00000020"), std::string::npos) << report.failures[0];
    EXPECT_EQ(At(0x00, 2), B({'o', 'k'}));
}

TEST_F(JournalTest, ScratchFilesAreNamedByKindAndCount) {
    ASSERT_EQ(journal.AppendImageChange(B({1}), 0, 0), "");
    ASSERT_EQ(journal.AppendImageChange(B({2}), 0, 0), "");
    ASSERT_EQ(journal.AppendSoundChange(B({3}), 0), "");
    ASSERT_EQ(journal.AppendBinChange(B({4, 5}), 0), "");
    EXPECT_EQ(fs::path(journal.Images()[0].tempFile), folder / "scratch" / "Image0.tmp");
    EXPECT_EQ(fs::path(journal.Images()[1].tempFile), folder / "scratch" / "Image1.tmp");
    EXPECT_EQ(fs::path(journal.Sounds()[0].tempFile), folder / "scratch" / "Snd_0.tmp");
    EXPECT_EQ(fs::path(journal.Bins()[0].tempFile), folder / "scratch" / "patchbin_0.tmp");
    EXPECT_EQ(journal.Bins()[0].size, 2);
    EXPECT_EQ(ReadWholeFile(journal.Images()[1].tempFile), std::string("\x02"));
}

TEST_F(JournalTest, SmallBinRecordsAreSavedFromMemoryLikeTheOthers) {
    journal.AppendSmallBinChange(B({0xAB, 0xCD}), 0x10);
    ASSERT_EQ(journal.AppendBinChange(B({0x12}), 0x11), "");  // a later record over its second byte
    ASSERT_EQ(journal.Bins().size(), 2u);
    EXPECT_TRUE(journal.Bins()[0].tempFile.empty());
    EXPECT_EQ(journal.Bins()[0].size, 2);
    EXPECT_EQ(journal.RecordName(ChangeKind::kBin, 0), "BIN 0 at 0x00000010");
    EXPECT_TRUE(journal.SaveAllChanges(firmware, 0).Ok());
    EXPECT_EQ(At(0x10, 2), B({0xAB, 0x12}));
    journal.DeleteScratchFilesAndClear();
    EXPECT_TRUE(journal.Empty());
    EXPECT_TRUE(fs::is_empty(folder / "scratch"));
}

TEST_F(JournalTest, ScratchFileThatCannotBeWrittenRecordsNothing) {
    // A plain file where the scratch folder should be makes the scratch file impossible to create.
    ASSERT_EQ(WriteWholeFile((folder / "scratch").string(), "not a folder"), "");
    EXPECT_NE(journal.AppendBinChange(B({1}), 0), "");
    EXPECT_NE(journal.AppendSoundChange(B({1}), 0), "");
    EXPECT_TRUE(journal.Empty());
}

}  // namespace
}  // namespace quillon
