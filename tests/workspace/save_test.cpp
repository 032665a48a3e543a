// Saving: it refuses a dump that changed on disk, leaves a restore patch that undoes it, and books
// in the region headers the free memory the saved records took.
#include "workspace/save.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "core/lines.h"
#include "core/pending_bytes.h"
#include "patches/patch_porter.h"
#include "support/fresh_folder.h"
#include "workspace/workspace.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

// Offset of the single free-space header written in SetUp; the first allocation lands 12 bytes
// past it, at 0x100C, because the header says its own 12 bytes are already used.
constexpr int32_t kRegion = 0x1000;
constexpr int32_t kRegionSize = 0x800;

// Each test gets a fresh folder holding a 0x2000-byte dump, so tests never see one another's
// restore patches or copies.
class SaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = support::FreshTestFolder("save");
        path = (folder / "fw.bin").string();
        original.resize(0x2000);
        // The i * 7 + 3 pattern gives neighbouring bytes different values, so a byte written where
        // it should not be shows in a whole-dump comparison.
        for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 7 + 3);
        // The header is the magic, then the region size, then the used count of 12, which covers
        // the header itself.
        Bytes header(kFreeSpaceMagic, kFreeSpaceMagic + 4);
        AppendU32(header, kRegionSize);
        AppendU32(header, 12);
        std::copy(header.begin(), header.end(), original.begin() + kRegion);
        // The dump goes to disk before any workspace opens it, so OnDisk(path) == original means
        // nothing was written.
        ASSERT_EQ(WriteWholeFile(path, ToString(original)), "");
    }
    void TearDown() override { fs::remove_all(folder); }

    // The scratch folder is started before the firmware opens, and free space is searched
    // afterwards. As a result, freeSpace.regions holds the header as it stands on disk, including
    // any used count a previous save booked.
    std::unique_ptr<Workspace> Open(const std::string& file) {
        auto ws = std::make_unique<Workspace>();
        ws->programFolder = folder;
        EXPECT_EQ(ws->StartScratch(), "");
        EXPECT_EQ(ws->OpenFirmware(file), "");
        NullProgress quiet;
        ws->freeSpace.FindFreeSpace(ws->Data(), 0, ws->searchCursor, quiet);
        return ws;
    }
    // What a picture replacement into free memory records: the picture at its new place and the
    // table entry at entry re-pointed there.
    static int32_t PlaceInFreeMemory(Workspace& ws, size_t n, int32_t entry) {
        // The space is reserved before it is allocated; a failed reservation returns 0, which
        // callers see as nothing placed.
        if (ws.freeSpace.ReserveFreeSpace(static_cast<int32_t>(n)) == 0) return 0;
        const int32_t at = ws.freeSpace.AllocateReserved(kRegion, static_cast<int32_t>(n), false);
        EXPECT_EQ(ws.journal.AppendImageChange(Bytes(n, 0x5A), at, 0x00100010), "");
        // The link change re-points the table entry's address word, 4 bytes into the entry, at the
        // new place.
        ws.journal.AppendLinkChange(entry + 4, at, 0x00100010);
        return at;
    }
    // A missing or unreadable file compares as an empty Bytes rather than failing here.
    Bytes OnDisk(const std::string& file) const { return ToBytes(ReadWholeFile(file).value_or("")); }

    fs::path folder;
    std::string path;
    Bytes original;
};

