#pragma once
// Saving the journal. One routine for the window's "Save All changes in Firmware" and for
// quillon-cli: it makes sure the file on disk is still the one that was opened, writes a restore
// patch of every byte it is about to overwrite, books in the region headers the free memory that
// pending records took, and only then writes the records. The variant SaveAllChangesAs writes the
// whole dump as held in memory, with the same changes, to a new file instead.
#include <cstdint>
#include <filesystem>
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
};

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
