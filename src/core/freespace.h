#pragma once
// Free-space regions: areas of the firmware marked with a "dQLN" header that oversized
// replacements are moved into.
#include <cstdint>
#include <vector>

namespace quillon {

struct FreeRegion {
    int32_t start = 0;     // address of the 12-byte header
    int32_t size = 0;      // whole region, header included
    int32_t used = 12;     // bytes in use from the start, header included
    int32_t reserved = 0;  // promised to pending edits, not yet allocated
    int32_t Available() const { return size - used - reserved; }
};

class FreeSpace {
public:
    std::vector<FreeRegion> regions;
    void Clear() { regions.clear(); }
};

}  // namespace quillon
