/*
 * Converts between bytes, numbers and the hex or decimal text the user types and sees. Hex output
 * comes from one table of digit pairs built on first use. Hex input goes through HexDigit, which
 * ParseNumber also uses for decimal text by refusing any digit at or above the base.
 */
#include "core/text.h"

#include <array>
#include <cctype>

namespace quillon {

namespace {
// Each entry holds two upper-case digits and a zero byte, so a pair is also a C string. The table
// is a function-local static, built once on the first call and kept for the program's life.
const std::array<std::array<char, 3>, 256>& HexTable() {
    static const auto table = [] {
        std::array<std::array<char, 3>, 256> t{};
        const char* digits = "0123456789ABCDEF";
        for (int i = 0; i < 256; ++i) t[i] = {digits[i >> 4], digits[i & 15], 0};
        return t;
    }();
    return table;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

const char* HexPair(uint8_t b) { return HexTable()[b].data(); }

std::string HexAddress(uint32_t value) {
    std::string s = "0x";
    // Shifts of 24, 16, 8 and 0 take the bytes from high to low, so 0x1A2B gives "0x00001A2B".
    for (int shift = 24; shift >= 0; shift -= 8) s += HexPair(static_cast<uint8_t>(value >> shift));
    return s;
}

std::string NormalizeHexText(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    std::string digits;
    for (char c : text)
        if (HexDigit(c) >= 0) digits += c;
    return digits.empty() ? "0x0" : "0x" + digits;
}

std::string KeepDigits(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

// For example, "0A1F" appends 0x0A and 0x1F and returns 2, while "0A1" appends nothing and returns
// 0.
size_t HexTextToBytes(std::string_view text, Bytes& out) {
    if (text.size() % 2 != 0) return 0;
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return 0;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return text.size() / 2;
}

std::string BytesToHex(ByteView bytes) {
    std::string s;
    s.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) s.append(HexPair(b), 2);
    return s;
}

std::optional<int64_t> ParseNumber(std::string_view text) {
    std::string t = Trim(text);
    std::string_view v = t;
    bool negative = false;
    if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
        negative = v[0] == '-';
        v.remove_prefix(1);
    }
    int base = 10;
    if (v.size() >= 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    } else if (!v.empty() && v[0] == '$') {
        base = 16;
        v.remove_prefix(1);
    }
    if (v.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : v) {
        int d = HexDigit(c);
        // A digit is accepted only below the base, so "1F" is refused as decimal while "$1F" gives
        // 31. "-0x10" gives -16, and a lone sign or prefix leaves v empty, which gives nullopt.
        if (d < 0 || d >= base) return std::nullopt;
        value = value * base + d;
    }
    int64_t result = static_cast<int64_t>(value);
    return negative ? -result : result;
}

int64_t NumberOrZero(std::string_view text) { return ParseNumber(text).value_or(0); }

// NormalizeHexText always yields a 0x prefix, so the text is read as hex: "12 34" becomes
// "0x1234", that is 0x1234.
uint32_t ParseHexAddress(std::string_view text) {
    return static_cast<uint32_t>(NumberOrZero(NormalizeHexText(text)));
}

std::string Trim(std::string_view text) {
    // Any byte at or below a space counts as blank, so control characters are trimmed as well.
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return std::string(text.substr(b, e - b));
}

std::string ToUpperAscii(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return ToUpperAscii(a) == ToUpperAscii(b); }

std::string EscapeControls(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, so multi-byte text keeps its characters; only C0
        // controls and 0x7F are escaped.
        if (b >= 0x20 && b != 0x7F) {
            out += c;
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

std::string FillMark(std::string text, std::string_view mark, std::string_view value) {
    if (size_t at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), value);
    return text;
}

}  // namespace quillon
