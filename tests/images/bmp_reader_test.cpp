// BMP files read exactly or refused with the reason. Each kind of file is built here byte by byte;
// files that ImageMagick and Pillow write are read back against the pixels they were given.
#include "imageio/bmp_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/bytes.h"
#include "imageio/imagefile.h"
#include "images/codecs.h"
#include "support/fresh_folder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

// The fields of a BMP file a test sets; the others are those of a plain Windows file.
struct BmpFields {
    // A header size of 40 is the Windows info header, 12 is the OS/2 1.x header with 16-bit sizes,
    // and 124 is the V5 header. Build writes any size, including ones the reader must refuse.
    uint32_t headerSize = 40;
    // A negative height marks rows stored top-down. A positive height means the bottom row comes
    // first.
    int32_t width = 1, height = 1;
    uint16_t planes = 1, bits = 24;
    uint32_t compression = 0, colorsUsed = 0;
    // With a 40-byte header, Build appends the masks after the header. With a bigger header, it
    // writes them from byte 40 inside it.
    std::vector<uint32_t> masks = {};    // after a 40-byte header, inside bigger ones
    std::vector<uint32_t> palette = {};  // 0xRRGGBB
    // This is the number of bytes per palette entry. An entry of 4 adds a zero after blue, green
    // and red; 3 is the OS/2 form.
    size_t paletteEntry = 4;
    Bytes pixels = {};      // as stored
    // Left at 0, Build fills in the real size. A test sets a wrong value to check that the reader
    // does not depend on it.
    uint32_t fileSize = 0;  // 0: the true one
    uint32_t imageSize = 0;
    int32_t pixelsPerMetre = 2835;
};

Bytes Build(const BmpFields& f) {
    // A buffer of at least 124 bytes lets every field be written at its fixed offset. Resizing to
    // headerSize afterwards cuts away what a short header does not hold, so a 16-byte header keeps
    // only its size, width, height, planes and bits.
    Bytes header(std::max<size_t>(f.headerSize, 124), 0);
    WriteU32(&header[0], f.headerSize);
    // The 12-byte header stores width and height in 16 bits and has no compression, image size,
    // resolution or colour count fields.
    if (f.headerSize == 12) {
        WriteU16(&header[4], static_cast<uint16_t>(f.width));
        WriteU16(&header[6], static_cast<uint16_t>(f.height));
        WriteU16(&header[8], f.planes);
        WriteU16(&header[10], f.bits);
    } else {
        WriteU32(&header[4], static_cast<uint32_t>(f.width));
        WriteU32(&header[8], static_cast<uint32_t>(f.height));
        WriteU16(&header[12], f.planes);
        WriteU16(&header[14], f.bits);
        WriteU32(&header[16], f.compression);
        WriteU32(&header[20], f.imageSize);
        WriteU32(&header[24], static_cast<uint32_t>(f.pixelsPerMetre));
        WriteU32(&header[28], static_cast<uint32_t>(f.pixelsPerMetre));
        WriteU32(&header[32], f.colorsUsed);
        if (f.headerSize > 40)
            for (size_t i = 0; i < f.masks.size(); ++i) WriteU32(&header[40 + 4 * i], f.masks[i]);
    }
    header.resize(f.headerSize);
    if (f.headerSize == 40)
        for (uint32_t m : f.masks) AppendU32(header, m);
    // Colours are given as 0xRRGGBB and stored blue first, so the low byte goes out first.
    for (uint32_t c : f.palette) {
        header.push_back(static_cast<uint8_t>(c));
        header.push_back(static_cast<uint8_t>(c >> 8));
        header.push_back(static_cast<uint8_t>(c >> 16));
        if (f.paletteEntry == 4) header.push_back(0);
    }
    Bytes file = {'B', 'M'};
    // The pixels start after the 14-byte file header ('BM', file size, four reserved bytes, this
    // offset) and the header with its masks and palette.
    const uint32_t offBits = static_cast<uint32_t>(14 + header.size());
    AppendU32(file, f.fileSize ? f.fileSize : static_cast<uint32_t>(offBits + f.pixels.size()));
    AppendU32(file, 0);
    AppendU32(file, offBits);
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), f.pixels.begin(), f.pixels.end());
    return file;
}

