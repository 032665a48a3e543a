#include "workspace/save.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "core/atomic_file.h"
#include "core/lines.h"
#include "core/text.h"
#include "patches/patch_maker.h"
#include "patches/patch_porter.h"
#include "patches/spf_file.h"
#include "profiles/detect.h"
#include "workspace/workspace.h"

namespace fs = std::filesystem;

namespace quillon {

namespace {

// Reads every scratch file and checks every piece before anything is written, so a record is
// written whole or not at all.
std::vector<PlannedRecord> ResolveRecords(const Journal& journal, const Firmware& firmware,
                                          int32_t javaNameLen, SaveReport& report) {
    std::vector<PlannedRecord> out;
    for (const RecordRef& ref : journal.Records()) {
        PlannedRecord r{journal.RecordName(ref.kind, ref.index), ref.group, false,
                        journal.Pieces(ref.kind, ref.index, javaNameLen)};
        bool usable = true;
        for (RecordPiece& p : r.pieces) {
            if (p.file.empty()) continue;
            auto data = ReadWholeFile(p.file);
            if (!data) {
                report.skipped.push_back(r.name + ": " + p.file + " cannot be read");
                usable = false;
                break;
            }
            p.bytes = ToBytes(*data);
            p.file.clear();
            p.size = static_cast<int64_t>(p.bytes.size());
        }
        if (!usable) continue;
        for (const RecordPiece& p : r.pieces) {
            if (firmware.Contains(p.address, p.size)) continue;
            report.refused.push_back(r.name + ": the bytes " + HexAddress(static_cast<uint32_t>(p.address)) +
                                     " to " + HexAddress(static_cast<uint32_t>(p.address + p.size - 1)) +
                                     " do not lie inside the firmware");
            usable = false;
            break;
        }
        if (usable) out.push_back(std::move(r));
    }
    return out;
}

// Names the records whose every byte a later record writes again: the user should hear that a
// change of theirs left nothing behind.
std::vector<std::string> OverwrittenRecords(const std::vector<PlannedRecord>& records) {
    std::map<int64_t, int64_t> covered;  // disjoint [start, end) of the later records
    auto coveredWhole = [&](int64_t from, int64_t to) {
        auto it = covered.upper_bound(from);
        if (it == covered.begin()) return false;
        --it;
        return it->first <= from && it->second >= to;
    };
    auto cover = [&](int64_t from, int64_t to) {
        auto it = covered.upper_bound(from);
        if (it != covered.begin() && std::prev(it)->second >= from) {
            --it;
            from = it->first;
            to = std::max(to, it->second);
            it = covered.erase(it);
        }
        while (it != covered.end() && it->first <= to) {
            to = std::max(to, it->second);
            it = covered.erase(it);
        }
        covered[from] = to;
    };
    std::vector<std::string> names;
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
        bool whole = true, any = false;
        for (const RecordPiece& p : r->pieces) {
            if (p.size <= 0) continue;
            any = true;
            whole = whole && coveredWhole(p.address, p.address + p.size);
        }
        if (any && whole) names.push_back(r->name + ": every byte of it is written again by a later change");
        for (const RecordPiece& p : r->pieces)
            if (p.size > 0) cover(p.address, p.address + p.size);
    }
    std::reverse(names.begin(), names.end());
    return names;
}

// A region header that may need booking: those of the session's list (a deleted language's region
// is not in the dump yet) and every one in the dump.
struct BookableRegion {
    int32_t start = 0, size = 0;
    int64_t end = 0;  // where the bytes it may count for end: its own end or the next header
};

std::vector<BookableRegion> BookableRegions(const Workspace& ws) {
    const ByteView dump = ws.Data();
    std::map<int32_t, int32_t> sizes;
    for (const FreeRegion& r : ws.freeSpace.regions) sizes.emplace(r.start, r.size);
    FreeSpace found;
    NullProgress quiet;
    int32_t cursor = 0;
    found.FindFreeSpace(dump, ws.model.startAddr, cursor, quiet);
    for (const FreeRegion& r : found.regions) sizes.emplace(r.start, r.size);
    for (const LeftOutHeader& h : found.leftOut)
        if (h.why == LeftOutHeader::Why::kOverlaps)
            sizes.emplace(h.address, static_cast<int32_t>(ReadU32(dump.data() + h.address + 4)));
    std::vector<BookableRegion> out;
    for (const auto& [start, size] : sizes)
        if (size >= kFreeSpaceHeader && ws.firmware.Contains(start, size))
            out.push_back({start, size, int64_t{start} + size});
    // Where regions overlap, a byte counts for the one whose header comes last before it.
    for (size_t i = 0; i + 1 < out.size(); ++i) out[i].end = std::min<int64_t>(out[i].end, out[i + 1].start);
    return out;
}

std::string BookingLine(int32_t start, uint32_t wasUsed, int64_t used) {
    return "Free memory at " + HexAddress(static_cast<uint32_t>(start)) + ": used " +
           std::to_string(wasUsed) + " -> " + std::to_string(used);
}

// The bytes at [address, address + n) once the records are written in order.
Bytes AfterRecords(ByteView dump, const std::vector<PlannedRecord>& records, int64_t address, int64_t n) {
    Bytes out(dump.begin() + address, dump.begin() + address + n);
    for (const PlannedRecord& r : records)
        for (const RecordPiece& p : r.pieces) {
            const int64_t from = std::max(address, p.address), to = std::min(address + n, p.address + p.size);
            for (int64_t a = from; a < to; ++a) out[a - address] = p.bytes[a - p.address];
        }
    return out;
}

// The bookings as records of their own, written after the journal's.
std::vector<PlannedRecord> Bookings(const Workspace& ws, const std::vector<PlannedRecord>& records,
                                    std::vector<std::string>& lines) {
    const ByteView dump = ws.Data();
    std::vector<PlannedRecord> out;
    for (const BookableRegion& region : BookableRegions(ws)) {
        const int64_t start = region.start, usedWord = start + 8;
        auto marked = [&](const uint8_t* header) {
            return std::equal(kFreeSpaceMagic, kFreeSpaceMagic + 4, header) &&
                   ReadU32(header + 4) == static_cast<uint32_t>(region.size);
        };
        // The changes that write this header's used word themselves.
        std::set<uint32_t> stating;
        for (const PlannedRecord& r : records)
            for (const RecordPiece& p : r.pieces)
                if (p.address <= usedWord && p.address + p.size >= usedWord + 4) stating.insert(r.group);
        int64_t used = marked(dump.data() + start) ? ReadU32(dump.data() + usedWord) : kFreeSpaceHeader;
        for (const PlannedRecord& r : records) {
            const bool states = stating.count(r.group) > 0;
            for (const RecordPiece& p : r.pieces) {
                if (p.address <= usedWord && p.address + p.size >= usedWord + 4)
                    used = ReadU32(p.bytes.data() + (usedWord - p.address));
                const int64_t pieceEnd = std::min(p.address + p.size, region.end);
                if (!states && p.size > 0 && pieceEnd > start + kFreeSpaceHeader && p.address < region.end)
                    used = std::max(used, pieceEnd - start);
            }
        }
        const Bytes header = AfterRecords(dump, records, start, kFreeSpaceHeader);
        const bool inFirmware = marked(header.data());
        const bool listed = std::any_of(ws.freeSpace.regions.begin(), ws.freeSpace.regions.end(),
                                        [&](const FreeRegion& r) { return r.start == region.start; });
        if (!inFirmware && !listed) continue;  // the records wrote over the header: no region there any more
        const uint32_t booked = inFirmware ? ReadU32(header.data() + 8) : kFreeSpaceHeader;
        if (used <= int64_t{booked} || used > region.size) continue;
        RecordPiece p;
        p.address = start;
        p.bytes.assign(kFreeSpaceMagic, kFreeSpaceMagic + 4);
        AppendU32(p.bytes, static_cast<uint32_t>(region.size));
        AppendU32(p.bytes, static_cast<uint32_t>(used));
        p.size = kFreeSpaceHeader;
        lines.push_back(BookingLine(region.start, booked, used));
        out.push_back({lines.back(), 0, true, {std::move(p)}});
    }
    return out;
}

std::string NowStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Backups/<firmware name>-<stamp>.spf, with -2, -3, ... when two saves share a second, so no
// backup ever replaces another.
fs::path BackupPath(const fs::path& folder, const std::string& firmwarePath, const std::string& stamp) {
    const std::string base = fs::path(firmwarePath).stem().string() + "-" + stamp;
    fs::path path = folder / (base + ".spf");
    std::error_code ec;
    for (int n = 2; fs::symlink_status(path, ec).type() != fs::file_type::not_found; ++n)
        path = folder / (base + "-" + std::to_string(n) + ".spf");
    return path;
}

// One section per piece (overlapping pieces share one): From the bytes the save leaves there, To
// the bytes there now, with the bytes before the place (as saved) as its id so the porter can find
// it again.
std::string WriteRestorePatch(const fs::path& path, const Workspace& ws,
                              const std::vector<PlannedRecord>& records, const std::string& stamp) {
    const ByteView dump = ws.Data();
    for (const PlannedRecord& r : records)
        for (const RecordPiece& p : r.pieces)
            // The porter takes no section below address 2, so such a change could not be undone.
            if (p.address < 2 && p.size > 0)
                return r.name + " changes the first two bytes of the dump, which a restore patch cannot hold";
    NullProgress quiet;
    TSPFtitle title;
    title.program = kSpfProgramTitle;
    const ModelAndVersion stated = DetectModelAndVersion(dump);
    title.phoneModel = stated.model;
    title.firmwareVersion = stated.version;
    title.patchName = "Restore " + fs::path(ws.firmware.Path()).filename().string() + " " + stamp;
    title.version = "1.0";
    title.patchAbout = "Undoes the save of " + stamp + ": gives back the bytes it overwrote.";

    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    AtomicFile out;
    if (std::string why = out.Open(path.string()); !why.empty()) return why;
    TSPFfile file;
    SpfOpenResult opened = OpenSpf(file, out.TempPath(), quiet);
    if (!opened.Ok()) return opened.detail.empty() ? "cannot open " + out.TempPath() : opened.detail;
    if (std::string why = WriteSpfTitle(file, title); !why.empty()) return why;
    // Records may write over each other (a BIN record over a string's middle), but the porter
    // refuses a patch whose sections overlap: such pieces become one section over their union.
    struct Span {
        int64_t start, end;
        std::string name;
    };
    std::vector<Span> spans;
    for (const PlannedRecord& r : records)
        for (const RecordPiece& p : r.pieces)
            if (p.size > 0) spans.push_back({p.address, p.address + p.size, r.name});
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.start < b.start; });
    std::vector<Span> merged;
    for (Span& s : spans) {
        if (!merged.empty() && s.start < merged.back().end) {
            merged.back().end = std::max(merged.back().end, s.end);
            merged.back().name += ", " + s.name;
        } else {
            merged.push_back(std::move(s));
        }
    }
    for (const Span& s : merged) {
        const int64_t size = s.end - s.start;
        const int64_t idStart = std::max<int64_t>(1, s.start - static_cast<int64_t>(kDefaultIdBytes));
        const Bytes id = AfterRecords(dump, records, idStart, s.start - idStart);
        const Bytes after = AfterRecords(dump, records, s.start, size);
        const ByteView before = dump.subspan(static_cast<size_t>(s.start), static_cast<size_t>(size));
        std::string why = AppendSpfData(file, 0, static_cast<uint32_t>(s.start), s.name, after, before, id,
                                        static_cast<int32_t>(id.size()));
        if (!why.empty()) return why;
    }
    CloseSpf(file);
    return out.Commit();
}

