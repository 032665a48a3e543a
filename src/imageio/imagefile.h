#pragma once
// Picture files on disk, through the picture module loaded on first use.
#include <optional>
#include <string>

#include "core/bitmap.h"
#include "imageio/picture_codecs.h"

namespace quillon {

// Saves the rectangle (x, y, width, height) of a bitmap as a 24-bit BMP, or as PNG when the name
// ends in ".png" (any case). Returns an empty string or why it failed (without the path).
std::string SavePicture(const Bitmap& bitmap, int x, int y, int width, int height, const std::string& path);
std::string SavePicture(const Bitmap& bitmap, const std::string& path);
// The same rectangle as BMP or PNG file bytes in memory, into file; returns an empty string or why.
std::string EncodePicture(const Bitmap& bitmap, int x, int y, int width, int height, bool png,
                          std::string& file);
// True when SavePicture writes path as PNG: its name ends in ".png" in any letter case.
bool IsPngName(const std::string& path);

// The largest width or height LoadPicture takes.
constexpr int kMaxPictureSide = QUILLON_MAX_PICTURE_SIDE;
// Loads any BMP (1, 4, 8, 16, 24 or 32 bits, RLE) or PNG as 32-bit pixels; nullopt when unreadable.
std::optional<Bitmap> LoadPicture(const std::string& path, std::string* why = nullptr);

}  // namespace quillon