// Rows as stored, each padded to four bytes.
Bytes Rows(std::initializer_list<Bytes> rows) {
    Bytes out;
    for (const Bytes& r : rows) {
        out.insert(out.end(), r.begin(), r.end());
        // Rounding the running size up to a multiple of four pads only the row just added, because
        // each earlier row already ends on such a boundary. A 3-byte row becomes 4 bytes, a 6-byte
        // row 8.
        out.resize((out.size() + 3) / 4 * 4, 0);
    }
    return out;
}

// Expected colours are written as 0xRRGGBB, and the reader gives opaque 0xAARRGGBB.
std::vector<uint32_t> Opaque(std::vector<uint32_t> rgb) {
    for (uint32_t& p : rgb) p |= 0xFF000000u;
    return rgb;
}

struct ExactCase {
    const char* name;
    BmpFields fields;
    std::vector<uint32_t> expected;  // 0xRRGGBB, top row first
};

// Lets designated initializers build a BmpFields inside an expression.
BmpFields Fields(BmpFields f) { return f; }

BmpFields Paletted(uint16_t bits, int32_t w, int32_t h, std::vector<uint32_t> palette, Bytes pixels) {
    BmpFields f;
    f.bits = bits;
    f.width = w;
    f.height = h;
    f.palette = std::move(palette);
    f.pixels = std::move(pixels);
    return f;
}

BmpFields Rle(uint32_t compression, int32_t w, int32_t h, std::vector<uint32_t> palette, Bytes stream) {
    // Compression 1 is RLE8 with 8 bits a pixel, and compression 2 is RLE4 with 4 bits. The RLE
    // stream takes the place of the pixel rows.
    BmpFields f = Paletted(compression == 1 ? 8 : 4, w, h, std::move(palette), std::move(stream));
    f.compression = compression;
    return f;
}

// Sets the fields that a reader may not rely on: the file size, the image size and the resolution.
BmpFields WithSlip(BmpFields f, uint32_t fileSize, uint32_t imageSize, int32_t ppm) {
    f.fileSize = fileSize;
    f.imageSize = imageSize;
    f.pixelsPerMetre = ppm;
    return f;
}

// Each row holds one pixel, 3 bytes padded to 4. Stored bottom-up, the first row (blue 01, green
// 02, red 03) is the bottom pixel 0x030201, so top first the picture reads 0x0C0B0A, 0x030201.
const BmpFields kTwoRows24 =
    Fields({.width = 1, .height = 2, .pixels = Rows({{0x01, 0x02, 0x03}, {0x0A, 0x0B, 0x0C}})});

