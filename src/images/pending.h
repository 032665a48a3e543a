#pragma once
// The firmware as it will be once the pending changes are saved, as far as pictures need it: what
// a table entry will point at, the picture a pending replacement will write, and the image table
// read as it will be.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/bytes.h"
#include "core/journal.h"
#include "images/image_table.h"

namespace quillon {

// Whether the 8-byte image table entry at entry lies inside the firmware and its pointer holds
// address, counting pending changes of that pointer as made.
bool TableEntryPointsAt(ByteView firmware, const Journal& journal, uint32_t entry, uint32_t address);

// The bytes the newest pending picture record at address will write there, read from its scratch
// file; nullopt when none is pending at address or its scratch file cannot be read.
std::optional<Bytes> PendingPicture(const Journal& journal, uint32_t address);

// The type the newest pending picture record at address was encoded in; nullopt when none is
// pending there or it did not say.
std::optional<int> PendingPictureType(const Journal& journal, uint32_t address);

// "Read Table": the firmware image table at address as it will be after saving, so a picture
// that a pending record moved is listed at its new place with its new width and height.
ImageTableRead ReadPendingImageTable(ByteView firmware, const Journal& journal, int32_t javaNameLen,
                                     int64_t address, size_t limit = kMaxImageTableEntries);

// The type the room from a picture up to whatever stands next says, when it says one other than
// detected (the type its first byte gives): RAW-16 for a "WBMP" or "09" whose room is exactly its
// RAW-16 size, WBMP for a "RAW-16" whose room is exactly its WBMP size (up to 3 bytes of alignment).
std::optional<int> PictureTypeByRoom(int detected, ImageDimension d, int64_t room);

// "Import Finded Table": the image table rows of the found pictures, numbered from 1, as
// ImportFoundImage makes them, with three rules for what the dump alone cannot tell:
// - a picture with a pending replacement has the type it was replaced in, and its size is measured
//   on the pending bytes;
// - without a chosen type, a table picture whose first byte says RAW-16 or WBMP (or "09") while
//   the room up to the next listed picture is exactly the size its width and height give for the
//   other of RAW-16 and WBMP (up to 3 bytes of alignment) has that other type, as does a "09"
//   whose room is exactly its RAW-16 size: a RAW-16 picture whose first pixel is not black reads
//   as WBMP by its first byte alone.
std::vector<ImageTableRow> ImportFoundImages(ByteView firmware, const Journal& journal,
                                             const std::vector<FoundImage>& found, ImageDimension fallback,
                                             std::optional<int> chosenType = std::nullopt);

// A row of an image table file whose table entry a pending link change re-points follows it:
// when the firmware's entry points at the row's address and the pending entry elsewhere, the row
// takes the pending address and width and height. Rows that do not match are left as they are.
void FollowPendingEntries(std::vector<ImageTableRow>& rows, ByteView firmware, const Journal& journal,
                          int32_t javaNameLen);

}  // namespace quillon
