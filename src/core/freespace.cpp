#include "core/freespace.h"

#include "core/journal.h"
#include "core/search.h"

namespace quillon {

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
        t.free += int64_t(r.size) - r.used;
    }
    t.regions = static_cast<int64_t>(regions.size());
    return t;
}

int FreeSpace::FindFreeSpace(ByteView data, int32_t startAddr, int32_t& searchCursor, Progress& progress) {
    regions.clear();
    int rejected = 0;
    const int64_t size = static_cast<int64_t>(data.size());
    bool fromBeginning = startAddr == 0;
    if (!fromBeginning) searchCursor = startAddr;
    for (;;) {
        int64_t c = FindPattern(data, searchCursor, ByteView(kFreeSpaceMagic, 4), fromBeginning, progress);
        fromBeginning = false;
        if (c < 0) break;
        if (c == 0) continue;
        if (c + kFreeSpaceHeader > size) {
            ++rejected;
            continue;
        }
        auto regionSize = static_cast<int32_t>(ReadU32(data.data() + c + 4));
        auto used = static_cast<int32_t>(ReadU32(data.data() + c + 8));
        if (regionSize < kFreeSpaceHeader || c + regionSize > size || used < kFreeSpaceHeader || used > regionSize) {
            ++rejected;
            continue;
        }
        regions.push_back({static_cast<int32_t>(c), regionSize, used, 0});
    }
    return rejected;
}

bool FreeSpace::ClearAll() {
    if (TotalReserved() != 0) return false;
    for (auto& r : regions) r.used = kFreeSpaceHeader;
    return true;
}

void FreeSpace::CreatePatch(Journal& journal) const {
    for (const auto& r : regions) {
        journal.AppendLinkChange(r.start + 4, r.size, static_cast<int32_t>(ReadU32(kFreeSpaceMagic)));
        journal.AppendLinkChange(r.start + 8, r.used, 0);
    }
}

std::string FormatFreeMemoryStatus(const std::string& message, const FreeSpaceTotals& t) {
    std::string text = message;
    auto put = [&](const std::string& key, int64_t value) {
        size_t at = text.find(key);
        if (at != std::string::npos) text.replace(at, key.size(), std::to_string(value));
    };
    put("%1", t.total);
    put("%2", t.free);
    put("%3", t.regions);
    return text;
}

}  // namespace quillon
