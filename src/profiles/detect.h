#pragma once
// What a firmware is and where its resource tables lie, worked out from its contents alone: the
// model marker, the version text, and statistics over pictures, melodies and Java records.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/progress.h"

namespace quillon {

struct SelectedModel;

struct DataRegion {
    int64_t start = 0;
    int64_t size = 0;
    int64_t size2 = 0;  // kept equal to size; the extended mode's own field
};

// Addresses are the firmware's 32-bit values; -1 means "searched and not found" and shows as
// 0xFFFFFFFF.
struct FirmwareDescription {
    std::string phoneModel;
    std::string version;
    int64_t versionAddr = 0;
    int64_t imageTable = 0;
    int64_t soundTable = 0;
    int64_t javaTable = 0;
    int64_t sndTableLength = 0;
    int64_t javaTableLength = 0;
    int64_t sndTableSizeOfs = 0;
    int64_t sndTableVolOfs = 0;
    int64_t startAddr = 0;
    std::vector<DataRegion> regions;
};

constexpr int64_t kProbeAboveSize = 52428800;
constexpr int64_t kProbeLength = 64;
constexpr int64_t kProbeGap = 409600;
constexpr size_t kMaxFieldText = 16;

// The four bytes after the first 00 "SGH-" marker as they stand (fewer at the end of the file),
// searched from the cursor (and, in a dump above 50 MiB, from the first 64-byte probe that is not
// blank). No marker gives an empty text. The version text is looked for by these bytes.
std::string DetectPhoneModelBytes(ByteView data, int32_t& cursor, Progress& progress);
// The model's name as shown and stored: its bytes up to a zero byte.
std::string ModelName(const std::string& modelBytes);
// ModelName of DetectPhoneModelBytes.
std::string DetectPhoneModel(ByteView data, int32_t& cursor, Progress& progress);

struct VersionHit {
    std::string version;  // at most 16 characters
    int64_t address = -1;
};
// The first zero-terminated text from startAddr + 1 that begins with the model less its last two
// bytes and holds "REV" (any case) within its first 24 bytes. model is best given as the four
// bytes of DetectPhoneModelBytes: a three-letter name cut at its zero byte would search for one
// letter only.
VersionHit DetectFirmwareVersion(ByteView data, const std::string& model, int64_t startAddr,
                                 Progress& progress);

// What a patch's title says of the dump it is made from: the model's name and the version text
// found through the model's bytes anywhere in the dump (both empty when there is no marker).
struct ModelAndVersion {
    std::string model, version;
};
ModelAndVersion DetectModelAndVersion(ByteView data);

struct AnyPatternHit {
    int64_t offset = -1;
    int index = -1;
};
// The first window position from start where one of the patterns matches the window's start
// (window = the longest pattern's length, so a short pattern is not seen in the last bytes of the
// file); at one position the lower index wins. Empty patterns never match; window, when longer,
// stands for the longest pattern.
AnyPatternHit FindAnyPattern(ByteView data, const std::vector<Bytes>& patterns, int64_t start,
                             Progress& progress, size_t window = 0);

// The image table for a display of width x height, or -1.
int64_t DetectImageTable(ByteView data, int width, int height, int64_t startAddr, Progress& progress);

struct TableHit {
    int64_t table = -1;
    std::optional<int64_t> recordLength;  // absent: nothing to measure, keep the old length
};
// The sound table is the longest run of melody references one record length apart, and the
// record length the one that gives the longest run: a melody referenced twice (a table repeating
// a melody, a code pointer, a chance word) neither moves the start past real records nor changes
// the length. No melody: table -1. One melody, or no reference to any: table 0 (there is no
// stride to measure). Stopped: table -1.
TableHit DetectSoundTable(ByteView data, int64_t startAddr, Progress& progress);
// The Java table behind the model's pattern: 136-byte records when the word at +128 is not 0,
// else 392. No pattern or no hit: table 0.
TableHit DetectJavaTable(ByteView data, ByteView javaPattern, int64_t startAddr, Progress& progress);

struct DataRegions {
    DataRegion sounds, java;
};
DataRegions DetectDataRegions(ByteView data, const FirmwareDescription& d);

// The Profile Creator's search. Status numbers 76..82 are reported as each step begins.
struct ProfileSearchOptions {
    std::string width = "128", height = "128";  // as typed; text that is not a number counts 0
    bool findImages = true, findSounds = true, findJava = true;
};
enum class ProfileSearchEnd { kNoModel, kNoVersion, kComplete };
ProfileSearchEnd RunProfileSearch(ByteView data, const SelectedModel& model,
                                  const ProfileSearchOptions& options, FirmwareDescription& d,
                                  int32_t& cursor, Progress& progress,
                                  const std::function<void(int)>& status = {});

}  // namespace quillon
