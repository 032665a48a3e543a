#pragma once
// Many short byte patterns (1 to 64 bytes) found in one pass over a dump. Relocating a patch of
// thousands of sections, and choosing ids that occur once, would otherwise scan the whole dump once
// per section.
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "core/bytes.h"
#include "core/progress.h"

namespace quillon {

class MultiPatternSearch {
  public:
    static constexpr size_t kMaxLength = 64;

    // Adds a pattern and returns its number; an identical pattern added before keeps its number.
    // An empty pattern or one longer than kMaxLength is never found (its number is still given).
    size_t Add(ByteView pattern);
    size_t Count() const { return patterns_.size(); }
    ByteView Pattern(size_t n) const { return patterns_[n]; }

    // Calls visit(pattern, position) for every occurrence that starts at or after start, in the
    // order of positions, so the first call for a pattern is its first occurrence. visit answers
    // false when it wants no more occurrences of that pattern. Returns false when progress said
    // stop; visit may have been called for part of the data then.
    bool Run(ByteView data, int64_t start, Progress& progress,
             const std::function<bool(size_t, int64_t)>& visit);

  private:
    // Patterns are looked up by their first min(length, 8) bytes, one table per such key length.
    struct Table {
        std::unordered_map<uint64_t, std::vector<uint32_t>> byKey;
        std::vector<uint64_t> filter;  // a bit per hash of the keys present
    };
    std::vector<Bytes> patterns_;
    std::unordered_map<std::string, size_t> known_;
    Table tables_[9];
};

}  // namespace quillon
