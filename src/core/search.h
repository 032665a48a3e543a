#pragma once
// Pattern and link searches over the dump in memory. Quillon's search rule is block by block:
// 4096-byte blocks from the cursor, a stop request asked after each block. These searches cover
// many blocks per step and give exactly that rule's results, including where the cursor ends up.
#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/progress.h"

namespace quillon {

constexpr int64_t kSearchBlock = 4096;
constexpr size_t kMaxPatternLength = 64;
constexpr size_t kMaxLinks = 32768;

// Next occurrence of pattern at or after cursor (or from 0 with fromBeginning). A hit leaves cursor
// on the last byte of the match and returns its first byte; a miss or a stop sets cursor to 0 and
// returns -1. A pattern longer than 64 bytes (or empty) returns -1 and touches nothing.
int64_t FindPattern(ByteView data, int32_t& cursor, ByteView pattern, bool fromBeginning, Progress& progress);

// First occurrence at or after start of a pattern of at most 255 bytes, or -1; no cursor.
int64_t FindPatternInFile(ByteView data, int64_t start, ByteView pattern, Progress& progress);
// The same over a file on disk, read in large blocks.
int64_t FindPatternInFile(const std::string& path, int64_t start, ByteView pattern, Progress& progress);

// Every offset at or after start that holds value as a little-endian 32-bit word, at most 32768.
std::vector<uint32_t> FindLinks(ByteView data, uint32_t value, int64_t start, Progress& progress);

}  // namespace quillon
