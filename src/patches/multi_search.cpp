/*
 * Finds many byte patterns in one pass over the data. Add files each pattern under its first
 * min(length, 8) bytes, packed into a 64-bit key in a table per key length, and sets a bit in that
 * table's filter. Run forms the key of every length in use at each position, lets the filter
 * reject most positions, and compares only the rest of the remaining candidates. Patterns that
 * visit retires are removed from the tables, so a later Run no longer finds them.
 */
#include "patches/multi_search.h"

#include <cstring>
#include <string>

namespace quillon {

namespace {
constexpr int kFilterBits = 22;
constexpr int64_t kBlock = 1 << 20;

uint64_t KeyAt(const uint8_t* p, size_t k) {
    uint64_t v = 0;
    std::memcpy(&v, p, k);
    return v;
}

size_t FilterSlot(uint64_t key) {
    // Multiplies the key and keeps the top kFilterBits bits, so a slot lies in 0 to 2^22 − 1.
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kFilterBits));
}
}  // namespace

size_t MultiPatternSearch::Add(ByteView pattern) {
    std::string text(reinterpret_cast<const char*>(pattern.data()), pattern.size());
    if (auto it = known_.find(text); it != known_.end()) return it->second;
    const size_t n = patterns_.size();
    patterns_.emplace_back(pattern.begin(), pattern.end());
    known_.emplace(std::move(text), n);
    // An unindexed pattern still gets its number and known_ entry, so numbers stay dense and
    // repeat adds of it agree.
    if (!pattern.empty() && pattern.size() <= kMaxLength) {
        const size_t k = std::min<size_t>(pattern.size(), 8);
        Table& t = tables_[k];
        // 2^22 bits in 65536 words, allocated only for key lengths that some pattern uses.
        if (t.filter.empty()) t.filter.assign((size_t{1} << kFilterBits) / 64, 0);
        const uint64_t key = KeyAt(pattern.data(), k);
        const size_t slot = FilterSlot(key);
        t.filter[slot / 64] |= uint64_t{1} << (slot % 64);
        t.byKey[key].push_back(static_cast<uint32_t>(n));
    }
    return n;
}

bool MultiPatternSearch::Run(ByteView data, int64_t start, Progress& progress,
                             const std::function<bool(size_t, int64_t)>& visit) {
    const int64_t size = static_cast<int64_t>(data.size());
    if (start < 0) start = 0;
    std::vector<size_t> lengths;
    for (size_t k = 1; k <= 8; ++k)
        if (!tables_[k].byKey.empty()) lengths.push_back(k);
    progress.SetPosition(0);
    // A start at or past the end gives zero work.
    progress.Begin(size > start ? size - start : 0);
    const uint8_t* base = data.data();
    for (int64_t blockStart = start; blockStart < size && !lengths.empty(); blockStart += kBlock) {
        const int64_t blockEnd = std::min(size, blockStart + kBlock);
        for (int64_t p = blockStart; p < blockEnd; ++p) {
            // Eight bytes at once where the dump has them; the last few positions read bytewise.
            uint64_t eight = 0;
            const size_t have = static_cast<size_t>(std::min<int64_t>(8, size - p));
            std::memcpy(&eight, base + p, have);
            for (size_t k : lengths) {
                if (k > have) continue;
                // The k == 8 case is separate because shifting by 64 bits is undefined.
                const uint64_t key = k == 8 ? eight : eight & ((uint64_t{1} << (8 * k)) - 1);
                const size_t slot = FilterSlot(key);
                Table& t = tables_[k];
                if (!(t.filter[slot / 64] >> (slot % 64) & 1)) continue;
                auto it = t.byKey.find(key);
                if (it == t.byKey.end()) continue;
                std::vector<uint32_t>& list = it->second;
                for (size_t i = 0; i < list.size();) {
                    const Bytes& pat = patterns_[list[i]];
                    // The first k bytes already matched through the key. The pattern must also fit
                    // before the end of data before its remaining bytes are compared.
                    const bool match = static_cast<int64_t>(pat.size()) <= size - p &&
                                       std::memcmp(base + p + k, pat.data() + k, pat.size() - k) == 0;
                    if (match && !visit(list[i], p)) {
                        // Swap-remove without advancing i, so the entry moved into i is still
                        // tested. The order of the list does not matter.
                        list[i] = list.back();
                        list.pop_back();
                        continue;
                    }
                    ++i;
                }
                // it is not used after this erase.
                if (list.empty()) t.byKey.erase(it);
            }
            // Checked once every 65536 positions. The break leaves only this block, and the outer
            // loop's condition then ends the scan.
            if (lengths.size() > 0 && (p & 0xFFFF) == 0) {
                // Tables emptied by retired patterns need no more lookups.
                std::erase_if(lengths, [&](size_t k) { return tables_[k].byKey.empty(); });
                if (lengths.empty()) break;
            }
        }
        progress.Advance(blockEnd - blockStart);
        if (!progress.Proceed()) return false;
    }
    progress.Advance(0);
    return true;
}

}  // namespace quillon
