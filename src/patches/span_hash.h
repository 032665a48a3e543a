#pragma once
// The hash that vouches for the bytes between a patch section's id and its change: the porter
// places a change only where those bytes are the ones the patch was made over, so a run of 0xFF
// that is a few bytes shorter in another version cannot move the change by as many bytes.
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

// Hashes every query. Spans that share their start and shift are hashed as one growing span, so
// ten thousand changes behind one id cost one pass over the bytes up to the last of them.
void HashSpans(ByteView data, const std::vector<Skipped>& skipped, std::vector<SpanQuery>& queries);
// The same for spans that share their end: the changes of one run of 0xFF all look to its end.
void HashSpansToEnd(ByteView data, const std::vector<Skipped>& skipped, std::vector<SpanQuery>& queries);

// What vouches for a change's place: the bytes from its id's end to the change, and the bytes
// after the change as far as the repetition the change sits in goes on (a change inside a run of
// 0xFF is only in its place when the run has the same length on both sides of it).
struct PlaceSpans {
    int64_t before = 0, beforeEnd = 0;  // [before, beforeEnd)
    int64_t after = 0, afterEnd = 0;    // [after, afterEnd)
    int64_t shift = 0;                  // how far the skipped ranges moved
    bool toEnd = false;                 // afterEnd must be the end of the data
    uint64_t hash = 0;
    bool inside = false;
};
void HashPlaces(ByteView data, const std::vector<Skipped>& skipped, std::vector<PlaceSpans>& places);

}  // namespace quillon
