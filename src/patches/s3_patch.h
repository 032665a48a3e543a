#pragma once
// S-record patches and restore patches made from the journal of pending changes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/progress.h"
#include "patches/srec.h"

namespace quillon {

class Journal;
class Firmware;

// One row of the patch table: a snapshot of one journal record, so the patch written later is the
// one the user saw even if the journal changes meanwhile.
struct PatchRow {
    int list = 0;          // journal list 1..6 ("String" .. "BIN")
    int index = 0;         // position within its own list
    uint32_t address = 0;  // where the patch begins
    int64_t size = 0;      // bytes the patch writes
    std::string value;     // the value column, Windows-1251
    Bytes bytes;           // "String" and "Addr&Dim": the bytes written
    std::string file;      // "Picture", "JavaMIDlet", "Sound/Music", "BIN": the file whose bytes are written
    int32_t dims = 0;      // "Picture": width + height * 65536; "Addr&Dim": the dimension (prefix)
    uint32_t linkValue = 0;    // "Addr&Dim"
    uint32_t nameAddress = 0;  // "JavaMIDlet": the entry in the Java table
    std::string name;          // "JavaMIDlet": the name text
};

// Rows in the order the records were made, then stably sorted by address (so of two rows at one
// address the newer comes last and is written last). File sizes are read
// now; a file that is gone counts 0 bytes.
std::vector<PatchRow> BuildPatchRows(const Journal& journal);

// The chosen patch name without the first ".s3" of its file name (not of its folders).
std::string PatchBaseName(const std::string& chosen);

// What went wrong while a row was written, for the app's message.
struct PatchProblem {
    S3Status status = S3Status::kOk;
    std::string file;    // the file concerned
    std::string detail;  // the system's reason
};

// Writes the records of one row into target. framed (the different-files mode) frames every block
// of the row; lastGridRow tells whether the end record follows a Java row's blocks once more.
// Problems are handed to report; the row goes on after a missing file. Returns false when the
// target could not be written (the patch is unusable then).
bool WritePatchRow(const PatchRow& row, S3Target& target, bool framed, bool lastGridRow, int32_t javaNameLen,
                   const ExcludeList& excludes, Progress& progress,
                   const std::function<void(const PatchProblem&)>& report);
// Writes the firmware's present bytes at the places the row changes, for the restore patch. A row
// that does not lie wholly inside the firmware is left out and reported as kOutsideFirmware.
bool WriteRestoreRow(const PatchRow& row, const Firmware& firmware, S3Target& target, bool lastGridRow,
                     int32_t javaNameLen, const ExcludeList& excludes,
                     const std::function<void(const PatchProblem&)>& report);
// The same from a dump held elsewhere: the firmware as it was before this session's saves, whose
// bytes are the ones a restore must give back once the journal has been saved.
bool WriteRestoreRow(const PatchRow& row, ByteView dump, S3Target& target, bool lastGridRow,
                     int32_t javaNameLen, const ExcludeList& excludes,
                     const std::function<void(const PatchProblem&)>& report);

}  // namespace quillon
