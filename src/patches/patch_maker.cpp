#include "patches/patch_maker.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <tuple>

#include "core/atomic_file.h"
#include "core/search.h"
#include "core/text.h"
#include "patches/multi_search.h"
#include "patches/patch_porter.h"
#include "patches/span_hash.h"

namespace fs = std::filesystem;

namespace quillon {

namespace {
// The first offset at or after from where the dumps differ, or size.
size_t NextDifference(ByteView a, ByteView b, size_t from) {
    constexpr size_t kStep = 4096;
    const size_t size = a.size();
    while (from < size) {
        size_t n = std::min(kStep, size - from);
        if (std::memcmp(a.data() + from, b.data() + from, n) != 0) break;
        from += n;
    }
    while (from < size && a[from] == b[from]) ++from;
    return from;
}

size_t NextSame(ByteView a, ByteView b, size_t from) {
    while (from < a.size() && a[from] != b[from]) ++from;
    return from;
}

constexpr size_t kWideId = MultiPatternSearch::kMaxLength;

// An id says where it stands by the bytes of it that are not padding: one of 63 bytes of 0xFF and
// the byte after them occurs wherever another version ends a run of 0xFF with that byte. At least
// this many of its bytes must lie outside runs of kRunInId or more equal bytes.
constexpr size_t kInformativeBytes = 8;
constexpr size_t kRunInId = 8;
bool Informative(const uint8_t* p, size_t n) {
    size_t outside = 0;
    for (size_t at = 0; at < n;) {
        size_t end = at + 1;
        while (end < n && p[end] == p[at]) ++end;
        if (end - at < kRunInId) outside += end - at;
        at = end;
    }
    return outside >= std::min(n, kInformativeBytes);
}
constexpr uint64_t kRollBase = 0x9E3779B97F4A7C15ull | 1;

// The runs of one repeated byte that are at least kWideId long: every window inside one looks
// like every other such window, so the search for an id steps over them whole.
std::vector<Skipped> LongRuns(ByteView data) {
    std::vector<Skipped> runs;
    const size_t size = data.size();
    for (size_t at = 0; at < size;) {
        size_t end = at + 1;
        while (end < size && data[end] == data[at]) ++end;
        if (end - at >= kWideId) runs.push_back({static_cast<int64_t>(at), static_cast<int64_t>(end)});
        at = end;
    }
    return runs;
}

// Counts, in one pass over data, how often each of many windows of one length occurs (up to 2),
// by a rolling hash of every window. Two windows of equal hash are counted as one: a collision
// can only make a window look repeated, never unique.
class WindowCounter {
  public:
    explicit WindowCounter(size_t length) : length_(length) {
        power_ = 1;
        for (size_t i = 1; i < length_; ++i) power_ *= kRollBase;
    }
    uint64_t HashOf(const uint8_t* p) const {
        uint64_t h = 0;
        for (size_t i = 0; i < length_; ++i) h = h * kRollBase + p[i];
        return h;
    }
    void Add(uint64_t h) { keys_.push_back(h); }
    bool Empty() const { return keys_.empty(); }

    void Run(ByteView data) {
        std::sort(keys_.begin(), keys_.end());
        keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
        size_t slots = 16;
        while (slots < keys_.size() * 2) slots *= 2;
        mask_ = slots - 1;
        table_.assign(slots, Slot{});
        for (uint64_t k : keys_) {
            Slot& s = Find(k);
            s.key = k;
            s.used = true;
        }
        // A bit per hash, about eight bits per window asked about: few windows keep it in the cache.
        int filterBits = 16;
        while (filterBits < 24 && (size_t{1} << filterBits) < keys_.size() * 8) ++filterBits;
        std::vector<uint64_t> filter((size_t{1} << filterBits) / 64, 0);
        auto slotOf = [filterBits](uint64_t h) { return static_cast<size_t>(h >> (64 - filterBits)); };
        for (uint64_t k : keys_) filter[slotOf(k) / 64] |= uint64_t{1} << (slotOf(k) % 64);
        if (data.size() < length_) return;
        const uint8_t* p = data.data();
        uint64_t h = HashOf(p);
        const size_t last = data.size() - length_;
        for (size_t at = 0;; ++at) {
            const size_t f = slotOf(h);
            if (filter[f / 64] >> (f % 64) & 1) {
                Slot& s = Find(h);
                if (s.used && s.count < 2) ++s.count;
            }
            if (at == last) break;
            h = (h - p[at] * power_) * kRollBase + p[at + length_];
        }
    }
    int Count(uint64_t h) {
        const Slot& s = Find(h);
        return s.used ? s.count : 0;
    }

