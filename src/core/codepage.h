#pragma once
// Windows-1251 is the code page of the firmware, the settings and the table files.
#include <string>
#include <string_view>

namespace quillon {

// The phone's own conversions, which only know the Cyrillic letters.
std::string CyrToUtf8(std::string_view cp1251);
std::string Utf8ToCyr(std::string_view utf8);

// Full Windows-1251 <-> UTF-8, for showing text on screen and taking it from the keyboard.
// Characters with no Windows-1251 form become '?'.
std::string Cp1251ToUtf8(std::string_view cp1251);
std::string Utf8ToCp1251(std::string_view utf8);

}  // namespace quillon
