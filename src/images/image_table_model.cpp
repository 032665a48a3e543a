/*
 * Holds the image table as a vector of rows, gives each row its column texts, edits rows by index,
 * sorts them, and writes and reads the table text file. Every edit by index does nothing for an
 * index past the end instead of failing. ToText writes one numbered, tab-separated line per row
 * and then an empty line. LoadText reads that layout back, taking the name and address by position
 * and the other fields by their labels, so the two must change together.
 */
#include "images/image_table_model.h"

#include <algorithm>
#include <cstdio>

#include "core/lines.h"
#include "core/messages.h"
#include "core/text.h"

namespace quillon {

std::string ImageTableRow::AddressText() const { return address ? HexAddress(*address) : std::string(); }
std::string ImageTableRow::SizeText() const { return std::to_string(size); }
std::string ImageTableRow::DimensionText() const {
    return dimension ? quillon::DimensionText(dimension->width, dimension->height) : std::string();
}
std::string ImageTableRow::ColorText() const { return ColorDepthText(type); }
std::string ImageTableRow::TypeText() const { return ImageTypeName(type); }

bool ImageTableModel::AppendUnique(ImageTableRow row) {
    // A row without an address never counts as listed, so any number of address-less rows can be
    // appended; an optional with no value also never equals the new row's address.
    const bool listed = row.address && std::any_of(rows_.begin(), rows_.end(), [&](const ImageTableRow& r) {
                            return r.address == row.address;
                        });
    if (listed) return false;
    rows_.push_back(std::move(row));
    return true;
}

void ImageTableModel::Delete(size_t index) {
    // The cast to ptrdiff_t is needed for iterator arithmetic; an index at or past the end is
    // ignored.
    if (index < rows_.size()) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
}

void ImageTableModel::Rename(size_t index, std::string name) {
    if (index < rows_.size() && !name.empty()) rows_[index].name = std::move(name);
}

void ImageTableModel::SetSize(size_t index, int32_t size) {
    if (index < rows_.size()) rows_[index].size = size;
}

void ImageTableModel::Repoint(size_t index, uint32_t address, std::optional<ImageDimension> dimension,
                              std::optional<int32_t> size) {
    if (index >= rows_.size()) return;
    ImageTableRow& row = rows_[index];
    // The address is always replaced; dimension and size change only when given, so passing
    // nullopt keeps the row's old value rather than clearing it.
    row.address = address;
    if (dimension) row.dimension = dimension;
    if (size) row.size = *size;
}

namespace {
// Bytes compare as unsigned so that a Windows-1251 letter such as 0xC0 (192) sorts after 'A' (65);
// a signed char would read it as -64 and put it first.
bool BytesLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char p, char q) {
        return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
    });
}
}  // namespace

void ImageTableModel::Sort(ImageSortKey key) {
    switch (key) {
        case ImageSortKey::kName:
            std::stable_sort(rows_.begin(), rows_.end(), [](const ImageTableRow& a, const ImageTableRow& b) {
                return BytesLess(a.name, b.name);
            });
            break;
        case ImageSortKey::kType:
            std::stable_sort(rows_.begin(), rows_.end(), [](const ImageTableRow& a, const ImageTableRow& b) {
                return BytesLess(a.TypeText(), b.TypeText());
            });
            break;
        case ImageSortKey::kAddress:
            std::stable_sort(rows_.begin(), rows_.end(), [](const ImageTableRow& a, const ImageTableRow& b) {
                // Puts a row without an address after any row that has one. Two rows without
                // addresses compare false both ways, so the stable sort keeps their order.
                if (!a.address || !b.address) return a.address.has_value() && !b.address.has_value();
                return *a.address < *b.address;
            });
            break;
    }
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
    // Without a later tab the field runs to the end of the line. A missing label gives an empty
    // string, which each parser reads as an absent value.
    return line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
}

// Address cells are hexadecimal with or without "0x"; anything else is no address at all.
std::optional<uint32_t> AddressOfText(std::string_view text) {
    std::string t = Trim(text);
    std::string_view digits = t;
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.remove_prefix(2);
    // At most 8 hex digits keeps the value within uint32_t, so stoul cannot overflow: "0x0000ABCD"
    // gives 0xABCD, and nine digits give nullopt.
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        return std::nullopt;
    return static_cast<uint32_t>(std::stoul(std::string(digits), nullptr, 16));
}

