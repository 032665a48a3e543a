#pragma once
// Pattern and link searches over the dump in memory. Quillon's search rule is block by block:
// 4096-byte blocks from the cursor, a stop request asked after each block. These searches cover
// many blocks per step and give exactly that rule's results, including where the cursor ends up.
#include <cstdint>
#include <functional>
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

// First occurrence of needle in haystack (as memmem finds it), or nullptr. Filters candidates 16
// positions at a time by their first and last byte, falling back to memmem where the bytes are so
// uniform that the filter lets too much through.
const uint8_t* FindBytes(ByteView haystack, ByteView needle);

// The searches above straight from a file, read once front to back in blocks that are reused, for
// a caller that wants nothing else from the file (the command line): a 64 MiB dump is scanned at
// the speed of the page cache, without holding it in memory. Same answers as the searches above on
// the file's bytes, read under the rules of Firmware::Open for reading.
class FileScan {
  public:
    FileScan() = default;
    ~FileScan();
    FileScan(const FileScan&) = delete;
    FileScan& operator=(const FileScan&) = delete;

    // Returns an empty string or why the file cannot be scanned.
    std::string Open(const std::string& path);
    int64_t Size() const { return size_; }
    // A read that failed during a search (the search then answered "not found").
    const std::string& Error() const { return error_; }

    int64_t FindPattern(int32_t& cursor, ByteView pattern, bool fromBeginning, Progress& progress);
    std::vector<uint32_t> FindLinks(uint32_t value, int64_t start, Progress& progress);
    // First match of pattern starting at or after from and ending at or before end, or -1.
    int64_t FirstMatch(int64_t from, int64_t end, ByteView pattern, Progress& progress);

  private:
    // Hands visit the file's bytes from from to end in blocks that overlap by len - 1 bytes,
    // with each block's file offset, until visit answers false; false on a stop or a read error.
    bool Scan(int64_t from, int64_t end, size_t len, Progress& progress,
              const std::function<bool(int64_t, ByteView)>& visit);
    int fd_ = -1;
    int64_t size_ = 0;
    Bytes buffer_;
    std::string error_;
};

}  // namespace quillon