// In the 5-5-5 case, 0x4210 holds 16 in each channel, widened to 16 << 3 | 16 >> 2 = 132, which is
// 0x84. In the V5 case, 0x0820 gives red 1 of 5 bits and green 1 of 6 bits, widened to 0x08 and
// 0x04. After the 40-byte header, the little-endian pixel 0x44332211 gives red 0x11, green 0x22
// and blue 0x33, and the top byte, covered by no mask, is dropped.
const ExactCase kExact[] = {
    {"1 bit, bottom-up",
     Paletted(1, 2, 2, {0x000000, 0xFFFFFF}, Rows({{0b10000000}, {0b01000000}})),
     {0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000}},
    {"2 bits",
     Paletted(2, 3, 1, {0x111111, 0x222222, 0x333333, 0x444444}, Rows({{0b00011000}})),
     {0x111111, 0x222222, 0x333333}},
    {"4 bits, a palette of 3",
     [] {
         // colorsUsed limits the palette to 3 entries. The high nibble of 0x21 comes first, giving
         // colours 2 and 1, and then 0x00 gives colour 0.
         BmpFields f = Paletted(4, 3, 1, {0xFF0000, 0x00FF00, 0x0000FF}, Rows({{0x21, 0x00}}));
         f.colorsUsed = 3;
         return f;
     }(),
     {0x0000FF, 0x00FF00, 0xFF0000}},
    {"8 bits, top-down", Paletted(8, 1, -2, {0x102030, 0x405060}, Rows({{1}, {0}})), {0x405060, 0x102030}},
    {"24 bits, rows padded", kTwoRows24, {0x0C0B0A, 0x030201}},
    {"16 bits 5-5-5, white stays white",
     Fields({.width = 2, .bits = 16, .pixels = Rows({{0xFF, 0x7F, 0x10, 0x42}})}),
     {0xFFFFFF, 0x848484}},
    {"32 bits", Fields({.bits = 32, .pixels = {0x33, 0x22, 0x11, 0x00}}), {0x112233}},
    {"OS/2 1.x header, 3-byte palette",
     Fields({.headerSize = 12,
             .width = 2,
             .bits = 8,
             .palette = {0xAA0000, 0x00BB00},
             .paletteEntry = 3,
             .pixels = Rows({{1, 0}})}),
     {0x00BB00, 0xAA0000}},
    {"OS/2 2.x header, 3-byte palette",
     Fields({.headerSize = 64,
             .width = 2,
             .bits = 4,
             .colorsUsed = 2,
             .palette = {0x123456, 0x654321},
             .paletteEntry = 3,
             .pixels = Rows({{0x10}})}),
     {0x654321, 0x123456}},
    {"OS/2 2.x short header",
     Fields({.headerSize = 16,
             .width = 2,
             .bits = 8,
             .palette = {0x123456, 0x654321},
             .pixels = Rows({{1, 0}})}),
     {0x654321, 0x123456}},
    {"V5 header, 5-6-5 bit fields",
     Fields({.headerSize = 124,
             .width = 2,
             .bits = 16,
             .compression = 3,
             .masks = {0xF800, 0x07E0, 0x001F, 0},
             .pixels = Rows({{0xFF, 0xFF, 0x20, 0x08}})}),
     {0xFFFFFF, 0x080400}},
    {"bit fields after a 40-byte header",
     Fields({.width = 1,
             .bits = 32,
             .compression = 3,
             .masks = {0x000000FF, 0x0000FF00, 0x00FF0000},
             .pixels = {0x11, 0x22, 0x33, 0x44}}),
     {0x112233}},
    // Bottom row: a run of 2, then an end of line; middle row: a jump right, 3 literal pixels
    // (padded); top row: nothing, the picture ends first.
    {"RLE8 with a jump and early ends",
     Rle(1, 4, 3, {0x0000FF, 0xFF0000, 0x00FF00}, {2, 1, 0, 0, 0, 2, 1, 0, 0, 3, 1, 2, 1, 0, 0, 0, 0, 1}),
     {0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF,  //
      0x0000FF, 0xFF0000, 0x00FF00, 0xFF0000,  //
      0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF}},
    {"RLE4 literal of an odd count, then a run",
     Rle(2, 7, 1, {0x000000, 0x111111, 0x222222}, {0, 5, 0x12, 0x12, 0x10, 0, 2, 0x21, 0, 1}),
     {0x111111, 0x222222, 0x111111, 0x222222, 0x111111, 0x222222, 0x111111}},
    // The row's padding pixels, as ImageMagick writes them, are not part of the picture.
    {"RLE8 run spilling into the row's padding",
     Rle(1, 3, 2, {0x0000FF, 0xFF0000}, {3, 1, 1, 0, 0, 0, 1, 1, 3, 0, 0, 1}),
     {0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000, 0xFF0000, 0xFF0000}},
    {"wrong file size field", WithSlip(kTwoRows24, 12345, 0, 2835), {0x0C0B0A, 0x030201}},
    {"wrong image size field", WithSlip(kTwoRows24, 0, 7, 2835), {0x0C0B0A, 0x030201}},
    {"odd pixels per metre", WithSlip(kTwoRows24, 0, 0, -1), {0x0C0B0A, 0x030201}},
};

