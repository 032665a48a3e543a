#include "images/image_table.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/search.h"
#include "core/text.h"
#include "images/codecs.h"
#include "images/viewer.h"

namespace quillon {

ImageTableRead ReadImageTable(ByteView firmware, int64_t address, size_t limit) {
    ImageTableRead read;
    auto& entries = read.entries;
    if (address < 0) return read;
    for (uint64_t at = static_cast<uint64_t>(address); at + 8 <= firmware.size(); at += 8) {
        ImageTableEntry e;
        e.width = ReadU16(&firmware[at]);
        e.height = ReadU16(&firmware[at + 2]);
        if (e.width == 0 && e.height == 0) break;
        if (entries.size() == limit) {
            read.truncated = true;
            break;
        }
        e.address = ReadU32(&firmware[at + 4]);
        e.entryOffset = static_cast<uint32_t>(at);
        entries.push_back(e);
        if (e.width == 0 || e.height == 0) break;
    }
    return read;
}

std::vector<FoundImage> FoundImagesOf(const std::vector<ImageTableEntry>& entries) {
    std::vector<FoundImage> found;
    found.reserve(entries.size());
    for (const auto& e : entries)
        found.push_back({e.address, ImageDimension{e.width, e.height}, e.entryOffset});
    return found;
}

ImageTableRow ImportFoundImage(ByteView firmware, const FoundImage& found, size_t number,
                               ImageDimension fallback, std::optional<int> chosenType) {
    ImageTableRow row;
    row.name = "Image_" + std::to_string(number);
    row.address = found.address;
    row.dimension = found.dimension;
    row.tableEntry = found.tableEntry;
    const bool inside = found.address < firmware.size();
    row.type = chosenType ? *chosenType : inside ? DetectImageType(firmware[found.address]) : kImageUnknown;
    ImageDimension measure = fallback;
    if (found.dimension) {
        if (found.dimension->width >= 1 && found.dimension->width <= kMaxImageWidth)
            measure.width = found.dimension->width;
        if (found.dimension->height >= 1 && found.dimension->height <= kMaxImageHeight)
            measure.height = found.dimension->height;
    }
    row.size = StoredImageSize(firmware, found.address, row.type, measure.width, measure.height);
    return row;
}

Bytes ImageTablePattern(ByteView imagesPattern) {
    Bytes pattern(8 + imagesPattern.size(), 0);
    std::copy(imagesPattern.begin(), imagesPattern.end(), pattern.begin() + 8);
    return pattern;
}

int64_t FindImageTable(ByteView firmware, int32_t& cursor, ByteView imagesPattern, int32_t startAddr,
                       Progress& progress) {
    const Bytes pattern = ImageTablePattern(imagesPattern);
    bool fromBeginning = true;
    if (startAddr != 0) {
        cursor = startAddr;
        fromBeginning = false;
    }
    int64_t found = FindPattern(firmware, cursor, pattern, fromBeginning, progress);
    return found < 0 ? -1 : found + 8;
}

std::string WhyNotDrawable(const ImageTableRow& row, int64_t firmwareSize) {
    if (!row.address) return "no address";
    if (*row.address >= firmwareSize) return HexAddress(*row.address) + " lies past the end of the firmware";
    if (!row.dimension) return "no width*height";
    const ImageDimension d = *row.dimension;
    if (d.width < 1 || d.width > kMaxImageWidth || d.height < 1 || d.height > kMaxImageHeight)
        return row.DimensionText() + " is not a picture size (at most " +
               DimensionText(kMaxImageWidth, kMaxImageHeight) + ")";
    return {};
}

namespace {
// True when some 16-bit value at a in [from, to) equals the one at a + 2 (to <= the size - 3).
// Random data almost never repeats, so nearly every candidate looks at its whole palette: 16
// positions are compared at a time where SSE2 is there.
bool PaletteRepeats(const uint8_t* d, int64_t from, int64_t to) {
    int64_t a = from;
#if defined(__SSE2__)
    // Each step reads d[a .. a + 17] and settles the positions a .. a + 14.
    for (; a + 15 <= to; a += 15) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + a));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + a + 2));
        const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
        if ((same & (same >> 1) & 0x7FFFu) != 0) return true;
    }
#endif
    for (; a < to; ++a)
        if (d[a] == d[a + 2] && d[a + 1] == d[a + 3]) return true;
    return false;
}
}  // namespace

Scan09Result Scan09(ByteView firmware, int64_t start, Progress& progress) {
    Scan09Result result;
    const int64_t size = static_cast<int64_t>(firmware.size());
    if (start < 0) start = 0;
    progress.Begin(std::max<int64_t>(0, size - start) / 127 + 1);
    progress.SetPosition(0);

    // The dump is scanned in chunks of whole 127-byte blocks so progress moves as the blocks would.
    // Candidates are judged as they are found, in the order a list of them would be judged; a
    // dump with too many of them gives no pictures at all.
    constexpr int64_t kBlocksPerChunk = 8192;
    const uint8_t* base = firmware.data();
    size_t candidates = 0;
    int64_t lastPaletteEnd = -1;
    // A header: 0x09 and a count of 1 to 127. False once there are too many candidates.
    const auto judge = [&](const uint8_t* p) {
        if (++candidates > kMax09Candidates) return false;
        const int count = p[1];
        const int64_t o = p - base;
        if (o + 2 <= lastPaletteEnd) return true;
        const int64_t palette = o + 2;
        lastPaletteEnd = std::min(palette + 2 * count, size);
        // A palette cut off by the end of the file cannot belong to a picture.
        if (palette + 2 * count > size) return true;
        if (!PaletteRepeats(base, palette, std::min<int64_t>(palette + count, size - 3)))
            result.accepted.push_back(static_cast<uint32_t>(o));
        return true;
    };
    const auto header = [](const uint8_t* p) { return p[0] == 0x09 && p[1] >= 1 && p[1] <= 127; };
    for (int64_t chunk = start; chunk < size - 1; chunk += 127 * kBlocksPerChunk) {
        // A header needs its count byte inside the file.
        const int64_t end = std::min(chunk + 127 * kBlocksPerChunk, size - 1);
        const uint8_t* p = base + chunk;
        const uint8_t* stop = base + end;
        bool more = true;
#if defined(__SSE2__)
        // Sixteen positions at a time: 0x09 with a count byte that is positive as a signed byte.
        for (; more && p + 16 <= stop; p += 16) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
                _mm_cmpeq_epi8(here, _mm_set1_epi8(0x09)), _mm_cmpgt_epi8(next, _mm_setzero_si128()))));
            for (; more && found != 0; found &= found - 1) more = judge(p + std::countr_zero(found));
        }
#endif
        for (; more && p < stop; ++p)
            if (header(p)) more = judge(p);
        if (!more) {
            result.candidates = candidates;
            result.tooMany = true;
            result.accepted.clear();
            return result;
        }
        progress.Advance(kBlocksPerChunk);
        progress.Proceed();
    }
    result.candidates = candidates;
    return result;
}

}  // namespace quillon
