// The demo firmware's pictures: an image table whose first entry is the model's images pattern,
// and pictures in every format behind it, drawn from shapes and gradients so they look like
// something in the viewer.
#include <cmath>

#include "images/codecs.h"
#include "support/demo_parts.h"
#include "support/firmware_builder.h"

namespace quillon::support {

namespace {
Bitmap Canvas(int w, int h) { return Bitmap(w + 1, h + 1); }

void Plot(Bitmap& b, int x, int y, Rgb c) { b.SetColor(x + 1, y + 1, c); }

// A sky-to-sea gradient with a sun: the phone's wallpaper.
Bitmap Wallpaper(int w, int h) {
    Bitmap b = Canvas(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgb c{static_cast<uint8_t>(40 + 150 * y / h), static_cast<uint8_t>(90 + 120 * x / w),
                  static_cast<uint8_t>(230 - 100 * y / h)};
            int dx = x - w * 2 / 3, dy = y - h / 3;
            if (dx * dx + dy * dy < (w / 6) * (w / 6)) c = {250, 220, 40};
            if (y > h * 3 / 4) c = {10, static_cast<uint8_t>(60 + (x * 7 + y * 3) % 40), 120};
            Plot(b, x, y, c);
        }
    return b;
}

// Flat shapes: long runs of few colours (palette repeats) and a dotted border (palette indices).
Bitmap Shapes(int w, int h) {
    Bitmap b = Canvas(w, h);
    const Rgb bg{255, 255, 255}, red{220, 30, 30}, green{30, 160, 60}, blue{30, 60, 200}, dark{20, 20, 20};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgb c = bg;
            if (x >= 6 && x < 30 && y >= 6 && y < 30) c = red;
            int dx = x - 44, dy = y - 40;
            if (dx * dx + dy * dy < 15 * 15) c = green;
            if (y > 48 && x > 4 && x < 40 && x - 4 < (y - 48) * 2) c = blue;
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1) c = (x + y) % 2 ? dark : red;
            Plot(b, x, y, c);
        }
    return b;
}

// 300 and more colours: the frequent ones fill the palette, the rare ones stay raw colours, some
// of them in runs (colour repeats) and some single (raw literals).
Bitmap ManyColours(int w, int h) {
    Bitmap b = Canvas(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgb c;
            if (y < h / 2) {
                // Bands of 2 pixels in 150 colours: each colour several times, runs of 2.
                int i = (y * w + x) / 2 % 150;
                c = {static_cast<uint8_t>(i * 8 % 256), static_cast<uint8_t>(255 - i),
                     static_cast<uint8_t>(i * 3 % 256)};
            } else {
                // A fine gradient: mostly single pixels of colours seen once.
                c = {static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4),
                     static_cast<uint8_t>((x * y) % 256)};
                if (x >= w - 4) c = {static_cast<uint8_t>(y * 4), 0, 255};
            }
            Plot(b, x, y, c);
        }
    return b;
}

// A monochrome battery icon for WBMP; its top-left pixel is set, so "Auto Type" reads it as WBMP.
Bitmap Battery(int w, int h) {
    Bitmap b = Canvas(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool frame = x == 0 || y == 0 || x == w - 9 || y == h - 1;
            bool nub = x > w - 9 && y > h / 3 && y < h * 2 / 3;
            bool bar = x > 3 && x < w - 12 && y > 3 && y < h - 4 && (x / 8) % 2 == 0 && x < (w - 12) * 3 / 4;
            Plot(b, x, y, frame || nub || bar ? Rgb{0, 0, 0} : Rgb{255, 255, 255});
        }
    return b;
}

// An icon on the transparent key colour, stored as a transparent "09" picture.
Bitmap Icon(int w, int h, Rgb key) {
    Bitmap b = Canvas(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int dx = 2 * x - w + 1, dy = 2 * y - h + 1;
            int r2 = dx * dx + dy * dy;
            Rgb c = key;
            if (r2 < w * w) c = {255, static_cast<uint8_t>(160 + 90 * y / h), 0};
            if (r2 < w * w / 4) c = {200, 40, 0};
            Plot(b, x, y, c);
        }
    return b;
}

