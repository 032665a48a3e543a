/*
 * Decodes a BMP held in memory into opaque 0xFFRRGGBB pixels, keeping only the top-left part the
 * caller asks for, and refuses with a reason any file it cannot read exactly. A single-use Decoder
 * runs its stages in a fixed order. The header, compression and mask checks fix the geometry and
 * where the header ends. The palette is read from the bytes between that end and the pixel offset.
 * Prepare sizes the kept bitmap, and then the row decoder or the RLE decoder fills it. Rows are
 * stored bottom-up unless the height is negative; the decoders turn them into top-based rows, and
 * Put drops every pixel outside the kept area.
 */
#include "imageio/bmp_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <vector>

namespace quillon {

namespace {

// The file header holds "BM", the pixel data offset at byte 10, and is followed at byte 14 by the
// info header, whose first field is its own size.
constexpr size_t kFileHeaderSize = 14;

// Codes as the header's compression field holds them; an OS/2 header gives 3 and 4 other meanings,
// which ReadCompression refuses.
enum Compression : uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kJpeg = 4,
    kPng = 5,
    kAlphaBitFields = 6,
};

// kCore is the 12-byte header with 16-bit sizes; kOs2 is any other size from 16 to 64, whose later
// fields may be absent.
enum class HeaderKind { kCore, kOs2, kWindows };

// One colour channel of a 16- or 32-bit pixel, widened to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // Channels wider than 8 bits are rescaled with rounding: for 10 bits, 1023 gives 255 and 512
    // gives (512*255+511)/1023 = 128.
    uint8_t Read(uint32_t pixel) const {
        if (bits == 0) return 0;
        const uint32_t v = (pixel & mask) >> shift;
        if (bits > 8) {
            const uint64_t max = (uint64_t{1} << bits) - 1;
            return static_cast<uint8_t>((v * uint64_t{255} + max / 2) / max);
        }
        // The top bits repeated into the low ones, so that a full channel stays full (31 -> 255).
        uint32_t out = 0;
        // For 5 bits and v = 16: pos 3 gives 128, then pos -2 adds 16 >> 2 = 4, so the result is
        // 132.
        for (int pos = 8 - bits;; pos -= bits) {
            out |= pos >= 0 ? v << pos : v >> -pos;
            if (pos <= 0) break;
        }
        return static_cast<uint8_t>(out);
    }
};

std::string Text(uint64_t n) { return std::to_string(n); }

class Decoder {
  public:
    // Negative keep sizes become 0, which keeps nothing but still decodes and checks the whole
    // file.
    Decoder(ByteView file, int keepWidth, int keepHeight, int maxSide)
        : f_(file),
          keepWidth_(std::max(keepWidth, 0)),
          keepHeight_(std::max(keepHeight, 0)),
          maxSide_(maxSide) {}

    std::optional<BmpPicture> Run(std::string* why) {
        // The order is required: ReadMasks, called from ReadHeaders, sets dataStart_, which
        // ReadPalette needs, and Prepare takes its fill colour from the palette. The && chain
        // stops at the first stage that fails, and error_ then holds its message.
        const bool ok = ReadHeaders() && ReadPalette() && Prepare() && (rle_ ? DecodeRle() : DecodeRows());
        if (!ok) {
            if (why) *why = error_;
            return std::nullopt;
        }
        return std::move(picture_);
    }

  private:
    bool Fail(std::string text) {
        error_ = std::move(text);
        return false;
    }

    // A header field, or 0 when a short OS/2 header leaves it out.
    uint32_t Field32(size_t offset) const {
        // The offset counts from the start of the file. For a 16-byte OS/2 header, compression at
        // offset 30 would need bytes up to 34, past the header's end at 30, so it reads as 0
        // (kRgb).
        return offset + 4 <= kFileHeaderSize + headerSize_ ? ReadU32(f_.data() + offset) : 0;
    }

