#pragma once
// The firmware as it will be once the pending changes are saved, as far as pictures need it: what
// a table entry will point at, and the picture a pending replacement will write.
#include <cstdint>
#include <optional>

#include "core/bytes.h"
#include "core/journal.h"

namespace quillon {

// Whether the 8-byte image table entry at entry lies inside the firmware and its pointer holds
// address, counting pending link changes of that pointer as made.
bool TableEntryPointsAt(ByteView firmware, const Journal& journal, uint32_t entry, uint32_t address);

// The bytes the newest pending picture record at address will write there, read from its scratch
// file; nullopt when none is pending at address or its scratch file cannot be read.
std::optional<Bytes> PendingPicture(const Journal& journal, uint32_t address);

}  // namespace quillon
