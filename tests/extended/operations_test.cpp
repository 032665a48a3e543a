// Replacing, restoring and exporting files of the extended file system, and the patch made of it.
#include "extended/operations.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/atomic_file.h"
#include "core/lines.h"
#include "core/paths.h"
#include "core/progress.h"
#include "extended/patch.h"
#include "patches/spf_file.h"
#include "support/extended_builder.h"
#include "support/fresh_folder.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using support::ExtendedDemo;

// Writes the bytes in binary mode and returns the path as a string, so a call can be passed
// straight to a replace function.
std::string Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}
// Builds n copies of c, for files of an exact size.
std::string Sized(size_t n, char c = 'x') { return std::string(n, c); }

// Each test starts from the demo firmware loaded with its profile. SetUp writes the profile into a
// fresh folder and makes a scratch folder that receives copies of replacement files; the test
// fails at once unless the load gives kLoaded. TearDown removes the folder, passing an error_code
// so a failed removal does not throw.
class Extended : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = support::FreshTestFolder("extended");
        scratch = folder / "scratch";
        fs::create_directories(scratch);
        ExtLoadOptions options;
        options.profile = support::WriteExtendedProfile(demo, folder);
        int32_t cursor = 0;
        NullProgress progress;
        ASSERT_EQ(LoadExtendedFirmware(state, data(), options, cursor, progress).result,
                  ExtLoadResult::kLoaded);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    ByteView data() { return demo.builder.Data(); }
    // Used reads a region's running count size2 and Capacity its size. In these tests, region 2
    // holds the sounds and region 3 the Java files.
    int64_t Used(int n) { return state.Region(n).size2; }
    int64_t Capacity(int n) { return state.Region(n).size; }

    ExtendedDemo demo = support::BuildExtendedDemo();
    ExtendedState state;
    fs::path folder, scratch;
};

TEST_F(Extended, MelodyReplacementsChangeTheRegionsCount) {
    const uint32_t size1 = demo.sounds[0].size, size3 = demo.sounds[2].size;
    // Replacing sound 2 with 100 extra bytes raises region 2's count by 100, and the file is
    // copied into the scratch folder as extSound_2.
    EXPECT_EQ(ReplaceSound(state, 2, Write(folder / "big.mmf", Sized(size3 + 100)), scratch).status,
              ReplaceStatus::kReplaced);
    EXPECT_EQ(Used(2), Capacity(2) + 100);
    EXPECT_EQ(ReadWholeFile((scratch / "extSound_2").string())->size(), size3 + 100);
    EXPECT_EQ(ReplaceSound(state, 0, Write(folder / "small.MmF", Sized(size1 - 150)), scratch).status,
              ReplaceStatus::kReplaced)
        << "the type is told by .mmf in any case";
    // Sound 0 shrinks by 150, so the net change is +100 - 150 = -50.
    EXPECT_EQ(Used(2), Capacity(2) - 50);

    struct Case {
        size_t index;
        std::string file;
        ReplaceStatus status;
    };
    // Index 3 is a link to another sound and is not replaced, and index 2 is already replaced.
    // ".mid" and a final ".txt" fail the type test, and 9 lies past the list.
    for (const Case& c :
         {Case{3, "link.mmf", ReplaceStatus::kNothing}, Case{2, "again.mmf", ReplaceStatus::kAlreadyReplaced},
          Case{1, "tune.mid", ReplaceStatus::kWrongType}, Case{1, "tune.mmf.txt", ReplaceStatus::kWrongType},
          Case{9, "tune.mmf", ReplaceStatus::kNothing}}) {
        EXPECT_EQ(ReplaceSound(state, c.index, Write(folder / c.file, "abc"), scratch).status, c.status)
            << c.file;
    }
    // This path is never written, so opening it fails.
    EXPECT_EQ(ReplaceSound(state, 1, folder / "missing.mmf", scratch).status, ReplaceStatus::kFileError);
    EXPECT_EQ(Used(2), Capacity(2) - 50) << "refusals change nothing";

    // Restoring sound 2 deletes its scratch copy and takes its 100 extra bytes back out: -50 - 100
    // = -150.
    EXPECT_TRUE(RestoreEntry(state, ExtNode::kSounds, 2));
    EXPECT_FALSE(fs::exists(scratch / "extSound_2"));
    EXPECT_EQ(Used(2), Capacity(2) - 150);
    // A second restore finds nothing replaced and returns false.
    EXPECT_FALSE(RestoreEntry(state, ExtNode::kSounds, 2));

    ForgetReplacements(state);
    EXPECT_EQ(Used(2), Capacity(2)) << "reloading gives the counts back";
    EXPECT_TRUE(state.files.Empty());
}

