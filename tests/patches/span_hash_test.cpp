// The hash that vouches for the bytes around a patch section's place: one value for one byte
// sequence, however it is fed, skipped or grown.
#include "patches/span_hash.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

Bytes Mixed() {
    Bytes b;
    uint32_t seed = 3;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        b.push_back(static_cast<uint8_t>(seed >> 16));
    }
    b.insert(b.end(), 1000, 0xFF);  // runs take a shortcut of their own
    b.insert(b.end(), 70, 0x00);
    b.push_back(7);
    b.insert(b.end(), 9, 0xFF);
    return b;
}

uint64_t ByteByByte(ByteView b) {
    SpanHash h;
    for (size_t i = 0; i < b.size(); ++i) h.Add(b.subspan(i, 1));
    return h.Value();
}

TEST(SpanHash, OneValueHoweverTheBytesAreFed) {
    const Bytes b = Mixed();
    const uint64_t want = ByteByByte(b);
    for (size_t cut :
         {size_t{0}, size_t{5}, size_t{299}, size_t{300}, size_t{301}, size_t{700}, size_t{1370}}) {
        SpanHash h;
        h.Add(ByteView(b).first(cut));
        const uint64_t front = h.Value();
        h.Add(ByteView(b).subspan(cut));
        EXPECT_EQ(h.Value(), want) << cut;
        SpanHash back;
        back.Add(ByteView(b).subspan(cut));
        EXPECT_EQ(JoinHashes(front, back.Value(), back.Power()), want) << cut;
    }
    // A run one byte shorter is another sequence.
    Bytes shorter = b;
    shorter.erase(shorter.begin() + 500);
    SpanHash s;
    s.Add(shorter);
    EXPECT_NE(s.Value(), want);
}

TEST(SpanHash, SpansSkipTheChangedBytesWhereverTheyMoved) {
    const Bytes b = Mixed();
    const std::vector<Skipped> skipped{{100, 110}, {400, 404}};
    // The same bytes with the skipped ranges cut out, as one plain sequence.
    auto plain = [&](int64_t start, int64_t end, int64_t shift) {
        Bytes kept;
        for (int64_t i = start; i < end; ++i) {
            bool out = false;
            for (const Skipped& s : skipped) out = out || (i >= s.start + shift && i < s.end + shift);
            if (!out) kept.push_back(b[static_cast<size_t>(i)]);
        }
        return ByteByByte(kept);
    };
    std::vector<SpanQuery> q{{50, 120}, {50, 500}, {50, 80}, {95, 130, -5}, {0, 1380}, {1000, 2000}};
    HashSpans(b, skipped, q);
    for (size_t i = 0; i < q.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(q[i].inside, q[i].end <= static_cast<int64_t>(b.size()));
        if (!q[i].inside) continue;
        EXPECT_EQ(q[i].hash, plain(q[i].start, q[i].end, q[i].shift));
    }
}

// What vouches for a place whose id stands 600 bytes before it: edits in place cost a print or two,
// bytes inserted or removed anywhere on the way move the prints that touch the change.
TEST(PlacePrints, EditsInPlaceAreBorneAndShiftsAreNot) {
    const Bytes a = Mixed();
    constexpr int64_t kPlace = 290, kIdFromPlace = 250;  // in the noise of Mixed, before its runs
    const PlaceSpans spans = SpansOfPlace(kPlace, 1, kIdFromPlace, 16, 0, 0);
    const Bytes expected = PlacePrints(a, {}, spans);
    ASSERT_FALSE(expected.empty());
    auto edited = [&](std::vector<int64_t> at) {
        Bytes b = a;
        for (int64_t p : at) b[static_cast<size_t>(kPlace - p)] ^= 0x5A;
        return b;
    };
    auto inserted = [&](int64_t before) {
        Bytes b = a;
        b.insert(b.begin() + kPlace - before, b[static_cast<size_t>(kPlace - before)]);
        return b;
    };
    struct Case {
        const char* what;
        Bytes version;  // looked at in the old place
        bool agree;
    } cases[] = {
        {"the same bytes", a, true},
        {"a byte edited 20 bytes before the change", edited({20}), true},
        {"a byte edited in the print that touches the change", edited({3}), false},
        {"two near bytes edited", edited({20, 40}), false},
        {"a byte edited on the way, and one near", edited({150, 20}), true},
        {"a byte inserted just before the change, repeating the one before it", inserted(2), false},
        {"a byte inserted 40 bytes before the change", inserted(40), false},
        {"a byte inserted on the way, 150 bytes before the change", inserted(150), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlacePrintsAgree(spans, expected, PlacePrints(c.version, {}, spans)), c.agree) << c.what;
}

}  // namespace
}  // namespace quillon
