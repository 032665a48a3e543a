#include "patches/patch_maker.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/atomic_file.h"
#include "core/search.h"
#include "core/text.h"
#include "patches/multi_search.h"
#include "patches/patch_porter.h"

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
// Candidate places further back looked at per round; each round looks further.
constexpr size_t kRounds[] = {256, 4096, 65536};

// The length of the shortest run of bytes ending at end (from base bytes up to most) that occurs
// only once in data, for every end at once; 0 where none does. The occurrences of the base-length
// run decide it: each other occurrence needs the run widened past the bytes it shares before it.
std::vector<size_t> ShortestUniqueEndingAt(ByteView data, const std::vector<size_t>& ends,
                                           const std::vector<size_t>& base, const std::vector<size_t>& most) {
    MultiPatternSearch search;
    std::vector<std::vector<size_t>> users;
    std::vector<size_t> need(ends.size());
    for (size_t c = 0; c < ends.size(); ++c) {
        need[c] = base[c];
        const size_t n = search.Add(data.subspan(ends[c] - base[c], base[c]));
        users.resize(search.Count());
        users[n].push_back(c);
    }
    NullProgress quiet;
    search.Run(data, 0, quiet, [&](size_t pattern, int64_t at) {
        bool more = false;
        for (size_t c : users[pattern]) {
            if (need[c] == 0) continue;
            const size_t self = ends[c] - base[c], q = static_cast<size_t>(at);
            if (q != self) {
                const size_t room = most[c] - base[c];
                size_t k = 0;
                while (k < room && k < q && data[q - k - 1] == data[self - k - 1]) ++k;
                need[c] = k == room ? 0 : std::max(need[c], base[c] + k + 1);
            }
            more = more || need[c] != 0;
        }
        return more;
    });
    return need;
}

bool Uniform(ByteView data, size_t from, size_t n) {
    return std::all_of(data.begin() + static_cast<std::ptrdiff_t>(from),
                       data.begin() + static_cast<std::ptrdiff_t>(from + n),
                       [&](uint8_t b) { return b == data[from]; });
}

// For a change at s whose own run is not unique: the end of the nearest 64 bytes before s that
// occur once in data, or 0. Runs of one repeated byte are stepped over whole (their windows look
// alike wherever such a run is).
void FindUniqueFurtherBack(ByteView data, std::vector<PatchChange>& changes,
                           const std::vector<size_t>& which) {
    std::vector<size_t> next(which.size());
    for (size_t i = 0; i < which.size(); ++i) next[i] = changes[which[i]].address - 1;
    std::vector<bool> settled(which.size(), false);
    for (size_t round : kRounds) {
        MultiPatternSearch search;
        std::vector<std::vector<size_t>> ends(which.size());
        std::vector<size_t> patternOf;
        for (size_t i = 0; i < which.size(); ++i) {
            size_t& t = next[i];
            for (size_t taken = 0; !settled[i] && taken < round && t >= kWideId + 1; ++taken) {
                if (Uniform(data, t - kWideId, kWideId)) {
                    size_t runStart = t - kWideId;
                    while (runStart > 0 && data[runStart - 1] == data[t - 1]) --runStart;
                    if (runStart + kWideId - 1 >= t) {
                        --t;
                        continue;
                    }
                    t = runStart + kWideId - 1;
                    continue;
                }
                ends[i].push_back(t);
                patternOf.push_back(search.Add(data.subspan(t - kWideId, kWideId)));
                --t;
            }
        }
        if (search.Count() == 0) break;
        std::vector<int> seen(search.Count(), 0);
        NullProgress quiet;
        search.Run(data, 0, quiet, [&](size_t pattern, int64_t) { return ++seen[pattern] < 2; });
        size_t k = 0;
        for (size_t i = 0; i < which.size(); ++i) {
            for (size_t t : ends[i]) {
                const size_t pattern = patternOf[k++];
                if (settled[i] || seen[pattern] != 1) continue;
                PatchChange& c = changes[which[i]];
                c.id.assign(data.begin() + static_cast<std::ptrdiff_t>(t - kWideId),
                            data.begin() + static_cast<std::ptrdiff_t>(t));
                c.bytesAfterId = static_cast<int32_t>(c.address - (t - kWideId));
                c.idUnique = true;
                settled[i] = true;
            }
        }
    }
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

    // The id must lead the porter to this place and no other: widen it until it occurs once.
    std::vector<size_t> ends, base, most, which;
    for (size_t i = 0; i < changes.size(); ++i) {
        if (changes[i].id.empty()) continue;
        which.push_back(i);
        ends.push_back(changes[i].address);
        base.push_back(changes[i].id.size());
        most.push_back(std::min<size_t>(kWideId, changes[i].address - 1));
    }
    const std::vector<size_t> need = ShortestUniqueEndingAt(oldDump, ends, base, most);
    std::vector<size_t> furtherBack;
    for (size_t k = 0; k < which.size(); ++k) {
        PatchChange& c = changes[which[k]];
        if (need[k] == 0) {
            c.idUnique = false;
            furtherBack.push_back(which[k]);
            continue;
        }
        c.id.assign(oldDump.begin() + static_cast<std::ptrdiff_t>(c.address - need[k]),
                    oldDump.begin() + static_cast<std::ptrdiff_t>(c.address));
        c.bytesAfterId = static_cast<int32_t>(need[k]);
    }
    if (!furtherBack.empty()) FindUniqueFurtherBack(oldDump, changes, furtherBack);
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
            std::string why = AppendSpfData(file, 0, c.address, {}, c.from, c.to, c.id, c.bytesAfterId);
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
