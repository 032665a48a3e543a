#pragma once
// Saving the journal. PlanWrites turns the dump and the journal into the writes a save makes, in
// order, free-memory bookings included; everything that writes the journal's changes anywhere (the
// save, SaveAllChangesAs, the patches of `edit`, apply-patch's new dump) consumes that one plan,
// so they cannot come to disagree. The save makes sure the file on disk is still the one that was
// opened, down to the bytes it is about to overwrite, writes a restore patch of those bytes, and
// only then writes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/journal.h"

namespace quillon {

class Workspace;

enum class SaveStatus {
    kSaved,          // every record that could be written was written (see records for the rest)
    kNothingOpen,    // no firmware, or one open for reading only
    kChangedOnDisk,  // the file is no longer the one that was opened; nothing written
    kBackupFailed,   // the restore patch could not be written; nothing written
    kWriteFailed,    // writing the firmware (or the new file) failed part way
};

struct SaveResult {
    SaveStatus status = SaveStatus::kSaved;
    std::string detail;  // why, for every status but kSaved
    // The restore patch that undoes this save; empty when nothing was to be written.
    std::string backup;
    // "Free memory at 0x007F0000: used 12 -> 4108", one line per region header booked.
    std::vector<std::string> booked;
    // Records written, skipped (scratch file unreadable) and refused (outside the firmware).
    SaveReport records;
    bool Ok() const { return status == SaveStatus::kSaved && records.Ok(); }
};

struct SaveOptions {
    // Where the restore patch goes; empty: the program folder's Backups.
    std::filesystem::path backupFolder;
    // The date-time part of the restore patch's name; empty: now, as YYYYMMDD-HHMMSS.
    std::string stamp;
    // Hears the restore patch's path once it is written, before the first byte of the firmware
    // is: a save cut short must still tell where its undo is. SIGINT, SIGTERM and SIGHUP are held
    // from this call to the end of the writes, and act when they are done.
    std::function<void(const std::string&)> onRestorePatch;
};

// One write of a save: a journal record (pieces read from their scratch files) or a booking.
struct PlannedRecord {
    std::string name;  // as the reports name it; a booking: its "Free memory at" line
    uint32_t group = 0;
    bool booking = false;
    std::vector<RecordPiece> pieces;  // every piece holds its bytes and lies inside the firmware
};

struct WritePlan {
    // The journal's records in the order they were made, then the bookings.
    std::vector<PlannedRecord> records;
    std::vector<std::string> booked;
    SaveReport report;  // skipped, refused and overwritten records (written stays 0)
    int JournalRecords() const;
};

// What saving the journal into ws's dump writes, in writing order. The bookings raise the region
// headers over the bytes the records leave written in each region's free part; records of a change
// that writes a region's header itself (a patch made from a saved dump, a restore patch) are booked
// by that header, not over it.
WritePlan PlanWrites(const Workspace& ws);

// Lays the plan over bytes, which hold the dump's bytes from base on.
void LayOver(const WritePlan& plan, int64_t base, std::span<uint8_t> bytes);
// The whole dump as the plan leaves it.
Bytes SavedDump(const Workspace& ws, const WritePlan& plan);

// Writes the journal into the open firmware (the records stay in the journal, as before).
SaveResult SaveAllChanges(Workspace& ws, const SaveOptions& options = {});

// Writes the whole dump as held in memory, with the journal's changes and the free-memory booking,
// to path (a new version of path appears whole or not at all). The open firmware is not touched,
// so this is what a user can do when the open file changed on disk. No restore patch is needed:
// nothing the user had is overwritten but path itself.
SaveResult SaveAllChangesAs(Workspace& ws, const std::string& path);

// The region header bytes ("dQLN", size, used) saving would write for the free memory that pending
// records took, as journal-free pieces: one per region whose header books less than is taken.
std::vector<RecordPiece> FreeSpaceBookings(const Workspace& ws);

}  // namespace quillon