// The first place where the file on disk no longer holds what memory holds under the bytes the
// plan overwrites: a dump swapped for another of the same size and time must not be written into.
std::string DiskDiffers(const Workspace& ws, const WritePlan& plan) {
    const std::string& path = ws.firmware.Path();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot read " + path + ": " + std::strerror(errno);
    const ByteView memory = ws.Data();
    std::string why;
    Bytes disk;
    for (const PlannedRecord& r : plan.records) {
        for (const RecordPiece& p : r.pieces) {
            for (int64_t done = 0; why.empty() && done < p.size;) {
                const int64_t n = std::min<int64_t>(p.size - done, 1 << 20);
                disk.resize(static_cast<size_t>(n));
                const int64_t at = p.address + done;
                const ssize_t got = ::pread(fd, disk.data(), disk.size(), at);
                if (got < 0 && errno == EINTR) continue;
                if (got != n || !std::equal(disk.begin(), disk.end(), memory.begin() + at))
                    why = "the bytes at " + HexAddress(static_cast<uint32_t>(at)) +
                          " on disk are not the ones read when it was opened";
                done += n;
            }
            if (!why.empty()) break;
        }
        if (!why.empty()) break;
    }
    ::close(fd);
    return why;
}

// Holds SIGINT, SIGTERM and SIGHUP while it lives; those that came meanwhile act when it ends, so a
// save is never cut between two records.
class HeldSignals {
  public:
    HeldSignals() {
        sigset_t held;
        sigemptyset(&held);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, s);
        pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

