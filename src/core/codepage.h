#pragma once
// Windows-1251 is the code page of the firmware, the settings and the table files.
#include <string>
#include <string_view>

namespace quillon {

// The phone's strings: Windows-1251 <-> the phone's UTF-8, over the whole code page (Cyrillic of
// every language that uses it, typographic quotes, No. sign). What has no counterpart on the
// other side, and UTF-8 that cannot be decoded, becomes '`', one per character or broken sequence.
std::string CyrToUtf8(std::string_view cp1251);
std::string Utf8ToCyr(std::string_view utf8);

// The same conversion for showing text on screen and taking it from the keyboard: Windows-1251
// 0x98 (no character) shows as U+FFFD; characters with no Windows-1251 form become '?'.
std::string Cp1251ToUtf8(std::string_view cp1251);
std::string Utf8ToCp1251(std::string_view utf8);

// The text as it is when it is valid UTF-8; each undecodable byte sequence becomes U+FFFD, so a
// string cut inside a character can go to a terminal.
std::string SanitizeUtf8(std::string_view utf8);

}  // namespace quillon