TEST_F(Extended, EmptyAndOversizedReplacementsAreRefused) {
    // A size-0 record ends the sound table and an empty section makes the porter refuse the
    // patch; a melody above 524288 bytes ends the table too.
    struct Case {
        ExtNode kind;
        size_t index;
        std::string name, bytes;
        ReplaceStatus status;
    };
    // Each refusal names the chosen file in detail.
    for (const Case& c : {Case{ExtNode::kSounds, 0, "empty.mmf", "", ReplaceStatus::kEmptyFile},
                          Case{ExtNode::kSounds, 0, "huge.mmf", Sized(0x80001), ReplaceStatus::kTooLarge},
                          Case{ExtNode::kJava, 1, "Empty.jar", "", ReplaceStatus::kEmptyFile}}) {
        const fs::path file = Write(folder / c.name, c.bytes);
        const ReplaceResult r = c.kind == ExtNode::kSounds ? ReplaceSound(state, c.index, file, scratch)
                                                           : ReplaceJava(state, c.index, file, scratch);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.detail, c.name);
    }
    // A descriptor whose archive is empty.
    Write(folder / "Game.jar", "");
    // The descriptor itself has content, so the refusal comes from its empty archive, and detail
    // names Game.jar rather than the descriptor.
    const ReplaceResult pair =
        ReplaceJava(state, 1, Write(folder / "Game.jad", support::DemoJad("Nova", "Run", 0)), scratch);
    EXPECT_EQ(pair.status, ReplaceStatus::kEmptyFile);
    EXPECT_EQ(pair.detail, "Game.jar");

    EXPECT_EQ(Used(2), Capacity(2)) << "refusals change nothing";
    EXPECT_EQ(Used(3), Capacity(3));
    // A refused file is never copied into the scratch folder.
    EXPECT_TRUE(fs::is_empty(scratch));
    EXPECT_EQ(ReplaceSound(state, 0, Write(folder / "largest.mmf", Sized(0x80000)), scratch).status,
              ReplaceStatus::kReplaced)
        << "524288 bytes are the most, and taken";
}

TEST_F(Extended, LongCyrillicJavaNamesAreCutOnACharacterBoundary) {
    // 200 Cyrillic letters fit the 384-byte name field of 392-byte records but take 400 bytes of
    // UTF-8: the export name keeps whole letters and the extension within a safe name's length.
    const std::string letters(200, '\xC6');  // "Ж" in Windows-1251
    // 200 bytes of 0xC6 after the folder prefix make a stored name of 212 bytes.
    state.files.java[1].path = "E:\\S100\\" + letters + ".jar";
    const std::string name = ExportName(state, ExtNode::kJava, 1);
    // The name may fall one byte short of kMaxSafeNameBytes, because a two-byte letter that would
    // not fit whole is dropped.
    EXPECT_LE(name.size(), kMaxSafeNameBytes);
    EXPECT_GE(name.size(), kMaxSafeNameBytes - 1);
    ASSERT_GT(name.size(), 4u);
    EXPECT_EQ(name.substr(name.size() - 4), ".jar");
    EXPECT_EQ(name.substr(0, 4), "\xD0\x96\xD0\x96") << "Ж in UTF-8";
    EXPECT_EQ((name.size() - 4) % 2, 0u) << "no letter cut in half";
    const fs::path out = folder / "out";
    fs::create_directories(out);
    fs::path written;
    // ExportEntry returns an empty string on success and reports the path it wrote, which holds
    // the firmware's archive bytes whatever the name.
    ASSERT_EQ(ExportEntry(state, data(), ExtNode::kJava, 1, out, &written), "");
    EXPECT_EQ(ReadWholeFile(written.string()), ToString(demo.jar));

    state.files.java[1].path = "E:\\S100\\" + std::string(300, 'a');  // no extension to keep
    // Without an extension, the name is simply cut to kMaxSafeNameBytes.
    EXPECT_EQ(ExportName(state, ExtNode::kJava, 1), std::string(kMaxSafeNameBytes, 'a'));
}

