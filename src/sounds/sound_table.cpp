/*
 * Finds the melodies in a firmware image and keeps them as editable text rows. ScanSounds collects
 * every "MMMD" chunk through FindPattern, while FindSoundTable and ReadSoundTable find a model's
 * sound table and walk its address and size records. Either list goes through SoundTable::Assign
 * into rows, which SaveText and LoadText turn into and out of a tab-separated text with CRLF line
 * ends. The cursor passed by reference is the pattern search's own position, shared with the
 * caller.
 */
#include "sounds/sound_table.h"

#include <algorithm>
#include <cstdio>

#include "core/lines.h"
#include "core/paths.h"
#include "core/search.h"
#include "core/text.h"

namespace quillon {

std::vector<SoundLocation> ScanSounds(ByteView firmware, int32_t& cursor, int32_t startAddr,
                                      Progress& progress) {
    static const uint8_t kMagic[] = {'M', 'M', 'M', 'D'};
    std::vector<SoundLocation> found;
    // Only the first search starts from the beginning; every later one resumes from cursor, which
    // FindPattern moved past the last hit.
    bool fromBeginning = true;
    if (startAddr != 0) {
        cursor = startAddr;
        fromBeginning = false;
    }
    for (;;) {
        const int64_t hit = FindPattern(firmware, cursor, kMagic, fromBeginning, progress);
        fromBeginning = false;
        if (hit < 0) break;
        // A hit too near the end to hold a size field is not listed, and the search goes on.
        if (static_cast<uint64_t>(hit) + 8 > firmware.size()) continue;
        // Read as signed, so a size with its top bit set, such as 0x80000000, comes out negative
        // and is dropped below.
        const auto size = static_cast<int32_t>(ReadU32BE(&firmware[hit + 4]));
        if (size > 0)
            found.push_back(
                {static_cast<uint32_t>(hit), static_cast<uint32_t>(static_cast<int64_t>(size) + 8), 0});
    }
    return found;
}

int64_t FindSoundTable(ByteView firmware, int32_t& cursor, ByteView soundsPattern, int32_t startAddr,
                       Progress& progress) {
    bool fromBeginning = true;
    if (startAddr != 0) {
        cursor = startAddr;
        fromBeginning = false;
    }
    const int64_t found = FindPattern(firmware, cursor, soundsPattern, fromBeginning, progress);
    // Points past the pattern: a 6-byte pattern found at 0x1000 gives 0x1006.
    return found < 0 ? -1 : found + static_cast<int64_t>(soundsPattern.size());
}

uint32_t SoundTableStride(int32_t soundTblLen) {
    // A length of 12 steps 12 bytes and skips the 4 after each record's 8; 0 or a negative length
    // still steps 8.
    return soundTblLen > 8 ? static_cast<uint32_t>(soundTblLen) : 8;
}

std::vector<SoundLocation> ReadSoundTable(ByteView firmware, int64_t table, int32_t soundTblLen) {
    std::vector<SoundLocation> records;
    if (table < 0) return records;
    const uint64_t stride = SoundTableStride(soundTblLen);
    const uint64_t fileSize = firmware.size();
    // at + 8 <= fileSize keeps both 4-byte reads inside the file.
    for (uint64_t at = static_cast<uint64_t>(table); at + 8 <= fileSize; at += stride) {
        const uint32_t address = ReadU32(&firmware[at]);
        const auto size = static_cast<int32_t>(ReadU32(&firmware[at + 4]));
        if (size <= 0 || static_cast<uint32_t>(size) > kMaxSoundSize) break;
        if (address == 0 || address >= fileSize) break;
        records.push_back({address, static_cast<uint32_t>(size), static_cast<uint32_t>(at)});
    }
    return records;
}

void SoundTable::Assign(const std::vector<SoundLocation>& locations) {
    rows_.clear();
    for (const auto& l : locations) {
        SoundRow row;
        // Numbered by position, so the first row is Sound_1 whatever its address.
        row.name = "Sound_" + std::to_string(rows_.size() + 1);
        row.address = HexAddress(l.address);
        row.size = std::to_string(l.size);
        row.record = l.record;
        rows_.push_back(std::move(row));
    }
}

void SoundTable::Rename(size_t i, std::string name) {
    // An empty name leaves the old one in place.
    if (i < rows_.size() && !name.empty()) rows_[i].name = std::move(name);
}

void SoundTable::SetAddress(size_t i, uint32_t address) {
    if (i < rows_.size()) rows_[i].address = HexAddress(address);
}

std::optional<uint32_t> SoundTable::Address(size_t i) const {
    // A blank address is nullopt without reaching the parser.
    if (i >= rows_.size() || Trim(rows_[i].address).empty()) return std::nullopt;
    return ParseHexAddress(rows_[i].address);
}

std::optional<int64_t> SoundTable::Size(size_t i) const {
    if (i >= rows_.size()) return std::nullopt;
    return ParseNumber(rows_[i].size);
}

namespace {
// A tab or line break inside a value would split the record and lose rows when read back; a value
// read back from a file keeps its leading blank, which the label's own blank replaces here.
std::string Field(std::string_view text) {
    std::string s = Trim(text);
    std::replace_if(
        s.begin(), s.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return s;
}

// The text after the colon that follows label, up to the next tab; searched from `from` on.
std::string LabelValue(const std::string& line, const std::string& label, size_t from) {
    size_t at = line.find(label, from);
    if (at == std::string::npos) return {};
    size_t colon = line.find(':', at);
    if (colon == std::string::npos) return {};
    size_t tab = line.find('\t', colon + 1);
    return line.substr(colon + 1, tab == std::string::npos ? std::string::npos : tab - colon - 1);
}
}  // namespace

std::string SoundTable::SaveText() const {
    std::string out;
    char number[24];
    for (size_t r = 0; r < rows_.size(); ++r) {
        const SoundRow& row = rows_[r];
        // Row 7 is written "007"; from row 1000 on the number simply grows.
        std::snprintf(number, sizeof number, "%03zu", r + 1);
        out += number;
        out += ' ' + Field(row.name) + '\t';
        out += " Addr: " + Field(row.address) + '\t';
        out += " Size: " + Field(row.size) + '\t';
        // Written from the number, so a row without a record still writes a table value.
        out += " Table: " + HexAddress(row.record) + '\t';
        out += " Type: " + Field(row.type) + '\t';
        // The blank line ending each record is the one LoadText skips after reading it.
        out += "\r\n\r\n";
    }
    return out;
}

void SoundTable::LoadText(std::string_view text) {
    rows_.clear();
    CrLineReader reader(text);
    for (;;) {
        auto line = reader.Next();
        // Loading stops at the first blank line or at the end of text, so rows after a stray blank
        // line are not read.
        if (!line || Trim(*line).empty()) break;
        SoundRow row;
        size_t from = line->size();
        // The name runs from the first blank to the next tab; labels are looked for only after it,
        // so a name holding "Size:" is not misread.
        if (size_t blank = line->find(' '); blank != std::string::npos) {
            size_t tab = line->find('\t', blank + 1);
            row.name =
                line->substr(blank + 1, tab == std::string::npos ? std::string::npos : tab - blank - 1);
            from = tab == std::string::npos ? line->size() : tab;
        }
        row.address = LabelValue(*line, "Addr", from);
        row.size = LabelValue(*line, "Size:", from);
        const std::string table = LabelValue(*line, "Table:", from);
        row.type = LabelValue(*line, "Type:", from);
        // A table value that is not a number stands for "no record".
        row.record = static_cast<uint32_t>(NumberOrZero(table));
        rows_.push_back(std::move(row));
        reader.Next();  // the empty line after each record
    }
}

std::string ExportAllName(const std::string& chosen, size_t rowNumber) {
    // Only the extension goes: a name typed without ".mmf" keeps all its characters.
    const bool hasExtension =
        chosen.size() >= 4 && EqualsNoCase(std::string_view(chosen).substr(chosen.size() - 4), ".mmf");
    const std::string base = hasExtension ? chosen.substr(0, chosen.size() - 4) : chosen;
    return base + std::to_string(rowNumber) + ".mmf";
}

std::string PlayScratchName(std::string_view name) {
    // An empty name falls back to "Sound" before the scratch suffix is added.
    return SafeFileName(name.empty() ? "Sound" : name) + "_.mmf";
}

}  // namespace quillon
