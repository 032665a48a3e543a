#pragma once
// The firmware's own image table, the "09" picture scan, and turning found pictures into image
// table rows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bytes.h"
#include "core/progress.h"
#include "images/image_table_model.h"

namespace quillon {

// One 8-byte entry of the firmware image table.
struct ImageTableEntry {
    uint16_t width = 0, height = 0;
    uint32_t address = 0;      // where the picture lies
    uint32_t entryOffset = 0;  // where this entry lies
};

// No real table is longer; reading at a wrong address (erased flash) would otherwise list
// millions of entries.
constexpr size_t kMaxImageTableEntries = 4096;
struct ImageTableRead {
    std::vector<ImageTableEntry> entries;
    bool truncated = false;  // the table went on past the limit; only the first entries are listed
};
// Entries from address on: an entry with width and height both 0 ends the table unlisted, one
// with only one of them 0 is listed and ends it, and so does the end of the file or the limit.
ImageTableRead ReadImageTable(ByteView firmware, int64_t address, size_t limit = kMaxImageTableEntries);

// A picture of the found-images list: from the firmware table (with its width and height and the
// entry's offset) or from the "09" scan (neither).
struct FoundImage {
    uint32_t address = 0;
    std::optional<ImageDimension> dimension;
    uint32_t tableEntry = 0;
    bool operator==(const FoundImage&) const = default;
};
std::vector<FoundImage> FoundImagesOf(const std::vector<ImageTableEntry>& entries);

// The image table row that importing found picture number (from 1) gives: named "Image_" and the
// number, its type detected from its first byte unless chosenType is given (an address outside
// the firmware is of unknown type), and its stored size measured. A side the found picture does
// not give within 1..320 (width) or 1..240 (height) is taken from fallback for measuring.
ImageTableRow ImportFoundImage(ByteView firmware, const FoundImage& found, size_t number,
                               ImageDimension fallback, std::optional<int> chosenType = std::nullopt);

// Why a row cannot be drawn and written as a picture file; empty when it can. It needs an address
// inside the firmware and a width of 1 to 320 and a height of 1 to 240.
std::string WhyNotDrawable(const ImageTableRow& row, int64_t firmwareSize);

// 8 zero bytes and the model's images pattern: the bytes that precede and start the table.
Bytes ImageTablePattern(ByteView imagesPattern);
// Searches the table (from startAddr when it is not 0, else from the beginning) and returns the
// offset of its first entry, or -1 when it is not found or the search was stopped.
int64_t FindImageTable(ByteView firmware, int32_t& cursor, ByteView imagesPattern, int32_t startAddr,
                       Progress& progress);

constexpr size_t kMax09Candidates = 1048576;
struct Scan09Result {
    std::vector<uint32_t> accepted;  // picture addresses that passed the palette test, in order
    size_t candidates = 0;           // 0x09 bytes followed by a palette count of 1 to 127
    bool tooMany = false;            // the candidates passed the limit; nothing was checked
};
// Every 0x09 byte from start on followed by a count of 1 to 127 is a candidate; candidates whose
// header lies inside the palette of the one checked before are skipped; the others are accepted
// when no byte pair of their palette repeats in the following pair.
Scan09Result Scan09(ByteView firmware, int64_t start, Progress& progress);

}  // namespace quillon
