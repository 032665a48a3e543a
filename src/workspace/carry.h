#pragma once
// Carrying a mod onto another version of its firmware: every difference between the firmware the
// mod was made on and the modded one is made again in the open firmware through the editing
// operations (pictures, melodies, strings) and the patch porter (the remaining bytes). Nothing is
// written here: the changes go into the workspace's journal, and saving writes them.
#include <cstdint>
#include <string>
#include <vector>

#include "core/progress.h"
#include "workspace/resource_diff.h"

namespace quillon {

class Workspace;

enum class CarryOutcome {
    kCarried,     // made through the editing operation (or nothing was left to make)
    kPorted,      // the bytes went in at portedTo
    kNotCarried,  // reason says why; nothing of it is recorded
};

struct CarryItem {
    std::string what;  // "picture 3", "melody 1", "string 0:2", "bytes 0x00001000-0x0000100F"
    CarryOutcome outcome = CarryOutcome::kCarried;
    uint32_t portedTo = 0;
    std::string reason;
    // "picture 3 carried", "bytes ... ported to 0x...", "melody 2 not carried: ..."
    std::string Line() const;
};

struct CarryOptions {
    bool allowLarger = false;  // a melody may take more than its place, as `edit --allow-larger`
};

struct CarryResult {
    std::vector<CarryItem> items;
    std::string error;  // set when the work could not be done at all (nothing is recorded then)
    bool Complete() const;
};

// Carries mod, the differences from before to modded, into ws (the new firmware, open with its
// model selected and its scratch folder started). newer is ws's firmware read as before was:
// a resource is carried only when newer still holds what before held in its place, and counts as
// carried without a change when ws (with what was carried before it) already holds it as modded
// does. The image and sound tables of ws are read from newer's table offsets, as `edit` reads them.
CarryResult CarryMod(Workspace& ws, const DumpResources& before, const DumpResources& modded,
                     const ResourceDiff& mod, const DumpResources& newer, const CarryOptions& options,
                     Progress& progress);

}  // namespace quillon
