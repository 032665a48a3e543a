// Free-space regions near the end of the dump, and one picture reached through several links.
#include <algorithm>

#include "core/freespace.h"
#include "images/codecs.h"
#include "support/demo_parts.h"
#include "support/firmware_builder.h"

namespace quillon::support {

namespace {
// Width and height in front of the first pointer to address, as an image table entry holds them.
std::pair<uint16_t, uint16_t> DimensionInFrontOf(FirmwareBuilder& b, uint32_t address) {
    const Bytes& d = b.Data();
    for (size_t at = 4; at + 4 <= d.size(); ++at) {
        if (ReadU32(d.data() + at) != address) continue;
        uint16_t w = ReadU16(d.data() + at - 4), h = ReadU16(d.data() + at - 2);
        if (w > 0 && w <= 320 && h > 0 && h <= 240) return {w, h};
    }
    return {16, 16};
}
}  // namespace

void AddDemoFreeSpace(FirmwareBuilder& b) {
    // The picture the links point at: the images area's first picture, or a small RAW-16 one.
    uint32_t picture = 0;
    uint16_t width = 16, height = 16;
    if (b.Has("image0")) {
        picture = b.Offset("image0");
        std::tie(width, height) = DimensionInFrontOf(b, picture);
    } else {
        Bytes raw;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                AppendU16(raw, static_cast<uint16_t>(((x + y) % 2) ? 0xF800 : 0x001F));
        picture = b.Put(raw, "linked-picture");
    }
    // Three pointers to it, each behind a width and height as in a table entry; "link0".."link2"
    // name the pointers themselves.
    for (int i = 0; i < 3; ++i) {
        Bytes entry;
        AppendU16(entry, width);
        AppendU16(entry, height);
        AppendU32(entry, picture);
        b.Name("link" + std::to_string(i), b.Put(entry, {}, 4) + 4);
        b.SkipTo(static_cast<uint32_t>(b.Offset("link" + std::to_string(i)) + 0x100));
    }

    // Two regions in the last 64 KiB, placed directly so that later parts keep the room before them;
    // a dump too small for that gets them at the next free offset.
    uint32_t end = static_cast<uint32_t>(b.Size());
    if (b.Reserve(0, {}, 16) + 0x10000 > end) end = b.Reserve(0x10000, {}, 16) + 0x10000;
    const struct {
        const char* name;
        uint32_t start, size, used;
    } regions[] = {{"free0", end - 0x10000, 0x8000, kFreeSpaceHeader}, {"free1", end - 0x6000, 0x4000, 0x40}};
    for (const auto& r : regions) {
        Bytes header(kFreeSpaceMagic, kFreeSpaceMagic + 4);
        AppendU32(header, r.size);
        AppendU32(header, r.used);
        b.PutAt(r.start, header);
        b.Name(r.name, r.start);
    }
}

}  // namespace quillon::support
