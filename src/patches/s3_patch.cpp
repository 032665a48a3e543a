#include "patches/s3_patch.h"

#include <algorithm>
#include <filesystem>

#include "core/firmware.h"
#include "core/journal.h"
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
    return r.status != S3Status::kWriteFailed && r.status != S3Status::kStopped;
}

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

std::vector<PatchRow> BuildPatchRows(const Journal& journal) {
    std::vector<PatchRow> rows;
    for (size_t i = 0; i < journal.strings.size(); ++i) {
        const StringChange& c = journal.strings[i];
        PatchRow r = Row(1, i, c.address);
        r.size = static_cast<int64_t>(c.bytes.size());
        r.value = c.bytes;
        r.bytes = ToBytes(c.bytes);
        rows.push_back(std::move(r));
    }
    for (size_t i = 0; i < journal.images.size(); ++i) {
        const ImageChange& c = journal.images[i];
        PatchRow r = Row(2, i, c.address);
        r.size = FileSize(c.tempFile);
        r.value = r.file = c.tempFile;
        r.dims = c.dims;
        rows.push_back(std::move(r));
    }
    for (size_t i = 0; i < journal.links.size(); ++i) {
        const LinkChange& c = journal.links[i];
        PatchRow r = Row(3, i, c.address);
        r.linkValue = static_cast<uint32_t>(c.value);
        r.dims = c.prefix;
        r.value = HexAddress(r.linkValue);
        // With a dimension the patch starts at the dimension word in front of the link.
        if (c.prefix != 0) {
            r.address -= 4;
            r.value += " " + HexAddress(static_cast<uint32_t>(c.prefix));
            r.bytes = Word(static_cast<uint32_t>(c.prefix));
        }
        AppendU32(r.bytes, r.linkValue);
        r.size = static_cast<int64_t>(r.bytes.size());
        rows.push_back(std::move(r));
    }
    for (size_t i = 0; i < journal.java.size(); ++i) {
        const JavaChange& c = journal.java[i];
        PatchRow r = Row(4, i, c.dataAddress);
        r.size = FileSize(c.tempFile);
        r.value = r.file = c.tempFile;
        r.nameAddress = static_cast<uint32_t>(c.nameAddress);
        r.name = c.name;
        rows.push_back(std::move(r));
    }
    for (size_t i = 0; i < journal.sounds.size(); ++i) {
        const SoundChange& c = journal.sounds[i];
        PatchRow r = Row(5, i, c.address);
        r.size = c.size;
        r.value = r.file = c.tempFile;
        rows.push_back(std::move(r));
    }
    for (size_t i = 0; i < journal.bins.size(); ++i) {
        const BinChange& c = journal.bins[i];
        PatchRow r = Row(6, i, c.address);
        r.size = static_cast<uint32_t>(c.size);
        r.value = r.file = c.tempFile;
        rows.push_back(std::move(r));
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const PatchRow& a, const PatchRow& b) { return a.address < b.address; });
    return rows;
}

std::string PatchBaseName(const std::string& chosen) {
    // Only the file name is searched, so a folder named like "x.s3files" keeps its name.
    const size_t slash = chosen.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t at = chosen.find(".s3", nameStart);
    if (at == std::string::npos) return chosen;
    return chosen.substr(0, at) + chosen.substr(at + 3);
}

bool WritePatchRow(const PatchRow& row, S3Target& target, bool framed, bool lastGridRow, int32_t javaNameLen,
                   const ExcludeList& excludes, Progress& progress,
                   const std::function<void(const PatchProblem&)>& report) {
    switch (row.list) {
        case 1:
        case 3:
            return Check(BytesToS3(row.bytes, target, row.address, framed, excludes), {}, report);
        case 2:
        case 5:
        case 6:
            return Check(BinToS3(row.file, target, row.address, std::nullopt, framed, excludes, progress),
                         row.file, report);
        case 4: {
            const uint32_t size = static_cast<uint32_t>(FileSize(row.file));
            if (!Check(BinToS3(row.file, target, row.address, std::nullopt, framed, excludes, progress),
                       row.file, report))
                return false;
            if (!Direct(target, kS3EndRecord, report)) return false;
            if (!Check(BytesToS3(ToBytes(row.name), target, row.nameAddress, framed, excludes), {}, report))
                return false;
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
    if (!Check(BytesToS3(firmware.View(row.address, row.size), target, row.address, false, excludes), {},
               report))
        return false;
    if (row.list != 4) return true;
    ByteView entry = firmware.View(row.nameAddress, int64_t{javaNameLen} + 8);
    if (!Direct(target, kS3EndRecord, report)) return false;
    if (!Check(BytesToS3(entry, target, row.nameAddress, false, excludes), {}, report)) return false;
    if (!lastGridRow && !Direct(target, kS3EndRecord, report)) return false;
    return true;
}

}  // namespace quillon