// First session: 0x30 bytes taken at 0x100C, so used goes from 12 to 12 + 0x30 = 60. The second
// session must read 60 back from the saved header and allocate no lower than 0x103C.
TEST_F(SaveTest, FreeMemoryTakenAndSavedIsNotHandedOutAgainInTheNextSession) {
    int32_t picture6 = 0;
    {
        auto ws = Open(path);
        picture6 = PlaceInFreeMemory(*ws, 0x30, 0x40);
        ASSERT_EQ(picture6, kRegion + 12);
        SaveResult saved = SaveAllChanges(*ws, {{}, "20261214-010000", {}});
        ASSERT_TRUE(saved.Ok()) << saved.detail;
        // The two records are the picture bytes and the re-pointed entry.
        EXPECT_EQ(saved.records.written, 2);
        ASSERT_EQ(saved.booked.size(), 1u);
        EXPECT_EQ(saved.booked[0], "Free memory at 0x00001000: used 12 -> 60");
        // Saving again writes the records again but has nothing more to book, and keeps the first
        // restore patch.
        SaveResult again = SaveAllChanges(*ws, {{}, "20261214-010000", {}});
        ASSERT_TRUE(again.Ok()) << again.detail;
        EXPECT_TRUE(again.booked.empty());
        // Both saves pass the same time string, yet the second restore patch gets another path, so
        // the first one survives.
        EXPECT_NE(again.backup, saved.backup);
        EXPECT_TRUE(fs::exists(saved.backup));
        ws->CloseFirmware();
    }
    // A new workspace that knows only what the saved file says.
    auto ws = Open(path);
    ASSERT_EQ(ws->freeSpace.regions.size(), 1u);
    EXPECT_EQ(ws->freeSpace.regions[0].used, 60);
    const int32_t picture4 = PlaceInFreeMemory(*ws, 0x20, 0x48);
    EXPECT_GE(picture4, picture6 + 0x30);
    ws->CloseFirmware();
}

// Each case changes the file behind an open workspace. The save must refuse and leave the changed
// bytes and the Backups folder untouched, while "save as" elsewhere still writes the opened dump
// plus the journal.
TEST_F(SaveTest, ADumpChangedOnDiskIsNotWrittenAndCanBeSavedAsAWholeElsewhere) {
    const Bytes other(0x2000, 0x11);
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
    };
    const Case cases[] = {
        {"truncated", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 0), 0); }},
        {"replaced by another file",
         [&](const std::string& p) {
             ASSERT_EQ(WriteWholeFile(p + ".new", ToString(other)), "");
             fs::rename(p + ".new", p);
         }},
        {"rewritten in place",
         [&](const std::string& p) {
             // As another program would: into the same file, not through our guarded writer.
             std::ofstream(p, std::ios::binary | std::ios::trunc)
                 .write(reinterpret_cast<const char*>(other.data()),
                        static_cast<std::streamsize>(other.size()));
             // Moving the time forward keeps the rewrite from passing as the file that was opened.
             fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(5));
         }},
        {"swapped for another version of the same size and time (cp -p)",
         [&](const std::string& p) {
             // Size and time are restored, so only the contents tell this file from the one
             // opened.
             const auto time = fs::last_write_time(p);
             std::ofstream(p, std::ios::binary | std::ios::trunc)
                 .write(reinterpret_cast<const char*>(other.data()),
                        static_cast<std::streamsize>(other.size()));
             fs::last_write_time(p, time);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(WriteWholeFile(path, ToString(original)), "");
        auto ws = Open(path);
        // The string is given with a trailing 0x01, but the expected copy below has 0 there.
        ws->journal.AppendStringChange(0x20, std::string("new\x01", 4));
        c.change(path);
        const Bytes changed = OnDisk(path);
        SaveResult result = SaveAllChanges(*ws);
        EXPECT_EQ(result.status, SaveStatus::kChangedOnDisk);
        EXPECT_NE(result.detail, "");
        EXPECT_EQ(OnDisk(path), changed);
        // No restore patch is made for a save that is refused.
        EXPECT_FALSE(fs::exists(folder / "Backups"));

        const std::string copy = (folder / "copy.bin").string();
        SaveResult whole = SaveAllChangesAs(*ws, copy);
        ASSERT_TRUE(whole.Ok()) << whole.detail;
        Bytes expected = original;
        // The copy is the dump as opened plus the journal, not the changed file on disk.
        std::copy_n("new\0", 4, expected.begin() + 0x20);
        EXPECT_EQ(OnDisk(copy), expected);
        // Not over the file at the firmware's own name, which the window would not be holding.
        EXPECT_EQ(SaveAllChangesAs(*ws, path).status, SaveStatus::kWriteFailed);
        EXPECT_EQ(OnDisk(path), changed);
        ws->CloseFirmware();
    }
}

