#pragma once
// The phones' pixel formats. Decoders work on bytes already read (from the picture's address to
// the end of the dump, or less) and never read past them; pictures are drawn with their top-left
// pixel at (1, 1) of the target, inside the 1-pixel frame of a picture control. Encoders read the
// picture's pixels at (x + 1, y + 1) likewise.
#include <cstdint>

#include "core/bitmap.h"
#include "core/bytes.h"

namespace quillon {

enum ImageType : int { kImageUnknown = 0, kImageRaw16 = 1, kImageWbmp = 2, kImage09 = 3 };

Rgb Rgb565ToColor(uint16_t value);
uint16_t ColorToRgb565(Rgb color);
Rgb Rgb332ToColor(uint8_t value);

// Each returns the stored size: width * height * 2, width * height, width * height / 8, or for
// "09" the bytes from the header to the end of the segment that produced the last pixel.
int32_t DecodeRaw16(ByteView data, int width, int height, Bitmap& target);
int32_t DecodeRaw8(ByteView data, int width, int height, Bitmap& target);
int32_t DecodeWbmp(ByteView data, int width, int height, Bitmap& target);
int32_t Decode09(ByteView data, int width, int height, Bitmap& target);
// The size of an "09" picture without drawing it.
int32_t Measure09(ByteView data, int width, int height);

Bytes EncodeRaw16(const Bitmap& picture, int width, int height);
// key: the colour (RGB 5-6-5) that stands for transparency when transparent is set;
// modelTransparent: the selected model's Transparent colour as a 24-bit number (red in the low byte).
Bytes Encode09(const Bitmap& picture, int width, int height, uint16_t key, bool transparent, int32_t modelTransparent);
// A pixel darker than mid-grey becomes a set (black) bit.
Bytes EncodeWbmp(const Bitmap& picture, int width, int height);

// "Auto Type" from the picture's first byte: 0x09 gives "09", another non-zero byte WBMP, 0 RAW-16.
int DetectImageType(uint8_t firstByte);

// The 24-bit settings colour (red in the low byte) as Rgb.
inline Rgb SettingsColor(int32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16)};
}

}  // namespace quillon
