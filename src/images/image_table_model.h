#pragma once
// The image table: the user's named list of pictures. The Images page paints it and quillon-cli
// lists it, so both show the same rows by the same rules. Each row carries the firmware image
// table entry it came from through every operation (add, import, delete, sort, save, load).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "images/codecs.h"

namespace quillon {

struct ImageDimension {
    int width = 0, height = 0;
    bool operator==(const ImageDimension&) const = default;
};

struct ImageTableRow {
    std::string name;                         // Windows-1251
    std::optional<uint32_t> address;          // none: the row cannot be shown or exported
    int32_t size = 0;                         // stored bytes of the picture
    std::optional<ImageDimension> dimension;  // none: no width*height known (a scanned picture)
    int type = kImageUnknown;
    uint32_t tableEntry = 0;  // offset of the firmware table entry, 0 for a picture added by hand

    // The texts of the six columns: "0x0000ABCD" (or empty), decimal size, "128*160" (or empty),
    // "16*" or "1*", and the type name.
    std::string AddressText() const;
    std::string SizeText() const;
    std::string DimensionText() const;
    std::string ColorText() const;
    std::string TypeText() const;

    bool operator==(const ImageTableRow&) const = default;
};

enum class ImageSortKey { kName, kAddress, kType };

class ImageTableModel {
  public:
    const std::vector<ImageTableRow>& Rows() const { return rows_; }
    size_t Count() const { return rows_.size(); }
    bool Empty() const { return rows_.empty(); }
    // nullptr when there is no such row.
    const ImageTableRow* Row(size_t index) const { return index < rows_.size() ? &rows_[index] : nullptr; }

    void Append(ImageTableRow row) { rows_.push_back(std::move(row)); }
    // Appends unless a row already has the same address; false when refused.
    [[nodiscard]] bool AppendUnique(ImageTableRow row);
    void Delete(size_t index);
    void Clear() { rows_.clear(); }

    // An empty name keeps the old one.
    void Rename(size_t index, std::string name);
    // The size found by decoding the picture again.
    void SetSize(size_t index, int32_t size);
    // The picture now lies at address (moved into free memory, or its links re-pointed); a
    // dimension or size given replaces the row's own.
    void Repoint(size_t index, uint32_t address, std::optional<ImageDimension> dimension = std::nullopt,
                 std::optional<int32_t> size = std::nullopt);

    // Stable: rows with equal keys keep their order. Names and type names compare as bytes; rows
    // without an address go last when sorting by address.
    void Sort(ImageSortKey key);

    // The table text file: per row one line, then an empty line, each ended by CR LF.
    std::string ToText() const;
    // Replaces the rows with those of a table file; reading ends at the first empty line. Fields
    // that are missing or are not what they should be (no number, no width*height, an unknown
    // type name) leave the row's field empty, 0 or "Unknown".
    void LoadText(std::string_view text);

  private:
    std::vector<ImageTableRow> rows_;
};

// "128*160" as width and height; nullopt when the text is not two numbers joined by "*".
std::optional<ImageDimension> ParseDimension(std::string_view text);
std::string DimensionText(int width, int height);
// "1*" for WBMP, "16*" for the others.
std::string ColorDepthText(int type);
// The type number of a type name ("RAW-16" gives 1); kImageUnknown for any other text.
int ImageTypeOfName(std::string_view name);

}  // namespace quillon
