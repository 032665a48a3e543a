/*
 * Builds the firmware bytes as a save would leave them. OverlayPending walks the journal's records
 * in order, skips those whose pieces a save would refuse or that miss the requested window, loads
 * scratch-file pieces, and copies each piece's overlap into the buffer, so later records overwrite
 * earlier ones. PendingBytes copies a clipped slice of the dump and overlays it; PendingWord reads
 * four such bytes as a word.
 */
#include "core/pending_bytes.h"

#include <algorithm>

#include "core/journal.h"
#include "core/lines.h"

namespace quillon {

void OverlayPending(const Journal& journal, int64_t firmwareSize, int32_t javaNameLen, int64_t base,
                    std::span<uint8_t> bytes) {
    const int64_t end = base + static_cast<int64_t>(bytes.size());
    for (const RecordRef& ref : journal.Records()) {
        std::vector<RecordPiece> pieces = journal.Pieces(ref.kind, ref.index, javaNameLen);
        bool usable = true, touches = false;
        for (const RecordPiece& p : pieces) {
            // A record is usable only if every piece has its file and lies wholly inside the
            // firmware; it touches the window when any piece overlaps [base, end).
            usable = usable && !p.fileMissing && p.address >= 0 && p.address + p.size <= firmwareSize;
            touches = touches || (p.address < end && p.address + p.size > base);
        }
        if (!usable || !touches) continue;
        // Scratch files are read only for the records that reach the bytes asked for.
        for (RecordPiece& p : pieces) {
            // A piece without a file keeps the bytes the journal gave it.
            if (p.file.empty()) continue;
            auto data = ReadWholeFile(p.file);
            if (!data) {
                usable = false;
                break;
            }
            p.bytes = ToBytes(*data);
            // The size now comes from the file as read, and is checked again against the
            // firmware's end.
            p.size = static_cast<int64_t>(p.bytes.size());
            usable = p.address + p.size <= firmwareSize;
        }
        if (!usable) continue;
        for (const RecordPiece& p : pieces) {
            // With base 100, end 104 and a piece at 102 of 8 bytes, from is 102 and to 104, so
            // piece bytes 0 and 1 land in bytes 2 and 3.
            const int64_t from = std::max(base, p.address);
            const int64_t to = std::min(end, p.address + p.size);
            for (int64_t a = from; a < to; ++a)
                bytes[static_cast<size_t>(a - base)] = p.bytes[static_cast<size_t>(a - p.address)];
        }
    }
}

Bytes PendingBytes(ByteView firmware, const Journal& journal, int32_t javaNameLen, int64_t address,
                   size_t n) {
    const int64_t size = static_cast<int64_t>(firmware.size());
    if (address < 0 || address >= size) return {};
    // The count is cut at the firmware's end: size 10, address 8, n 4 gives 2 bytes.
    const size_t count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size - address));
    Bytes bytes(firmware.begin() + address, firmware.begin() + address + static_cast<int64_t>(count));
    OverlayPending(journal, size, javaNameLen, address, bytes);
    return bytes;
}

std::optional<uint32_t> PendingWord(ByteView firmware, const Journal& journal, int64_t address,
                                    int32_t javaNameLen) {
    // Checked first so that PendingBytes returns all four bytes that ReadU32 reads.
    if (address < 0 || address + 4 > static_cast<int64_t>(firmware.size())) return std::nullopt;
    Bytes word = PendingBytes(firmware, journal, javaNameLen, address, 4);
    return ReadU32(word.data());
}

}  // namespace quillon
