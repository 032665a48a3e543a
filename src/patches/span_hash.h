#pragma once
// What vouches for the bytes between a patch section's id and its change, and around it: the
// porter places a change only where those bytes are the ones the patch was made over, so a run of
// 0xFF that is a few bytes shorter in another version cannot move the change by as many bytes.
#include <cstdint>
#include <vector>

#include "core/bytes.h"

namespace quillon {

// A polynomial hash modulo 2^61 - 1 of a byte sequence, fed in any number of pieces.
class SpanHash {
  public:
    void Add(ByteView bytes);
    uint64_t Value() const { return value_; }
    // The base to the power of the bytes added: what joining a sequence after them takes.
    uint64_t Power() const;

  private:
    uint64_t value_ = 0;
    uint64_t count_ = 0;
};

// The hash of the sequence x followed by y, from their hashes and y's Power.
uint64_t JoinHashes(uint64_t x, uint64_t y, uint64_t yPower);

// Byte ranges [start, end) left out of a span's hash: the places a patch changes, whose bytes a
// firmware may hold either way. Sorted by start and not overlapping.
struct Skipped {
    int64_t start = 0, end = 0;
};

// One span to hash: [start, end) of the data, without the skipped ranges moved by shift.
struct SpanQuery {
    int64_t start = 0, end = 0;
    int64_t shift = 0;
    uint64_t hash = 0;    // the result
    uint64_t power = 1;   // and its Power
    bool inside = false;  // the span lies within the data; hash is 0 otherwise
};

// Hashes every query.
void HashSpans(ByteView data, const std::vector<Skipped>& skipped, std::vector<SpanQuery>& queries);

// What vouches for a change's place when its id stands further away than just before it:
// - the kNearBytes next to the change on either side, in prints of 8 bytes, of which one may differ
//   (a byte edited in place) but never the one that touches the change: bytes inserted or removed
//   anywhere on the way to the id move that one, and every one after them;
// - beyond the change, on the side away from the id, the bytes of the repetition the change sits in
//   (the After bytes, the first byte that breaks it included): their last kNearBytes hashed whole
//   (Between), as a change inside a run of 0xFF is only in its place when the run has the same
//   length on both sides of it;
// - the rest (the way on to the id, and the middle of the After bytes) block by block, a print a
//   block, of which a quarter (at least one) may differ: the table and code edits of a maker's
//   rebuild cost a block or two, not the place.
constexpr int64_t kNearBytes = 64;
constexpr int64_t kNearPrint = 8;
constexpr int64_t kMostBlocks = 64;  // of each of the two long stretches
// More prints than any place has.
constexpr size_t kMostPrints = 2 * kMostBlocks + 2 * kNearBytes / kNearPrint;
struct Stretch {
    int64_t start = 0, end = 0;
};
struct PlaceSpans {
    Stretch near[2];                // next to the change: on the id's side, and beyond it
    bool nearEndsAtChange[2] = {};  // the near stretch touches the change with its end (else its start)
    Stretch blocks[2];              // the way to the id, and the middle of the After bytes
    Stretch tail;                   // hashed whole: where the After bytes end
    int64_t shift = 0;              // how far the skipped ranges moved
    // The After bytes reach the data's end (or, for an id after the change, its start).
    bool toEnd = false, toStart = false;
    uint64_t hash = 0;  // of the tail
    bool inside = false;
};
// Whether a section with this BytesAfterId and id length has a way to vouch for: its id stands
// further back than just before the change, or after it.
inline bool HasWay(int64_t bytesAfterId, int64_t idLength) {
    return bytesAfterId > idLength || bytesAfterId < 0;
}
// The spans of a change of length bytes at place, its id (idLength bytes) starting bytesAfterId
// before it (negative: after it), with after bytes beyond it (negative: to the data's edge), the
// patch's changes moved by shift.
PlaceSpans SpansOfPlace(int64_t place, int64_t length, int64_t bytesAfterId, int64_t idLength, int64_t after,
                        int64_t shift);
// Hashes the tail of every place, and tells whether each place lies within the data.
void HashPlaces(ByteView data, const std::vector<Skipped>& skipped, std::vector<PlaceSpans>& places);
// The prints of the near stretches and of the two long ones, in that order, with the skipped ranges
// (moved by shift) counted as zeros; empty when one lies outside the data.
Bytes PlacePrints(ByteView data, const std::vector<Skipped>& skipped, const PlaceSpans& place);
// Whether the prints found at place vouch for it as the expected ones do.
bool PlacePrintsAgree(const PlaceSpans& place, ByteView expected, ByteView found);

}  // namespace quillon
