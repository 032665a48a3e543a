#pragma once
// The firmware's own image table, the "09" picture scan, and the image table text file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bytes.h"
#include "core/progress.h"

namespace quillon {

// One 8-byte entry of the firmware image table.
struct ImageTableEntry {
    uint16_t width = 0, height = 0;
    uint32_t address = 0;      // where the picture lies
    uint32_t entryOffset = 0;  // where this entry lies
};

// Entries from address on: an entry with width and height both 0 ends the table unlisted, one
// with only one of them 0 is listed and ends it, and so does the end of the file.
std::vector<ImageTableEntry> ReadImageTable(ByteView firmware, int64_t address);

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

// A row of the image table grid as its text file holds it.
struct ImageTableRow {
    std::string name, address, size, dimension, color, type;
    uint32_t tableEntry = 0;
    bool operator==(const ImageTableRow&) const = default;
};
std::string WriteImageTableText(const std::vector<ImageTableRow>& rows);
std::vector<ImageTableRow> ReadImageTableText(std::string_view text);

// "128*160" as width and height; nullopt when the text is not two numbers joined by "*".
std::optional<std::pair<int, int>> ParseDimension(std::string_view text);
std::string DimensionText(int width, int height);
// "1*" for WBMP, "16*" for the others.
std::string ColorDepthText(int type);

}  // namespace quillon
