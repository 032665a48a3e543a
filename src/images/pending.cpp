/*
 * Answers picture questions about the firmware as it will be once the journal's pending changes
 * are saved. Table words and bytes are read through PendingWord and PendingBytes, and pending
 * pictures come from the scratch file of their change records. ImportFoundImages builds table rows
 * for found pictures and picks each type from the caller's choice, then the newest pending record,
 * then the room before the next found picture. FollowPendingEntries moves loaded rows whose
 * firmware entry still points at the row's address while the pending entry points elsewhere.
 */
#include "images/pending.h"

#include <algorithm>

#include "core/lines.h"
#include "core/pending_bytes.h"
#include "images/codecs.h"
#include "images/viewer.h"

namespace quillon {

bool TableEntryPointsAt(ByteView firmware, const Journal& journal, uint32_t entry, uint32_t address) {
    // An entry is 8 bytes with its pointer at offset 4. The 64-bit sum keeps an entry near
    // UINT32_MAX from wrapping around.
    if (static_cast<uint64_t>(entry) + 8 > firmware.size()) return false;
    return PendingWord(firmware, journal, int64_t{entry} + 4) == address;
}

namespace {
const ImageChange* NewestPicture(const Journal& journal, uint32_t address) {
    // Searching from the back makes the newest record at an address win over earlier ones.
    for (auto it = journal.Images().rbegin(); it != journal.Images().rend(); ++it)
        if (static_cast<uint32_t>(it->address) == address) return &*it;
    return nullptr;
}
}  // namespace

std::optional<Bytes> PendingPicture(const Journal& journal, uint32_t address) {
    const ImageChange* change = NewestPicture(journal, address);
    if (!change) return std::nullopt;
    auto text = ReadWholeFile(change->tempFile);
    if (!text) return std::nullopt;
    return Bytes(text->begin(), text->end());
}

std::optional<int> PendingPictureType(const Journal& journal, uint32_t address) {
    const ImageChange* change = NewestPicture(journal, address);
    if (!change || change->type == kImageUnknown) return std::nullopt;
    return change->type;
}

ImageTableRead ReadPendingImageTable(ByteView firmware, const Journal& journal, int32_t javaNameLen,
                                     int64_t address, size_t limit) {
    // An address outside the firmware is passed to ReadImageTable unchanged, without the pending
    // view.
    if (address < 0 || address >= static_cast<int64_t>(firmware.size()))
        return ReadImageTable(firmware, address, limit);
    // One entry past the limit tells whether the table goes on.
    const Bytes table = PendingBytes(firmware, journal, javaNameLen, address, (limit + 1) * 8);
    ImageTableRead read = ReadImageTable(table, 0, limit);
    // The copy is read from offset 0, so each entry offset is moved back into firmware terms: with
    // the table at 0x1000, the third entry at 16 becomes 0x1010.
    for (ImageTableEntry& e : read.entries) e.entryOffset += static_cast<uint32_t>(address);
    return read;
}

std::optional<int> PictureTypeByRoom(int detected, ImageDimension d, int64_t room) {
    // For 128*160 the RAW-16 size is 40960 and the WBMP size is 2560. A type fits when the room is
    // between its size and 3 bytes more.
    const int64_t raw16 = int64_t(d.width) * d.height * 2, wbmp = int64_t(d.width) * d.height / 8;
    auto fits = [room](int64_t size) { return size > 0 && room >= size && room - size <= 3; };
    // The detected type is changed only when the other type fits and the detected one does not.
    if (detected == kImageWbmp && fits(raw16) && !fits(wbmp)) return kImageRaw16;
    if (detected == kImageRaw16 && fits(wbmp) && !fits(raw16)) return kImageWbmp;
    if (detected == kImage09 && fits(raw16)) return kImageRaw16;
    return std::nullopt;
}

std::vector<ImageTableRow> ImportFoundImages(ByteView firmware, const Journal& journal,
                                             const std::vector<FoundImage>& found, ImageDimension fallback,
                                             std::optional<int> chosenType) {
    std::vector<uint32_t> starts;
    for (const FoundImage& f : found) starts.push_back(f.address);
    // Sorted starts let upper_bound find the first start strictly after this picture; another
    // picture at the same address is not taken as the next one.
    std::sort(starts.begin(), starts.end());
    std::vector<ImageTableRow> rows;
    rows.reserve(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        const FoundImage& f = found[i];
        std::optional<int> type = chosenType;
        const auto pendingType = PendingPictureType(journal, f.address);
        // A chosen type overrides the pending one, but pendingType is still kept for the size rule
        // below.
        if (!type) type = pendingType;
        // The room rule needs a table picture with a known width and height inside the firmware.
        // The highest-addressed picture has no next start, so it keeps whatever type
        // ImportFoundImage gives it.
        if (!type && f.dimension && f.tableEntry != 0 && f.address < firmware.size()) {
            auto next = std::upper_bound(starts.begin(), starts.end(), f.address);
            if (next != starts.end())
                type = PictureTypeByRoom(DetectImageType(firmware[f.address]), *f.dimension,
                                         int64_t{*next} - f.address);
        }
        ImageTableRow row = ImportFoundImage(firmware, f, i + 1, fallback, type);
        // The firmware still holds the old picture, so the size of a replaced "09" picture is
        // measured on the bytes the record will write.
        if (pendingType && row.type == kImage09 && row.dimension) {
            if (auto bytes = PendingPicture(journal, f.address))
                row.size = StoredImageSize(*bytes, 0, kImage09, row.dimension->width, row.dimension->height);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void FollowPendingEntries(std::vector<ImageTableRow>& rows, ByteView firmware, const Journal& journal,
                          int32_t javaNameLen) {
    for (ImageTableRow& row : rows) {
        if (row.tableEntry == 0 || !row.address) continue;
        const int64_t entry = row.tableEntry;
        if (entry + 8 > static_cast<int64_t>(firmware.size())) continue;
        // The row follows only when the unchanged firmware entry points at its address; otherwise
        // its address may already have been edited by hand.
        if (ReadU32(&firmware[static_cast<size_t>(entry + 4)]) != *row.address) continue;
        const Bytes pending = PendingBytes(firmware, journal, javaNameLen, entry, 8);
        const uint32_t address = ReadU32(&pending[4]);
        if (address == *row.address) continue;
        row.address = address;
        // The first four bytes of the pending entry give width and height as two 16-bit values.
        row.dimension = ImageDimension{ReadU16(&pending[0]), ReadU16(&pending[2])};
        if (auto type = PendingPictureType(journal, address)) row.type = *type;
        // Without a readable pending picture the row keeps its old size.
        if (auto bytes = PendingPicture(journal, address))
            row.size = StoredImageSize(*bytes, 0, row.type, row.dimension->width, row.dimension->height);
    }
}

}  // namespace quillon
