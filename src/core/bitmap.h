#pragma once
// A 32-bit picture the engine draws into and the app shows. Pixels are 0xAARRGGBB.
#include <cstdint>
#include <vector>

namespace quillon {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height, uint32_t fill = 0xFFFFFFFF) { Resize(width, height, fill); }
    void Resize(int width, int height, uint32_t fill = 0xFFFFFFFF);
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    uint32_t Pixel(int x, int y) const { return Contains(x, y) ? pixels_[y * width_ + x] : 0xFF000000; }
    Rgb Color(int x, int y) const;
    void SetPixel(int x, int y, uint32_t argb) {
        if (Contains(x, y)) pixels_[y * width_ + x] = argb;
    }
    void SetColor(int x, int y, Rgb c) { SetPixel(x, y, MakeArgb(c)); }
    void FillRect(int x0, int y0, int x1, int y1, uint32_t argb);  // x1, y1 exclusive
    const std::vector<uint32_t>& Pixels() const { return pixels_; }
    std::vector<uint32_t>& Pixels() { return pixels_; }

    static uint32_t MakeArgb(Rgb c) { return 0xFF000000u | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }

private:
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
};

// A picture control's bitmap: white with a 1-pixel black frame.
void PreparePicture(Bitmap& bitmap, int width, int height);
// White inside the frame, the frame kept.
void ClearPicture(Bitmap& bitmap);

}  // namespace quillon
