#pragma once
// "Find String": the next occurrence of a text in the dump and the extent of the string around it.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/bytes.h"
#include "core/progress.h"

namespace quillon {

// A found string is read at most this far; a string with no end within it is all of it.
constexpr size_t kMaxStringRead = 255;

// Bytes of the string at the front of bytes. Windows-1251 strings end before the first byte
// below 0x20. The phone's UTF-8 holds only one- and two-byte characters, so the UTF-8 walk accepts
// 0x20..0x80 alone and a lead byte 0xC0..0xFD followed by one 0x80..0xBF; anything else ends it.
size_t StringLength(ByteView bytes, bool utf8);

// The string that begins at p: up to 255 bytes (fewer at the end of the dump), cut by StringLength.
std::string ReadStringAt(ByteView data, int64_t p, bool utf8);

struct StringQuery {
    std::string text;        // Windows-1251, as typed
    bool utf8 = false;       // search the phone's UTF-8 form of the text
    bool fromBegin = false;  // in: "From begin"; out: its state after the search
    int32_t startAddr = 0;   // the selected model's StartAddr
};

struct FoundString {
    int64_t address = -1;  // -1: no (further) occurrence
    std::string bytes;     // the string as stored
};

// One "Find String". With a model StartAddr, "From begin" moves the cursor there once and is
// cleared, so later searches walk on; without one it stays set and finds the first occurrence again.
// A hit leaves the cursor on the match's last byte (one past it for a one-byte text), so a search
// without "From begin" never reports the match it just reported; a miss sets it to 0.
FoundString FindString(ByteView data, int32_t& cursor, StringQuery& query, Progress& progress);

}  // namespace quillon