  private:
    struct Slot {
        uint64_t key = 0;
        bool used = false;
        uint8_t count = 0;
    };
    Slot& Find(uint64_t h) {
        size_t i = static_cast<size_t>((h * 0xD6E8FEB86659FD93ull) >> 20) & mask_;
        while (table_[i].used && table_[i].key != h) i = (i + 1) & mask_;
        return table_[i];
    }
    size_t length_;
    uint64_t power_ = 1;
    std::vector<uint64_t> keys_;
    std::vector<Slot> table_;
    size_t mask_ = 0;
};

// Candidate windows further back looked at per change and round. After the first kNearCandidates
// the step grows with the distance (a sixteenth of it): a copied block is left behind by a window
// that reaches past its start, found at most a sixteenth further back than the nearest.
constexpr size_t kNearCandidates = 64;
constexpr size_t kRounds[] = {128, 512, 2048};
constexpr size_t kMostCandidatesPerRound = size_t{1} << 20;

// For the changes whose own bytes before them are not unique: the nearest kWideId bytes before
// them that occur once, each round one pass over the dump for all of them at once.
void FindUniqueFurtherBack(ByteView data, const std::vector<Skipped>& runs, std::vector<PatchChange>& changes,
                           std::vector<size_t> which) {
    // The end of a window that is one repeated byte moves to the first end whose window reaches
    // kInformativeBytes out of that run; 0 when the window cannot start at 1 or later.
    auto stepOver = [&](size_t end) -> size_t {
        auto it = std::upper_bound(runs.begin(), runs.end(), static_cast<int64_t>(end) - 1,
                                   [](int64_t at, const Skipped& r) { return at < r.end; });
        if (it != runs.end() && it->start + static_cast<int64_t>(kWideId) <= static_cast<int64_t>(end))
            end = static_cast<size_t>(it->start) + kWideId - kInformativeBytes;
        return end >= kWideId + 1 ? end : 0;
    };
    std::vector<size_t> next(changes.size(), 0);
    for (size_t i : which) next[i] = changes[i].address > 0 ? stepOver(changes[i].address - 1) : 0;
    std::vector<size_t> taken(changes.size(), 0);
    for (size_t round : kRounds) {
        if (which.empty()) break;
        const size_t budget = std::max<size_t>(1, std::min(round, kMostCandidatesPerRound / which.size()));
        WindowCounter counter(kWideId);
        std::vector<std::vector<std::pair<size_t, uint64_t>>> tried(which.size());
        for (size_t w = 0; w < which.size(); ++w) {
            const size_t i = which[w];
            size_t& end = next[i];
            for (size_t k = 0; k < budget && end != 0; ++k, ++taken[i]) {
                const uint64_t h = counter.HashOf(data.data() + end - kWideId);
                counter.Add(h);
                tried[w].emplace_back(end, h);
                const size_t step =
                    taken[i] < kNearCandidates ? 1 : std::max<size_t>(16, (changes[i].address - end) / 16);
                end = end > step ? stepOver(end - step) : 0;
            }
        }
        if (counter.Empty()) break;
        counter.Run(data);
        std::vector<size_t> left;
        for (size_t w = 0; w < which.size(); ++w) {
            PatchChange& c = changes[which[w]];
            bool settled = false;
            for (const auto& [end, h] : tried[w]) {
                if (counter.Count(h) != 1 || !Informative(data.data() + end - kWideId, kWideId)) continue;
                c.id.assign(data.begin() + static_cast<std::ptrdiff_t>(end - kWideId),
                            data.begin() + static_cast<std::ptrdiff_t>(end));
                c.bytesAfterId = static_cast<int32_t>(c.address - (end - kWideId));
                c.idUnique = true;
                settled = true;
                break;
            }
            if (!settled && next[which[w]] != 0) left.push_back(which[w]);
        }
        which = std::move(left);
    }
}

// How many bytes after a change (from `from` on) repeat what stands before it, plus the first that
// does not: the change sits inside that repetition, and only its length on both sides pins it.
constexpr size_t kMostAfter = 65536;
int64_t Bounded(size_t wanted, size_t room) {
    return wanted > room ? -static_cast<int64_t>(room) : static_cast<int64_t>(wanted);
}
// Negative when the repetition goes on to the end of the dump: then it must end there in another
// version too, as no byte after it can be checked. The bytes the patch changes (changed) are left
// out of every hash: where one of them is the byte that ends the repetition, the After bytes go on
// to the first byte after it that ends it too, or nothing would say where it ends.
int64_t AfterLength(ByteView d, const std::vector<Skipped>& runs, const std::vector<Skipped>& changed,
                    size_t at, size_t from) {
    const size_t size = d.size();
    if (from >= size || at < 1) return 0;
    auto runEnd = [&](size_t p) {
        auto it = std::upper_bound(runs.begin(), runs.end(), static_cast<int64_t>(p),
                                   [](int64_t x, const Skipped& r) { return x < r.end; });
        if (it != runs.end() && it->start <= static_cast<int64_t>(p)) return static_cast<size_t>(it->end);
        while (p < size && d[p] == d[from]) ++p;
        return p;
    };
    size_t best = 0, period = 1;
    bool inLongRun = false;
    if (d[at - 1] == d[from]) {
        best = runEnd(from) - from + 1;
        // Inside a long run every period repeats as far as the run goes.
        size_t same = 0;
        while (same < 2 * kWideId && same < at && d[at - 1 - same] == d[at - 1]) ++same;
        inLongRun = same == 2 * kWideId || same == at;
    }
    for (size_t p = 2; !inLongRun && p <= kWideId && 2 * p <= at; ++p) {
        bool periodic = true;
        for (size_t i = 0; periodic && i < p; ++i) periodic = d[at - 1 - i] == d[at - 1 - i - p];
        if (!periodic) continue;
        size_t n = 0;
        while (from + n < size && n < kMostAfter && d[from + n] == d[from + n - p]) ++n;
        if (n + 1 > best) {
            best = n + 1;
            period = p;
        }
    }
    // The end of the changed range that holds p, or p.
    auto pastChange = [&](size_t p) -> size_t {
        auto it = std::upper_bound(changed.begin(), changed.end(), static_cast<int64_t>(p),
                                   [](int64_t x, const Skipped& r) { return x < r.end; });
        return it != changed.end() && it->start <= static_cast<int64_t>(p) ? static_cast<size_t>(it->end) : p;
    };
    size_t end = from + best;
    while (best > 0 && end <= size && pastChange(end - 1) != end - 1) {
        size_t q = pastChange(end - 1);
        while (q < size && q - from < kMostAfter) {
            if (const size_t past = pastChange(q); past != q) {
                q = past;
                continue;
            }
            if (d[q] != (period == 1 ? d[from] : d[q - period])) break;
            ++q;
        }
        end = q + 1;
    }
    return Bounded(end - from, size - from);
}

}  // namespace

std::vector<PatchChange> DiffDumps(ByteView oldDump, ByteView newDump, size_t idBytes) {
    std::vector<PatchChange> changes;
    if (oldDump.size() != newDump.size()) return changes;
    idBytes = std::clamp<size_t>(idBytes, 1, kMaxPatternLength);
    struct Run {
        size_t start, end;
    };
    std::vector<Run> runs;
    for (size_t at = NextDifference(oldDump, newDump, 0); at < oldDump.size();) {
        size_t end = NextSame(oldDump, newDump, at);
        if (!runs.empty() && at - runs.back().end < kPatchMergeGap)
            runs.back().end = end;
        else
            runs.push_back({at, end});
        at = NextDifference(oldDump, newDump, end);
    }
    for (const Run& r : runs) {
        PatchChange c;
        c.address = static_cast<uint32_t>(r.start);
        c.from.assign(oldDump.begin() + static_cast<std::ptrdiff_t>(r.start),
                      oldDump.begin() + static_cast<std::ptrdiff_t>(r.end));
        c.to.assign(newDump.begin() + static_cast<std::ptrdiff_t>(r.start),
                    newDump.begin() + static_cast<std::ptrdiff_t>(r.end));
        const size_t idStart = r.start > idBytes + 1 ? r.start - idBytes : 1;
        if (idStart < r.start)
            c.id.assign(oldDump.begin() + static_cast<std::ptrdiff_t>(idStart),
                        oldDump.begin() + static_cast<std::ptrdiff_t>(r.start));
        c.bytesAfterId = static_cast<int32_t>(c.id.size());
        changes.push_back(std::move(c));
    }

    // The id must lead the porter to this place and no other: the bytes just before the change,
    // widened step by step until they occur once; each width counted in one pass over the dump.
    std::vector<size_t> furtherBack, open;
    for (size_t i = 0; i < changes.size(); ++i) {
        if (changes[i].id.empty()) continue;
        changes[i].idUnique = false;
        open.push_back(i);
    }
    std::vector<size_t> widths{idBytes};
    for (size_t w : {size_t{24}, size_t{32}, size_t{48}, kWideId})
        if (w > idBytes) widths.push_back(w);
    for (size_t round = 0; round < widths.size() && !open.empty(); ++round) {
        // Near the start of the dump the id begins at 1 and is as wide as that leaves room for.
        auto widthOf = [&](size_t i, size_t r) {
            return std::min<size_t>(widths[r], changes[i].address - 1);
        };
        std::map<size_t, WindowCounter> counters;
        std::vector<std::tuple<size_t, size_t, uint64_t>> tried;  // change, width, hash
        for (size_t i : open) {
            const size_t width = widthOf(i, round);
            if (round > 0 && width == widthOf(i, round - 1)) continue;
            WindowCounter& counter = counters.try_emplace(width, width).first->second;
            const uint64_t h = counter.HashOf(oldDump.data() + changes[i].address - width);
            counter.Add(h);
            tried.emplace_back(i, width, h);
        }
        for (auto& [width, counter] : counters) counter.Run(oldDump);
        for (const auto& [i, width, h] : tried) {
            if (counters.at(width).Count(h) != 1 ||
                !Informative(oldDump.data() + changes[i].address - width, width))
                continue;
            PatchChange& c = changes[i];
            c.id.assign(oldDump.begin() + static_cast<std::ptrdiff_t>(c.address - width),
                        oldDump.begin() + static_cast<std::ptrdiff_t>(c.address));
            c.bytesAfterId = static_cast<int32_t>(width);
            c.idUnique = true;
        }
        std::erase_if(open, [&](size_t i) { return changes[i].idUnique; });
    }
    furtherBack = std::move(open);
    const std::vector<Skipped> longRuns = furtherBack.empty() ? std::vector<Skipped>{} : LongRuns(oldDump);
    // The nearest unique bytes after a change are the nearest before it in the dump read backwards:
    // where they are nearer than those before it (or these do not exist, as in a run of 0xFF at the
    // dump's start), the change is found from them, BytesAfterId negative.
    const size_t size = oldDump.size();
    Bytes reversed;
    std::vector<Skipped> reversedRuns;
    std::vector<PatchChange> mirrored;
    if (!furtherBack.empty()) {
        reversed.assign(oldDump.rbegin(), oldDump.rend());
        reversedRuns = LongRuns(reversed);
        mirrored.resize(changes.size());
        for (size_t i : furtherBack) {
            mirrored[i].address = static_cast<uint32_t>(size - changes[i].address - changes[i].from.size());
            mirrored[i].idUnique = false;
        }
        FindUniqueFurtherBack(reversed, reversedRuns, mirrored, furtherBack);
        FindUniqueFurtherBack(oldDump, longRuns, changes, furtherBack);
    }
    for (size_t i : furtherBack) {
        PatchChange& c = changes[i];
        const PatchChange& m = mirrored[i];
        if (!m.idUnique || (c.idUnique && c.bytesAfterId <= m.bytesAfterId)) continue;
        // m's id ends bytesAfterId - 64 bytes after the change's end, read backwards.
        const size_t idStart = size - (m.address - m.bytesAfterId + kWideId);
        c.id.assign(oldDump.begin() + static_cast<std::ptrdiff_t>(idStart),
                    oldDump.begin() + static_cast<std::ptrdiff_t>(idStart + kWideId));
        c.bytesAfterId =
            static_cast<int32_t>(static_cast<int64_t>(c.address) - static_cast<int64_t>(idStart));
        c.idUnique = true;
    }

    // An id taken further away vouches for the bytes up to its change (SpansOfPlace), leaving out
    // the bytes the other changes change.
    std::vector<Skipped> changed, reversedChanged;
    for (const PatchChange& c : changes)
        changed.push_back({c.address, static_cast<int64_t>(c.address + c.from.size())});
    for (auto it = changed.rbegin(); it != changed.rend() && !reversed.empty(); ++it)
        reversedChanged.push_back(
            {static_cast<int64_t>(size) - it->end, static_cast<int64_t>(size) - it->start});
    std::vector<PlaceSpans> places;
    std::vector<size_t> placeOf;
    for (size_t i = 0; i < changes.size(); ++i) {
        PatchChange& c = changes[i];
        if (!c.idUnique || !HasWay(c.bytesAfterId, static_cast<int64_t>(c.id.size()))) continue;
        const size_t end = c.address + c.from.size();
        // Beyond the change on the side away from its id: how far the repetition it sits in goes.
        c.after = c.bytesAfterId > 0
                      ? AfterLength(oldDump, longRuns, changed, c.address, end)
                      : AfterLength(reversed, reversedRuns, reversedChanged, size - end, size - c.address);
        places.push_back(SpansOfPlace(c.address, static_cast<int64_t>(c.from.size()), c.bytesAfterId,
                                      static_cast<int64_t>(c.id.size()), c.after, 0));
        c.blocks = PlacePrints(oldDump, changed, places.back());
        placeOf.push_back(i);
    }
    HashPlaces(oldDump, changed, places);
    for (size_t k = 0; k < places.size(); ++k) changes[placeOf[k]].between = places[k].hash;
    return changes;
}

MakePatchResult MakePatchFile(ByteView oldDump, ByteView newDump, TSPFtitle title, size_t idBytes,
                              const std::string& path) {
    if (oldDump.size() != newDump.size()) return {MakePatchStatus::kSizesDiffer, {}, 0, {}, {}};
    std::vector<PatchChange> changes = DiffDumps(oldDump, newDump, idBytes);
    if (changes.empty()) return {MakePatchStatus::kSameDumps, {}, 0, {}, {}};
    if (changes.front().address < 2)
        return {MakePatchStatus::kChangeAtStart, HexAddress(changes.front().address), 0, {}, {}};
    title.program = kSpfProgramTitle;
    AtomicFile out;
    auto failed = [&](std::string why) {
        out.Discard();
        return MakePatchResult{MakePatchStatus::kWriteFailed, std::move(why), 0, {}, {}};
    };
    if (std::string why = out.Open(path, AtomicFile::Access::kByName); !why.empty()) return failed(why);
    {
        TSPFfile file;
        NullProgress quiet;
        SpfOpenResult opened = OpenSpf(file, out.TempPath(), quiet);
        if (!opened.Ok()) return failed(opened.detail);
        if (std::string why = WriteSpfTitle(file, title); !why.empty()) return failed(why);
        for (const PatchChange& c : changes) {
            std::string why = AppendSpfData(file, 0, c.address, {}, c.from, c.to, c.id, c.bytesAfterId,
                                            c.between, c.after, c.blocks);
            if (!why.empty()) return failed(why);
        }
    }
    if (std::string why = out.Commit(); !why.empty()) return failed(why);
    MakePatchResult result{MakePatchStatus::kOk, {}, changes.size(), {}, {}};
    for (size_t i = 0; i < changes.size(); ++i) {
        if (changes[i].idUnique) continue;
        result.idsNotUnique.push_back(i + 1);
        result.idsNotUniqueAt.push_back(changes[i].address);
    }
    return result;
}

}  // namespace quillon