// Pixels the RLE stream never writes come out as palette colour 0, as the RLE8 cases expect. In
// the RLE4 case, a literal of 5 nibbles fills 3 bytes and a zero pads it to an even count, before
// a run of 2 that alternates colours 2 and 1.
TEST(BmpReader, ReadsEveryKindExactly) {
    for (const ExactCase& c : kExact) {
        const Bytes file = Build(c.fields);
        std::string why;
        // DecodeBmp takes the bytes, the size to keep, the largest side allowed and where to put
        // the reason. The width and height it gives describe the whole picture, while kept holds
        // at most its top-left 320 by 240.
        auto picture = DecodeBmp(file, 320, 240, kMaxPictureSide, &why);
        ASSERT_TRUE(picture) << c.name << ": " << why;
        // kept.Pixels() lists the pixels top row first, in the same order as the tables.
        EXPECT_EQ(picture->kept.Pixels(), Opaque(c.expected)) << c.name;
        EXPECT_EQ(picture->width, c.fields.width) << c.name;
        EXPECT_EQ(picture->height, std::abs(c.fields.height)) << c.name;
    }
}

struct MaskCase {
    const char* name;
    uint16_t bits;
    std::vector<uint32_t> masks;  // red, green, blue, alpha
    uint32_t pixel;
    uint32_t expected;
};

// Channels of up to 8 bits are widened with their top bits repeated, so full stays 255; wider
// ones are scaled.
const MaskCase kMasks[] = {
    {"5-5-5 white", 16, {0x7C00, 0x03E0, 0x001F, 0}, 0x7FFF, 0xFFFFFF},
    {"5-6-5 full green", 16, {0xF800, 0x07E0, 0x001F, 0}, 0x07E0, 0x00FF00},
    {"11-11-10", 32, {0xFFE00000, 0x001FFC00, 0x000003FF, 0}, 0x80000200, 0x800080},
    {"11-11-10 white", 32, {0xFFE00000, 0x001FFC00, 0x000003FF, 0}, 0xFFFFFFFF, 0xFFFFFF},
    {"10-10-10-2", 32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, 0x3FFFFFFF, 0xFFFFFF},
    {"3-10-3", 16, {0xE000, 0x1FF8, 0x0007, 0}, 0x2007, 0x2400FF},
    {"7-18-7", 32, {0xFE000000, 0x01FFFF80, 0x0000007F, 0}, 0xFE000001, 0xFF0002},
    {"2-3-1", 16, {0x0030, 0x000E, 0x0001, 0}, 0x002B, 0xAAB6FF},
    {"4-4-4-4", 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0xF1F8, 0x11FF88},
    {"8-8-0, no blue", 16, {0xFF00, 0x00FF, 0, 0}, 0x80FF, 0x80FF00},
};

TEST(BmpReader, ReadsAnyBitFieldMaskExactly) {
    for (const MaskCase& c : kMasks) {
        Bytes pixel;
        // A 16-bit pixel takes 2 bytes and a 32-bit one takes 4, both little-endian.
        if (c.bits == 16)
            AppendU16(pixel, static_cast<uint16_t>(c.pixel));
        else
            AppendU32(pixel, c.pixel);
        const Bytes file = Build(
            {.headerSize = 56, .bits = c.bits, .compression = 3, .masks = c.masks, .pixels = Rows({pixel})});
        std::string why;
        auto picture = DecodeBmp(file, 320, 240, kMaxPictureSide, &why);
        ASSERT_TRUE(picture) << c.name << ": " << why;
        EXPECT_EQ(picture->kept.Pixel(0, 0), c.expected | 0xFF000000u) << c.name;
    }
}

// The phone's 5-6-5 pictures and the WBMP threshold see white as white.
TEST(BmpReader, FiveFiveFiveWhiteIsFullWhiteInFiveSixFive) {
    const Bytes file = Build({.bits = 16, .pixels = Rows({{0xFF, 0x7F}})});
    auto picture = DecodeBmp(file, 320, 240, kMaxPictureSide, nullptr);
    ASSERT_TRUE(picture);
    // 0x7FFF is white in 5-5-5. Only when every channel widens to 255 does the 5-6-5 conversion
    // give 0xFFFF.
    EXPECT_EQ(ColorToRgb565(picture->kept.Color(0, 0)), 0xFFFF);
}

struct RefusedCase {
    const char* name;
    Bytes file;
    const char* why;
};

BmpFields Masked(std::vector<uint32_t> masks) {
    // The single pixel is all zero bytes, so only the masks can make the file wrong.
    return Fields({.bits = 16, .compression = 3, .masks = std::move(masks), .pixels = Rows({{0, 0}})});
}

