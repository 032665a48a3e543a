/*
 * Draws the RAW-16 dump and decoded pictures into bitmaps, steps the dump address for the move
 * buttons, and gives the stored sizes of pictures. Firmware is read through At, which yields an
 * empty view for any address outside the firmware, so the drawing and measuring code never reads
 * before or past the firmware.
 */
#include "images/viewer.h"

#include <algorithm>
#include <climits>

namespace quillon {

namespace {
ByteView At(ByteView firmware, int64_t address) {
    if (address < 0 || address >= static_cast<int64_t>(firmware.size())) return {};
    return firmware.subspan(static_cast<size_t>(address));
}
}  // namespace

void DrawDump(ByteView firmware, int64_t address, int width, Bitmap& dump) {
    ClearPicture(dump);
    if (width <= 0) return;
    ByteView at = At(firmware, address);
    // Subtracting 1 leaves room for the frame pixel, and drawing starts at +1 in both directions.
    const int w = std::min(width, dump.Width() - 1);
    const int rows = std::min(kDumpRows, dump.Height() - 1);
    auto& out = dump.Pixels();
    const size_t stride = static_cast<size_t>(dump.Width());
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows advance by the requested width, not the clipped w, so a wide dump keeps its
            // true layout. With width 400 and a bitmap 322 wide, 321 pixels are shown, and row y
            // starts at byte 800*y.
            const size_t i = 2 * (static_cast<size_t>(y) * width + x);
            // Past the end of the file the view shows black rather than whatever an earlier view left.
            const uint16_t v = i + 1 < at.size() ? ReadU16(&at[i]) : 0;
            out[(y + 1) * stride + x + 1] = Bitmap::MakeArgb(Rgb565ToColor(v));
        }
}

MoveOutcome MoveImageAddress(int tag, int64_t a, int width, int64_t s) {
    // A row is 2*width bytes, and a screen is 320 such rows, which is 640*width bytes: width 128
    // gives 256 and 81920.
    const int64_t row = 2 * static_cast<int64_t>(width), screen = 640 * static_cast<int64_t>(width);
    auto forward = [&](bool ok, int64_t to) { return ok ? MoveOutcome{to, 0} : MoveOutcome{a, 3}; };
    auto back = [&](bool ok, int64_t to) { return ok ? MoveOutcome{to, 0} : MoveOutcome{a, 2}; };
    switch (tag) {
        case 1:
            // A forward move is refused when less than a full screen would remain ahead, even
            // though it moves only one row.
            return forward(a < s - screen, a + row);
        case 2:
            return back(a > row, a - row);
        case 3:
            return back(a > 2, a - 2);
        case 4:
            return forward(a < s - 2, a + 2);
        case 5:
            return back(a > screen, a - screen);
        case 6:
            return forward(a < s - screen, a + screen);
        default:
            // An unknown tag leaves the address unchanged and reports no message.
            return {a, 0};
    }
}

int32_t DrawPicture(ByteView firmware, int64_t address, int type, int width, int height, Bitmap& target) {
    ClearPicture(target);
    ByteView at = At(firmware, address);
    switch (type) {
        case kImageRaw16:
            return DecodeRaw16(at, width, height, target);
        case kImageWbmp:
            return DecodeWbmp(at, width, height, target);
        case kImage09:
            return Decode09(at, width, height, target);
        default:
            return 0;
    }
}

int32_t StoredImageSize(ByteView firmware, int64_t address, int type, int width, int height) {
    // A width or height that is not positive counts as no pixels. For example, 128*160 stores
    // 40960 bytes as RAW-16 and 2560 as WBMP, and the result is capped at INT32_MAX.
    const int64_t pixels = width > 0 && height > 0 ? static_cast<int64_t>(width) * height : 0;
    switch (type) {
        case kImageRaw16:
            return static_cast<int32_t>(std::min<int64_t>(pixels * 2, INT32_MAX));
        case kImageWbmp:
            return static_cast<int32_t>(std::min<int64_t>(pixels / 8, INT32_MAX));
        case kImage09:
            return Measure09(At(firmware, address), width, height);
        default:
            return 0;
    }
}

}  // namespace quillon
