#pragma once
// The firmware as it will be once the journal is saved: what the dump's bytes become when every
// pending record is laid over them in the order saving writes them, the order they were made.
// Reads that must agree with a pending change (a table entry a moved picture re-points, a sound
// record's new size) go through it.
#include <cstdint>
#include <optional>
#include <span>

#include "core/bytes.h"

namespace quillon {

class Journal;

// Lays every record that a save would write over bytes, which hold the firmware's bytes from base
// on, in the order the records were made, so a later record wins where two meet.
// A record the save would refuse (a piece outside a firmware of firmwareSize bytes) or skip (its
// scratch file cannot be read) is left out, as the save leaves it out.
void OverlayPending(const Journal& journal, int64_t firmwareSize, int32_t javaNameLen, int64_t base,
                    std::span<uint8_t> bytes);

// n bytes from address as they will be after saving, cut at the end of the firmware.
Bytes PendingBytes(ByteView firmware, const Journal& journal, int32_t javaNameLen, int64_t address, size_t n);

// The pending value of the little-endian word at address; nullopt when it does not lie wholly
// inside the firmware.
std::optional<uint32_t> PendingWord(ByteView firmware, const Journal& journal, int64_t address,
                                    int32_t javaNameLen = 0);

}  // namespace quillon
