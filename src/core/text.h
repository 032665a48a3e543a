#pragma once
// Address and number text as the user types and sees it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.h"

namespace quillon {

// "0x" and exactly eight upper-case hex digits.
std::string HexAddress(uint32_t value);
// Drops one leading 0x/0X, then every non-hex character; empty gives "0x0".
std::string NormalizeHexText(std::string_view text);
std::string KeepDigits(std::string_view text);
// Pairs of hex digits into bytes appended to out; 0 for odd length or a bad pair (earlier bytes stay).
size_t HexTextToBytes(std::string_view text, Bytes& out);
// Two upper-case hex digits per byte, from a table built once.
std::string BytesToHex(ByteView bytes);
const char* HexPair(uint8_t b);

// A number as the settings file and the address boxes hold it: decimal, or hex with "0x" or "$",
// optionally signed. Nothing usable gives nullopt.
std::optional<int64_t> ParseNumber(std::string_view text);
// ParseNumber with 0 for text that is not a number.
int64_t NumberOrZero(std::string_view text);
// The value of NormalizeHexText(text), low 32 bits.
uint32_t ParseHexAddress(std::string_view text);

std::string Trim(std::string_view text);
std::string ToUpperAscii(std::string_view text);
// Control characters written as escapes (\t, \r, \n, \x1B), so text from a firmware or a phone
// can neither drive a terminal nor break a line or a tab-separated column where it is printed.
std::string EscapeControls(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
// text with its first mark (such as "%1") replaced by value. A message file the user edited may
// lack the mark: the text then stays as it is.
std::string FillMark(std::string text, std::string_view mark, std::string_view value);

}  // namespace quillon