  private:
    sigset_t before_{};
};

}  // namespace

int WritePlan::JournalRecords() const {
    return static_cast<int>(
        std::count_if(records.begin(), records.end(), [](const PlannedRecord& r) { return !r.booking; }));
}

WritePlan PlanWrites(const Workspace& ws) {
    WritePlan plan;
    plan.records = ResolveRecords(ws.journal, ws.firmware, ws.model.javaNameLen, plan.report);
    plan.report.overwritten = OverwrittenRecords(plan.records);
    for (PlannedRecord& b : Bookings(ws, plan.records, plan.booked)) plan.records.push_back(std::move(b));
    return plan;
}

void LayOver(const WritePlan& plan, int64_t base, std::span<uint8_t> bytes) {
    const int64_t end = base + static_cast<int64_t>(bytes.size());
    for (const PlannedRecord& r : plan.records)
        for (const RecordPiece& p : r.pieces) {
            const int64_t from = std::max(base, p.address), to = std::min(end, p.address + p.size);
            if (from < to)
                std::copy(p.bytes.begin() + (from - p.address), p.bytes.begin() + (to - p.address),
                          bytes.begin() + (from - base));
        }
}

Bytes SavedDump(const Workspace& ws, const WritePlan& plan) {
    Bytes dump(ws.Data().begin(), ws.Data().end());
    LayOver(plan, 0, dump);
    return dump;
}