// "Auto Type" reads a picture whose first byte is 0 as RAW-16.
Bitmap StartsBlack(Bitmap b) {
    Plot(b, 0, 0, {0, 0, 0});
    return b;
}

void AddEntry(Bytes& table, int w, int h, uint32_t address) {
    AppendU16(table, static_cast<uint16_t>(w));
    AppendU16(table, static_cast<uint16_t>(h));
    AppendU32(table, address);
}
// A second, smaller table in the gap behind the first: 128 x 128 views into the wallpaper, the
// display size the Profile Creator assumes. It begins behind a record whose first word is 0 and
// whose 8 bytes are not all zero, so no model's images pattern finds it.
void AddSquareTable(FirmwareBuilder& b, uint32_t after, uint32_t wallpaper, int w0, int h0) {
    constexpr int kSide = 128;
    if (w0 != kSide || h0 <= kSide) return;
    Bytes t;
    AppendU32(t, 0);
    AppendU32(t, 0xFFFFFFFF);
    const uint32_t rowBytes = 2 * kSide;
    for (uint32_t top : {static_cast<uint32_t>(h0 - kSide), static_cast<uint32_t>(h0 - kSide) / 2}) {
        AppendU16(t, kSide);
        AppendU16(t, kSide);
        AppendU32(t, wallpaper + top * rowBytes);
    }
    AppendU32(t, 0);
    AppendU32(t, 0);
    b.PutAt(after, t);
    b.Name("square-images", after + 8);
}
}  // namespace

void AddDemoImages(FirmwareBuilder& b) {
    const auto& m = b.Model();
    // The first entry's width and height are the model's images pattern.
    const int w0 = m.images.size() >= 4 ? ReadU16(&m.images[0]) : 128;
    const int h0 = m.images.size() >= 4 ? ReadU16(&m.images[2]) : 160;

    constexpr int kEntries = 8;  // seven pictures' entries and the terminating one
    b.Put(Bytes(8, 0), "images-zeros");
    const uint32_t table = b.Reserve(8 * kEntries, "images", 1);
    b.SkipTo(table + 0x100);

    Bytes entries;
    const Rgb key{255, 0, 255};
    const uint16_t keyColour = ColorToRgb565(key);
    struct Picture {
        int w, h;
        Bytes bytes;
    };
    const Picture pictures[] = {
        {w0, h0, EncodeRaw16(StartsBlack(Wallpaper(w0, h0)), w0, h0)},
        {64, 64, Encode09(Shapes(64, 64), 64, 64, keyColour, false, m.transparent)},
        {64, 32, EncodeWbmp(Battery(64, 32), 64, 32)},
        {64, 48, Encode09(ManyColours(64, 48), 64, 48, keyColour, false, m.transparent)},
        {32, 32, EncodeRaw16(StartsBlack(Shapes(32, 32)), 32, 32)},
        {40, 40, Encode09(Icon(40, 40, key), 40, 40, keyColour, true, m.transparent)},
    };
    int n = 0;
    for (const Picture& p : pictures) {
        uint32_t at = b.Put(p.bytes, "image" + std::to_string(n), 4);
        AddEntry(entries, p.w, p.h, at);
        ++n;
    }
    // A second entry for the shapes picture: two table entries may share one picture.
    AddEntry(entries, 64, 64, b.Offset("image1"));
    AppendU32(entries, 0);
    AppendU32(entries, 0);
    b.PutAt(table, entries);
    AddSquareTable(b, table + static_cast<uint32_t>(entries.size()), b.Offset("image0"), w0, h0);
    b.SkipTo(b.Offset("image" + std::to_string(n - 1)) + 0x1000);
}

}  // namespace quillon::support
