#pragma once
// Two dumps compared by the identities their resources keep across firmware versions: picture N
// of the image table, melody N of the sound table, string K of language L, and then the bytes
// that none of these (nor their tables and the free-memory headers) account for. Each dump is read
// with its own tables, so a resource the maker moved is named as moved, not as bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/freespace.h"
#include "core/language_state.h"
#include "core/models.h"
#include "core/progress.h"
#include "images/image_table_model.h"

namespace quillon {

// ---- Finding the tables ----

enum class TableFound {
    kFound,     // by the model's pattern
    kGiven,     // at the address the user gave
    kOutside,   // the address given lies outside the firmware
    kNotFound,  // the model's pattern is not in the firmware (or the search was stopped)
};

struct TableLocation {
    int64_t offset = -1;
    TableFound how = TableFound::kNotFound;
    bool Ok() const { return offset >= 0; }
};

// The image table's first entry: at given when it is inside the firmware, else where the model's
// images pattern puts it (searched from StartAddr on). cursor moves as the pattern search moves it.
TableLocation LocateImageTable(ByteView data, const SelectedModel& model, std::optional<int64_t> given,
                               int32_t& cursor, Progress& progress);
// The sound table's first record, likewise, right behind the model's sounds pattern.
TableLocation LocateSoundTable(ByteView data, const SelectedModel& model, std::optional<int64_t> given,
                               int32_t& cursor, Progress& progress);

// ---- What a dump holds ----

struct PictureResource {
    uint32_t address = 0;
    ImageDimension dimension;
    int type = 0;        // ImageType, detected from the first byte as the image table shows it
    int64_t size = 0;    // stored bytes in that type
    uint32_t entry = 0;  // the table entry that lists it
};

struct MelodyResource {
    uint32_t address = 0;
    uint32_t size = 0;
    uint32_t record = 0;  // the sound table record that lists it
};

struct LanguageResource {
    LanguageHeader header;
    LanguageTable table;  // rows from string 1 on, with the list word that points at each
};

// The given table addresses; both dumps are read with the same options.
struct ResourceTables {
    std::optional<int64_t> imageTable, soundTable;
};

// A dump read by its own tables. It borrows data, which must outlive it.
struct DumpResources {
    ByteView data;
    TableLocation imageTable, soundTable;
    uint32_t soundStride = 8;
    std::vector<PictureResource> pictures;
    std::vector<MelodyResource> melodies;
    bool languagesFound = false;  // the model's strings anchor is there
    std::vector<LanguageResource> languages;
    std::vector<FreeRegion> regions;  // the "dQLN" headers found

    // The stored bytes of a picture read in type (its own when not given), clipped to the dump.
    ByteView Stored(const PictureResource& p, std::optional<int> type = std::nullopt) const;
    ByteView Stored(const MelodyResource& m) const;
};

// Reads the image table, the sound table, every language table and the free-memory headers. A
// table that is not there leaves its list empty; imageTable and soundTable tell why.
DumpResources ReadResources(ByteView data, const SelectedModel& model, const ResourceTables& given,
                            Progress& progress);

// ---- The differences ----

enum class DiffKind { kChanged, kMoved, kAdded, kRemoved };
// "changed", "moved", "added" or "removed", as the report lines say it.
const char* KindWord(DiffKind k);

// Indices into the two dumps' lists: no old one for kAdded, no new one for kRemoved.
struct ResourcePair {
    DiffKind kind = DiffKind::kChanged;
    std::optional<size_t> before, after;
    // Pictures: the type the new side is read in. A picture replaced in place keeps the type of the
    // one it replaced, whatever its first byte now says.
    int afterType = 0;
};

struct StringDiff {
    size_t language = 0;  // index into the languages, as `languages` numbers them
    size_t number = 0;    // string K, from 1 as the list holds it
    uint32_t oldAddress = 0, newAddress = 0;
    std::string oldText, newText;  // as stored, up to the zero byte
};

struct ByteRange {
    int64_t start = 0, end = 0;  // end is one past the last byte
    int64_t Size() const { return end - start; }
};

// Byte changes less than this far apart are one range.
constexpr int64_t kByteRangeJoin = 16;

struct ResourceDiff {
    std::vector<ResourcePair> pictures;
    std::vector<ResourcePair> melodies;
    std::vector<StringDiff> strings;
    std::vector<ByteRange> bytes;
    bool Empty() const { return pictures.empty() && melodies.empty() && strings.empty() && bytes.empty(); }
};

// Rows are matched by their index; when the tables differ in length, a resource whose stored bytes
// are equal in both is matched wherever it stands first. Stops (with what was found) when progress
// says so.
ResourceDiff DiffResources(const DumpResources& before, const DumpResources& after, Progress& progress);

// The report as `quillon-cli diff` prints it: one line per difference, then the summary line.
// Texts are UTF-8 (a string is shown as the other commands show firmware text).
std::vector<std::string> DiffLines(const ResourceDiff& diff, const DumpResources& before,
                                   const DumpResources& after);
std::string DiffSummary(const ResourceDiff& diff);

// A firmware string for a terminal or a report: Windows-1251 (or UTF-8 as it is) to UTF-8, with
// control characters escaped as the other commands escape firmware text.
std::string ShownString(const std::string& bytes);

}  // namespace quillon
