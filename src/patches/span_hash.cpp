/*
 * Computes a polynomial hash modulo 2^61 - 1 over byte sequences, which can be fed in pieces and
 * joined using the later piece's base power. HashSpans and HashPlaces hash spans of the data with
 * the patch's skipped ranges left out. AddPrints instead folds fixed-size blocks, with skipped
 * bytes zeroed, into one-byte prints. SpansOfPlace lays out the stretches around a change, and its
 * result feeds HashPlaces and PlacePrints. PlacePrintsAgree compares stored prints with found
 * ones, allowing a set number of differences for each stretch.
 */
#include "patches/span_hash.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace quillon {

namespace {
constexpr uint64_t kPrime = (uint64_t{1} << 61) - 1;
constexpr uint64_t kBase = 0x1F3D5B79A2C4E68Bull % kPrime;

uint64_t MulMod(uint64_t a, uint64_t b) {
    // Inputs must be below kPrime, which is prime and 2^61 = 1 modulo it. The product is then
    // below 2^122 and its high part below kPrime, so low plus high is below 2 * kPrime and one
    // subtraction finishes the reduction.
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    uint64_t r = static_cast<uint64_t>(p & kPrime) + static_cast<uint64_t>(p >> 61);
    if (r >= kPrime) r -= kPrime;
    return r;
}
}  // namespace

// Each byte's term is multiplied by base once for every later byte, so x followed by y hashes to x
// * base^len(y) + y. x, y and yPower must already be below kPrime.
uint64_t JoinHashes(uint64_t x, uint64_t y, uint64_t yPower) {
    uint64_t h = MulMod(x, yPower) + y;
    if (h >= kPrime) h -= kPrime;
    return h;
}

