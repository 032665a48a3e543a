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

char32_t ToUnicode(uint8_t b) {
    if (b < 0x80) return b;
    if (b >= 0xC0) return 0x0410 + (b - 0xC0);
    char16_t u = kHigh[b - 0x80];
    return u ? u : 0xFFFD;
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

char FromUnicode(char32_t c) {
    if (c < 0x80) return static_cast<char>(c);
    if (c >= 0x0410 && c <= 0x044F) return static_cast<char>(0xC0 + (c - 0x0410));
    for (int i = 0; i < 64; ++i)
        if (kHigh[i] == c) return static_cast<char>(0x80 + i);
    return '?';
}
}  // namespace

std::string CyrToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char ch : text) {
        auto b = static_cast<uint8_t>(ch);
        if (b < 0x80) {
            out += ch;
        } else if (b < 0xC0) {
            out += '`';
        } else if (b < 0xF0) {
            out += static_cast<char>(0xD0);
            out += static_cast<char>(b - 0x30);
        } else {
            out += static_cast<char>(0xD1);
            out += static_cast<char>(b - 0x70);
        }
    }
    return out;
}

std::string Utf8ToCyr(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<uint8_t>(text[i]);
        if (b < 0x80) {
            out += text[i];
            continue;
        }
        // A lead byte with nothing after it, or a second byte outside the Cyrillic ranges, gives '`'.
        if (i + 1 >= text.size()) {
            out += '`';
            break;
        }
        auto n = static_cast<uint8_t>(text[++i]);
        if (b == 0xD0 && n >= 0x90 && n <= 0xBF)
            out += static_cast<char>(n + 0x30);
        else if (b == 0xD1 && n >= 0x80 && n <= 0x8F)
            out += static_cast<char>(n + 0x70);
        else if (b == 0xD1 && n == 0x91)
            out += static_cast<char>(0xB8);
        else
            out += '`';
    }
    return out;
}

std::string Cp1251ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char ch : text) AppendUtf8(out, ToUnicode(static_cast<uint8_t>(ch)));
    return out;
}

std::string Utf8ToCp1251(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        auto b = static_cast<uint8_t>(text[i]);
        char32_t c;
        size_t len;
        if (b < 0x80) {
            c = b, len = 1;
        } else if ((b >> 5) == 6) {
            c = b & 0x1F, len = 2;
        } else if ((b >> 4) == 14) {
            c = b & 0x0F, len = 3;
        } else if ((b >> 3) == 30) {
            c = b & 0x07, len = 4;
        } else {
            out += '?';
            ++i;
            continue;
        }
        if (i + len > text.size()) {
            out += '?';
            break;
        }
        for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        out += FromUnicode(c);
        i += len;
    }
    return out;
}

}  // namespace quillon
