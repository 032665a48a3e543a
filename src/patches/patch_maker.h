#pragma once
// Patches made from two dumps of one firmware: every run of changed bytes becomes a "bin" data
// section whose id is the bytes just before the run, so the porter can find the place again in
// another version of the firmware.
#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "patches/spf_file.h"

namespace quillon {

// Runs of changed bytes closer than this are one section (the bytes between are in From and To).
constexpr size_t kPatchMergeGap = 8;
constexpr size_t kDefaultIdBytes = 16;

struct PatchChange {
    uint32_t address = 0;
    Bytes from, to, id;
    int32_t bytesAfterId = 0;  // the id's length: the change follows it directly
};

// The changes from oldDump to newDump, which must be of one size. The id is at most idBytes
// (1 to 64) long and never starts at offset 0, where the porter would not count it as found.
std::vector<PatchChange> DiffDumps(ByteView oldDump, ByteView newDump, size_t idBytes);

enum class MakePatchStatus { kOk, kSizesDiffer, kSameDumps, kChangeAtStart, kWriteFailed };
struct MakePatchResult {
    MakePatchStatus status = MakePatchStatus::kOk;
    std::string detail;
    size_t sections = 0;
};

// Writes the patch that turns oldDump into newDump to path (through a file beside it, so a failed
// write leaves no half patch). The title's Program is set to Quillon's own title. A change within
// the first two bytes cannot be a section (the porter refuses addresses below 2): kChangeAtStart.
MakePatchResult MakePatchFile(ByteView oldDump, ByteView newDump, TSPFtitle title, size_t idBytes,
                              const std::string& path);

}  // namespace quillon
