/*
 * Finds free-space regions in a dump by their header and hands out bytes from them in two steps:
 * reserve, then allocate at the reserved region's start. The journal then receives each region's
 * size and used count. FindFreeSpace clears and rebuilds the region list, so reservations are
 * taken after it. PendingUsed, KeepPastPending and ClearAll tie a region's used count to the bytes
 * the journal's records place in it.
 */
#include "core/freespace.h"

#include <algorithm>

#include "core/journal.h"
#include "core/search.h"
#include "core/text.h"

namespace quillon {

// First fit: the start of the first non-empty region with n bytes available, or 0 when none has
// room. AllocateReserved and ReleaseReserved look the region up by that start.
int32_t FreeSpace::ReserveFreeSpace(int32_t n) {
    for (auto& r : regions) {
        if (r.size > 0 && r.Available() >= n) {
            r.reserved += n;
            return r.start;
        }
    }
    return 0;
}

int32_t FreeSpace::AllocateReserved(int32_t start, int32_t n, bool align) {
    for (auto& r : regions) {
        if (r.start != start || r.reserved < n) continue;
        r.reserved -= n;
        int32_t address = r.start + r.used;
        r.used += n;
        if (!align) return address;
        // The caller reserved one spare byte: padding when the address is odd, given back otherwise.
        if (r.reserved > 0) r.reserved -= 1;
        // With start 0x1000, n = 4, five bytes reserved and used 3: reserved ends at 0, address
        // 0x1003 is odd, used becomes 8 and 0x1004 is returned.
        if (address % 2 != 0) {
            r.used += 1;
            return address + 1;
        }
        return address;
    }
    return 0;
}

bool FreeSpace::ReleaseReserved(int32_t start, int32_t n) {
    if (start < 0) return false;
    for (auto& r : regions) {
        if (r.start == start && r.reserved >= n) {
            r.reserved -= n;
            return true;
        }
    }
    return false;
}

int64_t FreeSpace::TotalReserved() const {
    int64_t sum = 0;
    for (const auto& r : regions) sum += r.reserved;
    return sum;
}

FreeSpaceTotals FreeSpace::Totals() const {
    FreeSpaceTotals t;
    for (const auto& r : regions) {
        t.total += r.size;
        // A region whose used count passes its room adds nothing rather than a negative count.
        t.free += std::max<int64_t>(0, int64_t(r.Room()) - r.used);
    }
    t.regions = static_cast<int64_t>(regions.size());
    return t;
}

int FreeSpace::FindFreeSpace(ByteView data, int32_t startAddr, int32_t& searchCursor, Progress& progress) {
    Clear();
    int rejected = 0;
    const int64_t size = static_cast<int64_t>(data.size());
    bool fromBeginning = startAddr == 0;
    // Only the first search is passed fromBeginning, and only when startAddr is 0.
    if (!fromBeginning) searchCursor = startAddr;
    for (;;) {
        int64_t c = FindPattern(data, searchCursor, ByteView(kFreeSpaceMagic, 4), fromBeginning, progress);
        fromBeginning = false;
        if (c < 0) break;
        if (c == 0) continue;
        // A header in the free part of a region taken before it may be the real one and that region
        // a stray: the region hands out nothing from it on. (In the used part it is saved data.)
        for (FreeRegion& r : regions)
            if (c >= int64_t{r.start} + r.used && c < int64_t{r.start} + r.Room())
                r.limit = static_cast<int32_t>(c - r.start);
        if (c + kFreeSpaceHeader > size) {
            ++rejected;
            leftOut.push_back({static_cast<int32_t>(c), LeftOutHeader::Why::kDoesNotFit, 0});
            continue;
        }
        auto regionSize = static_cast<int32_t>(ReadU32(data.data() + c + 4));
        auto used = static_cast<int32_t>(ReadU32(data.data() + c + 8));
        // Size and used are read at header offsets 4 and 8. The region must end inside the dump,
        // and its used count must be at least the header and at most its size.
        if (regionSize < kFreeSpaceHeader || c + regionSize > size || used < kFreeSpaceHeader ||
            used > regionSize) {
            ++rejected;
            leftOut.push_back({static_cast<int32_t>(c), LeftOutHeader::Why::kDoesNotFit, 0});
            continue;
        }
        const FreeRegion* shared = nullptr;
        // Half-open ranges; leftOut names the last earlier region that overlaps.
        for (const FreeRegion& r : regions)
            if (c < int64_t{r.start} + r.size && int64_t{r.start} < c + regionSize) shared = &r;
        if (shared) {
            ++rejected;
            leftOut.push_back({static_cast<int32_t>(c), LeftOutHeader::Why::kOverlaps, shared->start});
            continue;
        }
        regions.push_back({static_cast<int32_t>(c), regionSize, used, 0});
    }
    return rejected;
}

int32_t FreeSpace::PendingUsed(const FreeRegion& r, const Journal& journal, int32_t javaNameLen) {
    int64_t used = kFreeSpaceHeader;
    const int64_t start = r.start, end = int64_t{r.start} + r.size;
    for (const RecordRef& ref : journal.Records()) {
        for (const RecordPiece& p : journal.Pieces(ref.kind, ref.index, javaNameLen)) {
            const int64_t pieceEnd = p.address + p.size;
            if (p.size <= 0 || pieceEnd <= start + kFreeSpaceHeader || p.address >= end) continue;
            // A region at 0x2000 of 0x100 bytes and a piece at 0x2050 of 0x20 bytes give 0x70. A
            // piece running past 0x2100 is cut at the region's end.
            used = std::max(used, std::min(pieceEnd, end) - start);
        }
    }
    return static_cast<int32_t>(used);
}

int64_t FreeSpace::KeepPastPending(const Journal& journal, int32_t javaNameLen) {
    int64_t kept = 0;
    for (auto& r : regions) {
        int32_t needed = PendingUsed(r, journal, javaNameLen);
        // Used is only raised, never lowered; the return value is the bytes added over all
        // regions.
        if (needed > r.used) {
            kept += needed - r.used;
            r.used = needed;
        }
    }
    return kept;
}

bool FreeSpace::ClearAll(const Journal& journal, int32_t javaNameLen) {
    // Refuses while any bytes are reserved. Otherwise it sets each region's used count to what the
    // journal's records occupy, which can lower it.
    if (TotalReserved() != 0) return false;
    for (auto& r : regions) r.used = PendingUsed(r, journal, javaNameLen);
    return true;
}

void FreeSpace::CreatePatch(Journal& journal) const {
    for (const auto& r : regions) {
        // Size goes to header offset 4 and the used count to offset 8, the fields FindFreeSpace
        // reads back.
        journal.AppendLinkChange(r.start + 4, r.size, static_cast<int32_t>(ReadU32(kFreeSpaceMagic)));
        journal.AppendLinkChange(r.start + 8, r.used, 0);
    }
}

std::string FormatFreeMemoryStatus(const std::string& message, const FreeSpaceTotals& t) {
    // %1 becomes the total bytes, %2 the free bytes, %3 the region count.
    return FillMark(FillMark(FillMark(message, "%1", std::to_string(t.total)), "%2", std::to_string(t.free)),
                    "%3", std::to_string(t.regions));
}

}  // namespace quillon
