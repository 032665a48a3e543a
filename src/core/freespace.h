#pragma once
// Free-space regions: areas of the firmware marked with a "dQLN" header that oversized
// replacements are moved into. Allocations change the list in memory only; the firmware learns of
// them through the journal ("Create Patch for Free Space", then saving).
#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/progress.h"

namespace quillon {

class Journal;

constexpr uint8_t kFreeSpaceMagic[4] = {'d', 'Q', 'L', 'N'};
constexpr int32_t kFreeSpaceHeader = 12;

struct FreeRegion {
    int32_t start = 0;     // address of the 12-byte header
    int32_t size = 0;      // whole region, header included
    int32_t used = 12;     // bytes in use from the start, header included
    int32_t reserved = 0;  // promised to pending edits, not yet allocated
    // Bytes from the start that may be handed out; 0: the whole size. Less where another header
    // lies inside the region, whose bytes belong to neither.
    int32_t limit = 0;
    int32_t Room() const { return limit > 0 ? limit : size; }
    int64_t Available() const { return int64_t(Room()) - used - reserved; }
};

// A "dQLN" header Find Free Space did not take, and why.
struct LeftOutHeader {
    enum class Why { kDoesNotFit, kOverlaps };
    int32_t address = 0;
    Why why = Why::kDoesNotFit;
    int32_t overlaps = 0;  // kOverlaps: the start of the earlier region it shares bytes with
};

struct FreeSpaceTotals {
    int64_t total = 0;  // sum of sizes
    int64_t free = 0;   // sum of sizes minus sum of used
    int64_t regions = 0;
};

class FreeSpace {
  public:
    std::vector<FreeRegion> regions;
    // The headers the last FindFreeSpace left out, in the order met.
    std::vector<LeftOutHeader> leftOut;
    void Clear() {
        regions.clear();
        leftOut.clear();
    }

    void AddRegion(int32_t start, int32_t size) { regions.push_back({start, size, kFreeSpaceHeader, 0}); }
    // Start of the first region with size above 0 and at least n available bytes, after reserving
    // n there; 0 when none has room.
    int32_t ReserveFreeSpace(int32_t n);
    // n bytes from region start's reservation; with align the caller reserved n + 1 and gets an
    // even address. 0 when the reservation is not there.
    int32_t AllocateReserved(int32_t start, int32_t n, bool align);
    bool ReleaseReserved(int32_t start, int32_t n);

    int64_t TotalReserved() const;
    FreeSpaceTotals Totals() const;

    // Rebuilds the list from the headers found in the dump at or after from (cursor semantics of
    // FindPattern). Headers whose size or used leave the firmware, or whose used is below 12 or
    // above the size, are left out: an allocation must never land outside the firmware. So is a
    // header whose region shares bytes with a region taken before it, or the same bytes would be
    // counted and handed out twice; the region taken before it then hands out nothing from that
    // header on, since the later header may well be the real one. Returns the number of headers
    // left out (listed in leftOut).
    int FindFreeSpace(ByteView data, int32_t startAddr, int32_t& searchCursor, Progress& progress);

    // The used value region r needs so that no byte a pending record writes lies in its free part
    // (12 when no record writes there).
    static int32_t PendingUsed(const FreeRegion& r, const Journal& journal, int32_t javaNameLen);
    // Raises every region's used past the pending records in it, so free memory the journal has
    // taken is not handed out again. Returns the number of bytes this kept in use.
    int64_t KeepPastPending(const Journal& journal, int32_t javaNameLen);

    // "Clear Free Space": false (nothing changed) while anything is reserved. Pending records keep
    // the bytes they take in use (KeepPastPending).
    bool ClearAll(const Journal& journal, int32_t javaNameLen);

    // "Create Patch for Free Space": each region's size (with the magic as prefix) and used.
    void CreatePatch(Journal& journal) const;
};

// Message 48 (or its translation) with %1 total, %2 free and %3 regions, each replaced once.
std::string FormatFreeMemoryStatus(const std::string& message48, const FreeSpaceTotals& totals);

}  // namespace quillon
