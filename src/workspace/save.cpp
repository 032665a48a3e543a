#include "workspace/save.h"

#include <algorithm>
#include <ctime>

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

// A record ready to be written: every piece holds its bytes and lies inside the firmware.
struct Resolved {
    std::string name;
    std::vector<RecordPiece> pieces;
};

// Reads every scratch file and checks every piece before anything is written, so a record is
// written whole or not at all.
std::vector<Resolved> ResolveRecords(const Journal& journal, const Firmware& firmware, int32_t javaNameLen,
                                     SaveReport& report) {
    std::vector<Resolved> out;
    for (ChangeKind kind : kAllChangeKinds) {
        for (size_t i = 0; i < journal.Count(kind); ++i) {
            Resolved r{journal.RecordName(kind, i), journal.Pieces(kind, i, javaNameLen)};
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
                report.refused.push_back(r.name + ": the bytes " +
                                         HexAddress(static_cast<uint32_t>(p.address)) + " to " +
                                         HexAddress(static_cast<uint32_t>(p.address + p.size - 1)) +
                                         " do not lie inside the firmware");
                usable = false;
                break;
            }
            if (usable) out.push_back(std::move(r));
        }
    }
    return out;
}

std::string BookingLine(const FreeRegion& r, uint32_t wasUsed, int32_t used) {
    return "Free memory at " + HexAddress(static_cast<uint32_t>(r.start)) + ": used " +
           std::to_string(wasUsed) + " -> " + std::to_string(used);
}

// The bookings as records of their own, written after the journal's.
std::vector<Resolved> Bookings(const Workspace& ws, std::vector<std::string>& lines) {
    std::vector<Resolved> out;
    for (const FreeRegion& r : ws.freeSpace.regions) {
        if (r.size < kFreeSpaceHeader || !ws.firmware.Contains(r.start, r.size)) continue;
        const int32_t used = std::max(r.used, FreeSpace::PendingUsed(r, ws.journal, ws.model.javaNameLen));
        const uint8_t* header = ws.Data().data() + r.start;
        const bool marked = std::equal(kFreeSpaceMagic, kFreeSpaceMagic + 4, header) &&
                            ReadU32(header + 4) == static_cast<uint32_t>(r.size);
        // A region not in the firmware yet (a deleted language's) gets its header from the
        // journal's own records, with nothing used.
        const uint32_t booked = marked ? ReadU32(header + 8) : kFreeSpaceHeader;
        if (booked >= static_cast<uint32_t>(used)) continue;
        RecordPiece p;
        p.address = r.start;
        p.bytes.assign(kFreeSpaceMagic, kFreeSpaceMagic + 4);
        AppendU32(p.bytes, static_cast<uint32_t>(r.size));
        AppendU32(p.bytes, static_cast<uint32_t>(used));
        p.size = kFreeSpaceHeader;
        lines.push_back(BookingLine(r, booked, used));
        out.push_back({lines.back(), {std::move(p)}});
    }
    return out;
}

// The bytes at [address, address + n) once every record is written: the dump overlaid with the
// pieces in writing order, so where two records overlap the later one shows.
Bytes AfterSave(ByteView dump, const std::vector<Resolved>& records, int64_t address, int64_t n) {
    Bytes out(dump.begin() + address, dump.begin() + address + n);
    for (const Resolved& r : records)
        for (const RecordPiece& p : r.pieces) {
            const int64_t from = std::max(address, p.address), to = std::min(address + n, p.address + p.size);
            for (int64_t a = from; a < to; ++a) out[a - address] = p.bytes[a - p.address];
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
std::string WriteRestorePatch(const fs::path& path, const Workspace& ws, const std::vector<Resolved>& records,
                              const std::string& stamp) {
    const ByteView dump = ws.Data();
    for (const Resolved& r : records)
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
    for (const Resolved& r : records)
        for (const RecordPiece& p : r.pieces)
            if (p.size > 0) spans.push_back({p.address, p.address + p.size, r.name});
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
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
        const Bytes id = AfterSave(dump, records, idStart, s.start - idStart);
        const Bytes after = AfterSave(dump, records, s.start, size);
        const ByteView before = dump.subspan(static_cast<size_t>(s.start), static_cast<size_t>(size));
        std::string why = AppendSpfData(file, 0, static_cast<uint32_t>(s.start), s.name, after, before, id,
                                        static_cast<int32_t>(id.size()));
        if (!why.empty()) return why;
    }
    CloseSpf(file);
    return out.Commit();
}

}  // namespace

std::vector<RecordPiece> FreeSpaceBookings(const Workspace& ws) {
    std::vector<std::string> lines;
    std::vector<RecordPiece> out;
    for (Resolved& r : Bookings(ws, lines)) out.push_back(std::move(r.pieces.front()));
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
    std::vector<Resolved> records =
        ResolveRecords(ws.journal, ws.firmware, ws.model.javaNameLen, result.records);
    const size_t journalRecords = records.size();
    for (Resolved& b : Bookings(ws, result.booked)) records.push_back(std::move(b));
    if (records.empty()) return result;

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
    if (std::string why = WriteRestorePatch(backup, ws, records, stamp); !why.empty()) {
        result.status = SaveStatus::kBackupFailed;
        result.detail = "cannot write the restore patch " + backup.string() + ": " + why;
        return result;
    }
    result.backup = backup.string();

    for (size_t i = 0; i < records.size(); ++i) {
        const Resolved& r = records[i];
        ws.KeepBytesBeforeSave(r.pieces);
        bool ok = true;
        for (const RecordPiece& p : r.pieces) {
            if (std::string why = ws.firmware.Write(p.address, p.bytes); !why.empty()) {
                result.records.failures.push_back(r.name + ": " + why);
                ok = false;
                break;
            }
        }
        if (ok && i < journalRecords) ++result.records.written;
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
    std::vector<Resolved> records =
        ResolveRecords(ws.journal, ws.firmware, ws.model.javaNameLen, result.records);
    result.records.written = static_cast<int>(records.size());
    for (Resolved& b : Bookings(ws, result.booked)) records.push_back(std::move(b));

    AtomicFile out;
    auto failed = [&](const std::string& why) {
        out.Discard();
        result.status = SaveStatus::kWriteFailed;
        result.detail = "cannot write " + path + ": " + why;
        result.records.written = 0;
        return result;
    };
    if (std::string why = out.Open(path); !why.empty()) return failed(why);
    // The dump goes out as it is, then each record's bytes at their places: no second copy of a
    // large dump is held in memory.
    if (!out.Write(ws.Data())) return failed(out.Error());
    for (const Resolved& r : records)
        for (const RecordPiece& p : r.pieces)
            if (!out.WriteAt(p.address, p.bytes)) return failed(out.Error());
    if (std::string why = out.Commit(); !why.empty()) return failed(why);
    return result;
}

}  // namespace quillon
