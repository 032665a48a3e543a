/*
 * Turns the journal's pending changes into rows of a patch table and writes each row as S-records:
 * the new bytes (WritePatchRow) or, for a restore patch, the dump's present bytes at the same
 * places (WriteRestoreRow). BuildPatchRows copies each record's address, bytes or file and its
 * kind's own fields into a PatchRow, then orders the rows by address. Both writers dispatch on the
 * row's list number, and a Java row (list 4) writes its file and then its table entry, with end
 * records between. Problems go to the report callback. A writer returns false only when a write
 * fails or the work is stopped.
 */
#include "patches/s3_patch.h"

#include <algorithm>
#include <filesystem>

#include "core/firmware.h"
#include "core/journal.h"
#include "core/messages.h"
#include "core/text.h"

namespace quillon {

namespace {

int64_t FileSize(const std::string& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<int64_t>(size);
}

Bytes Word(uint32_t value) {
    Bytes b;
    AppendU32(b, value);
    return b;
}

// Problems other than a failed write are reported and the row goes on; a failed write ends it.
bool Check(const BinToS3Result& r, const std::string& file,
           const std::function<void(const PatchProblem&)>& report) {
    if (r.status == S3Status::kOk) return true;
    if (report) report(PatchProblem{r.status, file, r.detail});
    // A stop makes every caller return false at once, just as a failed write does. Any other
    // status is reported and the row goes on.
    return r.status != S3Status::kWriteFailed && r.status != S3Status::kStopped;
}

// Writes a raw record such as the end record and flushes it at once. A non-empty text from Append
// or Flush is the reason the write failed; it is reported as kWriteFailed with no file.
bool Direct(S3Target& target, std::string_view record,
            const std::function<void(const PatchProblem&)>& report) {
    std::string why = target.Append(record);
    if (why.empty()) why = target.Flush();
    if (why.empty()) return true;
    if (report) report(PatchProblem{S3Status::kWriteFailed, {}, why});
    return false;
}

PatchRow Row(int list, size_t index, int32_t address) {
    PatchRow r;
    r.list = list;
    r.index = static_cast<int>(index);
    r.address = static_cast<uint32_t>(address);
    return r;
}

}  // namespace

// Rows come out grouped by kind, in kAllChangeKinds order, and by index within a kind. The stable
// sort by address keeps that order among rows at one address, so the later of them is written
// later.
std::vector<PatchRow> BuildPatchRows(const Journal& journal) {
    std::vector<PatchRow> rows;
    for (ChangeKind kind : kAllChangeKinds) {
        for (size_t i = 0; i < journal.Count(kind); ++i) {
            // The Java record's size word is not part of the row (the writer adds it with the
            // model's name length), so the pieces are asked for with a length of 0.
            std::vector<RecordPiece> pieces = journal.Pieces(kind, i, 0);
            const RecordPiece& first = pieces.front();
            PatchRow r = Row(static_cast<int>(kind), i, static_cast<int32_t>(first.address));
            r.size = first.size;
            r.bytes = first.bytes;
            r.file = first.file;
            r.value = first.file.empty() ? ToString(first.bytes) : first.file;
            // A small BIN record held in memory shows its bytes in hex.
            if (kind == ChangeKind::kBin && first.file.empty()) r.value = BytesToHex(first.bytes);
            switch (kind) {
                case ChangeKind::kPicture:
                    r.dims = journal.Images()[i].dims;
                    break;
                case ChangeKind::kAddrDim: {
                    const LinkChange& c = journal.Links()[i];
                    r.linkValue = static_cast<uint32_t>(c.value);
                    r.dims = c.prefix;
                    // A link shows its value; a non-zero prefix is added after a space, and a
                    // prefix of 0 shows the value alone.
                    r.value = HexAddress(r.linkValue);
                    if (c.prefix != 0) r.value += " " + HexAddress(static_cast<uint32_t>(c.prefix));
                    break;
                }
                case ChangeKind::kJava:
                    // The second piece of a Java record is its entry in the Java table, where the
                    // name and the size word are written.
                    r.nameAddress = static_cast<uint32_t>(pieces[1].address);
                    r.name = journal.Java()[i].name;
                    break;
                case ChangeKind::kSound:
                    r.size = journal.Sounds()[i].size;
                    break;
                case ChangeKind::kBin:
                    r.size = static_cast<uint32_t>(journal.Bins()[i].size);
                    break;
                default:
                    break;
            }
            rows.push_back(std::move(r));
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const PatchRow& a, const PatchRow& b) { return a.address < b.address; });
    return rows;
}

std::string PatchBaseName(const std::string& chosen) {
    // Only the file name is searched, so a folder named like "x.s3files" keeps its name.
    const size_t slash = chosen.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // For "out/fix.s3.srec" the search starts at "fix" and finds ".s3" at 7, which gives
    // "out/fix.srec". A name without ".s3" comes back unchanged.
    const size_t at = chosen.find(".s3", nameStart);
    if (at == std::string::npos) return chosen;
    return chosen.substr(0, at) + chosen.substr(at + 3);
}

bool WritePatchRow(const PatchRow& row, S3Target& target, bool framed, bool lastGridRow, int32_t javaNameLen,
                   const ExcludeList& excludes, Progress& progress,
                   const std::function<void(const PatchProblem&)>& report) {
    // list is the ChangeKind number that BuildPatchRows stored. Lists 1 and 3 and an in-memory BIN
    // row write their bytes, lists 2 and 5 and a BIN row with a file stream the file, and any
    // other list writes nothing and succeeds.
    switch (row.list) {
        case 1:
        case 3:
            return Check(BytesToS3(row.bytes, target, row.address, framed, excludes), {}, report);
        case 6:
            if (row.file.empty())
                return Check(BytesToS3(row.bytes, target, row.address, framed, excludes), {}, report);
            [[fallthrough]];
        case 2:
        case 5:
            return Check(BinToS3(row.file, target, row.address, std::nullopt, framed, excludes, progress),
                         row.file, report);
        case 4: {
            // The size is read before the file is streamed, and a missing file gives 0. Check lets
            // the row go on after a missing file, so the name and a size word of 0 are still
            // written.
            const uint32_t size = static_cast<uint32_t>(FileSize(row.file));
            if (!Check(BinToS3(row.file, target, row.address, std::nullopt, framed, excludes, progress),
                       row.file, report))
                return false;
            if (!Direct(target, kS3EndRecord, report)) return false;
            if (!Check(BytesToS3(ToBytes(row.name), target, row.nameAddress, framed, excludes), {}, report))
                return false;
            // The size word follows the name. For example, with nameAddress 0x100 and javaNameLen
            // 32, the name goes at 0x100 and the word at 0x120.
            if (!Check(BytesToS3(Word(size), target, row.nameAddress + static_cast<uint32_t>(javaNameLen),
                                 framed, excludes),
                       {}, report))
                return false;
            if (!lastGridRow && !Direct(target, kS3EndRecord, report)) return false;
            return true;
        }
        default:
            return true;
    }
}

bool WriteRestoreRow(const PatchRow& row, const Firmware& firmware, S3Target& target, bool lastGridRow,
                     int32_t javaNameLen, const ExcludeList& excludes,
                     const std::function<void(const PatchProblem&)>& report) {
    return WriteRestoreRow(row, firmware.Data(), target, lastGridRow, javaNameLen, excludes, report);
}

bool WriteRestoreRow(const PatchRow& row, ByteView dump, S3Target& target, bool lastGridRow,
                     int32_t javaNameLen, const ExcludeList& excludes,
                     const std::function<void(const PatchProblem&)>& report) {
    const auto size = static_cast<int64_t>(dump.size());
    // The test is written as offset <= size - n so that a large n cannot overflow offset + n. For
    // a dump of 0x100000 bytes, a 0x20-byte row at 0xFFFF0 fails, as 0xFFFF0 > 0xFFFE0.
    auto contains = [size](int64_t offset, int64_t n) { return offset >= 0 && n >= 0 && offset <= size - n; };
    auto view = [dump](int64_t offset, int64_t n) {
        return dump.subspan(static_cast<size_t>(offset), static_cast<size_t>(n));
    };
    // The firmware has no present bytes to give back for a row past its end: a restore patch
    // with part of them would look complete and restore nothing there.
    if (!contains(row.address, row.size) ||
        (row.list == 4 && !contains(row.nameAddress, int64_t{javaNameLen} + 8))) {
        if (report)
            report(PatchProblem{S3Status::kOutsideFirmware,
                                {},
                                ChangeKindName(row.list) + " " + std::to_string(row.index) + " at " +
                                    HexAddress(row.address) + ", " + std::to_string(row.size) + " bytes"});
        // The row is left out, but returning true lets the restore patch go on with the other
        // rows.
        return true;
    }
    if (!Check(BytesToS3(view(row.address, row.size), target, row.address, false, excludes), {}, report))
        return false;
    if (row.list != 4) return true;
    ByteView entry = view(row.nameAddress, int64_t{javaNameLen} + 8);
    if (!Direct(target, kS3EndRecord, report)) return false;
    if (!Check(BytesToS3(entry, target, row.nameAddress, false, excludes), {}, report)) return false;
    if (!lastGridRow && !Direct(target, kS3EndRecord, report)) return false;
    return true;
}

}  // namespace quillon
