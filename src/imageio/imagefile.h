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

struct LoadedPicture {
    Bitmap kept;                // the top-left part asked for
    int width = 0, height = 0;  // the whole picture's size
};
// Loads a BMP (read strictly, see bmp_reader.h) or a PNG as opaque 32-bit pixels, keeping only its
// top-left keepWidth x keepHeight pixels: a BMP then takes memory for those alone, whatever size
// its header claims. nullopt, with the reason in *why, when the file is unreadable or refused.
std::optional<LoadedPicture> LoadPictureTopLeft(const std::string& path, int keepWidth, int keepHeight,
                                                std::string* why = nullptr);
// The whole picture, as above.
std::optional<Bitmap> LoadPicture(const std::string& path, std::string* why = nullptr);

}  // namespace quillon