namespace {
// For a run of n bytes: the base to the n, and 1 + base + ... + base^(n-1), which the byte value
// plus one multiplies.
std::pair<uint64_t, uint64_t> RunTerms(uint64_t n) {
    // Each step doubles a run, with stepSeries = stepSeries * stepPower + stepSeries, and joins in
    // the doubled runs that n's set bits pick. For n = 3, bit 0 gives series 1 and power base; bit
    // 1 then joins 1 + base to give series 1 + base + base^2 and power base^3.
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
        // Comparing with the byte repeated eight times tests that all eight bytes are equal,
        // whatever byte order the load used.
        if (word == 0x0101010101010101ull * bytes[i]) {
            size_t end = i + 8;
            while (end < bytes.size() && bytes[end] == bytes[i]) ++end;
            if (end - i >= 64) {
                const auto [power, series] = RunTerms(end - i);
                // A run of L bytes of value v gives h * base^L + (v + 1) * (1 + ... + base^(L-1)),
                // the same as L single steps. A shorter run takes the eight-byte step below.
                h = JoinHashes(h, MulMod(uint64_t{bytes[i]} + 1, series), power);
                i = end;
                continue;
            }
        }
        // This is h * base^8 plus eight terms, from the first byte's times base^7 down to the last
        // byte's times 1. It equals eight passes of the single-byte loop.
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
    // This finds the first skipped range whose end lies beyond from - shift, which is the first
    // range that can still cover bytes from from on. It relies on the ranges being sorted.
    auto it = std::upper_bound(skipped.begin(), skipped.end(), from - shift,
                               [](int64_t at, const Skipped& s) { return at < s.end; });
    while (from < to) {
        int64_t next = to;
        // For example, [0, 100) with a skipped range {10, 20} and shift 5 hashes [0, 15) and then
        // [25, 100). Skipped bytes are left out, not zeroed.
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

void HashSpans(ByteView data, const std::vector<Skipped>& skipped, std::vector<SpanQuery>& queries) {
    const int64_t size = static_cast<int64_t>(data.size());
    for (SpanQuery& q : queries) {
        q.inside = q.start >= 0 && q.start <= q.end && q.end <= size;
        q.hash = 0;
        q.power = 1;
        if (!q.inside) continue;
        SpanHash hash;
        AddAround(hash, data, skipped, q.shift, q.start, q.end);
        q.hash = hash.Value();
        q.power = hash.Power();
    }
}

PlaceSpans SpansOfPlace(int64_t place, int64_t length, int64_t bytesAfterId, int64_t idLength, int64_t after,
                        int64_t shift) {
    PlaceSpans q;
    q.shift = shift;
    // A negative after means the After bytes run to the data's edge. Their length is still
    // |after|, and toEnd or toStart makes HashPlaces require that the tail reach that edge.
    const int64_t end = place + length, beyond = std::abs(after);
    if (bytesAfterId > 0) {
        // The id before the change: the way runs up to it, the After bytes after it.
        const int64_t idEnd = place - bytesAfterId + idLength;
        // For place 1000, length 4, bytesAfterId 200, idLength 16 and after 300: idEnd is 816,
        // near[0] is {936, 1000}, near[1] is {1004, 1068}, blocks[0] is {816, 936}, blocks[1] is
        // {1068, 1240} and tail is {1240, 1304}.
        const int64_t nearStart = std::max(idEnd, place - kNearBytes);
        const int64_t afterEnd = end + beyond, nearEnd = std::min(afterEnd, end + kNearBytes);
        const int64_t tail = std::max(nearEnd, afterEnd - kNearBytes);
        q.near[0] = {nearStart, place};
        q.near[1] = {end, nearEnd};
        q.nearEndsAtChange[0] = true;
        q.blocks[0] = {idEnd, nearStart};
        q.blocks[1] = {nearEnd, tail};
        q.tail = {tail, afterEnd};
        q.toEnd = after < 0;
    } else {
        // The id after the change: the same, mirrored.
        const int64_t idStart = place - bytesAfterId;
        const int64_t nearEnd = std::min(idStart, end + kNearBytes);
        const int64_t beforeStart = place - beyond, nearStart = std::max(beforeStart, place - kNearBytes);
        const int64_t head = std::min(nearStart, beforeStart + kNearBytes);
        q.near[0] = {end, nearEnd};
        q.near[1] = {nearStart, place};
        q.nearEndsAtChange[1] = true;
        q.blocks[0] = {nearEnd, idStart};
        q.blocks[1] = {head, nearStart};
        q.tail = {beforeStart, head};
        q.toStart = after < 0;
    }
    return q;
}

void HashPlaces(ByteView data, const std::vector<Skipped>& skipped, std::vector<PlaceSpans>& places) {
    std::vector<SpanQuery> tails;
    tails.reserve(places.size());
    for (const PlaceSpans& p : places) tails.push_back({p.tail.start, p.tail.end, p.shift});
    HashSpans(data, skipped, tails);
    const int64_t size = static_cast<int64_t>(data.size());
    for (size_t i = 0; i < places.size(); ++i) {
        PlaceSpans& p = places[i];
        p.inside = tails[i].inside && (!p.toEnd || p.tail.end == size) && (!p.toStart || p.tail.start == 0);
        for (const Stretch* s : {&p.near[0], &p.near[1], &p.blocks[0], &p.blocks[1]})
            p.inside = p.inside && s->start >= 0 && s->start <= s->end && s->end <= size;
        p.hash = p.inside ? tails[i].hash : 0;
    }
}

namespace {
// The prints of [from, to) in blocks of length bytes (the last may be shorter).
void AddPrints(ByteView data, const std::vector<Skipped>& skipped, int64_t shift, Stretch stretch,
               int64_t length, Bytes& prints) {
    auto it = std::upper_bound(skipped.begin(), skipped.end(), stretch.start - shift,
                               [](int64_t at, const Skipped& s) { return at < s.end; });
    Bytes block;
    for (int64_t at = stretch.start; at < stretch.end; at += length) {
        const int64_t end = std::min(stretch.end, at + length);
        // Skipped bytes are set to 0 rather than dropped, so every block keeps its length whatever
        // the data holds at the patch's changes.
        block.assign(data.begin() + at, data.begin() + end);
        while (it != skipped.end() && it->end + shift <= at) ++it;
        for (auto s = it; s != skipped.end() && s->start + shift < end; ++s)
            for (int64_t p = std::max(at, s->start + shift); p < std::min(end, s->end + shift); ++p)
                block[static_cast<size_t>(p - at)] = 0;
        // Eight bytes a step: the ways are long, and a print only tells blocks apart.
        uint64_t h = 0x243F6A8885A308D3ull;
        size_t i = 0;
        for (; i + 8 <= block.size(); i += 8) {
            uint64_t word;
            std::memcpy(&word, block.data() + i, 8);
            h = (h ^ word) * 0x9E3779B97F4A7C15ull;
            h ^= h >> 29;
        }
        for (; i < block.size(); ++i) h = (h ^ block[i]) * 0x100000001B3ull;
        h ^= h >> 32;
        prints.push_back(static_cast<uint8_t>(h ^ h >> 8 ^ h >> 16 ^ h >> 24));
    }
}

int64_t Length(Stretch s) { return s.end - s.start; }
// A block is at least 64 bytes, or large enough that a stretch has at most kMostBlocks of them. A
// 120-byte stretch gives 2 blocks of 64; a 10000-byte stretch gives 64 blocks of 157 bytes.
int64_t BlockLength(Stretch s) { return std::max<int64_t>(64, (Length(s) + kMostBlocks - 1) / kMostBlocks); }
int64_t Count(Stretch s, int64_t block) { return (Length(s) + block - 1) / block; }
}  // namespace

Bytes PlacePrints(ByteView data, const std::vector<Skipped>& skipped, const PlaceSpans& place) {
    Bytes prints;
    const int64_t size = static_cast<int64_t>(data.size());
    for (const Stretch* s : {&place.near[0], &place.near[1], &place.blocks[0], &place.blocks[1]})
        if (s->start < 0 || s->start > s->end || s->end > size) return prints;
    for (const Stretch& s : place.near) AddPrints(data, skipped, place.shift, s, kNearPrint, prints);
    for (const Stretch& s : place.blocks) AddPrints(data, skipped, place.shift, s, BlockLength(s), prints);
    return prints;
}

bool PlacePrintsAgree(const PlaceSpans& place, ByteView expected, ByteView found) {
    if (expected.size() != found.size()) return false;
    size_t at = 0;
    for (int i = 0; i < 2; ++i) {
        const size_t n = static_cast<size_t>(Count(place.near[i], kNearPrint));
        if (at + n > expected.size()) return false;
        // touching is the print next to the change: the last of near[i] when the stretch ends at
        // the change, else the first. The n > 0 test below keeps an empty stretch from reading it.
        const size_t touching = at + (place.nearEndsAtChange[i] ? n - 1 : 0);
        size_t differ = 0;
        for (size_t k = at; k < at + n; ++k) differ += expected[k] != found[k];
        // A 64-byte near stretch has 8 prints and may differ in one of them; a stretch with fewer
        // than 4 prints must agree in all.
        if (differ > (n >= 4 ? 1u : 0u) || (n > 0 && expected[touching] != found[touching])) return false;
        at += n;
    }
    for (const Stretch& s : place.blocks) {
        const size_t n = static_cast<size_t>(Count(s, BlockLength(s)));
        if (at + n > expected.size()) return false;
        size_t differ = 0;
        for (size_t k = at; k < at + n; ++k) differ += expected[k] != found[k];
        // (n + 3) / 4 is a quarter rounded up, so 64 blocks allow 16 differences and 1 block
        // allows 1.
        if (differ > (n + 3) / 4) return false;
        at += n;
    }
    return at == expected.size();
}

}  // namespace quillon
