#pragma once
// The firmware's melodies: the "MMMD" scan, the model's sound table, the sound table text file
// and the rows that the "Sounds" page and quillon-cli both list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/progress.h"

namespace quillon {

constexpr uint32_t kMaxSoundSize = 524288;  // a table record with a larger size ends the table

// A melody in the firmware: where it begins and how many bytes it takes.
struct SoundLocation {
    uint32_t address = 0;
    uint32_t size = 0;
    uint32_t record = 0;  // the sound-table record that describes it, 0 for one found by the scan
    bool operator==(const SoundLocation&) const = default;
};

// Every "MMMD" from startAddr on (from 0 when it is 0), with a positive big-endian chunk size
// behind it; the size listed is the chunk size + 8. cursor ends as the pattern search leaves it.
// A stop ends the scan with what was found so far.
std::vector<SoundLocation> ScanSounds(ByteView firmware, int32_t& cursor, int32_t startAddr,
                                      Progress& progress);

// The offset right after the model's sounds pattern (searched from startAddr when it is not 0),
// or -1 when the pattern is not there or the search was stopped.
int64_t FindSoundTable(ByteView firmware, int32_t& cursor, ByteView soundsPattern, int32_t startAddr,
                       Progress& progress);

// Record stride: soundTblLen when above 8, else 8.
uint32_t SoundTableStride(int32_t soundTblLen);

// Records from table on. The run ends, without listing it, at the first record whose size is 0,
// negative or above 524288, whose address is 0 or at or past the end of the file, or that does
// not fit in the file.
std::vector<SoundLocation> ReadSoundTable(ByteView firmware, int64_t table, int32_t soundTblLen);

// One row of the sound list, its texts as the grid shows them.
struct SoundRow {
    std::string name;     // "Sound_<n>", editable
    std::string address;  // "0x" and eight hex digits (a file read back keeps its leading blank)
    std::string size;     // decimal
    std::string type = "MMF";
    uint32_t record = 0;  // the table-record address, 0 for none
    bool operator==(const SoundRow&) const = default;
};

// The sound list of the open firmware.
class SoundTable {
  public:
    const std::vector<SoundRow>& Rows() const { return rows_; }
    size_t Count() const { return rows_.size(); }
    bool Empty() const { return rows_.empty(); }
    const SoundRow& Row(size_t i) const { return rows_.at(i); }

    void Clear() { rows_.clear(); }
    // Starts afresh with one row per location, named Sound_1, Sound_2 ...
    void Assign(const std::vector<SoundLocation>& locations);
    void Append(SoundRow row) { rows_.push_back(std::move(row)); }
    void Rename(size_t i, std::string name);
    void SetAddress(size_t i, uint32_t address);

    // The row's address and size as numbers; nullopt when the text holds none.
    std::optional<uint32_t> Address(size_t i) const;
    std::optional<int64_t> Size(size_t i) const;

    // The sound table text file.
    std::string SaveText() const;
    // Starts afresh with the rows of a sound table text file.
    void LoadText(std::string_view text);

  private:
    std::vector<SoundRow> rows_;
};

// "Export All Sounds": the chosen name less its ".mmf" (in any case, when it ends with one), the
// row number, ".mmf".
std::string ExportAllName(const std::string& chosen, size_t rowNumber);

// The scratch file for playing a row: Temp folder + name + "_.mmf", with every character that
// could leave the folder (separators, "..") replaced.
std::string PlayScratchName(std::string_view name);

}  // namespace quillon
