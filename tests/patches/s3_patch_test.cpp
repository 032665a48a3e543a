// Patch rows made from the journal, and what a row writes.
#include "patches/s3_patch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/journal.h"
#include "core/lines.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

// Only the file name loses its ".s3". The ".s3files" folder keeps its own, and a name ending
// ".s3.s3" loses just one. Names without the extension, such as "patch.sre", come back unchanged.
TEST(PatchBaseName, DropsTheFirstS3OfTheFileNameOnly) {
    struct Case {
        const char* chosen;
        const char* base;
    } cases[] = {
        {"/tmp/patch.s3", "/tmp/patch"}, {"/tmp/patch", "/tmp/patch"},
        {"/tmp/a.s3.s3", "/tmp/a.s3"},   {"/tmp/fw.s3files/patch.s3", "/tmp/fw.s3files/patch"},
        {"patch.sre", "patch.sre"},
    };
    for (const Case& c : cases) EXPECT_EQ(PatchBaseName(c.chosen), c.base) << c.chosen;
}

// Journal entries at 0x10, 0x40, 0x40 and 0x50 give one row each, in rising row address: the
// sound's row first, the bin's last.
TEST(PatchRows, KindsSortedByAddressWithTheirColumns) {
    fs::path dir = fs::temp_directory_path() / "quillon-s3patch-kinds";
    Journal j;
    j.SetScratchFolder(dir);
    ASSERT_EQ(j.AppendBinChange(Bytes(5, 1), 0x50), "");
    j.AppendLinkChange(0x40, 7, 0x00100020);
    j.AppendStringChange(0x40, "hi\x01");
    ASSERT_EQ(j.AppendSoundChange(Bytes(99, 2), 0x10), "");
    // The sound's scratch file is deleted here, so a size of 99 can only have come from the
    // journal record.
    fs::remove(j.Sounds()[0].tempFile);
    auto rows = BuildPatchRows(j);
    fs::remove_all(dir);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].list, 5);
    EXPECT_EQ(rows[0].size, 99) << "the record's size, not the file's";
    EXPECT_EQ(rows[1].list, 3);
    // The link row sits at 0x3C, four below the 0x40 it was journaled at. Its eight bytes are
    // 0x00100020 and then 7, each a little-endian 32-bit word, while its text shows 7 first.
    EXPECT_EQ(rows[1].address, 0x3Cu);
    EXPECT_EQ(rows[1].value, "0x00000007 0x00100020");
    EXPECT_EQ(rows[1].bytes, (Bytes{0x20, 0, 0x10, 0, 7, 0, 0, 0}));
    EXPECT_EQ(rows[2].list, 1) << "equal addresses keep the list order";
    // The value is three characters ending in a zero byte, although the journal was given
    // "hi\x01".
    EXPECT_EQ(rows[2].value, std::string("hi\0", 3));
    EXPECT_EQ(rows[3].size, 5);
    // Only the path is compared, so the folder removed above does not matter.
    EXPECT_EQ(rows[3].file, j.Bins()[0].tempFile);
}

TEST(PatchRows, SmallBinRecordWritesItsBytesFromMemory) {
    Journal j;  // no scratch folder: a small record needs none
    j.AppendSmallBinChange(Bytes{0xAB, 0xCD}, 0x100);
    auto rows = BuildPatchRows(j);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].file.empty());
    EXPECT_EQ(rows[0].value, "ABCD");
    EXPECT_EQ(rows[0].size, 2);
    const fs::path dir = fs::temp_directory_path() / "quillon-s3patch-small";
    fs::create_directories(dir);
    const std::string out = (dir / "p.s3").string();
    S3Target target;
    ASSERT_EQ(target.Create(out), "");
    NullProgress progress;
    // The fourth argument is the flag the Java test calls last. A small bin row writes exactly one
    // S3 record, with nothing before or after it.
    EXPECT_TRUE(WritePatchRow(rows[0], target, false, true, 16, {}, progress, {}));
    ASSERT_EQ(target.Close(), "");
    EXPECT_EQ(*ReadWholeFile(out), S3Record(0x100, Bytes{0xAB, 0xCD}));
    fs::remove_all(dir);
}

// The test writes the header and the final end record itself. The row writes its data at 0x1000,
// an end record, its name at 0x200, and its size 7 as a little-endian word at 0x210. It adds a
// further end record only when another row follows.
TEST(PatchRows, JavaRowWritesDataNameAndSizeWithEndRecords) {
    fs::path dir = fs::temp_directory_path() / "quillon-s3patch-java";
    fs::create_directories(dir);
    const std::string jar = (dir / "app.jar").string();
    WriteWholeFile(jar, "PK12345");
    Journal j;
    j.SetScratchFolder(dir);
    ASSERT_EQ(j.AppendJavaChange(ToBytes("PK12345"), 0x1000, 0x200, "Game"), "");
    auto rows = BuildPatchRows(j);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size, 7);
    for (bool last : {true, false}) {
        const std::string out = (dir / "p.s3").string();
        S3Target target;
        ASSERT_EQ(target.Create(out), "");
        NullProgress progress;
        target.Append(kS3HeaderRecord);
        EXPECT_TRUE(WritePatchRow(rows[0], target, false, last, 16, {}, progress, {}));
        target.Append(kS3EndRecord);
        ASSERT_EQ(target.Close(), "");
        std::string text = *ReadWholeFile(out);
        std::string expected = std::string(kS3HeaderRecord) + S3Record(0x1000, ToBytes("PK12345")) +
                               std::string(kS3EndRecord) + S3Record(0x200, ToBytes("Game")) +
                               S3Record(0x210, Bytes{7, 0, 0, 0}) + (last ? "" : std::string(kS3EndRecord)) +
                               std::string(kS3EndRecord);
        EXPECT_EQ(text, expected) << (last ? "last row" : "a row follows");
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quillon
