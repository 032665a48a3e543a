#include "core/codepage.h"

#include <cstdint>

namespace quillon {

namespace {
// Unicode code points of Windows-1251 bytes 0x80..0xBF (0 where the code page has no character).
constexpr char16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

constexpr char32_t kNoCharacter = 0xFFFFFFFF;
constexpr char32_t kReplacement = 0xFFFD;

char32_t ToUnicode(uint8_t b) {
    if (b < 0x80) return b;
    if (b >= 0xC0) return 0x0410 + (b - 0xC0);
    char16_t u = kHigh[b - 0x80];
    return u ? u : kNoCharacter;
}

// The Windows-1251 byte of c, or 0 when the code page has none (c = 0 itself is byte 0).
uint8_t FromUnicode(char32_t c) {
    if (c < 0x80) return static_cast<uint8_t>(c);
    if (c >= 0x0410 && c <= 0x044F) return static_cast<uint8_t>(0xC0 + (c - 0x0410));
    for (int i = 0; i < 64; ++i)
        if (kHigh[i] == c) return static_cast<uint8_t>(0x80 + i);
    return 0;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

struct Decoded {
    char32_t c = kNoCharacter;  // kNoCharacter: the bytes are no character
    size_t length = 1;          // bytes taken
};

// One character at text[i], strictly (no overlong forms, surrogates or values past U+10FFFF).
// A broken sequence takes its lead byte and the continuation bytes that were still right, so it
// counts as one bad character and what follows is read afresh.
Decoded DecodeUtf8(std::string_view text, size_t i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x80) return {b, 1};
    size_t need;
    uint8_t low = 0x80, high = 0xBF;  // range of the second byte
    char32_t c;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2, c = b & 0x0F;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3, c = b & 0x07;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return {};
    }
    size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= text.size()) break;
        const auto n = static_cast<uint8_t>(text[i + k]);
        if (n < (k == 1 ? low : 0x80) || n > (k == 1 ? high : 0xBF)) break;
        c = (c << 6) | (n & 0x3F);
    }
    if (k <= need) return {kNoCharacter, k};
    return {c, need + 1};
}

// Windows-1251 to UTF-8; `missing` (already UTF-8) stands for the byte with no character.
std::string FromCp1251(std::string_view text, std::string_view missing) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char ch : text) {
        char32_t c = ToUnicode(static_cast<uint8_t>(ch));
        if (c == kNoCharacter)
            out += missing;
        else
            AppendUtf8(out, c);
    }
    return out;
}

// UTF-8 to Windows-1251; `missing` stands for what cannot be decoded or has no byte.
std::string ToCp1251(std::string_view text, char missing) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        Decoded d = DecodeUtf8(text, i);
        i += d.length;
        uint8_t b = d.c == kNoCharacter ? 0 : FromUnicode(d.c);
        out += (b != 0 || d.c == 0) ? static_cast<char>(b) : missing;
    }
    return out;
}
}  // namespace

std::string CyrToUtf8(std::string_view text) { return FromCp1251(text, "`"); }
std::string Utf8ToCyr(std::string_view text) { return ToCp1251(text, '`'); }
std::string Cp1251ToUtf8(std::string_view text) { return FromCp1251(text, "\xEF\xBF\xBD"); }
std::string Utf8ToCp1251(std::string_view text) { return ToCp1251(text, '?'); }

std::string SanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        Decoded d = DecodeUtf8(text, i);
        if (d.c == kNoCharacter)
            AppendUtf8(out, kReplacement);
        else
            out.append(text.substr(i, d.length));
        i += d.length;
    }
    return out;
}

}  // namespace quillon