const std::vector<uint32_t> kTwoColours = {0x000000, 0xFFFFFF};

// Each reason is a fragment that must appear in the reader's text. At 24 bits, a width of 2 needs
// 8-byte rows, and 8 bytes hold only one of the two rows. At 8 bits, a width of 2 pads rows to 4
// pixels, so a run may reach x = 3 but no further, and a run of 3 from x = 2 fails. The 19-byte
// file stops one byte into the info header.
const RefusedCase kRefused[] = {
    {"pixel rows cut short", Build(Fields({.width = 2, .height = 2, .pixels = Rows({{1, 2, 3, 4, 5, 6}})})),
     "the pixel data is cut short: the file holds 1 of its 2 rows"},
    {"RLE ending without its end mark", Build(Rle(1, 2, 1, kTwoColours, {2, 1})),
     "the RLE data ends before its end-of-picture mark"},
    {"RLE ending inside literal pixels", Build(Rle(1, 4, 1, kTwoColours, {0, 4, 1, 1})),
     "the RLE data ends inside a run of literal pixels"},
    {"RLE stored top-down", Build(Rle(1, 2, -1, kTwoColours, {2, 1, 0, 1})), "cannot be stored top-down"},
    {"palette index beyond the palette", Build([] {
         BmpFields f = Paletted(8, 2, 1, kTwoColours, Rows({{0, 5}}));
         f.colorsUsed = 2;
         return f;
     }()),
     "pixel (1, 0) uses colour 5 of a palette of 2"},
    {"RLE index beyond the palette", Build(Rle(1, 2, 1, kTwoColours, {2, 7, 0, 1})),
     "pixel (0, 0) uses colour 7 of a palette of 2"},
    {"RLE4 second index beyond the palette", Build(Rle(2, 2, 1, kTwoColours, {2, 0x19, 0, 1})),
     "pixel (1, 0) uses colour 9 of a palette of 2"},
    {"RLE run overflowing its row", Build(Rle(1, 2, 1, kTwoColours, {5, 1, 0, 1})),
     "an RLE run of 5 pixels at (0, 0) runs past the end of its row"},
    {"RLE run overflowing the padding after a run", Build(Rle(1, 2, 1, kTwoColours, {2, 1, 3, 1, 0, 1})),
     "an RLE run of 3 pixels at (2, 0) runs past the end of its row"},
    {"RLE literal overflowing its row", Build(Rle(1, 2, 1, kTwoColours, {0, 5, 1, 1, 1, 1, 1, 0, 0, 1})),
     "an RLE run of 5 pixels at (0, 0) runs past the end of its row"},
    {"RLE jump outside the picture", Build(Rle(1, 2, 2, kTwoColours, {0, 2, 0, 2, 0, 1})),
     "outside the picture"},
    {"RLE drawing past the top", Build(Rle(1, 1, 1, kTwoColours, {1, 1, 0, 0, 1, 1, 0, 1})),
     "the RLE data draws past the top of the picture"},
    {"RLE8 with 4 bits",
     Build(Fields({.bits = 4, .compression = 1, .palette = kTwoColours, .pixels = {0, 1}})),
     "RLE8 compression needs 8 bits a pixel, the header gives 4 bits a pixel"},
    {"RLE4 with 8 bits",
     Build(Fields({.bits = 8, .compression = 2, .palette = kTwoColours, .pixels = {0, 1}})),
     "RLE4 compression needs 4 bits"},
    {"bit fields with 24 bits", Build(Fields({.compression = 3, .masks = {0xFF0000, 0xFF00, 0xFF}})),
     "bit-field compression needs 16 or 32 bits a pixel"},
    {"mask with a gap", Build(Masked({0xF00F, 0x0F00, 0x00F0})), "the red mask is not one run of bits"},
    {"overlapping masks", Build(Masked({0xFF00, 0x0FF0, 0x000F})), "the green mask overlaps"},
    {"mask beyond 16 bits", Build(Masked({0x1F0000, 0x03E0, 0x001F})), "beyond the 16 of a pixel"},
    {"no colour in the masks", Build(Masked({0, 0, 0})), "the bit-field masks hold no colour"},
    {"two colour planes", Build(Fields({.planes = 2, .pixels = Rows({{1, 2, 3}})})),
     "2 colour planes, not 1"},
    {"unknown header size", Build(Fields({.headerSize = 100, .pixels = Rows({{1, 2, 3}})})),
     "the header size 100 is not one a BMP file has"},
    {"64 bits a pixel", Build(Fields({.bits = 64, .pixels = Bytes(8)})), "cannot have 64 bits a pixel"},
    {"negative width", Build(Fields({.width = -2, .pixels = Rows({{1, 2, 3}})})), "a width of -2 pixels"},
    {"a JPEG inside", Build(Fields({.compression = 4})), "holds a JPEG picture"},
    {"no palette", Build(Paletted(8, 1, 1, {}, Rows({{0}}))), "the palette is missing"},
    {"cut inside the header", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1},
     "the file ends inside its header"},
    {"not a BMP", Bytes{'P', '6'}, "not a BMP file"},
};

