#include "patches/patch_maker.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/atomic_file.h"
#include "core/search.h"
#include "core/text.h"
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
    return changes;
}

MakePatchResult MakePatchFile(ByteView oldDump, ByteView newDump, TSPFtitle title, size_t idBytes,
                              const std::string& path) {
    if (oldDump.size() != newDump.size()) return {MakePatchStatus::kSizesDiffer, {}, 0};
    std::vector<PatchChange> changes = DiffDumps(oldDump, newDump, idBytes);
    if (changes.empty()) return {MakePatchStatus::kSameDumps, {}, 0};
    if (changes.front().address < 2)
        return {MakePatchStatus::kChangeAtStart, HexAddress(changes.front().address), 0};
    title.program = kSpfProgramTitle;
    AtomicFile out;
    auto failed = [&](std::string why) {
        out.Discard();
        return MakePatchResult{MakePatchStatus::kWriteFailed, std::move(why), 0};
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
    return {MakePatchStatus::kOk, {}, changes.size()};
}

}  // namespace quillon