TEST_F(Extended, DescriptorReplacesThePairUnderItsSuiteName) {
    const std::string jar = Sized(900, 'J');
    const std::string jad = support::DemoJad("Nova Games", "Space Run", jar.size());
    Write(folder / "Game.jad", jad);
    // A descriptor whose archive is missing is refused before anything is counted.
    EXPECT_EQ(ReplaceJava(state, 1, folder / "Game.jad", scratch).status, ReplaceStatus::kJarMissing);
    EXPECT_EQ(Used(3), Capacity(3));
    Write(folder / "Game.jar", jar);
    // Chosen on the archive entry, the descriptor entry is found as its partner.
    ASSERT_EQ(ReplaceJava(state, 1, folder / "Game.jad", scratch).status, ReplaceStatus::kReplaced);
    const auto& java = state.files.java;
    // Both new paths share a suite name built from the descriptor's two fields, each with its own
    // extension.
    const std::string suite = "#Nova%0020#Games_#Space%0020#Run_suite";
    EXPECT_EQ(java[0].newPath, "e:\\S100\\" + suite + ".jad");
    EXPECT_EQ(java[1].newPath, "e:\\S100\\" + suite + ".jar");
    EXPECT_EQ(*ReadWholeFile(java[0].replacement), jad);
    EXPECT_EQ(*ReadWholeFile(java[1].replacement), jar);
    // The count grows by the new pair's size less the old pair's size.
    EXPECT_EQ(Used(3), Capacity(3) +
                           static_cast<int64_t>(jad.size() + jar.size() - demo.jad.size() - demo.jar.size()));
    // Index 0 is the partner just replaced, so it reports kAlreadyReplaced.
    EXPECT_EQ(ReplaceJava(state, 0, folder / "Game.jad", scratch).status, ReplaceStatus::kAlreadyReplaced);

    EXPECT_TRUE(RestoreEntry(state, ExtNode::kJava, 0)) << "restores the pair";
    EXPECT_TRUE(java[0].replacement.empty());
    EXPECT_TRUE(java[1].replacement.empty());
    EXPECT_EQ(Used(3), Capacity(3));
}

