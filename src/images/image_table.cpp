#include "images/image_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/lines.h"
#include "core/search.h"
#include "core/text.h"
#include "images/codecs.h"

namespace quillon {

std::vector<ImageTableEntry> ReadImageTable(ByteView firmware, int64_t address) {
    std::vector<ImageTableEntry> entries;
    if (address < 0) return entries;
    for (uint64_t at = static_cast<uint64_t>(address); at + 8 <= firmware.size(); at += 8) {
        ImageTableEntry e;
        e.width = ReadU16(&firmware[at]);
        e.height = ReadU16(&firmware[at + 2]);
        if (e.width == 0 && e.height == 0) break;
        e.address = ReadU32(&firmware[at + 4]);
        e.entryOffset = static_cast<uint32_t>(at);
        entries.push_back(e);
        if (e.width == 0 || e.height == 0) break;
    }
    return entries;
}

Bytes ImageTablePattern(ByteView imagesPattern) {
    Bytes pattern(8 + imagesPattern.size(), 0);
    std::copy(imagesPattern.begin(), imagesPattern.end(), pattern.begin() + 8);
    return pattern;
}

int64_t FindImageTable(ByteView firmware, int32_t& cursor, ByteView imagesPattern, int32_t startAddr,
                       Progress& progress) {
    const Bytes pattern = ImageTablePattern(imagesPattern);
    bool fromBeginning = true;
    if (startAddr != 0) {
        cursor = startAddr;
        fromBeginning = false;
    }
    int64_t found = FindPattern(firmware, cursor, pattern, fromBeginning, progress);
    return found < 0 ? -1 : found + 8;
}

Scan09Result Scan09(ByteView firmware, int64_t start, Progress& progress) {
    Scan09Result result;
    const int64_t size = static_cast<int64_t>(firmware.size());
    if (start < 0) start = 0;
    progress.Begin(std::max<int64_t>(0, size - start) / 127 + 1);
    progress.SetPosition(0);

    // The dump is scanned in chunks of whole 127-byte blocks so progress moves as the blocks would.
    constexpr int64_t kBlocksPerChunk = 8192;
    std::vector<uint32_t> candidates;
    const uint8_t* base = firmware.data();
    for (int64_t chunk = start; chunk < size - 1; chunk += 127 * kBlocksPerChunk) {
        // A header needs its count byte inside the file.
        const int64_t end = std::min(chunk + 127 * kBlocksPerChunk, size - 1);
        const uint8_t* p = base + chunk;
        const uint8_t* stop = base + end;
        while (p < stop) {
            p = static_cast<const uint8_t*>(std::memchr(p, 0x09, static_cast<size_t>(stop - p)));
            if (!p) break;
            if (p[1] >= 1 && p[1] <= 127) {
                candidates.push_back(static_cast<uint32_t>(p - base));
                if (candidates.size() > kMax09Candidates) {
                    result.candidates = candidates.size();
                    result.tooMany = true;
                    return result;
                }
            }
            ++p;
        }
        progress.Advance(kBlocksPerChunk);
        progress.Proceed();
    }
    result.candidates = candidates.size();

    int64_t lastPaletteEnd = -1;
    for (uint32_t o : candidates) {
        if (static_cast<int64_t>(o) + 2 <= lastPaletteEnd) continue;
        const int count = firmware[o + 1];
        const int64_t palette = static_cast<int64_t>(o) + 2;
        lastPaletteEnd = std::min(palette + 2 * count, size);
        // A palette cut off by the end of the file cannot belong to a picture.
        if (palette + 2 * count > size) continue;
        int repeats = 0;
        for (int k = 0; k < count && repeats == 0; ++k) {
            const int64_t a = palette + k;
            if (a + 3 < size && firmware[a] == firmware[a + 2] && firmware[a + 1] == firmware[a + 3])
                ++repeats;
        }
        if (repeats == 0) result.accepted.push_back(o);
    }
    return result;
}

namespace {
std::string CleanField(std::string_view text) {
    std::string s(text);
    // A tab or line break inside a name would split the line and lose the row when read back.
    std::replace_if(
        s.begin(), s.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return s;
}

// The text after label up to the next tab, searching from pos on.
std::string Field(const std::string& line, const std::string& label, size_t from) {
    size_t at = line.find(label, from);
    if (at == std::string::npos) return {};
    at += label.size();
    size_t tab = line.find('\t', at);
    return line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
}
}  // namespace

std::string WriteImageTableText(const std::vector<ImageTableRow>& rows) {
    std::string out;
    char number[24];
    for (size_t r = 0; r < rows.size(); ++r) {
        const ImageTableRow& row = rows[r];
        std::snprintf(number, sizeof number, "%03zu", r + 1);
        out += number;
        out += ' ' + CleanField(row.name) + '\t';
        out += ' ' + CleanField(row.address) + '\t';
        out += " Frames: 1\t";
        out += " Size: " + CleanField(row.size) + '\t';
        out += " Dimension: " + CleanField(row.dimension) + '\t';
        out += " Color: " + CleanField(row.color) + '\t';
        out += " Type: " + CleanField(row.type) + '\t';
        out += " Table: " + HexAddress(row.tableEntry) + '\t';
        out += "\r\n\r\n";
    }
    return out;
}

std::vector<ImageTableRow> ReadImageTableText(std::string_view text) {
    std::vector<ImageTableRow> rows;
    CrLineReader reader(text);
    for (;;) {
        auto raw = reader.Next();
        if (!raw) break;
        const std::string line = Trim(*raw);
        if (line.empty()) break;
        ImageTableRow row;
        size_t pos = line.find(' ');
        if (pos != std::string::npos) {
            size_t tab = line.find('\t', pos + 1);
            row.name = line.substr(pos + 1, tab == std::string::npos ? std::string::npos : tab - pos - 1);
            pos = tab;
        }
        if (pos != std::string::npos) {
            size_t at = pos + 1;
            if (at < line.size() && line[at] == ' ') ++at;
            size_t tab = line.find('\t', at);
            row.address = line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
            pos = tab;
        }
        const size_t from = pos == std::string::npos ? line.size() : pos;
        row.size = Field(line, "Size: ", from);
        row.dimension = Field(line, "Dimension: ", from);
        row.color = Field(line, "Color: ", from);
        row.type = Field(line, "Type: ", from);
        row.tableEntry = static_cast<uint32_t>(NumberOrZero(Field(line, "Table: ", from)));
        rows.push_back(std::move(row));
        reader.Next();  // the empty line after each entry
    }
    return rows;
}

std::optional<std::pair<int, int>> ParseDimension(std::string_view text) {
    size_t star = text.find('*');
    if (star == std::string_view::npos || star == 0 || star + 1 >= text.size()) return std::nullopt;
    auto digits = [](std::string_view s) {
        return s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::string_view w = text.substr(0, star), h = text.substr(star + 1);
    if (!digits(w) || !digits(h)) return std::nullopt;
    return std::pair{std::stoi(std::string(w)), std::stoi(std::string(h))};
}

std::string DimensionText(int width, int height) {
    return std::to_string(width) + "*" + std::to_string(height);
}

std::string ColorDepthText(int type) { return type == kImageWbmp ? "1*" : "16*"; }

}  // namespace quillon