TEST_F(SaveTest, TheRestorePatchAppliedWithThePorterGivesBackTheOldBytes) {
    auto ws = Open(path);
    ws->journal.AppendStringChange(0x20, "abcdef");
    // This BIN record overwrites 0x22 to 0x25 inside "abcdef", so the restore patch has to cover
    // overlapping records.
    ASSERT_EQ(ws->journal.AppendBinChange(Bytes{1, 2, 3, 4}, 0x22), "");  // over the string's middle
    PlaceInFreeMemory(*ws, 0x30, 0x40);
    SaveResult saved = SaveAllChanges(*ws);
    ASSERT_TRUE(saved.Ok()) << saved.detail;
    EXPECT_EQ(fs::path(saved.backup).parent_path(), folder / "Backups");
    // The restore patch is named after the firmware file, starting with "fw-".
    EXPECT_EQ(fs::path(saved.backup).filename().string().rfind("fw-", 0), 0u);
    EXPECT_NE(OnDisk(path), original);
    // What "Create restore" gives back after the save is the dump as opened.
    EXPECT_EQ(ws->DumpBeforeSaves(), original);
    ws->CloseFirmware();

    auto undo = Open(path);
    PatchPorter porter;
    NullProgress quiet;
    // The patch is loaded against a fresh workspace opened on the saved file, and it must
    // recognise that firmware as its own.
    ASSERT_EQ(porter.Load(saved.backup, undo->firmware, quiet).status, PatchLoadStatus::kLoaded);
    EXPECT_TRUE(porter.At(0).madeForThisFirmware);
    ASSERT_TRUE(porter.Apply(0, undo->firmware, undo->journal, undo->searchCursor, {}, quiet));
    // Freeing what the undone save booked is not booking: nothing more is written.
    ASSERT_TRUE(SaveAllChanges(*undo).Ok());
    EXPECT_EQ(OnDisk(path), original);
    undo->CloseFirmware();
}

TEST_F(SaveTest, WhereTwoRecordsShareBytesTheNewerHoldsInEveryRouteThatWritesTheJournal) {
    auto ws = Open(path);
    // Made in an order that writing kind by kind (strings first, BIN last) would turn around.
    ws->journal.AppendSmallBinChange(Bytes{1, 2, 3, 4}, 0x20);
    ws->journal.AppendRawStringChange(0x21, "ab");
    ws->journal.AppendRawStringChange(0x40, "zz");
    ws->journal.AppendSmallBinChange(Bytes{9, 9}, 0x40);
    Bytes expected = original;
    for (auto [at, byte] : {std::pair{0x20, 1}, {0x21, 'a'}, {0x22, 'b'}, {0x23, 4}, {0x40, 9}, {0x41, 9}})
        expected[at] = static_cast<uint8_t>(byte);

    // Four routes must agree: the pending view, the planned dump, save-as and save in place.
    EXPECT_EQ(PendingBytes(ws->Data(), ws->journal, 0, 0, expected.size()), expected);
    EXPECT_EQ(SavedDump(*ws, PlanWrites(*ws)), expected);
    const std::string copy = (folder / "copy.bin").string();
    ASSERT_TRUE(SaveAllChangesAs(*ws, copy).Ok());
    EXPECT_EQ(OnDisk(copy), expected);
    SaveResult saved = SaveAllChanges(*ws);
    ASSERT_TRUE(saved.Ok()) << saved.detail;
    EXPECT_EQ(OnDisk(path), expected);
    // All four records are written, even the one fully covered.
    EXPECT_EQ(saved.records.written, 4);
    // The save says which change left nothing behind; the others keep their numbers.
    ASSERT_EQ(saved.records.overwritten.size(), 1u);
    // The fully covered record is the second string record, numbered from 0, so "String 1".
    EXPECT_EQ(saved.records.overwritten[0].rfind("String 1 at 0x00000040:", 0), 0u)
        << saved.records.overwritten[0];
    ws->CloseFirmware();
}

