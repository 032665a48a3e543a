#pragma once
// Patches made from two dumps of one firmware: every run of changed bytes becomes a "bin" data
// section whose id occurs exactly once in the old dump (the bytes just before the run, widened as
// far as needed), so the porter can find the place again in another version of the firmware.
#include <cstdint>
#include <cstdlib>
#include <optional>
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
    int32_t bytesAfterId = 0;  // from the id's first byte to the change
    bool idUnique = true;      // false: no run of up to 64 bytes before the change occurs once
    // With an id further back: the hash of the bytes next to the change before it and of the
    // after bytes that follow it (HashPlaces).
    std::optional<uint64_t> between;
    int64_t after = 0;  // negative: that many, up to the dump's edge
    Bytes blocks;       // PlacePrints
};

// The changes from oldDump to newDump, which must be of one size. Each id occurs exactly once in
// oldDump, holds at least 8 bytes outside runs of equal bytes, and never starts at offset 0, where
// the porter would not count it as found: the idBytes (1 to 64) bytes just before the change,
// widened to 24, 32, 48 or 64 as far as that takes; else the nearest 64 bytes further away, before
// the change or after it (BytesAfterId negative), whichever is nearer, with what vouches for the
// way between (SpansOfPlace; leaving out the bytes the other changes change). A change for which
// none exists keeps the idBytes before it and is marked (idUnique false).
std::vector<PatchChange> DiffDumps(ByteView oldDump, ByteView newDump, size_t idBytes);

enum class MakePatchStatus { kOk, kSizesDiffer, kSameDumps, kChangeAtStart, kWriteFailed };
struct MakePatchResult {
    MakePatchStatus status = MakePatchStatus::kOk;
    std::string detail;
    size_t sections = 0;
    std::vector<size_t> idsNotUnique;      // numbers (from 1) of the sections whose id is not unique
    std::vector<uint32_t> idsNotUniqueAt;  // and their addresses
};

// Writes the patch that turns oldDump into newDump to path (through a file beside it, so a failed
// write leaves no half patch). The title's Program is set to Quillon's own title. A change within
// the first two bytes cannot be a section (the porter refuses addresses below 2): kChangeAtStart.
MakePatchResult MakePatchFile(ByteView oldDump, ByteView newDump, TSPFtitle title, size_t idBytes,
                              const std::string& path);

}  // namespace quillon
