// Find All Resources offers each table once, in the order of their places in the firmware.
#include "profiles/find_resources.h"

#include <gtest/gtest.h>

#include "core/models.h"

namespace quillon {
namespace {

TEST(FindAllResources, EachTableOnceInFileOrder) {
    SelectedModel m;
    m.strings = ToBytes("STRT");
    m.images = ToBytes("IMGT");
    m.sounds = ToBytes("SNDTAB");
    m.startAddr = 0x10;
    Bytes data(0x1000, 0xEE);
    auto put = [&](size_t at, const Bytes& b) {
        std::copy(b.begin(), b.end(), data.begin() + static_cast<long>(at));
    };
    put(0x100, m.sounds);
    put(0x200, Bytes(8, 0));
    put(0x208, m.images);
    put(0x300, m.strings);
    put(0x400, m.sounds);  // a second sounds pattern: already taken out
    // None of the three patterns appears in these bytes.
    put(0x500, {0x80, 0xFF, 0x40, 0xB3, 0x00, 0xFD});
    NullProgress progress;
    std::vector<ResourceKind> seen;
    auto hits = FindAllResources(data, m, progress, [&](const ResourceHit& h) { seen.push_back(h.kind); });
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(seen, (std::vector<ResourceKind>{ResourceKind::kSounds, ResourceKind::kImages,
                                               ResourceKind::kStrings}));
    // The sounds hit reports the address just past its 6-byte pattern: 0x100 + 6 = 0x106.
    EXPECT_EQ(hits[0].address, 0x106);
    // The images pattern lies at 0x208, but the hit is found at 0x200, where the eight zero bytes
    // before it begin.
    EXPECT_EQ(hits[1].found, 0x200);
    EXPECT_EQ(hits[1].address, 0x208);
    EXPECT_EQ(hits[2].address, 0x300);

    // Starting past 0x100 skips the first sounds pattern, so the copy at 0x400 is used, and it
    // sorts last.
    m.startAddr = 0x101;  // from StartAddr on
    hits = FindAllResources(data, m, progress);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[2].kind, ResourceKind::kSounds);
    EXPECT_EQ(hits[2].found, 0x400);

    // A zero-filled buffer holds no pattern, so the result is empty.
    EXPECT_TRUE(FindAllResources(Bytes(0x100, 0), m, progress).empty());
}

}  // namespace
}  // namespace quillon