    bool ReadHeaders() {
        if (!LooksLikeBmp(f_)) return Fail("not a BMP file");
        if (f_.size() < kFileHeaderSize + 4) return Fail("the file ends inside its header");
        headerSize_ = ReadU32(f_.data() + 14);
        switch (headerSize_) {
            case 12:
                kind_ = HeaderKind::kCore;
                break;
            case 40:
            case 52:
            case 56:
            case 108:
            case 124:
                kind_ = HeaderKind::kWindows;
                break;
            default:
                // Sizes 40, 52 and 56 are caught above, so only the other sizes in 16..64 are
                // treated as OS/2.
                if (headerSize_ < 16 || headerSize_ > 64)
                    return Fail("the header size " + Text(headerSize_) + " is not one a BMP file has");
                kind_ = HeaderKind::kOs2;
        }
        if (f_.size() < kFileHeaderSize + headerSize_) return Fail("the file ends inside its header");
        const uint8_t* h = f_.data() + kFileHeaderSize;
        uint32_t planes;
        if (kind_ == HeaderKind::kCore) {
            // The core header's sizes are unsigned 16-bit values, so a core picture can never be
            // top-down.
            width_ = ReadU16(h + 4);
            height_ = ReadU16(h + 6);
            planes = ReadU16(h + 8);
            bits_ = ReadU16(h + 10);
        } else {
            width_ = static_cast<int32_t>(ReadU32(h + 4));
            height_ = static_cast<int32_t>(ReadU32(h + 8));
            planes = ReadU16(h + 12);
            bits_ = ReadU16(h + 14);
            compression_ = Field32(30);
            colorsUsed_ = Field32(46);
        }
        if (planes != 1) return Fail("the header gives " + Text(planes) + " colour planes, not 1");
        if (width_ <= 0) return Fail("the header gives a width of " + std::to_string(width_) + " pixels");
        // INT32_MIN is refused because negating it would overflow.
        if (height_ == 0 || height_ == INT32_MIN)
            return Fail("the header gives a height of " + std::to_string(height_) + " pixels");
        topDown_ = height_ < 0;
        if (topDown_) height_ = -height_;
        if (width_ > maxSide_ || height_ > maxSide_)
            return Fail("the picture is " + Text(width_) + " x " + Text(height_) + " pixels, more than " +
                        Text(maxSide_) + " on a side");
        return ReadCompression() && ReadMasks();
    }

    bool ReadCompression() {
        if (kind_ == HeaderKind::kOs2 && (compression_ == 3 || compression_ == 4))
            return Fail(compression_ == 3 ? "OS/2 Huffman-coded pictures are not supported"
                                          : "OS/2 RLE24 pictures are not supported");
        const std::string depth = Text(bits_) + " bits a pixel";
        switch (compression_) {
            case kRgb:
                if (bits_ != 1 && bits_ != 2 && bits_ != 4 && bits_ != 8 && bits_ != 16 && bits_ != 24 &&
                    bits_ != 32)
                    return Fail("a BMP picture cannot have " + depth);
                break;
            case kRle8:
            case kRle4:
                if (bits_ != (compression_ == kRle8 ? 8 : 4))
                    return Fail(std::string(compression_ == kRle8 ? "RLE8" : "RLE4") + " compression needs " +
                                (compression_ == kRle8 ? "8" : "4") + " bits a pixel, the header gives " +
                                depth);
                // RLE streams count their rows from the bottom, so a negative height is refused.
                if (topDown_)
                    return Fail("an RLE-compressed picture cannot be stored top-down (negative height)");
                rle_ = true;
                break;
            case kBitFields:
            case kAlphaBitFields:
                if (bits_ != 16 && bits_ != 32)
                    return Fail("bit-field compression needs 16 or 32 bits a pixel, the header gives " +
                                depth);
                break;
            case kJpeg:
            case kPng:
                return Fail(std::string("the BMP file holds a ") + (compression_ == kJpeg ? "JPEG" : "PNG") +
                            " picture, which is not read from BMP files");
            default:
                return Fail("unknown compression " + Text(compression_));
        }
        return true;
    }