TEST_F(Extended, JavaFileOfItsOwnTypeAndEntriesWithoutPartner) {
    // Only the last extension counts, and ".zip" is no Java type.
    EXPECT_EQ(ReplaceJava(state, 1, Write(folder / "other.jad.zip", "z"), scratch).status,
              ReplaceStatus::kWrongType);
    ASSERT_EQ(ReplaceJava(state, 1, Write(folder / "New.JAR", Sized(10)), scratch).status,
              ReplaceStatus::kReplaced);
    // The new path keeps the chosen file's name and its case.
    EXPECT_EQ(state.files.java[1].newPath, "e:\\S100\\New.JAR");
    // The already-replaced check comes first, so the too-long name is not even looked at here.
    EXPECT_EQ(ReplaceJava(state, 1, Write(folder / ("Long" + Sized(130, 'n') + ".jar"), "j"), scratch).status,
              ReplaceStatus::kAlreadyReplaced);
    RestoreEntry(state, ExtNode::kJava, 1);
    // After the restore, the same 138-character file name is refused as too long; the file written
    // above is reused.
    EXPECT_EQ(ReplaceJava(state, 1, folder / ("Long" + Sized(130, 'n') + ".jar"), scratch).status,
              ReplaceStatus::kNameTooLong);

    // Without its partner, an entry is restored not at all.
    state.files.java[0].path = "E:\\S100\\lonely.jad";
    // With entry 0 renamed, it no longer pairs with entry 1, so even a valid descriptor file is
    // refused.
    ASSERT_EQ(
        ReplaceJava(state, 0, Write(folder / "one.jad.JAD", support::DemoJad("A", "B", 1)), scratch).status,
        ReplaceStatus::kNothing)
        << "a descriptor needs the pair";
    // The pairing is restored before the next check, and "solo.jad.x" fails on its final
    // extension.
    state.files.java[0].path = demo.javaPaths[0];
    ASSERT_EQ(ReplaceJava(state, 0, Write(folder / "solo.jad.x", "x"), scratch).status,
              ReplaceStatus::kWrongType);
    state.files.java[1].path = "E:\\S100\\lonely.jar";
    // An archive entry without a partner can still be replaced on its own.
    ASSERT_EQ(ReplaceJava(state, 1, Write(folder / "solo.jar", "s"), scratch).status,
              ReplaceStatus::kReplaced);
    // Restoring that lone entry is refused, and its replacement stays set.
    EXPECT_FALSE(RestoreEntry(state, ExtNode::kJava, 1));
    EXPECT_FALSE(state.files.java[1].replacement.empty());
}

TEST_F(Extended, ExportKeepsTheStoredBytesInsideTheFolder) {
    const fs::path out = folder / "out";
    fs::create_directories(out);
    ReplaceSound(state, 1, Write(folder / "r.mmf", "replacement"), scratch);
    // The replacement does not change what is exported: the stored melody is written under a
    // 1-based name, Sound_2.mmf for index 1.
    ASSERT_EQ(ExportEntry(state, data(), ExtNode::kSounds, 1, out), "");
    EXPECT_EQ(ReadWholeFile((out / "Sound_2.mmf").string()), ToString(demo.melodies[1]));

    ASSERT_EQ(ExportEntry(state, data(), ExtNode::kJava, 1, out), "");
    // A Java entry is exported under a name taken from its stored path.
    EXPECT_EQ(ReadWholeFile((out / "Acme_Snake_suite.jar").string()), ToString(demo.jar));

    struct Case {
        std::string path, name;
    };
    // Each dot of "..", and each %-escape, becomes "_", and "#" is dropped. So no path yields a
    // name that leaves the chosen folder.
    for (const Case& c : {Case{"E:\\S100\\..%002F..%002F#Evil.jar", "______Evil.jar"},
                          Case{"E:\\S100\\a%001Fb.jar", "a_b.jar"}, Case{"E:\\S100\\..", "__"}}) {
        state.files.java[1].path = c.path;
        EXPECT_EQ(ExportName(state, ExtNode::kJava, 1), c.name) << c.path;
    }
    // From 10 bytes before the end, the archive would run past the dump, so a non-empty error is
    // returned.
    state.files.java[1].address = static_cast<uint32_t>(data().size()) - 10;
    EXPECT_NE(ExportEntry(state, data(), ExtNode::kJava, 1, out), "") << "reaches past the end";
}

