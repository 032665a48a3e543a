/*
 * Holds a row-major grid of 0xAARRGGBB pixels; Resize refills every pixel, FillRect clips its
 * rectangle to the grid, and the picture helpers leave a black 1-pixel frame.
 */
#include "core/bitmap.h"

#include <algorithm>

namespace quillon {

void Bitmap::Resize(int width, int height, uint32_t fill) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    pixels_.assign(static_cast<size_t>(width_) * height_, fill);
}

// Alpha is dropped: 0xFF123456 gives r 0x12, g 0x34, b 0x56.
Rgb Bitmap::Color(int x, int y) const {
    uint32_t p = Pixel(x, y);
    return {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
}

void Bitmap::FillRect(int x0, int y0, int x1, int y1, uint32_t argb) {
    x0 = std::max(0, x0), y0 = std::max(0, y0);
    x1 = std::min(width_, x1), y1 = std::min(height_, y1);
    for (int y = y0; y < y1; ++y) std::fill(pixels_.begin() + y * width_ + x0, pixels_.begin() + y * width_ + x1, argb);
}

void PreparePicture(Bitmap& bitmap, int width, int height) {
    // Black everywhere first, then white inside, so only the outer ring stays black.
    bitmap.Resize(width, height, 0xFF000000);
    bitmap.FillRect(1, 1, width - 1, height - 1, 0xFFFFFFFF);
}

void ClearPicture(Bitmap& bitmap) { bitmap.FillRect(1, 1, bitmap.Width() - 1, bitmap.Height() - 1, 0xFFFFFFFF); }

}  // namespace quillon
