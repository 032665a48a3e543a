#include "images/pending.h"

#include "core/lines.h"

namespace quillon {

bool TableEntryPointsAt(ByteView firmware, const Journal& journal, uint32_t entry, uint32_t address) {
    if (static_cast<uint64_t>(entry) + 8 > firmware.size()) return false;
    uint32_t pointer = ReadU32(&firmware[entry + 4]);
    // Later records win when saved, so the last one that writes the pointer is what it will hold.
    for (const LinkChange& link : journal.Links())
        if (static_cast<uint32_t>(link.address) == entry + 4) pointer = static_cast<uint32_t>(link.value);
    return pointer == address;
}

std::optional<Bytes> PendingPicture(const Journal& journal, uint32_t address) {
    for (auto it = journal.Images().rbegin(); it != journal.Images().rend(); ++it) {
        if (static_cast<uint32_t>(it->address) != address) continue;
        auto text = ReadWholeFile(it->tempFile);
        if (!text) return std::nullopt;
        return Bytes(text->begin(), text->end());
    }
    return std::nullopt;
}

}  // namespace quillon
