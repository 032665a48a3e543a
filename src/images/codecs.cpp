/*
 * Converts between the phones' stored picture formats and Bitmap. Decoders plot pixel k at column
 * k % width, row k / width, offset by one. They read only the bytes available and return the size
 * the format implies. The "09" format is a stream of run and literal segments with an optional RGB
 * 5-6-5 palette, and one template walks it for both drawing and measuring. Encode09 first maps the
 * transparency colour, then builds a palette of up to 127 colours ordered by frequency. It then
 * writes segments of at most 63 pixels each. WBMP packs 8 vertically adjacent pixels into each
 * byte.
 */
#include "images/codecs.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <vector>

namespace quillon {

namespace {
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

uint32_t Argb565(uint16_t v) { return Bitmap::MakeArgb(Rgb565ToColor(v)); }

// Pixel counts of pictures whose sizes come from a firmware table can overflow 32 bits.
int64_t PixelCount(int width, int height) {
    // Non-positive sides give 0, so loops over an empty or negative-sized picture do nothing.
    return width > 0 && height > 0 ? static_cast<int64_t>(width) * height : 0;
}

// Sizes above INT32_MAX are reported as INT32_MAX instead of wrapping negative.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX)); }

// The "09" walk shared by drawing and measuring. Stops where the bytes run out, at a control byte
// with count 0 (the encoder never writes one, so the data is not a picture from there on), or
// when every pixel is produced. Returns the bytes used.
template <typename Plot>
int32_t Walk09(ByteView data, int width, int height, Plot plot) {
    const size_t n = data.size();
    if (n < 2) return static_cast<int32_t>(n);
    // A count byte of up to 255 always fits the 256-entry palette array.
    const int palCount = data[1];
    std::array<uint16_t, 256> palette{};
    size_t pos = 2;
    for (int i = 0; i < palCount; ++i, pos += 2) {
        // The two bytes of this entry do not both fit, so the whole input counts as used.
        if (pos + 1 >= n) return static_cast<int32_t>(n);
        palette[i] = ReadU16(&data[pos]);
    }
    // Black for the index one past the palette, the previous pixel for anything beyond it.
    auto fromPalette = [&](uint8_t index, uint32_t previous) -> uint32_t {
        if (index < palCount) return Argb565(palette[index]);
        // With palCount 3, index 2 gives palette colour 2, index 3 gives black, and index 4
        // repeats the previous pixel.
        return index == palCount ? kBlack : previous;
    };

    const int64_t total = PixelCount(width, height);
    int64_t k = 0;
    int left = 0, kind = 0;
    uint32_t colour = kBlack, previous = kBlack;
    while (k < total) {
        if (left == 0) {
            if (pos >= n) break;
            uint8_t control = data[pos++];
            // The low six bits are the count, and the top two bits give the kind. Kind 0 is
            // literal RGB 5-6-5 values, 1 literal palette indices, 2 one RGB value repeated, 3 one
            // palette index repeated. For example, 0xC5 is kind 3 with a count of 5.
            left = control & 0x3F;
            kind = control >> 6;
            if (left == 0) break;
            if (kind == 2) {
                if (pos + 1 >= n) break;
                colour = Argb565(ReadU16(&data[pos]));
                pos += 2;
            } else if (kind == 3) {
                if (pos >= n) break;
                colour = fromPalette(data[pos++], previous);
            }
        }
        // Literal kinds read a new value for each pixel, while repeat kinds keep the colour read
        // with the control byte.
        if (kind == 0) {
            if (pos + 1 >= n) break;
            colour = Argb565(ReadU16(&data[pos]));
            pos += 2;
        } else if (kind == 1) {
            if (pos >= n) break;
            colour = fromPalette(data[pos++], previous);
        }
        plot(k, colour);
        previous = colour;
        --left;
        ++k;
    }
    // pos counts from the 0x09 header byte, so this is every byte consumed.
    return Clamp32(static_cast<int64_t>(pos));
}

struct Histogram {
    std::vector<uint16_t> colours;     // distinct colours, sorted by count (largest first), stable
    // Only the first 127 colours get a position; all others stay -1 and are written as direct RGB
    // values.
    std::array<int16_t, 65536> index;  // position in colours, or -1
};

void BuildHistogram(const std::vector<uint16_t>& pixels, Histogram& h) {
    std::vector<uint32_t> count(65536, 0);
    std::vector<uint16_t> firstSeen;
    for (uint16_t p : pixels)
        if (count[p]++ == 0) firstSeen.push_back(p);
    // Colours are collected in order of first appearance and stable-sorted, so colours with equal
    // counts keep that order and the palette is deterministic.
    h.colours = firstSeen;
    std::stable_sort(h.colours.begin(), h.colours.end(),
                     [&](uint16_t a, uint16_t b) { return count[a] > count[b]; });
    h.index.fill(-1);
    for (size_t i = 0; i < h.colours.size() && i < 127; ++i) h.index[h.colours[i]] = static_cast<int16_t>(i);
}
}  // namespace

Rgb Rgb565ToColor(uint16_t value) {
    // Each channel is scaled to 0..255: red 31 gives 255, red 16 gives 131.
    return {static_cast<uint8_t>(((value >> 11) & 0x1F) * 255 / 31),
            static_cast<uint8_t>(((value >> 5) & 0x3F) * 255 / 63),
            static_cast<uint8_t>((value & 0x1F) * 255 / 31)};
}

// Division drops the low bits, so white (255, 255, 255) gives 0xFFFF and (7, 3, 7) gives 0.
uint16_t ColorToRgb565(Rgb c) { return static_cast<uint16_t>((c.r / 8) * 2048 + (c.g / 4) * 32 + c.b / 8); }

Rgb Rgb332ToColor(uint8_t value) {
    return {static_cast<uint8_t>((value >> 5) * 255 / 7), static_cast<uint8_t>(((value >> 2) & 7) * 255 / 7),
            static_cast<uint8_t>((value & 3) * 255 / 3)};
}

int32_t DecodeRaw16(ByteView data, int width, int height, Bitmap& target) {
    const int64_t total = PixelCount(width, height);
    // Pixels beyond the available bytes keep the target's existing colour, yet the full stored
    // size is still returned.
    const int64_t have = std::min<int64_t>(total, static_cast<int64_t>(data.size() / 2));
    for (int64_t k = 0; k < have; ++k)
        target.SetPixel(static_cast<int>(k % width) + 1, static_cast<int>(k / width) + 1,
                        Argb565(ReadU16(&data[2 * k])));
    return Clamp32(total * 2);
}

int32_t DecodeRaw8(ByteView data, int width, int height, Bitmap& target) {
    const int64_t total = PixelCount(width, height);
    const int64_t have = std::min<int64_t>(total, static_cast<int64_t>(data.size()));
    for (int64_t k = 0; k < have; ++k)
        target.SetColor(static_cast<int>(k % width) + 1, static_cast<int>(k / width) + 1,
                        Rgb332ToColor(data[k]));
    return Clamp32(total);
}

int32_t DecodeWbmp(ByteView data, int width, int height, Bitmap& target) {
    const int64_t size = PixelCount(width, height) / 8;
    const int64_t have = std::min<int64_t>(size, static_cast<int64_t>(data.size()));
    for (int64_t p = 0; p < have; ++p) {
        // Bytes run across the width first, then move down to the next band of 8 rows. With width
        // 10, byte 12 is column 2, rows 8 to 15, and bit i is row top + i.
        const int64_t column = p % width, top = p / width * 8;
        for (int i = 0; i < 8 && top + i < height; ++i)
            target.SetPixel(static_cast<int>(column) + 1, static_cast<int>(top + i) + 1,
                            (data[p] >> i) & 1 ? kBlack : kWhite);
    }
    return Clamp32(size);
}

int32_t Decode09(ByteView data, int width, int height, Bitmap& target) {
    return Walk09(data, width, height, [&](int64_t k, uint32_t argb) {
        target.SetPixel(static_cast<int>(k % width) + 1, static_cast<int>(k / width) + 1, argb);
    });
}

int32_t Measure09(ByteView data, int width, int height) {
    return Walk09(data, width, height, [](int64_t, uint32_t) {});
}

Bytes EncodeRaw16(const Bitmap& picture, int width, int height) {
    Bytes out;
    out.reserve(static_cast<size_t>(PixelCount(width, height)) * 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) AppendU16(out, ColorToRgb565(picture.Color(x + 1, y + 1)));
    return out;
}

Bytes Encode09(const Bitmap& picture, int width, int height, uint16_t key, bool transparent,
               int32_t modelTransparent) {
    const uint16_t t = ColorToRgb565(SettingsColor(modelTransparent));
    // White is a common transparent colour; T + 1 would wrap to black there, so step down instead.
    const uint16_t notT = t == 0xFFFF ? 0xFFFE : static_cast<uint16_t>(t + 1);
    std::vector<uint16_t> px;
    px.reserve(static_cast<size_t>(PixelCount(width, height)));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint16_t c = ColorToRgb565(picture.Color(x + 1, y + 1));
            if (transparent) {
                // Key pixels take the model's transparent colour. Without transparency, pixels
                // already of that colour move to notT, so t appears only where the key colour was.
                if (c == key) c = t;
            } else if (c == t) {
                c = notT;
            }
            px.push_back(c);
        }

