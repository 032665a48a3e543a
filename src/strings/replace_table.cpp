/*
 * Keeps the pending replacements of the String Replace Table and turns them into journal records.
 * Add builds an entry from the form's fields, and reserves free space for a string that is longer
 * than its place and has a known pointer. DeleteSelected gives such reservations back. Modify
 * turns each reservation into an allocation, repoints the pointer and journals the bytes. Entries,
 * checked flags and outcomes all share the index k.
 */
#include "strings/replace_table.h"

#include "core/codepage.h"
#include "core/freespace.h"
#include "core/journal.h"
#include "core/text.h"

namespace quillon {

namespace {
// A flag list shorter than entries counts the remaining entries as unchecked.
bool Checked(const std::vector<bool>& checked, size_t k) { return k < checked.size() && checked[k]; }
}  // namespace

std::string BuildReplacement(const std::string& typed, bool endOfString, bool utf8) {
    std::string bytes = typed;
    if (endOfString) bytes += kEndOfStringMarker;
    return utf8 ? CyrToUtf8(bytes) : bytes;
}

AddOutcome ReplaceTable::Add(const AddRequest& r, FreeSpace& freeSpace,
                             const std::function<bool()>& askPlace) {
    if (r.search.empty() || r.replace.empty() || r.found.empty()) return AddOutcome::NotEnoughInformation;
    for (const auto& e : entries)
        if (HexAddress(static_cast<uint32_t>(e.address)) == r.startAddrText) return AddOutcome::Duplicate;

    StrTable e;
    e.search = r.search;
    e.replacement = BuildReplacement(r.replace, r.endOfString, r.utf8);
    e.length = static_cast<uint16_t>(e.replacement.size());
    e.address = static_cast<int32_t>(NumberOrZero(r.startAddrText));
    e.pointerSlot = r.pointerSlot;
    e.utf8 = r.utf8;
    e.shown = r.replace + (r.endOfString ? std::string(1, kEndOfStringMarker) : std::string());

    AddOutcome outcome = AddOutcome::Added;
    // The marker is not counted against the string's size. Example: Hello with the marker is 6
    // bytes and compared is 5, so a String size of 4 asks to place it while 5 does not. For UTF-8
    // the converted bytes are counted.
    const int64_t compared = int64_t(e.length) - (r.endOfString ? 1 : 0);
    // Only a string whose pointer is known can move; a longer one without it overwrites what follows.
    if (NumberOrZero(r.sizeText) < compared && r.pointerSlot > 0 && askPlace()) {
        // A non-zero region means the reservation succeeded. When it fails, the entry is still
        // added at the found string's address.
        if (int32_t region = freeSpace.ReserveFreeSpace(e.length)) {
            e.address = region;
            e.placed = true;
            outcome = AddOutcome::Placed;
        } else {
            outcome = AddOutcome::NoFreeSpace;
        }
    }
    entries.push_back(std::move(e));
    return outcome;
}

void ReplaceTable::DeleteSelected(const std::vector<bool>& checked, FreeSpace& freeSpace) {
    std::vector<StrTable> kept;
    for (size_t k = 0; k < entries.size(); ++k) {
        if (!Checked(checked, k)) {
            kept.push_back(std::move(entries[k]));
            continue;
        }
        if (entries[k].placed) freeSpace.ReleaseReserved(entries[k].address, entries[k].length);
    }
    entries = std::move(kept);
}

std::vector<ModifyOutcome> ReplaceTable::Modify(const std::vector<bool>& checked, FreeSpace& freeSpace,
                                                Journal& journal) {
    std::vector<ModifyOutcome> outcomes(entries.size(), ModifyOutcome::Kept);
    std::vector<StrTable> kept;
    for (size_t k = 0; k < entries.size(); ++k) {
        StrTable& e = entries[k];
        if (!Checked(checked, k)) {
            kept.push_back(std::move(e));
            continue;
        }
        int32_t address = e.address;
        // A placed entry's reservation becomes an allocation, and the pointer slot is repointed
        // before the string is written there. An unplaced entry writes over its found address and
        // leaves the pointer alone.
        if (e.placed) {
            address = freeSpace.AllocateReserved(e.address, e.length, false);
            if (address == 0) {
                outcomes[k] = ModifyOutcome::AllocationFailed;
                // The entry is not put into kept, so a failed allocation also drops it from the
                // table.
                continue;
            }
            journal.AppendLinkChange(e.pointerSlot, address, 0);
        }
        journal.AppendStringChange(address, e.replacement);
        outcomes[k] = ModifyOutcome::Recorded;
    }
    entries = std::move(kept);
    return outcomes;
}

}  // namespace quillon
