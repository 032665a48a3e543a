// The pixel formats byte by byte, their round trips, and decoders fed bytes that are not pictures.
#include "images/codecs.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>

namespace quillon {
namespace {

constexpr int32_t kMagenta = 0xFF00FF;  // a model's Transparent colour, red in the low byte
constexpr uint16_t kMagenta565 = 0xF81F;

// A picture control for a w x h picture: the pixels sit at (x + 1, y + 1).
Bitmap Canvas(int w, int h) {
    Bitmap b;
    PreparePicture(b, w + 2, h + 2);
    return b;
}

Bitmap FromColours(int w, int h, const std::vector<uint16_t>& colours) {
    Bitmap b = Canvas(w, h);
    for (int k = 0; k < w * h; ++k) b.SetColor(k % w + 1, k / w + 1, Rgb565ToColor(colours[k]));
    return b;
}

std::vector<uint16_t> ColoursOf(const Bitmap& b, int w, int h) {
    std::vector<uint16_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back(ColorToRgb565(b.Color(x + 1, y + 1)));
    return out;
}

// The segment kinds an "09" picture uses, by top bits.
std::set<int> SegmentKinds(const Bytes& pic, int pixels) {
    std::set<int> kinds;
    size_t pos = 2 + 2 * pic[1];
    for (int k = 0; k < pixels;) {
        int control = pic[pos++], n = control & 0x3F, kind = control >> 6;
        kinds.insert(kind);
        pos += kind == 0 ? 2 * n : kind == 1 ? n : kind == 2 ? 2 : 1;
        k += n;
    }
    return kinds;
}

TEST(PixelColours, Rgb565AndRgb332) {
    struct Case {
        uint16_t value;
        Rgb colour;
    } cases[] = {{0xF800, {255, 0, 0}},     {0x07E0, {0, 255, 0}}, {0x001F, {0, 0, 255}},
                 {0x8410, {131, 129, 131}}, {0x0000, {0, 0, 0}},   {0xFFFF, {255, 255, 255}}};
    for (const auto& c : cases) EXPECT_EQ(Rgb565ToColor(c.value), c.colour) << std::hex << c.value;
    EXPECT_EQ(ColorToRgb565({255, 255, 255}), 0xFFFF);
    EXPECT_EQ(ColorToRgb565({7, 3, 7}), 0x0000);
    EXPECT_EQ(ColorToRgb565({255, 0, 0}), 0xF800);
    // Every 5-6-5 value survives decoding and encoding.
    for (uint32_t v = 0; v <= 0xFFFF; ++v)
        ASSERT_EQ(ColorToRgb565(Rgb565ToColor(static_cast<uint16_t>(v))), v);
    EXPECT_EQ(Rgb332ToColor(0xE0), (Rgb{255, 0, 0}));
    EXPECT_EQ(Rgb332ToColor(0x1C), (Rgb{0, 255, 0}));
    EXPECT_EQ(Rgb332ToColor(0x03), (Rgb{0, 0, 255}));
    EXPECT_EQ(Rgb332ToColor(0x49), (Rgb{72, 72, 85}));
}

TEST(Raw, DecodeDrawsInsideTheFrameAndReturnsTheSize) {
    Bytes data = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF};
    Bitmap b = Canvas(2, 2);
    EXPECT_EQ(DecodeRaw16(data, 2, 2, b), 8);
    EXPECT_EQ(b.Color(1, 1), (Rgb{255, 0, 0}));
    EXPECT_EQ(b.Color(2, 1), (Rgb{0, 255, 0}));
    EXPECT_EQ(b.Color(1, 2), (Rgb{0, 0, 255}));
    EXPECT_EQ(b.Pixel(0, 0), 0xFF000000u);  // the frame stays
    Bitmap r8 = Canvas(3, 1);
    EXPECT_EQ(DecodeRaw8(Bytes{0xE0, 0x1C, 0x03}, 3, 1, r8), 3);
    EXPECT_EQ(r8.Color(3, 1), (Rgb{0, 0, 255}));
}

TEST(Raw, RoundTripAndFixedBytes) {
    std::vector<uint16_t> colours = {0xF800, 0x8410, 0x0001, 0xFFFF, 0x1234, 0xABCD};
    Bitmap pic = FromColours(3, 2, colours);
    Bytes raw = EncodeRaw16(pic, 3, 2);
    EXPECT_EQ(raw, (Bytes{0x00, 0xF8, 0x10, 0x84, 0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0xCD, 0xAB}));
    Bitmap back = Canvas(3, 2);
    DecodeRaw16(raw, 3, 2, back);
    EXPECT_EQ(ColoursOf(back, 3, 2), colours);
}

TEST(Wbmp, BitOrderIsVerticalBytesInBandsOfEightRows) {
    // 2 x 16: bytes 0,1 are band 0 (columns 0,1), bytes 2,3 band 1.
    Bytes data = {0x01, 0x80, 0x00, 0x03};
    Bitmap b = Canvas(2, 16);
    EXPECT_EQ(DecodeWbmp(data, 2, 16, b), 4);
    const Rgb black{0, 0, 0}, white{255, 255, 255};
    EXPECT_EQ(b.Color(1, 1), black);  // byte 0 bit 0: column 0, row 0
    for (int y = 1; y < 8; ++y) EXPECT_EQ(b.Color(1, y + 1), white) << y;
    EXPECT_EQ(b.Color(2, 8), black);  // byte 1 bit 7: column 1, row 7
    EXPECT_EQ(b.Color(2, 9), black);  // byte 3 bits 0,1: column 1, rows 8 and 9
    EXPECT_EQ(b.Color(2, 10), black);
    EXPECT_EQ(b.Color(2, 11), white);
    EXPECT_EQ(EncodeWbmp(b, 2, 16), data);
}

TEST(Wbmp, HeightNotAMultipleOfEightLeavesTheLastBandShort) {
    // 4 x 12: 6 bytes; the second band holds columns 0 and 1 only, rows 8 to 11.
    Bitmap b = Canvas(4, 12);
    b.SetColor(1, 12, {0, 0, 0});       // column 0, row 11
    b.SetColor(4, 12, {0, 0, 0});       // column 3, row 11: no byte stores it
    b.SetColor(3, 1, {100, 100, 100});  // darker than mid-grey
    b.SetColor(4, 1, {160, 160, 160});  // lighter
    Bytes enc = EncodeWbmp(b, 4, 12);
    EXPECT_EQ(enc, (Bytes{0x00, 0x00, 0x01, 0x00, 0x08, 0x00}));
    Bitmap d = Canvas(4, 12);
    EXPECT_EQ(DecodeWbmp(enc, 4, 12, d), 6);
    EXPECT_EQ(d.Color(1, 12), (Rgb{0, 0, 0}));
    // Nothing is drawn below the picture's last row.
    EXPECT_EQ(d.Pixel(1, 13), 0xFF000000u);  // the frame row
}

TEST(Nine, SingleColourRowIsOneRepeat) {
    Bitmap pic = FromColours(4, 1, {0x1234, 0x1234, 0x1234, 0x1234});
    Bytes enc = Encode09(pic, 4, 1, 0, false, kMagenta);
    EXPECT_EQ(enc, (Bytes{0x09, 0x01, 0x34, 0x12, 0xC4, 0x00}));
    Bitmap back = Canvas(4, 1);
    EXPECT_EQ(Decode09(enc, 4, 1, back), 6);
    EXPECT_EQ(ColoursOf(back, 4, 1), std::vector<uint16_t>(4, 0x1234));
}

TEST(Nine, PaletteOrderByCountThenFirstAppearance) {
    // A appears 1, B 2, C 2, D 3 times: D, B, C, A (B before C as it came first).
    const uint16_t A = 0x1111, B = 0x2222, C = 0x3333, D = 0x4444;
    Bitmap pic = FromColours(8, 1, {A, B, C, D, B, C, D, D});
    Bytes enc = Encode09(pic, 8, 1, 0, false, kMagenta);
    ASSERT_GE(enc.size(), 10u);
    EXPECT_EQ(enc[1], 4);
    EXPECT_EQ(ReadU16(&enc[2]), D);
    EXPECT_EQ(ReadU16(&enc[4]), B);
    EXPECT_EQ(ReadU16(&enc[6]), C);
    EXPECT_EQ(ReadU16(&enc[8]), A);
    // A B C D B C as indices, then D repeated twice: the literal gives its last D to the repeat.
    Bytes segments(enc.begin() + 10, enc.end());
    EXPECT_EQ(segments, (Bytes{0x46, 3, 1, 2, 0, 1, 2, 0xC2, 0}));
}

TEST(Nine, LiteralRulesByteByByte) {
    const uint16_t P = 0x0101, R1 = 0x0202, R2 = 0x0303;
    struct Case {
        const char* what;
        std::vector<uint16_t> pixels;
        Bytes segments;  // the case's own segments, at the end of the picture
    };
    const std::vector<Case> cases = {
        {"raw literal then palette repeat", {R1, R2, P, P}, {0x02, 0x02, 0x02, 0x03, 0x03, 0xC2, 0x00}},
        {"kind change ends a literal",
         {R1, P, R2, P},
         {0x01, 0x02, 0x02, 0x41, 0x00, 0x01, 0x03, 0x03, 0x41, 0x00}},
        {"colour repeat for a raw colour", {R1, R1, R1, P}, {0x83, 0x02, 0x02, 0x41, 0x00}},
    };
    for (const auto& c : cases) {
        // P first in the palette, then 126 fillers seen 5 times each fill it, so the case's R
        // colours (at most 3 times) stay raw. The fillers end in a repeat of their own.
        std::vector<uint16_t> pixels(300, P);
        for (uint16_t f = 0; f < 126; ++f)
            for (int i = 0; i < 5; ++i) pixels.push_back(static_cast<uint16_t>(0x8000 + f));
        pixels.insert(pixels.end(), c.pixels.begin(), c.pixels.end());
        const int w = static_cast<int>(pixels.size());
        Bytes enc = Encode09(FromColours(w, 1, pixels), w, 1, 0, false, kMagenta);
        ASSERT_EQ(enc[1], 127) << c.what;
        EXPECT_EQ(ReadU16(&enc[2]), P) << c.what;
        Bytes tail(enc.end() - static_cast<long>(c.segments.size()), enc.end());
        EXPECT_EQ(tail, c.segments) << c.what;
        Bitmap back = Canvas(w, 1);
        EXPECT_EQ(Decode09(enc, w, 1, back), static_cast<int32_t>(enc.size())) << c.what;
        EXPECT_EQ(ColoursOf(back, w, 1), pixels) << c.what;
    }
}

TEST(Nine, ThreeHundredColoursKeep127InThePaletteAndTheRestRaw) {
    std::vector<uint16_t> pixels;
    for (int i = 0; i < 300; ++i) pixels.push_back(static_cast<uint16_t>(i * 7 + 1));
    Bitmap pic = FromColours(20, 15, pixels);
    Bytes enc = Encode09(pic, 20, 15, 0, false, kMagenta);
    EXPECT_EQ(enc[1], 127);
    // All counts equal: the palette is the first 127 colours in order of appearance.
    for (int i = 0; i < 127; ++i) ASSERT_EQ(ReadU16(&enc[2 + 2 * i]), pixels[i]);
    EXPECT_EQ(SegmentKinds(enc, 300), (std::set<int>{0, 1}));
    Bitmap back = Canvas(20, 15);
    EXPECT_EQ(Decode09(enc, 20, 15, back), static_cast<int32_t>(enc.size()));
    EXPECT_EQ(ColoursOf(back, 20, 15), pixels);
    EXPECT_EQ(Measure09(enc, 20, 15), static_cast<int32_t>(enc.size()));
}

TEST(Nine, TransparencyFlag) {
    const uint16_t key = 0x07E0, other = 0x1234;
    // E720's magenta, and X480's white, whose T + 1 would wrap around to black.
    for (int32_t model : {kMagenta, 0xFFFFFF}) {
        const uint16_t t = ColorToRgb565(SettingsColor(model));
        Bitmap pic = FromColours(4, 1, {key, t, other, key});
        auto decoded = [&](bool flag) {
            Bytes enc = Encode09(pic, 4, 1, key, flag, model);
            Bitmap back = Canvas(4, 1);
            Decode09(enc, 4, 1, back);
            return ColoursOf(back, 4, 1);
        };
        const uint16_t notT = t == 0xFFFF ? 0xFFFE : static_cast<uint16_t>(t + 1);
        // With the flag the key becomes transparent; a pixel already transparent stays so.
        EXPECT_EQ(decoded(true), (std::vector<uint16_t>{t, t, other, t})) << model;
        // Without it nothing is transparent by accident, and the key is an ordinary colour.
        EXPECT_EQ(decoded(false), (std::vector<uint16_t>{key, notT, other, key})) << model;
    }
    EXPECT_EQ(kMagenta565, ColorToRgb565(SettingsColor(kMagenta)));
}

TEST(Nine, DecoderSpecialIndicesAndStops) {
    struct Case {
        const char* what;
        Bytes data;
        int w;
        std::vector<uint16_t> expected;  // 0xFFFF where the pixel stays white (not drawn)
        int32_t size;
    };
    const uint16_t W = 0xFFFF;
    std::vector<Case> cases = {
        // Palette of 1: index 1 (= P) is black, index 5 (> P) repeats the previous pixel.
        {"index P and above",
         {0x09, 0x01, 0x00, 0xF8, 0x44, 0x00, 0x01, 0x00, 0x05},
         4,
         {0xF800, 0, 0xF800, 0xF800},
         9},
        {"palette repeat above P",
         {0x09, 0x01, 0x00, 0xF8, 0x41, 0x00, 0xC3, 0x07},
         4,
         {0xF800, 0xF800, 0xF800, 0xF800},
         8},
        {"segment spans rows", {0x09, 0x00, 0x84, 0x1F, 0x00}, 2, {0x1F, 0x1F, 0x1F, 0x1F}, 5},
        {"count 0 stops", {0x09, 0x00, 0x81, 0x1F, 0x00, 0x00, 0x83, 0x00, 0xF8}, 4, {0x1F, W, W, W}, 6},
        {"cut in a raw literal", {0x09, 0x00, 0x04, 0x1F, 0x00, 0xE0}, 4, {0x1F, W, W, W}, 5},
        {"cut in the palette", {0x09, 0x05, 0x1F, 0x00}, 4, {W, W, W, W}, 4},
        {"no segments", {0x09, 0x00}, 4, {W, W, W, W}, 2},
        {"empty", {}, 4, {W, W, W, W}, 0},
    };
    for (const auto& c : cases) {
        Bitmap b = Canvas(c.w, 4 / c.w);
        EXPECT_EQ(Decode09(c.data, c.w, 4 / c.w, b), c.size) << c.what;
        EXPECT_EQ(Measure09(c.data, c.w, 4 / c.w), c.size) << c.what;
        EXPECT_EQ(ColoursOf(b, c.w, 4 / c.w), c.expected) << c.what;
    }
}

TEST(Nine, RoundTripOfAllFourKindsAndRuns) {
    // A long run (over 63), 130 colours seen 4 times in turn (126 of them fit in the palette
    // after the run's colour), 200 colours seen once, and a raw colour repeated.
    std::vector<uint16_t> pixels(130, 0x0F0F);
    for (int i = 0; i < 520; ++i) pixels.push_back(static_cast<uint16_t>(0x1000 + i % 130));
    for (int i = 0; i < 200; ++i) pixels.push_back(static_cast<uint16_t>(0x9000 + i));
    for (int i = 0; i < 3; ++i) pixels.push_back(0xA000);
    const int w = static_cast<int>(pixels.size()), h = 1;
    Bytes enc = Encode09(FromColours(w, h, pixels), w, h, 0, false, kMagenta);
    EXPECT_EQ(SegmentKinds(enc, w * h), (std::set<int>{0, 1, 2, 3}));
    Bitmap back = Canvas(w, h);
    EXPECT_EQ(Decode09(enc, w, h, back), static_cast<int32_t>(enc.size()));
    EXPECT_EQ(ColoursOf(back, w, h), pixels);
    // No count above 63 and none of 0.
    for (size_t pos = 2 + 2 * enc[1]; pos < enc.size();) {
        int n = enc[pos] & 0x3F, kind = enc[pos] >> 6;
        ASSERT_GE(n, 1);
        pos += 1 + (kind == 0 ? 2 * n : kind == 1 ? n : kind == 2 ? 2 : 1);
    }
}

TEST(Detect, FirstByte) {
    EXPECT_EQ(DetectImageType(0x09), kImage09);
    EXPECT_EQ(DetectImageType(0x00), kImageRaw16);
    EXPECT_EQ(DetectImageType(0x01), kImageWbmp);
    EXPECT_EQ(DetectImageType(0xFF), kImageWbmp);
}

TEST(Robustness, DecodersStayInsideTheirBytes) {
    std::mt19937 rng(7);
    Bitmap target;
    PreparePicture(target, 321, 241);
    for (int round = 0; round < 3000; ++round) {
        const size_t n = rng() % 600;
        // Exact-size heap copies, so a sanitizer build sees any read past the end.
        auto data = std::make_unique<uint8_t[]>(n + 1);
        for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(rng());
        if (n > 0 && round % 2) data[0] = 0x09;
        if (n > 1 && round % 4 == 1) data[1] = static_cast<uint8_t>(rng() % 4);
        ByteView view(data.get(), n);
        const int w = 1 + static_cast<int>(rng() % 320), h = 1 + static_cast<int>(rng() % 240);
        EXPECT_LE(Decode09(view, w, h, target), static_cast<int32_t>(n));
        DecodeRaw16(view, w, h, target);
        DecodeRaw8(view, w, h, target);
        DecodeWbmp(view, w, h, target);
    }
    // Sizes from a bad table: no overflow, no drawing outside the target.
    Bytes some(64, 0x09);
    EXPECT_EQ(DecodeRaw16(some, 65535, 65535, target), INT32_MAX);
    EXPECT_EQ(DecodeWbmp(some, 65535, 65535, target), static_cast<int32_t>(65535LL * 65535 / 8));
    EXPECT_LE(Decode09(some, 65535, 65535, target), 64);
    EXPECT_EQ(DecodeRaw16(some, 0, 5, target), 0);
}

TEST(Robustness, TruncatedPicturesDecodeTheirFirstPixels) {
    std::vector<uint16_t> pixels;
    for (int i = 0; i < 64; ++i) pixels.push_back(static_cast<uint16_t>(i % 5 == 0 ? 0x1111 : 0x2000 + i));
    Bitmap pic = FromColours(8, 8, pixels);
    Bytes enc = Encode09(pic, 8, 8, 0, false, kMagenta);
    Bytes raw = EncodeRaw16(pic, 8, 8);
    for (size_t cut = 0; cut < enc.size(); ++cut) {
        Bitmap b = Canvas(8, 8);
        ASSERT_LE(Decode09(ByteView(enc.data(), cut), 8, 8, b), static_cast<int32_t>(cut));
    }
    Bitmap b = Canvas(8, 8);
    EXPECT_EQ(DecodeRaw16(ByteView(raw.data(), 21), 8, 8, b), 128);
    auto got = ColoursOf(b, 8, 8);
    EXPECT_EQ(std::vector<uint16_t>(got.begin(), got.begin() + 10),
              std::vector<uint16_t>(pixels.begin(), pixels.begin() + 10));
    EXPECT_EQ(got[10], 0xFFFF);
}

}  // namespace
}  // namespace quillon
