#pragma once
// "Create Patch": the rebuilt table and every file of the region at its new place, as a patch
// file that the patch porter applies.
#include <string>

#include "core/bytes.h"
#include "core/progress.h"
#include "extended/file_system.h"
#include "patches/spf_file.h"

namespace quillon {

enum class ExtPatchKind { kSounds, kJava };
enum class ExtPatchStatus {
    kWritten,
    kNoRoom,   // message 25: the replacements do not fit the region
    kNoTable,  // the description lists no such table, or the firmware no such files
    kStopped,
    kFailed,  // detail says why (a copy that cannot be read, a write that failed)
    // A damaged profile: a file would end outside its region, or a section would be written over
    // another section or over a table the patch does not rewrite. region names the region, detail
    // what would happen.
    kBadRegion,
};
struct ExtPatchResult {
    ExtPatchStatus status = ExtPatchStatus::kFailed;
    std::string detail;
    std::string region;  // "Region2 (0x00008000, 100 bytes)", for kBadRegion
    int sections = 0;
};

// Writes the patch to path (an existing file is replaced). Nothing is left at path unless the
// whole patch was written, and nothing is written for a profile whose region cannot hold the
// files (kBadRegion). Program, phone model and firmware version of the title are filled here.
ExtPatchResult CreateExtendedPatch(const ExtendedState& state, ByteView data, ExtPatchKind kind,
                                   TSPFtitle title, const std::string& path, Progress& progress);

}  // namespace quillon
