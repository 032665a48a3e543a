#pragma once
// Patch files (.spf): an INI-like Windows-1251 text with a title section, the firmware the patch
// was made for, and one data section per change (its address, the bytes before and after, and an
// identifying pattern by which the place is found again in another version of the firmware).
// A TSPFfile keeps the file open and knows where each section begins; sections are read on demand,
// so a patch of any size is never held in memory whole.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/progress.h"

namespace quillon {

// The title of a patch: the [PatchInfo] values, then the [Firmware] values.
struct TSPFtitle {
    std::string program;  // the writing program; Quillon writes "Quillon"
    std::string autor;
    std::string version;  // of the patch
    std::string patchName;
    std::string patchAbout;
    std::string phoneModel;       // the phone model the patch was made for
    std::string firmwareVersion;  // the firmware version it was made for
};

// One data section as read. Type is 1-5 for "bin", "RAW16", "RAW8", "09", "WBMP", 0 for anything else.
struct SpfData {
    int32_t type = 0;
    uint32_t address = 0;
    int32_t bytesAfterId = 0;
    std::string comment;
    Bytes from, to, id;
    // What vouches for the place of a change whose id lies further back (SpansOfPlace): the hash
    // (HashPlaces) of the bytes next to it and of the ends of the After bytes that follow it, and
    // Blocks, the PlacePrints of the rest, all without the bytes any section of the patch
    // changes; absent in patches that do not vouch for them.
    std::optional<uint64_t> between;
    int64_t after = 0;  // negative: that many bytes, which end where the firmware ends
    Bytes blocks;
};

// The type names a data section can carry, by type index 0-4 (type number 1-5).
constexpr const char* kSpfTypeNames[] = {"bin", "RAW16", "RAW8", "09", "WBMP"};

// An open patch file and the positions of its sections. Positions are those of the first line
// after each header line; 0 means the section is not there.
class TSPFfile {
  public:
    TSPFfile() = default;
    ~TSPFfile();
    TSPFfile(TSPFfile&& other) noexcept;
    TSPFfile& operator=(TSPFfile&& other) noexcept;
    TSPFfile(const TSPFfile&) = delete;
    TSPFfile& operator=(const TSPFfile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    // False when the file could only be opened for reading; the writers refuse then.
    bool Writable() const { return writable_; }
    int DataCount() const { return static_cast<int>(dataPositions.size()); }

    int64_t titlePosition = 0;
    int64_t firmwarePosition = 0;
    std::vector<int64_t> dataPositions;

  private:
    friend struct SpfAccess;
    int fd_ = -1;
    bool writable_ = false;
    std::string path_;
};

enum class SpfOpenStatus { kOk, kCannotOpen, kReadFailed, kStopped };
struct SpfOpenResult {
    SpfOpenStatus status = SpfOpenStatus::kOk;
    std::string detail;  // the system's reason for kCannotOpen and kReadFailed
    bool Ok() const { return status == SpfOpenStatus::kOk; }
};

// Opens path for reading and writing (for reading only when writing is not allowed), creating it
// empty when it does not exist, and indexes it: every "[" anywhere in the file starts a candidate
// header, of which only the first 32 bytes are looked at. A later [PatchInfo] or [Firmware]
// replaces an earlier one. Stops when progress says so; the file is closed again then (a patch
// indexed in part would lose its later sections), as on every failure.
[[nodiscard]] SpfOpenResult OpenSpf(TSPFfile& file, const std::string& path, Progress& progress);
// Closes the file and forgets its sections.
void CloseSpf(TSPFfile& file);

// Writes the title and firmware sections at the start of a file that OpenSpf has just created
// empty; a file that holds anything is refused. Returns an empty string or why it failed.
[[nodiscard]] std::string WriteSpfTitle(TSPFfile& file, const TSPFtitle& title);
// Appends one data section (typeIndex 0-4 picks the type name, anything else "bin"). From and To
// must be of one length. Returns an empty string or why it failed.
// between, when given, is written as the key Between (sixteen hex digits), after as After and
// blocks as Blocks (hex), keys that readers which do not know them skip.
[[nodiscard]] std::string AppendSpfData(TSPFfile& file, int typeIndex, uint32_t address,
                                        std::string_view comment, ByteView from, ByteView to, ByteView id,
                                        int32_t bytesAfterId, std::optional<uint64_t> between = {},
                                        int64_t after = 0, ByteView blocks = {});

// Reads the title. Lines end at CR, LF or CR LF, as in the data sections. Values of keys the file
// lacks are left as they were.
void ReadSpfTitle(TSPFfile& file, TSPFtitle& title);
// Reads data section index (from 1) into out; -1 when the file has fewer sections. Lines end at
// CR, LF or CR LF. Values of keys the section lacks are left as the caller had them.
int ReadSpfData(TSPFfile& file, int index, SpfData& out);
// Where a From, To or id value lies in the file, read without converting it: the offset of its first
// hex digit and the count of bytes it stands for. The count is 0 where ReadSpfData reads an empty
// byte string (no such key, odd length, or a character that is not a hex digit). Values of at most
// kSpfSmallValue bytes are converted on the way and kept in small.
struct SpfHexValue {
    int64_t offset = 0;
    int64_t bytes = 0;
    Bytes small;
};
constexpr int64_t kSpfSmallValue = 256;

// A data section as ReadSpfData reads it into a fresh record, but with From, To and id left in the
// file, so a section of any size is looked at in a few small blocks.
struct SpfSectionLayout {
    int32_t type = 0;
    uint32_t address = 0;
    int32_t bytesAfterId = 0;
    SpfHexValue from, to, id;
    std::optional<uint64_t> between;
    int64_t after = 0;  // negative: that many bytes, which end where the firmware ends
    Bytes blocks;
};

// Reads the layout of data section index (from 1); -1 when the file has fewer sections.
int ReadSpfLayout(TSPFfile& file, int index, SpfSectionLayout& out);
// Converts n bytes of value, from its byte at on, into out; false when the file no longer holds
// them as hex digits (or cannot be read).
bool ReadSpfHex(TSPFfile& file, const SpfHexValue& value, int64_t at, size_t n, uint8_t* out);

// 1-5 for the five type names, compared whole and case-sensitively; 0 otherwise.
int SpfTypeNumber(std::string_view name);
// The type name of a type number, or an empty string for 0 and anything else.
std::string_view SpfTypeName(int typeNumber);

}  // namespace quillon