TEST(BmpReader, RefusesMalformedFilesWithTheReason) {
    for (const RefusedCase& c : kRefused) {
        std::string why;
        EXPECT_FALSE(DecodeBmp(c.file, 320, 240, kMaxPictureSide, &why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
}

// A 1 KB RLE file claiming 5,790 x 5,790 pixels costs what is kept, not what is claimed.
TEST(BmpReader, KeepsOnlyTheTopLeftOfAHugeRlePicture) {
    Bytes stream;
    // Each delta (0, 2, right 0, up n) moves up at most 255 rows. Twenty-three of them climb 5,789
    // rows from the bottom row to the top, in 92 bytes.
    for (int up = 5789; up > 0; up -= std::min(up, 255))
        stream.insert(stream.end(), {0, 2, 0, uint8_t(std::min(up, 255))});
    // Three pixels of colour 1, red, at the start of the top row, followed by the end-of-picture
    // mark.
    stream.insert(stream.end(), {3, 1, 0, 1});
    const Bytes file = Build(Rle(1, 5790, 5790, {0x0000FF, 0xFF0000}, stream));
    ASSERT_LT(file.size(), 1024u);
    std::string why;
    auto picture = DecodeBmp(file, 320, 240, kMaxPictureSide, &why);
    ASSERT_TRUE(picture) << why;
    EXPECT_EQ(picture->width, 5790);
    EXPECT_EQ(picture->height, 5790);
    ASSERT_EQ(picture->kept.Width(), 320);
    ASSERT_EQ(picture->kept.Height(), 240);
    // Pixel (2, 0) is the last red one. Pixel (3, 0) and the whole row below were never drawn, so
    // they hold colour 0, blue.
    EXPECT_EQ(picture->kept.Pixel(2, 0), 0xFFFF0000u);
    EXPECT_EQ(picture->kept.Pixel(3, 0), 0xFF0000FFu);
    EXPECT_EQ(picture->kept.Pixel(0, 1), 0xFF0000FFu);
}

// Other programs' files. The packages come from packages.txt.
class WrittenElsewhere : public ::testing::Test {
  protected:
    // Odd sizes make rows need padding: at 24 bits a row of 39 bytes becomes 40, and at 8 bits a
    // row of 13 becomes 16.
    static constexpr int kWidth = 13, kHeight = 7;  // odd, so rows are padded

    // Colour i of the pattern both sides draw: index (3x + 5y) mod n.
    static uint32_t PatternColour(int i) {
        // Must stay in step with colour() in the Pillow test's script, because both sides draw the
        // same pattern.
        return uint32_t((i * 53) % 256) << 16 | uint32_t((i * 97 + 40) % 256) << 8 |
               uint32_t((i * 151 + 7) % 256);
    }
    static int PatternIndex(int x, int y, int n) { return (3 * x + 5 * y) % n; }

    // The pattern as 0xFFRRGGBB, top row first; two colours are black and white.
    static std::vector<uint32_t> Pattern(int colours) {
        std::vector<uint32_t> pixels;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int i = PatternIndex(x, y, colours);
                // With two colours, index 0 is black and index 1 is white.
                pixels.push_back(0xFF000000u | (colours == 2 ? (i ? 0xFFFFFF : 0) : PatternColour(i)));
            }
        return pixels;
    }

    static void WritePpm(const fs::path& path, int colours) {
        std::ostringstream out;
        out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
        for (uint32_t c : Pattern(colours)) out.put(char(c >> 16)).put(char(c >> 8)).put(char(c));
        std::ofstream(path, std::ios::binary) << out.str();
    }

    // The pixels of a binary PPM as 0xFFRRGGBB.
    static std::vector<uint32_t> ReadPpm(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::string magic;
        int w = 0, h = 0, max = 0;
        in >> magic >> w >> h >> max;
        in.get();
        std::vector<uint32_t> pixels(size_t(w) * h);
        for (uint32_t& p : pixels) {
            const int r = in.get(), g = in.get(), b = in.get();
            p = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
        return pixels;
    }

    static bool Run(const std::string& command) {
        // std::system returns 0 when the command succeeds. The output is discarded, so a missing
        // program shows only as false.
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }

    support::ScopedTestFolder dir{"images"};
};

struct MagickCase {
    const char* name;
    int colours;           // in the picture handed over
    const char* settings;  // and the format, as ImageMagick names it
    // Each channel is compared only to this many top bits, on both the reader's side and
    // ImageMagick's.
    int bits[3];           // a channel's bits in the file; 0: all 8 (lossless)
};

// Every BMP kind ImageMagick writes. Lossless ones must give back the picture handed over; for
// the others ImageMagick's own reading is the reference, compared at the file's precision (it
// widens 4-bit channels by shifting alone).
TEST_F(WrittenElsewhere, ImageMagickFilesReadExactly) {
    std::string magick;
    // command -v succeeds only for a program found on the search path.
    for (const char* candidate : {"magick", "convert-im6.q16", "convert"})
        if (Run(std::string("command -v ") + candidate)) {
            magick = candidate;
            break;
        }
    ASSERT_FALSE(magick.empty()) << "ImageMagick (Debian package imagemagick) is needed";
    const MagickCase cases[] = {
        {"24 bits", 20, "-type TrueColor BMP3", {}},
        {"8 bits", 20, "-type Palette -compress None BMP3", {}},
        {"RLE8", 20, "-type Palette -compress RLE BMP3", {}},
        {"4 bits", 16, "-type Palette BMP3", {}},
        {"1 bit", 2, "-type Palette BMP3", {}},
        {"OS/2", 20, "-type Palette BMP2", {}},
        {"V5, 32 bits with alpha", 20, "-alpha on -type TrueColorAlpha BMP", {}},
        {"5-6-5", 20, "-define bmp:subtype=RGB565 BMP", {5, 6, 5}},
        {"5-5-5", 20, "-define bmp:subtype=RGB555 BMP", {5, 5, 5}},
        {"4-4-4-4", 20, "-alpha on -define bmp:subtype=ARGB4444 BMP", {4, 4, 4}},
    };
    auto bmp = [&](size_t i) { return (dir.path / ("out" + std::to_string(i) + ".bmp")).string(); };
    // One run of ImageMagick per picture handed over writes all its files, and one reads the lossy
    // ones back: it starts slowly.
    std::string back = magick;
    for (int colours : {2, 16, 20}) {
        const fs::path in = dir.path / ("in" + std::to_string(colours) + ".ppm");
        WritePpm(in, colours);
        std::string command = magick + " -respect-parentheses " + in.string();
        for (size_t i = 0; i < std::size(cases); ++i) {
            if (cases[i].colours != colours) continue;
            const std::string settings = cases[i].settings;
            const size_t format = settings.rfind(' ');
            // The last word of a case's settings is the format, which is put before the output
            // name. The clone with its settings is written and then deleted, so the next case
            // starts again from the input.
            command += " \\( +clone " + settings.substr(0, format) + " -write " +
                       settings.substr(format + 1) + ":" + bmp(i) + " +delete \\)";
            // back%d numbers the lossy files from 0 in the order they are appended. All lossy
            // cases have 20 colours, so that order matches the case order the lossy counter
            // follows below.
            if (cases[i].bits[0]) back += " " + bmp(i);
        }
        // The null: output discards the input image once all the clones have been written.
        ASSERT_TRUE(Run(command + " null:")) << command;
    }
    ASSERT_TRUE(Run(back + " -depth 8 " + (dir.path / "back%d.ppm").string())) << back;
    int lossy = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const MagickCase& c = cases[i];
        std::string why;
        auto picture = LoadPicture(bmp(i), &why);
        ASSERT_TRUE(picture) << c.name << ": " << why;
        std::vector<uint32_t> got = picture->Pixels(), expected;
        if (c.bits[0] == 0) {
            expected = Pattern(c.colours);
        } else {
            expected = ReadPpm(dir.path / ("back" + std::to_string(lossy++) + ".ppm"));
            auto reduce = [&c](std::vector<uint32_t>& v) {
                for (uint32_t& p : v) {
                    uint32_t out = 0;
                    for (int k = 0; k < 3; ++k) {
                        const int shift = 16 - 8 * k;
                        // Keeps the top bits[k] bits of each channel in place and drops alpha.
                        // With 5 bits, a channel of 0xFF becomes 0x1F.
                        out |= (p >> shift & 0xFF) >> (8 - c.bits[k]) << shift;
                    }
                    p = out;
                }
            };
            reduce(expected);
            reduce(got);
        }
        EXPECT_EQ(got, expected) << c.name;
    }
}

// Pillow writes the five kinds it knows; the pattern is known exactly.
TEST_F(WrittenElsewhere, PillowFilesReadPixelForPixel) {
    std::string python;
    for (const char* candidate : {"/usr/bin/python3", "python3"})
        if (Run(std::string(candidate) + " -c 'import PIL'")) {
            python = candidate;
            break;
        }
    ASSERT_FALSE(python.empty()) << "Pillow (Debian package python3-pil) is needed";
    const fs::path script = dir.path / "write.py";
    std::ofstream(script) << R"(import sys
from PIL import Image
W, H = )" << kWidth << ", "
                          << kHeight << R"(
def colour(i): return ((i * 53) % 256, (i * 97 + 40) % 256, (i * 151 + 7) % 256)
def index(x, y, n): return (3 * x + 5 * y) % n
out = sys.argv[1]
img = Image.new("1", (W, H))
img.putdata([255 * index(x, y, 2) for y in range(H) for x in range(W)])
img.save(out + "/1.bmp")
img = Image.new("L", (W, H))
img.putdata([colour(index(x, y, 20))[0] for y in range(H) for x in range(W)])
img.save(out + "/L.bmp")
img = Image.new("P", (W, H))
img.putpalette([c for i in range(20) for c in colour(i)])
img.putdata([index(x, y, 20) for y in range(H) for x in range(W)])
img.save(out + "/P.bmp")
img = Image.new("RGB", (W, H))
img.putdata([colour(index(x, y, 20)) for y in range(H) for x in range(W)])
img.save(out + "/RGB.bmp")
img = Image.new("RGBA", (W, H))
img.putdata([colour(index(x, y, 20)) + ((x % 2) * 255,) for y in range(H) for x in range(W)])
img.save(out + "/RGBA.bmp")
)";
    // The script's only argument is the folder, where it writes one file per Pillow mode.
    ASSERT_TRUE(Run(python + " " + script.string() + " " + dir.path.string()));
    for (const char* mode : {"1", "L", "P", "RGB", "RGBA"}) {
        const std::string m = mode;
        std::vector<uint32_t> expected = Pattern(m == "1" ? 2 : 20);
        if (m == "L")
            for (uint32_t& p : expected) p = 0xFF000000u | (p >> 16 & 0xFF) * 0x010101u;
        std::string why;
        auto picture = LoadPicture((dir.path / (std::string(mode) + ".bmp")).string(), &why);
        ASSERT_TRUE(picture) << mode << ": " << why;
        // The RGBA file has alpha 0 in even columns, yet the expected pixels are opaque pattern
        // colours.
        EXPECT_EQ(picture->Pixels(), expected) << mode;
    }
}

}  // namespace
}  // namespace quillon