int32_t SizeOfText(std::string_view text) {
    auto v = ParseNumber(Trim(text));
    // Text that does not parse, or a value below 0 or above INT32_MAX, gives 0.
    return v && *v >= 0 && *v <= INT32_MAX ? static_cast<int32_t>(*v) : 0;
}
}  // namespace

std::string ImageTableModel::ToText() const {
    std::string out;
    char number[24];
    for (size_t r = 0; r < rows_.size(); ++r) {
        const ImageTableRow& row = rows_[r];
        // Rows are numbered from 1 with at least three digits: index 0 gives "001" and index 1234
        // gives "1235". LoadText skips this number by the first space.
        std::snprintf(number, sizeof number, "%03zu", r + 1);
        out += number;
        out += ' ' + CleanField(row.name) + '\t';
        out += ' ' + row.AddressText() + '\t';
        // Frames is always written as 1. LoadText reads neither Frames nor Color, because Color
        // follows from the type.
        out += " Frames: 1\t";
        out += " Size: " + row.SizeText() + '\t';
        out += " Dimension: " + row.DimensionText() + '\t';
        out += " Color: " + row.ColorText() + '\t';
        out += " Type: " + row.TypeText() + '\t';
        out += " Table: " + HexAddress(row.tableEntry) + '\t';
        out += "\r\n\r\n";
    }
    return out;
}

void ImageTableModel::LoadText(std::string_view text) {
    // Cleared first, so text with no rows leaves an empty table.
    rows_.clear();
    CrLineReader reader(text);
    for (;;) {
        auto raw = reader.Next();
        if (!raw) break;
        const std::string line = Trim(*raw);
        // A blank line ends reading. The blank line after each entry is consumed at the end of the
        // loop, so only a second blank line, or the end of the text, stops the loop.
        if (line.empty()) break;
        ImageTableRow row;
        size_t pos = line.find(' ');
        if (pos != std::string::npos) {
            size_t tab = line.find('\t', pos + 1);
            // The name runs from the first space to the next tab. Spaces inside a name are kept,
            // and ToText has already turned any tabs into spaces.
            row.name = line.substr(pos + 1, tab == std::string::npos ? std::string::npos : tab - pos - 1);
            pos = tab;
        }
        if (pos != std::string::npos) {
            size_t at = pos + 1;
            // Skips the one space that ToText writes before the address.
            if (at < line.size() && line[at] == ' ') ++at;
            size_t tab = line.find('\t', at);
            row.address =
                AddressOfText(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            pos = tab;
        }
        // Labels are searched only after the address field, so a name containing "Size: " is not
        // taken for that field. Without the name's tab, the search starts at the line's end and
        // every labelled field comes out empty.
        const size_t from = pos == std::string::npos ? line.size() : pos;
        row.size = SizeOfText(Field(line, "Size: ", from));
        row.dimension = ParseDimension(Field(line, "Dimension: ", from));
        row.type = ImageTypeOfName(Field(line, "Type: ", from));
        row.tableEntry = static_cast<uint32_t>(NumberOrZero(Field(line, "Table: ", from)));
        rows_.push_back(std::move(row));
        // The line after each entry is read and dropped without being checked.
        reader.Next();  // the empty line after each entry
    }
}

std::optional<ImageDimension> ParseDimension(std::string_view text) {
    size_t star = text.find('*');
    // Text is needed on both sides of the star: "128*" and "*160" give nullopt.
    if (star == std::string_view::npos || star == 0 || star + 1 >= text.size()) return std::nullopt;
    auto digits = [](std::string_view s) {
        // The 9-digit limit keeps stoi within int. "128*160" gives width 128 and height 160.
        return s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::string_view w = text.substr(0, star), h = text.substr(star + 1);
    if (!digits(w) || !digits(h)) return std::nullopt;
    return ImageDimension{std::stoi(std::string(w)), std::stoi(std::string(h))};
}

std::string DimensionText(int width, int height) {
    return std::to_string(width) + "*" + std::to_string(height);
}

std::string ColorDepthText(int type) { return type == kImageWbmp ? "1*" : "16*"; }

int ImageTypeOfName(std::string_view name) {
    // Only these three types are matched by name; any other text gives kImageUnknown.
    for (int type : {kImageRaw16, kImageWbmp, kImage09})
        if (ImageTypeName(type) == name) return type;
    return kImageUnknown;
}

}  // namespace quillon