TEST_F(Extended, PatchHoldsTheRebuiltTableAndEveryMovedMelody) {
    const uint32_t size3 = demo.sounds[2].size, size1 = demo.sounds[0].size;
    // Growing sound 2 by 100 with nothing freed leaves region 2 without room, and no patch file is
    // made.
    ASSERT_EQ(ReplaceSound(state, 2, Write(folder / "big.mmf", Sized(size3 + 100, 'B')), scratch).status,
              ReplaceStatus::kReplaced);
    const std::string patch = (folder / "p.spf").string();
    NullProgress progress;
    TSPFtitle title;
    ExtPatchResult r = CreateExtendedPatch(state, data(), ExtPatchKind::kSounds, title, patch, progress);
    EXPECT_EQ(r.status, ExtPatchStatus::kNoRoom) << "the region has no room for growth";
    EXPECT_FALSE(fs::exists(patch));

    // Shrinking sound 0 by 150 makes the net change -50, so the patch fits.
    ASSERT_EQ(ReplaceSound(state, 0, Write(folder / "small.mmf", Sized(size1 - 150, 'S')), scratch).status,
              ReplaceStatus::kReplaced);
    r = CreateExtendedPatch(state, data(), ExtPatchKind::kSounds, title, patch, progress);
    ASSERT_EQ(r.status, ExtPatchStatus::kWritten) << r.detail;
    // Sound 4, at index 3, links to sound 2 and gets no section of its own: the table plus four
    // melodies makes five sections.
    EXPECT_EQ(r.sections, 5) << "the table and the four melodies with data of their own";

    TSPFfile file;
    ASSERT_TRUE(OpenSpf(file, patch, progress).Ok());
    TSPFtitle read;
    ReadSpfTitle(file, read);
    EXPECT_EQ(read.program, "Quillon");
    EXPECT_EQ(read.phoneModel, "E720");
    EXPECT_EQ(read.firmwareVersion, "E720XXEK1REV01");
    SpfData table;
    ASSERT_GE(ReadSpfData(file, 1, table), 0);
    EXPECT_EQ(table.comment, "Table of Sounds");
    EXPECT_EQ(table.address, support::kExtSoundTable);
    EXPECT_EQ(table.id.size(), 80u) << "the whole table, being shorter than 128 bytes";
    // sound 1 keeps the base address, and sound 2 follows sound 1's data, now 150 bytes shorter.
    // Sound 3 follows sound 2's unchanged size, and the link shares sound 2's address.
    const uint32_t base = demo.sounds[0].address;
    const uint32_t want[] = {base, base + size1 - 150, base + size1 - 150 + demo.sounds[1].size,
                             base + size1 - 150};  // the fourth links to the second
    // Records of this table are 16 bytes, with the address at the start of each.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(ReadU32(&table.to[i * 16]), want[i]) << i;
    const char* comments[] = {"Sound_1", "Sound_2", "Sound_3", "Sound_5"};
    // Sections 2 to 5 carry the melodies under 1-based names, skipping Sound_4, the link.
    for (int s = 2; s <= 5; ++s) {
        SpfData d;
        ASSERT_GE(ReadSpfData(file, s, d), 0);
        EXPECT_EQ(d.comment, comments[s - 2]);
        EXPECT_EQ(d.id.size(), 12u);
    }
    SpfData third;
    // Section 4 is sound 3, at its new address and holding the 'B' bytes of its replacement.
    ReadSpfData(file, 4, third);
    EXPECT_EQ(third.address, want[2]);
    EXPECT_EQ(ToString(third.to), Sized(size3 + 100, 'B'));
}

