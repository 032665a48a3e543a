/*
 * Finds a text in the dump and reads the string around the hit. FindString converts the text when
 * needed and searches from the shared cursor. It then reads the hit through ReadStringAt, which
 * cuts the string with StringLength.
 */
#include "strings/string_search.h"

#include <algorithm>

#include "core/codepage.h"
#include "core/search.h"

namespace quillon {

size_t StringLength(ByteView bytes, bool utf8) {
    if (!utf8) {
        auto end = std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b < 0x20; });
        return static_cast<size_t>(end - bytes.begin());
    }
    // Example: A, 0xD0, 0x9F, 0x00 gives 3. The lead byte sets continuation, 0x9F completes the
    // character and the zero ends the string. A lead byte as the very last byte is still counted.
    bool continuation = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t b = bytes[i];
        if (continuation) {
            if (b < 0x80 || b > 0xBF) return i;
            continuation = false;
        } else if (b >= 0xC0 && b <= 0xFD) {
            continuation = true;
        } else if (b < 0x20 || b > 0x80) {
            return i;
        }
    }
    return bytes.size();
}

std::string ReadStringAt(ByteView data, int64_t p, bool utf8) {
    if (p < 0 || p >= static_cast<int64_t>(data.size())) return {};
    ByteView window = data.subspan(static_cast<size_t>(p));
    window = window.first(std::min(window.size(), kMaxStringRead));
    return ToString(window.first(StringLength(window, utf8)));
}

FoundString FindString(ByteView data, int32_t& cursor, StringQuery& query, Progress& progress) {
    const std::string pattern = query.utf8 ? CyrToUtf8(query.text) : query.text;
    // Only the first search with a StartAddr moves the cursor. Clearing fromBegin makes
    // FindPattern continue from that point instead of starting over.
    if (query.startAddr != 0 && query.fromBegin) {
        cursor = query.startAddr;
        query.fromBegin = false;
    }
    FoundString found;
    found.address =
        FindPattern(data, cursor, ByteView(reinterpret_cast<const uint8_t*>(pattern.data()), pattern.size()),
                    query.fromBegin, progress);
    if (found.address < 0) return found;
    found.bytes = ReadStringAt(data, found.address, query.utf8);
    // The cursor rests on the match's last byte, which for one byte is where it starts: the next
    // search would report it again, for ever.
    if (pattern.size() == 1) cursor = static_cast<int32_t>(found.address + 1);
    return found;
}

}  // namespace quillon
