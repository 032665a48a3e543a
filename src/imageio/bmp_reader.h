#pragma once
// BMP files read by the engine itself, so that every pixel of the result is one the file defines and
// a file that cannot be read exactly is refused with the reason.
#include <optional>
#include <string>

#include "core/bitmap.h"
#include "core/bytes.h"

namespace quillon {

struct BmpPicture {
    Bitmap kept;                // the top-left part asked for, opaque 0xFFRRGGBB
    int width = 0, height = 0;  // the picture's own size, as its header gives it
};

// True when the bytes start as a BMP file does ("BM").
bool LooksLikeBmp(ByteView file);

// Decodes a BMP held in memory: 1, 2, 4, 8, 16, 24 or 32 bits a pixel, RLE4, RLE8, bit fields, OS/2
// and Windows headers up to V5. Only the top-left keepWidth x keepHeight pixels are kept, so memory
// grows with those and not with what the header claims; every pixel of the file is still checked.
// Pixels that a valid RLE stream skips take the palette's first colour. Returns nullopt, with the
// reason in *why, for a file that is cut short, malformed, or larger than maxSide on a side.
std::optional<BmpPicture> DecodeBmp(ByteView file, int keepWidth, int keepHeight, int maxSide,
                                    std::string* why);

}  // namespace quillon