// Each case damages the start or size of one region and expects kBadRegion, with the region's name
// and a reason. No patch file may be left.
TEST_F(Extended, ADamagedRegionCannotMakeThePatchWriteOutsideIt) {
    const std::string patch = (folder / "p.spf").string();
    const DataRegion sounds = state.Region(2), java = state.Region(3);
    struct Case {
        const char* what;
        ExtPatchKind kind;
        DataRegion region;
        std::string name, detail;
    };
    // size2 is set equal to size, so only the region's place or capacity is damaged.
    const auto region = [](int64_t start, int64_t size) { return DataRegion{start, size, size}; };
    const Case cases[] = {
        {"no room at all", ExtPatchKind::kSounds, region(sounds.start, 0), "Region2", "Sound_1 would end at"},
        {"100 bytes", ExtPatchKind::kSounds, region(sounds.start, 100), "Region2", "past the region's end"},
        {"on the sound table", ExtPatchKind::kSounds, region(support::kExtSoundTable, sounds.size), "Region2",
         "Sound_1 would be written over the Table of Sounds at 0x00001100"},
        {"on the picture table", ExtPatchKind::kSounds, region(support::kExtImageTable, sounds.size),
         "Region2", "over the table of pictures at 0x00001000"},
        {"before the Java table", ExtPatchKind::kSounds, region(support::kExtJavaTable - 8, sounds.size),
         "Region2", "over the Table of Java at 0x00001200"},
        {"past the firmware", ExtPatchKind::kSounds,
         region(static_cast<int64_t>(data().size()) - 100, sounds.size), "Region2",
         "past the end of the firmware"},
        {"Java files on the sound table", ExtPatchKind::kJava, region(support::kExtSoundTable, java.size),
         "Region3", "Java_1 would be written over the Table of Sounds"},
    };
    NullProgress progress;
    for (const Case& c : cases) {
        // Both regions are reset from the loaded ones before each case, so one case's damage does
        // not carry into the next.
        state.Region(2) = sounds;
        state.Region(3) = java;
        state.Region(c.kind == ExtPatchKind::kSounds ? 2 : 3) = c.region;
        const ExtPatchResult r = CreateExtendedPatch(state, data(), c.kind, {}, patch, progress);
        EXPECT_EQ(r.status, ExtPatchStatus::kBadRegion) << c.what << ": " << r.detail;
        EXPECT_EQ(r.region.rfind(c.name + " (", 0), 0u) << c.what << ": " << r.region;
        EXPECT_NE(r.detail.find(c.detail), std::string::npos) << c.what << ": " << r.detail;
        EXPECT_FALSE(fs::exists(patch)) << c.what;
    }
    state.Region(2) = sounds;
    state.Region(3) = java;
    // Back on the loaded regions, both patch kinds are written.
    EXPECT_EQ(CreateExtendedPatch(state, data(), ExtPatchKind::kSounds, {}, patch, progress).status,
              ExtPatchStatus::kWritten)
        << "the profile's own regions hold the files";
    EXPECT_EQ(CreateExtendedPatch(state, data(), ExtPatchKind::kJava, {}, patch, progress).status,
              ExtPatchStatus::kWritten);
}

TEST_F(Extended, PatchOnAFullDiskLeavesTheOldFileWhole) {
    ASSERT_EQ(ReplaceSound(state, 0, Write(folder / "small.mmf", Sized(demo.sounds[0].size - 150, 'S')), scratch)
                  .status,
              ReplaceStatus::kReplaced);
    const fs::path patches = folder / "patches";
    fs::create_directories(patches);
    const std::string patch = Write(patches / "p.spf", "an older patch");
    NullProgress progress;
    // Full at the title, inside the table's section, inside a melody's section.
    for (int64_t budget : {0, 600, 2000}) {
        // Writes fail once the byte budget is used up. The budget is switched off with -1 before
        // any check, so a failing expectation cannot leave later writes failing.
        AtomicFile::FailWritesAfterForTesting(budget);
        ExtPatchResult r = CreateExtendedPatch(state, data(), ExtPatchKind::kSounds, {}, patch, progress);
        AtomicFile::FailWritesAfterForTesting(-1);
        EXPECT_EQ(r.status, ExtPatchStatus::kFailed) << budget;
        EXPECT_NE(r.detail.find("No space left on device"), std::string::npos) << budget << ": " << r.detail;
        // The older patch stays as it was, and the folder still holds only that one file, so a
        // failed write leaves no partial file beside it.
        EXPECT_EQ(ReadWholeFile(patch), "an older patch") << budget;
        EXPECT_EQ(std::distance(fs::directory_iterator(patches), fs::directory_iterator()), 1) << budget;
    }
    // With writes working again, the same patch is written.
    EXPECT_EQ(CreateExtendedPatch(state, data(), ExtPatchKind::kSounds, {}, patch, progress).status,
              ExtPatchStatus::kWritten);
}

}  // namespace
}  // namespace quillon