    auto h = std::make_unique<Histogram>();
    BuildHistogram(px, *h);
    const int palCount = static_cast<int>(std::min<size_t>(h->colours.size(), 127));
    Bytes out;
    out.reserve(2 + 2 * palCount + px.size() * 2 + px.size() / 32);
    out.push_back(0x09);
    out.push_back(static_cast<uint8_t>(palCount));
    for (int i = 0; i < palCount; ++i) AppendU16(out, h->colours[i]);

    auto inPalette = [&](uint16_t c) { return h->index[c] >= 0; };
    const size_t n = px.size();
    size_t k = 0;
    while (k < n) {
        size_t r = 1;
        while (k + r < n && r < 63 && px[k + r] == px[k]) ++r;
        if (r >= 2) {
            if (inPalette(px[k])) {
                // Five pixels of palette colour 0 give C5 00; the same run outside the palette
                // gives 85 followed by the RGB value.
                out.push_back(static_cast<uint8_t>(0xC0 + r));
                out.push_back(static_cast<uint8_t>(h->index[px[k]]));
            } else {
                out.push_back(static_cast<uint8_t>(0x80 + r));
                AppendU16(out, px[k]);
            }
            k += r;
            continue;
        }
        const bool indexed = inPalette(px[k]);
        size_t count = 1;
        // A literal stretch keeps one palette membership, contains no two equal neighbours, and
        // stays within 63 pixels.
        while (k + count < n && inPalette(px[k + count]) == indexed && px[k + count] != px[k + count - 1] &&
               count < 63)
            ++count;
        // A pixel that the next pixel repeats is cheaper as the start of a repeat.
        if (count > 1 && k + count < n && px[k + count] == px[k + count - 1]) --count;
        // 0x40 marks kind 1 (indices) and 0x00 marks kind 0 (RGB values).
        out.push_back(static_cast<uint8_t>((indexed ? 0x40 : 0x00) + count));
        for (size_t i = k; i < k + count; ++i) {
            if (indexed)
                out.push_back(static_cast<uint8_t>(h->index[px[i]]));
            else
                AppendU16(out, px[i]);
        }
        k += count;
    }
    return out;
}

Bytes EncodeWbmp(const Bitmap& picture, int width, int height) {
    const int64_t size = PixelCount(width, height) / 8;
    Bytes out(static_cast<size_t>(size), 0);
    for (int64_t p = 0; p < size; ++p) {
        const int64_t column = p % width, top = p / width * 8;
        for (int i = 0; i < 8 && top + i < height; ++i) {
            Rgb c = picture.Color(static_cast<int>(column) + 1, static_cast<int>(top + i) + 1);
            // Perceived brightness (ITU-R BT.601 weights), so saturated blue counts as dark.
            if (c.r * 299 + c.g * 587 + c.b * 114 < 128 * 1000) out[p] |= static_cast<uint8_t>(1 << i);
        }
    }
    return out;
}

int DetectImageType(uint8_t firstByte) {
    if (firstByte == 0x09) return kImage09;
    return firstByte != 0 ? kImageWbmp : kImageRaw16;
}

}  // namespace quillon
