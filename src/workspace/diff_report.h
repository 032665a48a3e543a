#pragma once
// The resource diff as one self-contained web page: changed pictures side by side as they look,
// melodies with their sizes and durations, strings in two columns, byte ranges in hex. Pictures
// are inline PNG data, so the page needs no other file.
#include <functional>
#include <string>

#include "core/bitmap.h"
#include "workspace/resource_diff.h"

namespace quillon {

// Encodes a bitmap as PNG file bytes; empty when it cannot (the picture is then left out).
using PngEncoder = std::function<std::string(const Bitmap&)>;

// A picture as the report shows it: decoded in type and scaled 2x pixel by pixel, so it stays
// sharp. Empty (0 x 0) when the picture cannot be drawn.
Bitmap ReportPicture(const DumpResources& dump, const PictureResource& picture, int type);

// The page. The names are shown as given (UTF-8).
std::string DiffReportHtml(const ResourceDiff& diff, const DumpResources& before, const DumpResources& after,
                           const std::string& beforeName, const std::string& afterName,
                           const PngEncoder& png);

// The playing time of a melody in milliseconds; nullopt when it is not SMAF.
std::optional<uint64_t> MelodyDuration(ByteView melody);

}  // namespace quillon
