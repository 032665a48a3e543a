/*
 * Keeps six record lists plus order_, which names each record by kind, index within its list and
 * group number. Every Append that writes a scratch file does so first, and pushes the record and
 * calls Recorded only on success, so a failed write adds nothing. Pieces turns any record into
 * stretches of address plus bytes or file; RecordName and SaveAllChanges build on it.
 * SaveAllChanges walks order_, reading each record's scratch files, checking its bounds and then
 * writing it into the Firmware, and flushes once at the end. DeleteScratchFilesAndClear empties
 * every list but leaves the group counters as they are.
 */
#include "core/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/atomic_file.h"
#include "core/firmware.h"
#include "core/lines.h"
#include "core/messages.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace quillon {

namespace {
// Scratch files are the running instance's working copies, removed when it closes: a crash loses
// the journal anyway, so they are written plainly, without pushing each one to the disk (ten
// thousand records of a patch would otherwise wait for twenty thousand syncs). A failed write
// leaves no file behind. next gives the bytes piece by piece, an empty piece at the end; an error
// text from it ends the write.
std::string WriteScratchPieces(const fs::path& file, const std::function<std::string(Bytes&)>& next) {
    // The names are scratch_ plus a file name, so an empty folder part means no scratch folder was
    // set. The write is refused rather than landing in the working directory.
    if (file.parent_path().empty()) return "no scratch folder is set";
    std::error_code ec;
    // O_TRUNC overwrites a leftover file of the same name, and mode 0600 gives access to the owner
    // only.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Only a missing folder (ENOENT) is created, followed by one retry. An error from
    // create_directories is ignored; the second open reports it.
    if (fd < 0 && errno == ENOENT) {
        fs::create_directories(file.parent_path(), ec);
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    if (fd < 0) return "cannot write " + file.string() + ": " + std::strerror(errno);
    std::string why;
    Bytes piece;
    // Each round asks next for one piece. An error text, or an empty piece, ends the loop.
    while (why.empty()) {
        piece.clear();
        why = next(piece);
        if (!why.empty() || piece.empty()) break;
        size_t done = 0;
        while (done < piece.size()) {
            const size_t chunk = TakeWriteBudget(piece.size() - done);
            // A budget of 0 is reported as no space left on the device.
            if (chunk == 0) {
                why = "cannot write " + file.string() + ": " + std::strerror(ENOSPC);
                break;
            }
            const ssize_t n = ::write(fd, piece.data() + done, chunk);
            if (n < 0 && errno == EINTR) continue;
            // A write of 0 bytes is reported as an I/O error, so the loop cannot spin without
            // progress.
            if (n <= 0) {
                why = "cannot write " + file.string() + ": " + std::strerror(n < 0 ? errno : EIO);
                break;
            }
            done += static_cast<size_t>(n);
        }
    }
    // A close error is recorded only when nothing failed earlier, so the first reason is kept.
    if (::close(fd) != 0 && why.empty()) why = "cannot write " + file.string() + ": " + std::strerror(errno);
    // Any failure removes the partly written file.
    if (!why.empty()) fs::remove(file, ec);
    return why;
}

std::string WriteScratch(const fs::path& file, ByteView data) {
    bool given = false;
    // The first call hands over the whole data and every later call an empty piece. Empty data
    // therefore ends at once and leaves an empty file.
    return WriteScratchPieces(file, [&](Bytes& piece) {
        if (!given) piece.assign(data.begin(), data.end());
        given = true;
        return std::string();
    });
}

// The size is the file's size at this moment; a missing file gives size 0 and sets fileMissing.
RecordPiece FilePiece(int64_t address, const std::string& file) {
    RecordPiece p;
    p.address = address;
    p.file = file;
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    p.fileMissing = static_cast<bool>(ec);
    p.size = ec ? 0 : static_cast<int64_t>(size);
    return p;
}

RecordPiece BytesPiece(int64_t address, Bytes bytes) {
    RecordPiece p;
    p.address = address;
    p.size = static_cast<int64_t>(bytes.size());
    p.bytes = std::move(bytes);
    return p;
}

Bytes Word(uint32_t value) {
    Bytes b;
    AppendU32(b, value);
    return b;
}
}  // namespace

size_t Journal::Count(ChangeKind kind) const {
    switch (kind) {
        case ChangeKind::kString:
            return strings_.size();
        case ChangeKind::kPicture:
            return images_.size();
        case ChangeKind::kAddrDim:
            return links_.size();
        case ChangeKind::kJava:
            return java_.size();
        case ChangeKind::kSound:
            return sounds_.size();
        case ChangeKind::kBin:
            return bins_.size();
    }
    // This is reached only for a value outside the six kinds.
    return 0;
}

bool Journal::Empty() const { return Count() == 0; }

int Journal::Count() const {
    size_t n = 0;
    for (ChangeKind k : kAllChangeKinds) n += Count(k);
    return static_cast<int>(n);
}

void Journal::OpenGroup() {
    // Only the outermost open starts a new group number. Open, open, append A, close, append B,
    // close puts A and B in one group.
    if (openGroups_++ == 0) ++lastGroup_;
}

void Journal::CloseGroup() {
    // The guard keeps an unmatched close from driving the count below zero.
    if (openGroups_ > 0) --openGroups_;
}

void Journal::Recorded(ChangeKind kind) {
    if (openGroups_ == 0) ++lastGroup_;
    // The index is Count(kind) - 1, so every caller pushes onto its list before calling this.
    order_.push_back({kind, Count(kind) - 1, lastGroup_});
}

void Journal::AppendStringChange(int32_t address, std::string bytes) {
    // Only the first 0x01 changes: "ab\x01cd\x01" becomes "ab\0cd\x01".
    size_t marker = bytes.find('\x01');
    if (marker != std::string::npos) bytes[marker] = '\0';
    AppendRawStringChange(address, std::move(bytes));
}

void Journal::AppendRawStringChange(int32_t address, std::string bytes) {
    strings_.push_back({address, std::move(bytes)});
    Recorded(ChangeKind::kString);
}

void Journal::AppendLinkChange(int32_t address, int32_t value, int32_t prefix) {
    links_.push_back({address, value, prefix});
    Recorded(ChangeKind::kAddrDim);
}

fs::path Journal::ImageTempName(size_t n) const { return scratch_ / ("Image" + std::to_string(n) + ".tmp"); }
fs::path Journal::SoundTempName(size_t n) const { return scratch_ / ("Snd_" + std::to_string(n) + ".tmp"); }
fs::path Journal::BinTempName(size_t n) const {
    return scratch_ / ("patchbin_" + std::to_string(n) + ".tmp");
}
fs::path Journal::JavaTempName(size_t n) const { return scratch_ / ("Java_" + std::to_string(n) + ".tmp"); }

std::string Journal::AppendBinChange(ByteView data, int32_t address) {
    // The file is named after the list size, so names freed by DropBinChangesFrom are used again.
    auto file = BinTempName(bins_.size());
    if (std::string why = WriteScratch(file, data); !why.empty()) return why;
    bins_.push_back({address, static_cast<int32_t>(data.size()), file.string(), {}});
    Recorded(ChangeKind::kBin);
    return {};
}

std::string Journal::AppendBinChangeFrom(int32_t address, int64_t size,
                                         const std::function<std::string(Bytes&)>& next) {
    auto file = BinTempName(bins_.size());
    int64_t written = 0;
    std::string why = WriteScratchPieces(file, [&](Bytes& piece) {
        std::string failed = next(piece);
        // Bytes are counted as they pass, so a stream that comes up short or runs long is caught
        // once it ends.
        written += static_cast<int64_t>(piece.size());
        return failed;
    });
    // Example: with size 1000 and 900 bytes arriving, the file is removed, the message reads "came
    // to 900 instead of 1000" and nothing is recorded.
    if (why.empty() && written != size) {
        std::error_code ec;
        fs::remove(file, ec);
        why = "the record's bytes came to " + std::to_string(written) + " instead of " + std::to_string(size);
    }
    if (!why.empty()) return why;
    bins_.push_back({address, static_cast<int32_t>(size), file.string(), {}});
    Recorded(ChangeKind::kBin);
    return {};
}

void Journal::AppendSmallBinChange(ByteView data, int32_t address) {
    bins_.push_back({address, static_cast<int32_t>(data.size()), {}, Bytes(data.begin(), data.end())});
    Recorded(ChangeKind::kBin);
}

void Journal::DropBinChangesFrom(size_t count) {
    std::error_code ec;
    while (bins_.size() > count) {
        if (!bins_.back().tempFile.empty()) fs::remove(bins_.back().tempFile, ec);
        bins_.pop_back();
    }
    // The refs removed are exactly those of the popped records, index count and up. Group numbers
    // are not rewound.
    std::erase_if(order_, [&](const RecordRef& r) { return r.kind == ChangeKind::kBin && r.index >= count; });
}

std::string Journal::AppendImageChange(ByteView encoded, int32_t address, int32_t dims, int type) {
    auto file = ImageTempName(images_.size());
    if (std::string why = WriteScratch(file, encoded); !why.empty()) return why;
    images_.push_back({address, dims, file.string(), type});
    Recorded(ChangeKind::kPicture);
    return {};
}

std::string Journal::AppendSoundChange(ByteView data, int32_t address) {
    auto file = SoundTempName(sounds_.size());
    if (std::string why = WriteScratch(file, data); !why.empty()) return why;
    sounds_.push_back({address, static_cast<int32_t>(data.size()), file.string()});
    Recorded(ChangeKind::kSound);
    return {};
}

std::string Journal::AppendJavaChange(ByteView archive, int32_t dataAddress, int32_t nameAddress,
                                      std::string name) {
    auto file = JavaTempName(java_.size());
    if (std::string why = WriteScratch(file, archive); !why.empty()) return why;
    java_.push_back({dataAddress, nameAddress, 0, file.string(), std::move(name)});
    Recorded(ChangeKind::kJava);
    return {};
}

std::vector<RecordPiece> Journal::Pieces(ChangeKind kind, size_t index, int32_t javaNameLen) const {
    std::vector<RecordPiece> pieces;
    // An index past the end of its list gives no pieces.
    if (index >= Count(kind)) return pieces;
    switch (kind) {
        case ChangeKind::kString:
            pieces.push_back(BytesPiece(strings_[index].address, ToBytes(strings_[index].bytes)));
            break;
        case ChangeKind::kPicture:
            pieces.push_back(FilePiece(images_[index].address, images_[index].tempFile));
            break;
        case ChangeKind::kAddrDim: {
            const LinkChange& c = links_[index];
            // The dimension word sits in front of the link, so with one the record starts 4 bytes earlier.
            Bytes bytes = c.prefix != 0 ? Word(static_cast<uint32_t>(c.prefix)) : Bytes{};
            AppendU32(bytes, static_cast<uint32_t>(c.value));
            // Example: address 0x2004 with a non-zero prefix writes 8 bytes from 0x2000, the
            // prefix word first.
            pieces.push_back(BytesPiece(int64_t{c.address} - (c.prefix != 0 ? 4 : 0), std::move(bytes)));
            break;
        }
        case ChangeKind::kJava: {
            const JavaChange& c = java_[index];
            // A Java record writes three pieces: the archive at dataAddress, the name at
            // nameAddress, and the archive's current size as a word at nameAddress + javaNameLen
            // (0x1000 with a length of 32 puts it at 0x1020). A missing archive writes a size of
            // 0.
            RecordPiece archive = FilePiece(c.dataAddress, c.tempFile);
            const uint32_t size = static_cast<uint32_t>(archive.size);
            pieces.push_back(std::move(archive));
            pieces.push_back(BytesPiece(c.nameAddress, ToBytes(c.name)));
            pieces.push_back(BytesPiece(int64_t{c.nameAddress} + javaNameLen, Word(size)));
            break;
        }
        case ChangeKind::kSound:
            pieces.push_back(FilePiece(sounds_[index].address, sounds_[index].tempFile));
            break;
        case ChangeKind::kBin: {
            const BinChange& c = bins_[index];
            pieces.push_back(c.tempFile.empty() ? BytesPiece(c.address, c.bytes)
                                                : FilePiece(c.address, c.tempFile));
            break;
        }
    }
    return pieces;
}

std::string Journal::RecordName(ChangeKind kind, size_t index) const {
    // A javaNameLen of 0 is enough here because only the first piece's address is used, and it
    // does not depend on that length.
    auto pieces = Pieces(kind, index, 0);
    std::string at =
        pieces.empty() ? std::string() : " at " + HexAddress(static_cast<uint32_t>(pieces[0].address));
    // Numbered from 0 within its list, as the patch table lists it, so every report names a record alike.
    return ChangeKindName(static_cast<int>(kind)) + " " + std::to_string(index) + at;
}

SaveReport Journal::SaveAllChanges(Firmware& firmware, int32_t javaNameLen) const {
    SaveReport report;
    // Records are written in the order they were made, so where two share bytes the later one's
    // bytes remain.
    for (const RecordRef& ref : order_) {
        std::vector<RecordPiece> pieces = Pieces(ref.kind, ref.index, javaNameLen);
        const std::string name = RecordName(ref.kind, ref.index);
        // Read every scratch file and check every piece before writing anything, so a record is
        // written whole or not at all.
        bool usable = true;
        for (RecordPiece& p : pieces) {
            if (p.file.empty()) continue;
            auto data = ReadWholeFile(p.file);
            if (!data) {
                report.skipped.push_back(name + ": " + p.file + " cannot be read");
                usable = false;
                break;
            }
            p.bytes = ToBytes(*data);
            // The size is taken from the bytes actually read, so the bounds check below covers
            // what will really be written.
            p.size = static_cast<int64_t>(p.bytes.size());
        }
        if (!usable) continue;
        for (const RecordPiece& p : pieces) {
            if (firmware.Contains(p.address, p.size)) continue;
            report.refused.push_back(name + ": the bytes " + HexAddress(static_cast<uint32_t>(p.address)) +
                                     " to " + HexAddress(static_cast<uint32_t>(p.address + p.size - 1)) +
                                     " do not lie inside the firmware");
            usable = false;
            break;
        }
        if (!usable) continue;
        bool ok = true;
        for (const RecordPiece& p : pieces) {
            // A failed write stops the rest of this record's pieces; the loop goes on with the
            // next record.
            if (std::string why = firmware.Write(p.address, p.bytes); !why.empty()) {
                report.failures.push_back(name + ": " + why);
                ok = false;
                break;
            }
        }
        if (ok) ++report.written;
    }
    // Flush runs only when at least one record was written, and its failure is reported among the
    // failures.
    if (report.written > 0) {
        std::string why = firmware.Flush();
        if (!why.empty()) report.failures.push_back("flushing the firmware to disk: " + why);
    }
    return report;
}

void Journal::DeleteScratchFilesAndClear() {
    // Removal errors are ignored. Small BIN records have no file, which the empty check skips.
    std::error_code ec;
    for (const auto& r : images_) fs::remove(r.tempFile, ec);
    for (const auto& r : java_) fs::remove(r.tempFile, ec);
    for (const auto& r : sounds_) fs::remove(r.tempFile, ec);
    for (const auto& r : bins_)
        if (!r.tempFile.empty()) fs::remove(r.tempFile, ec);
    strings_.clear();
    images_.clear();
    links_.clear();
    java_.clear();
    sounds_.clear();
    bins_.clear();
    order_.clear();
}

}  // namespace quillon
