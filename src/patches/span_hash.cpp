#include "patches/span_hash.h"

#include <algorithm>
#include <numeric>

namespace quillon {

namespace {
constexpr uint64_t kPrime = (uint64_t{1} << 61) - 1;
constexpr uint64_t kBase = 0x1F3D5B79A2C4E68Bull % kPrime;

uint64_t MulMod(uint64_t a, uint64_t b) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    uint64_t r = static_cast<uint64_t>(p & kPrime) + static_cast<uint64_t>(p >> 61);
    if (r >= kPrime) r -= kPrime;
    return r;
}
}  // namespace

uint64_t SpanHash::Power() const {
    uint64_t result = 1, base = kBase;
    for (uint64_t n = count_; n > 0; n >>= 1) {
        if (n & 1) result = MulMod(result, base);
        base = MulMod(base, base);
    }
    return result;
}

uint64_t JoinHashes(uint64_t x, uint64_t y, uint64_t yPower) {
    uint64_t h = MulMod(x, yPower) + y;
    if (h >= kPrime) h -= kPrime;
    return h;
}

void SpanHash::Add(ByteView bytes) {
    count_ += bytes.size();
    uint64_t h = value_;
    // The byte plus one, so that a run of zeros still changes the hash with its length.
    for (uint8_t b : bytes) {
        h = MulMod(h, kBase) + b + 1;
        if (h >= kPrime) h -= kPrime;
    }
    value_ = h;
}

namespace {
// Adds the bytes of [from, to) that no skipped range (moved by shift) covers.
void AddAround(SpanHash& hash, ByteView data, const std::vector<Skipped>& skipped, int64_t shift,
               int64_t from, int64_t to) {
    auto it = std::upper_bound(skipped.begin(), skipped.end(), from - shift,
                               [](int64_t at, const Skipped& s) { return at < s.end; });
    while (from < to) {
        int64_t next = to;
        if (it != skipped.end() && it->start + shift < next) next = std::max(from, it->start + shift);
        hash.Add(data.subspan(static_cast<size_t>(from), static_cast<size_t>(next - from)));
        from = next;
        if (from < to && it != skipped.end()) {
            from = std::min(to, std::max(from, it->end + shift));
            ++it;
        }
    }
}
}  // namespace

void HashSpansToEnd(ByteView data, const std::vector<Skipped>& skipped, std::vector<SpanQuery>& queries) {
    std::vector<size_t> order(queries.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const SpanQuery &x = queries[a], &y = queries[b];
        if (x.end != y.end) return x.end < y.end;
        if (x.shift != y.shift) return x.shift < y.shift;
        return x.start > y.start;
    });
    const int64_t size = static_cast<int64_t>(data.size());
    uint64_t hash = 0, power = 1;
    int64_t end = -1, shift = 0, done = 0;  // the span hashed so far: [done, end)
    for (size_t k : order) {
        SpanQuery& q = queries[k];
        q.inside = q.start >= 0 && q.start <= q.end && q.end <= size;
        q.hash = 0;
        q.power = 1;
        if (!q.inside) continue;
        if (q.end != end || q.shift != shift) {
            hash = 0;
            power = 1;
            end = done = q.end;
            shift = q.shift;
        }
        if (q.start < done) {
            // The new bytes go in front of those hashed so far.
            SpanHash front;
            AddAround(front, data, skipped, shift, q.start, done);
            hash = JoinHashes(front.Value(), hash, power);
            power = MulMod(front.Power(), power);
            done = q.start;
        }
        q.hash = hash;
        q.power = power;
    }
}

void HashPlaces(ByteView data, const std::vector<Skipped>& skipped, std::vector<PlaceSpans>& places) {
    std::vector<SpanQuery> before(places.size()), after(places.size());
    for (size_t i = 0; i < places.size(); ++i) {
        before[i] = {places[i].before, places[i].beforeEnd, places[i].shift};
        after[i] = {places[i].after, places[i].afterEnd, places[i].shift};
    }
    HashSpans(data, skipped, before);
    HashSpansToEnd(data, skipped, after);
    for (size_t i = 0; i < places.size(); ++i) {
        places[i].inside = before[i].inside && after[i].inside;
        places[i].hash = places[i].inside ? JoinHashes(before[i].hash, after[i].hash, after[i].power) : 0;
    }
}

void HashSpans(ByteView data, const std::vector<Skipped>& skipped, std::vector<SpanQuery>& queries) {
    std::vector<size_t> order(queries.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const SpanQuery &x = queries[a], &y = queries[b];
        if (x.start != y.start) return x.start < y.start;
        if (x.shift != y.shift) return x.shift < y.shift;
        return x.end < y.end;
    });
    const int64_t size = static_cast<int64_t>(data.size());
    SpanHash hash;
    int64_t start = -1, shift = 0, done = 0;  // the span hashed so far: [start, done)
    for (size_t k : order) {
        SpanQuery& q = queries[k];
        q.inside = q.start >= 0 && q.start <= q.end && q.end <= size;
        q.hash = 0;
        q.power = 1;
        if (!q.inside) continue;
        if (q.start != start || q.shift != shift) {
            hash = SpanHash{};
            start = done = q.start;
            shift = q.shift;
        }
        if (q.end > done) {
            AddAround(hash, data, skipped, shift, done, q.end);
            done = q.end;
        }
        q.hash = hash.Value();
        q.power = hash.Power();
    }
}

}  // namespace quillon