// The restore patch from the first save is applied on top of the journal. The picture it moves
// back must not be booked again, and the later "two" must beat both "one" and the patch's old
// bytes.
TEST_F(SaveTest, APictureARestorePatchMovedBackBooksNoFreeMemoryAndTheNewerStringHolds) {
    auto ws = Open(path);
    PlaceInFreeMemory(*ws, 0x30, 0x40);
    ws->journal.AppendStringChange(0x20, "one");
    SaveResult first = SaveAllChanges(*ws, {{}, "20261214-010000", {}});
    ASSERT_TRUE(first.Ok()) << first.detail;
    ASSERT_EQ(first.booked.size(), 1u);

    // As in the window: the journal keeps its records, the restore patch goes on top, then a new
    // change of the same string.
    PatchPorter porter;
    NullProgress quiet;
    ASSERT_EQ(porter.Load(first.backup, ws->firmware, quiet).status, PatchLoadStatus::kLoaded);
    ASSERT_TRUE(porter.Apply(0, ws->firmware, ws->journal, ws->searchCursor, {}, quiet));
    ws->journal.AppendStringChange(0x20, "two");
    SaveResult second = SaveAllChanges(*ws, {{}, "20261214-020000", {}});
    ASSERT_TRUE(second.Ok()) << second.detail;
    // On failure, the first booked line is printed to show what was booked.
    EXPECT_TRUE(second.booked.empty()) << second.booked.front();
    Bytes expected = original;
    std::copy_n("two", 3, expected.begin() + 0x20);
    EXPECT_EQ(OnDisk(path), expected);
    ws->CloseFirmware();
}

TEST_F(SaveTest, TheRestorePatchIsNamedBeforeTheFirstWriteAndSignalsWaitForTheLast) {
    // The handler only counts, so the test can see whether SIGHUP arrived during or after the
    // writes.
    static volatile sig_atomic_t hangups = 0;
    struct sigaction counting {
    }, before{};
    counting.sa_handler = [](int) { hangups = hangups + 1; };
    sigemptyset(&counting.sa_mask);
    ASSERT_EQ(sigaction(SIGHUP, &counting, &before), 0);
    hangups = 0;

    auto ws = Open(path);
    // There are 128 two-byte records from 0x20 up to 0x21C; the last one's first byte is checked
    // after the signal.
    for (int32_t at = 0x20; at < 0x220; at += 4) ws->journal.AppendSmallBinChange(Bytes{7, 7}, at);
    SaveOptions options;
    std::string announced;
    // The callback runs once the restore patch exists and before any dump byte is written. Raising
    // SIGHUP here tests that its handling is held back until writing ends.
    options.onRestorePatch = [&](const std::string& backup) {
        announced = backup;
        EXPECT_TRUE(fs::exists(backup));
        EXPECT_EQ(OnDisk(path), original) << "nothing is written before the user is told";
        raise(SIGHUP);
        EXPECT_EQ(hangups, 0) << "a hangup in the write phase waits for its end";
    };
    SaveResult saved = SaveAllChanges(*ws, options);
    sigaction(SIGHUP, &before, nullptr);
    ASSERT_TRUE(saved.Ok()) << saved.detail;
    EXPECT_EQ(announced, saved.backup);
    EXPECT_EQ(hangups, 1);
    EXPECT_EQ(OnDisk(path)[0x21C], 7) << "every record was written before the signal acted";
    ws->CloseFirmware();
}

// A plain file named Backups keeps the restore-patch folder from being made.
TEST_F(SaveTest, NoRestorePatchNoSave) {
    auto ws = Open(path);
    ws->journal.AppendStringChange(0x20, "abc");
    const fs::path notAFolder = folder / "Backups";
    ASSERT_EQ(WriteWholeFile(notAFolder.string(), "a file where the folder would be"), "");
    SaveResult result = SaveAllChanges(*ws);
    EXPECT_EQ(result.status, SaveStatus::kBackupFailed);
    EXPECT_NE(result.detail.find("restore patch"), std::string::npos);
    EXPECT_EQ(OnDisk(path), original);
    // A change of the first two bytes cannot be undone by a patch, so it is not saved either.
    fs::remove(notAFolder);
    // With the folder free again, a change of bytes 0 and 1 still fails, because the patch cannot
    // undo it.
    ws->journal.AppendStringChange(0x00, "zz");
    EXPECT_EQ(SaveAllChanges(*ws).status, SaveStatus::kBackupFailed);
    EXPECT_EQ(OnDisk(path), original);
    ws->CloseFirmware();
}

}  // namespace
}  // namespace quillon