std::vector<RecordPiece> FreeSpaceBookings(const Workspace& ws) {
    std::vector<RecordPiece> out;
    for (PlannedRecord& r : PlanWrites(ws).records)
        if (r.booking) out.push_back(std::move(r.pieces.front()));
    return out;
}

SaveResult SaveAllChanges(Workspace& ws, const SaveOptions& options) {
    SaveResult result;
    if (!ws.firmwareOpen || !ws.firmware.IsOpen() || !ws.firmware.Writable()) {
        result.status = SaveStatus::kNothingOpen;
        result.detail =
            ws.firmware.IsOpen() ? "the firmware is open for reading only" : "no firmware is open";
        return result;
    }
    if (std::string why = ws.firmware.ChangedOnDisk(); !why.empty()) {
        result.status = SaveStatus::kChangedOnDisk;
        result.detail = why;
        return result;
    }
    WritePlan plan = PlanWrites(ws);
    result.records = plan.report;
    result.booked = plan.booked;
    if (plan.records.empty()) return result;
    if (std::string why = DiskDiffers(ws, plan); !why.empty()) {
        result.status = SaveStatus::kChangedOnDisk;
        result.detail = why;
        return result;
    }

    const std::string stamp = options.stamp.empty() ? NowStamp() : options.stamp;
    const fs::path folder =
        options.backupFolder.empty() ? ws.programFolder / "Backups" : options.backupFolder;
    if (folder.is_relative()) {
        // Relative to wherever the program happened to start: the user would never find it.
        result.status = SaveStatus::kBackupFailed;
        result.detail = "no program folder is set for the restore patch";
        return result;
    }
    const fs::path backup = BackupPath(folder, ws.firmware.Path(), stamp);
    if (std::string why = WriteRestorePatch(backup, ws, plan.records, stamp); !why.empty()) {
        result.status = SaveStatus::kBackupFailed;
        result.detail = "cannot write the restore patch " + backup.string() + ": " + why;
        return result;
    }
    result.backup = backup.string();

    HeldSignals held;
    if (options.onRestorePatch) options.onRestorePatch(result.backup);
    for (const PlannedRecord& r : plan.records) {
        ws.KeepBytesBeforeSave(r.pieces);
        bool ok = true;
        for (const RecordPiece& p : r.pieces) {
            if (std::string why = ws.firmware.Write(p.address, p.bytes); !why.empty()) {
                result.records.failures.push_back(r.name + ": " + why);
                ok = false;
                break;
            }
        }
        if (ok && !r.booking) ++result.records.written;
    }
    if (std::string why = ws.firmware.Flush(); !why.empty())
        result.records.failures.push_back("flushing the firmware to disk: " + why);
    if (!result.records.failures.empty()) {
        result.status = SaveStatus::kWriteFailed;
        result.detail = result.records.failures.front();
    }
    return result;
}

SaveResult SaveAllChangesAs(Workspace& ws, const std::string& path) {
    SaveResult result;
    if (!ws.firmwareOpen || !ws.firmware.IsOpen()) {
        result.status = SaveStatus::kNothingOpen;
        result.detail = "no firmware is open";
        return result;
    }
    std::error_code ec;
    if (fs::weakly_canonical(path, ec) == fs::weakly_canonical(ws.firmware.Path(), ec)) {
        // The window would go on with a file that is no longer the one at its path.
        result.status = SaveStatus::kWriteFailed;
        result.detail = path + " is the open firmware's own name; name another file";
        return result;
    }
    WritePlan plan = PlanWrites(ws);
    result.records = plan.report;
    result.records.written = plan.JournalRecords();
    result.booked = plan.booked;

    AtomicFile out;
    auto failed = [&](const std::string& why) {
        out.Discard();
        result.status = SaveStatus::kWriteFailed;
        result.detail = "cannot write " + path + ": " + why;
        result.records.written = 0;
        return result;
    };
    if (std::string why = out.Open(path); !why.empty()) return failed(why);
    // The dump goes out as it is, then each record's bytes at their places, in order: no second
    // copy of a large dump is held in memory.
    if (!out.Write(ws.Data())) return failed(out.Error());
    for (const PlannedRecord& r : plan.records)
        for (const RecordPiece& p : r.pieces)
            if (!out.WriteAt(p.address, p.bytes)) return failed(out.Error());
    if (std::string why = out.Commit(); !why.empty()) return failed(why);
    return result;
}

}  // namespace quillon
