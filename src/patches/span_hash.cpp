#include "patches/span_hash.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <utility>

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

uint64_t JoinHashes(uint64_t x, uint64_t y, uint64_t yPower) {
    uint64_t h = MulMod(x, yPower) + y;
    if (h >= kPrime) h -= kPrime;
    return h;
}

namespace {
// For a run of n bytes: the base to the n, and 1 + base + ... + base^(n-1), which the byte value
// plus one multiplies.
std::pair<uint64_t, uint64_t> RunTerms(uint64_t n) {
    uint64_t power = 1, series = 0;              // of the bits of n taken so far
    uint64_t stepPower = kBase, stepSeries = 1;  // of the current bit's length
    for (; n > 0; n >>= 1) {
        if (n & 1) {
            series = JoinHashes(series, stepSeries, stepPower);
            power = MulMod(power, stepPower);
        }
        stepSeries = JoinHashes(stepSeries, stepSeries, stepPower);
        stepPower = MulMod(stepPower, stepPower);
    }
    return {power, series};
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

void SpanHash::Add(ByteView bytes) {
    count_ += bytes.size();
    uint64_t h = value_;
    // Eight bytes a step: their terms are independent of each other, only the running value waits
    // for the one before.
    static const auto kPowers = [] {
        std::array<uint64_t, 9> p{};
        p[0] = 1;
        for (size_t i = 1; i < p.size(); ++i) p[i] = MulMod(p[i - 1], kBase);
        return p;
    }();
    size_t i = 0;
    while (i + 8 <= bytes.size()) {
        // A run of one byte value (0xFF padding) joins in a few steps whatever its length.
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word == 0x0101010101010101ull * bytes[i]) {
            size_t end = i + 8;
            while (end < bytes.size() && bytes[end] == bytes[i]) ++end;
            if (end - i >= 64) {
                const auto [power, series] = RunTerms(end - i);
                h = JoinHashes(h, MulMod(uint64_t{bytes[i]} + 1, series), power);
                i = end;
                continue;
            }
        }
        uint64_t sum = MulMod(h, kPowers[8]);
        for (size_t j = 0; j < 8; ++j) {
            sum += MulMod(uint64_t{bytes[i + j]} + 1, kPowers[7 - j]);
            if (sum >= kPrime) sum -= kPrime;
        }
        h = sum;
        i += 8;
    }
    bytes = bytes.subspan(i);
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
        places[i].inside = before[i].inside && after[i].inside &&
                           (!places[i].toEnd || places[i].afterEnd == static_cast<int64_t>(data.size()));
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