    bool ReadMasks() {
        dataStart_ = kFileHeaderSize + headerSize_;
        // 24-bit and palette pictures use no masks, and their channels_ stay zero.
        if (bits_ == 24 || bits_ <= 8) return true;
        std::array<uint32_t, 3> masks{};
        if (compression_ == kRgb) {
            // Uncompressed 16-bit pixels are read as 5-5-5 and 32-bit pixels as 8-8-8; the bits
            // above the masks are ignored.
            masks = bits_ == 16 ? std::array<uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                                : std::array<uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF};
        } else {
            // The masks are read at file offset 54 in both layouts. After a 40-byte header they
            // follow the header, so the palette and data start move by 12 bytes, or by 16 when a
            // fourth (alpha) mask is present; that fourth mask is skipped, not read.
            size_t at = kFileHeaderSize + 40;
            // A 40-byte header keeps its masks after itself; bigger ones hold them.
            if (headerSize_ == 40) dataStart_ += compression_ == kAlphaBitFields ? 16 : 12;
            if (f_.size() < at + 12) return Fail("the file ends inside its bit-field masks");
            for (uint32_t& m : masks) {
                m = ReadU32(f_.data() + at);
                at += 4;
            }
        }
        static const char* const kNames[] = {"red", "green", "blue"};
        uint32_t seen = 0;
        for (size_t i = 0; i < 3; ++i) {
            const uint32_t m = masks[i];
            if (bits_ == 16 && m > 0xFFFF)
                return Fail("the " + std::string(kNames[i]) + " mask has bits beyond the 16 of a pixel");
            if (m & seen) return Fail("the " + std::string(kNames[i]) + " mask overlaps another channel's");
            seen |= m;
            Channel& c = channels_[i];
            c.mask = m;
            if (m == 0) continue;
            c.shift = std::countr_zero(m);
            c.bits = std::popcount(m);
            // Each mask must be one run of bits. 0x07E0 gives shift 5, bits 6, and 0x3F equals
            // 0xFFFFFFFF >> 26. 0x0500 gives shift 8, bits 2, and 0x5 is not 0x3, so it is
            // refused.
            if ((m >> c.shift) != (uint32_t{0xFFFFFFFF} >> (32 - c.bits)))
                return Fail("the " + std::string(kNames[i]) + " mask is not one run of bits");
        }
        // A single zero mask only makes its channel read 0; all three zero is refused.
        if (seen == 0) return Fail("the bit-field masks hold no colour");
        return true;
    }

    bool ReadPalette() {
        offBits_ = ReadU32(f_.data() + 10);
        // offBits_ must lie between dataStart_ and the file's end, so the palette gap and the
        // pixel reads below start inside the file.
        if (offBits_ < dataStart_)
            return Fail("the pixel data starts at offset " + Text(offBits_) + ", inside the header");
        if (offBits_ > f_.size())
            return Fail("the pixel data starts at offset " + Text(offBits_) + ", past the end of the file");
        if (bits_ > 8) return true;
        const uint32_t most = 1u << bits_;
        const uint64_t declared =
            kind_ == HeaderKind::kCore || colorsUsed_ == 0 ? most : static_cast<uint64_t>(colorsUsed_);
        const uint64_t gap = offBits_ - dataStart_;
        size_t entry = kind_ == HeaderKind::kCore ? 3 : 4;
        // Some OS/2 writers keep 3-byte entries behind a bigger header; the room left before the
        // pixels tells them apart.
        if (entry == 4 && declared <= most && gap == 3 * declared) entry = 3;
        // Limiting by gap / entry keeps every palette read before offBits_. With fewer entries
        // than indices, the decoders check every index against palette_.size().
        const uint64_t count = std::min({declared, uint64_t{most}, gap / entry});
        if (count == 0) return Fail("the palette is missing");
        palette_.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = f_.data() + dataStart_ + i * entry;
            // Entries are stored blue, green, red; a fourth byte is ignored.
            palette_[i] = 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
        }
        return true;
    }

    bool Prepare() {
        picture_.width = width_;
        picture_.height = height_;
        keptWidth_ = std::min(width_, keepWidth_);
        keptHeight_ = std::min(height_, keepHeight_);
        // Pixels in a row padded to 32 bits: 5 pixels at 4 bits take 20 bits, which round up to
        // 32, so paddedWidth_ is 8.
        paddedWidth_ = static_cast<int>((uint64_t(width_) * bits_ + 31) / 32 * 32 / bits_);
        // The kept bitmap starts filled with palette entry 0, which is the colour of the pixels an
        // RLE stream skips; a picture without a palette starts opaque black.
        picture_.kept.Resize(keptWidth_, keptHeight_, palette_.empty() ? 0xFF000000u : palette_[0]);
        return true;
    }

    std::string BadIndex(uint32_t index, int x, int y) const {
        return "pixel (" + Text(x) + ", " + Text(y) + ") uses colour " + Text(index) + " of a palette of " +
               Text(palette_.size());
    }

    void Put(int x, int y, uint32_t argb) {
        if (x < keptWidth_ && y < keptHeight_) picture_.kept.Pixels()[size_t(y) * keptWidth_ + x] = argb;
    }

    bool DecodeRows() {
        const uint64_t rowBits = uint64_t(width_) * bits_;
        const uint64_t rowBytes = (rowBits + 7) / 8;
        const uint64_t stride = (rowBits + 31) / 32 * 4;
        const uint64_t available = f_.size() - offBits_;
        // The last row needs only its own bytes, not a full stride. For width 3 at 24 bits,
        // rowBytes is 9 and the stride is 12, so two rows need 12 + 9 = 21 bytes.
        if ((height_ - 1) * stride + rowBytes > available)
            return Fail("the pixel data is cut short: the file holds " +
                        Text(std::min<uint64_t>(available / stride, height_)) + " of its " + Text(height_) +
                        " rows");
        // When the palette is shorter than the range of indices, every pixel of every row is read
        // so that a bad index is caught; otherwise rows and columns outside the kept area are
        // skipped.
        const bool checkIndex = bits_ <= 8 && palette_.size() < (size_t{1} << bits_);
        for (int r = 0; r < height_; ++r) {
            const int y = topDown_ ? r : height_ - 1 - r;
            if (y >= keptHeight_ && !checkIndex) continue;
            const uint8_t* row = f_.data() + offBits_ + r * stride;
            const int columns = y < keptHeight_ ? (checkIndex ? width_ : keptWidth_) : width_;
            for (int x = 0; x < columns; ++x) {
                uint32_t argb;
                if (bits_ <= 8) {
                    const uint64_t bit = uint64_t(x) * bits_;
                    // The highest bits come first. At 4 bits, x = 0 shifts by 4 and takes the high
                    // nibble; x = 1 has bit % 8 = 4 and shifts by 0, taking the low nibble.
                    const uint32_t index = (row[bit / 8] >> (8 - bits_ - bit % 8)) & ((1u << bits_) - 1);
                    if (index >= palette_.size()) return Fail(BadIndex(index, x, y));
                    argb = palette_[index];
                } else if (bits_ == 24) {
                    const uint8_t* p = row + size_t(x) * 3;
                    // Stored blue, green, red.
                    argb = 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
                } else {
                    const uint32_t v =
                        bits_ == 16 ? ReadU16(row + size_t(x) * 2) : ReadU32(row + size_t(x) * 4);
                    argb = 0xFF000000u | (uint32_t{channels_[0].Read(v)} << 16) |
                           (uint32_t{channels_[1].Read(v)} << 8) | channels_[2].Read(v);
                }
                Put(x, y, argb);
            }
        }
        return true;
    }

    // Checks a run's place; x and row count from the bottom-left corner, as the stream does.
    bool RunFits(int x, int row, int n) {
        // row reaches height_ after an end-of-line on the top row. For width 5 in RLE4,
        // paddedWidth_ is 8, so a 3-pixel run at x = 5 passes and a 4-pixel run at that place
        // fails.
        if (row >= height_)
            return Fail("the RLE data draws past the top of the picture (row " + Text(row) + " of " +
                        Text(height_) + " from the bottom)");
        // ImageMagick encodes a row with its padding, so a run may spill into the pixels that pad
        // the row to four bytes; those are dropped. Past them a run is plainly broken.
        if (n > paddedWidth_ - x)
            return Fail("an RLE run of " + Text(n) + " pixels at (" + Text(x) + ", " +
                        Text(height_ - 1 - row) + ") runs past the end of its row");
        return true;
    }

    bool DecodeRle() {
        const bool rle8 = compression_ == kRle8;
        const size_t end = f_.size();
        size_t pos = offBits_;
        int x = 0, row = 0;
        const uint32_t lowMask = rle8 ? 0xFF : 0x0F;
        // In RLE4 the pixels of a run take the high nibble first, then the low one, and alternate
        // that way.
        auto index = [&](uint8_t byte, int i) -> uint32_t {
            return rle8 ? byte : (i % 2 == 0 ? byte >> 4 : byte & lowMask);
        };
        for (;;) {
            // pos never passes end, so end - pos cannot wrap.
            if (end - pos < 2) return Fail("the RLE data ends before its end-of-picture mark");
            const uint8_t n = f_[pos], c = f_[pos + 1];
            pos += 2;
            if (n > 0) {
                if (!RunFits(x, row, n)) return false;
                const int y = height_ - 1 - row;
                // A repeated run holds at most two indices; each is checked once.
                for (int i = 0; i < std::min<int>(n, 2); ++i)
                    if (index(c, i) >= palette_.size()) return Fail(BadIndex(index(c, i), x + i, y));
                // Only kept rows are written, and only up to the kept width, so a run that spills
                // into the padding writes nothing there.
                if (y < keptHeight_)
                    for (int i = 0; i < n && x + i < keptWidth_; ++i) Put(x + i, y, palette_[index(c, i)]);
                // x may pass width_ into the row padding; RunFits bounds it by paddedWidth_.
                x += n;
                continue;
            }
            if (c == 0) {  // end of line: the rest of the row keeps the first colour
                x = 0;
                // The cap keeps row from growing; a later run on that row then fails in RunFits.
                row = std::min(row + 1, height_);
            } else if (c == 1) {  // end of picture
                return true;
            } else if (c == 2) {  // jump right and up
                if (end - pos < 2) return Fail("the RLE data ends inside a jump");
                // Both steps are unsigned bytes. Ending exactly at width_ is allowed, which puts x
                // at the start of the padding.
                x += f_[pos];
                row += f_[pos + 1];
                pos += 2;
                if (x > width_ || row >= height_)
                    return Fail("an RLE jump leads outside the picture, to column " + Text(x) + " of row " +
                                Text(row) + " from the bottom");
            } else {  // c literal pixels, padded to an even number of bytes
                // RLE8 uses one byte a pixel; RLE4 uses half a byte, rounded up: 3 pixels take 2
                // bytes.
                const size_t bytes = rle8 ? c : (c + 1u) / 2;
                if (end - pos < bytes) return Fail("the RLE data ends inside a run of literal pixels");
                if (!RunFits(x, row, c)) return false;
                const int y = height_ - 1 - row;
                for (int i = 0; i < c; ++i) {
                    const uint32_t k = index(f_[pos + (rle8 ? i : i / 2)], i);
                    if (k >= palette_.size()) return Fail(BadIndex(k, x + i, y));
                    Put(x + i, y, palette_[k]);
                }
                x += c;
                // The literal is padded to an even byte count, so 5 RLE8 pixels take 6 bytes. The
                // step is clamped at end, so a missing pad byte at the file's end is caught by the
                // next two-byte check.
                pos += std::min(bytes + bytes % 2, end - pos);
            }
        }
    }

    ByteView f_;
    // Requested kept sizes; keptWidth_ and keptHeight_ are these clipped to the picture.
    int keepWidth_, keepHeight_, maxSide_;
    std::string error_;
    uint32_t headerSize_ = 0;
    HeaderKind kind_ = HeaderKind::kWindows;
    int width_ = 0, height_ = 0;
    bool topDown_ = false, rle_ = false;
    uint32_t bits_ = 0, compression_ = kRgb, colorsUsed_ = 0;
    // dataStart_ is the end of the header plus any trailing masks, which is where the palette
    // starts; offBits_ is where the pixels start.
    size_t dataStart_ = 0, offBits_ = 0;
    std::array<Channel, 3> channels_{};
    std::vector<uint32_t> palette_;
    int keptWidth_ = 0, keptHeight_ = 0, paddedWidth_ = 0;
    BmpPicture picture_;
};

}  // namespace

// Only the two-byte "BM" signature is checked; DecodeBmp does the real validation.
bool LooksLikeBmp(ByteView file) { return file.size() >= 2 && file[0] == 'B' && file[1] == 'M'; }

std::optional<BmpPicture> DecodeBmp(ByteView file, int keepWidth, int keepHeight, int maxSide,
                                    std::string* why) {
    // A fresh Decoder for each call, so no state is carried between files.
    return Decoder(file, keepWidth, keepHeight, maxSide).Run(why);
}

}  // namespace quillon
