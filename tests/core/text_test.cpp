// Address and number text, code pages, patterns of the settings file, line reading.
#include "core/text.h"

#include <gtest/gtest.h>

#include "core/codepage.h"
#include "core/lines.h"
#include "core/models.h"

namespace quillon {
namespace {

TEST(HexAddress, EightUpperCaseDigits) {
    EXPECT_EQ(HexAddress(5), "0x00000005");
    EXPECT_EQ(HexAddress(0), "0x00000000");
    EXPECT_EQ(HexAddress(0xFFFFFFFF), "0xFFFFFFFF");
    EXPECT_EQ(HexAddress(0xABCDEF), "0x00ABCDEF");
}

TEST(NormalizeHexText, Forms) {
    const std::pair<const char*, const char*> cases[] = {
        {"12 34", "0x1234"}, {"0X00A0", "0x00A0"}, {"zz", "0x0"},   {"", "0x0"},        {"0x", "0x0"},
        {"$1F", "0x1F"},     {"0x0x12", "0x012"},  {"x12", "0x12"}, {"ab-CD", "0xabCD"}};
    for (auto [in, out] : cases) EXPECT_EQ(NormalizeHexText(in), out) << in;
    EXPECT_EQ(ParseHexAddress("  10 00"), 0x1000u);
    EXPECT_EQ(ParseHexAddress("1FFFFFFFF"), 0xFFFFFFFFu);  // low 32 bits
}

TEST(EscapeControls, ControlCharactersBecomeEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"E720XXEC1 REV00", "E720XXEC1 REV00"},
        {"a\tb", "a\\tb"},
        {"\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"v1\r\n[TABLES]", "v1\\r\\n[TABLES]"},
        {std::string("\0\x7F", 2), "\\x00\\x7F"},
        {"\xC0\xFF\xD0\xB0", "\xC0\xFF\xD0\xB0"},  // code page and UTF-8 letters stay
    };
    for (const auto& [text, printed] : cases) EXPECT_EQ(EscapeControls(text), printed) << printed;
}

// Message files are the user's to edit: a mark that is missing leaves the text, never a crash.
TEST(FillMark, FirstMarkOrNothing) {
    EXPECT_EQ(FillMark("at %1 and %1", "%1", "0x10"), "at 0x10 and %1");
    EXPECT_EQ(FillMark("no mark here", "%1", "0x10"), "no mark here");
    EXPECT_EQ(FillMark("%2", "%2", ""), "");
}

TEST(KeepDigits, DropsEverythingElse) {
    EXPECT_EQ(KeepDigits("1a2 b3-"), "123");
    EXPECT_EQ(KeepDigits("x"), "");
}

TEST(HexTextToBytes, PairsOddLengthAndBadPairs) {
    Bytes out;
    EXPECT_EQ(HexTextToBytes("00ff1A", out), 3u);
    EXPECT_EQ(out, (Bytes{0x00, 0xFF, 0x1A}));
    out.clear();
    EXPECT_EQ(HexTextToBytes("abc", out), 0u);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(HexTextToBytes("41zz", out), 0u);
    EXPECT_EQ(out, (Bytes{0x41}));  // bytes already stored stay
    EXPECT_EQ(BytesToHex(Bytes{0x0A, 0xB0}), "0AB0");
}

TEST(ParseNumber, SettingsNumbers) {
    EXPECT_EQ(ParseNumber("42"), 42);
    EXPECT_EQ(ParseNumber("-7"), -7);
    EXPECT_EQ(ParseNumber("0x10"), 16);
    EXPECT_EQ(ParseNumber("$ff"), 255);
    EXPECT_EQ(ParseNumber(" 12 "), 12);
    EXPECT_FALSE(ParseNumber("12a"));
    EXPECT_FALSE(ParseNumber(""));
    EXPECT_FALSE(ParseNumber("0x"));
    EXPECT_EQ(NumberOrZero("abc"), 0);
}

TEST(CodePage, PhoneConversionsCoverTheWholeCodePage) {
    // Ukrainian and Belarusian letters, quotes and the No. sign survive both ways.
    const std::string utf8 = "Ёж ґанок, їжак, єнот, ўзор, Ї І Є Ґ Ў “№5” «а»";
    const std::string cp1251 = Utf8ToCp1251(utf8);
    EXPECT_EQ(cp1251.find('?'), std::string::npos);
    EXPECT_EQ(CyrToUtf8(cp1251), utf8);
    EXPECT_EQ(Utf8ToCyr(utf8), cp1251);
    EXPECT_EQ(CyrToUtf8("\xA8\xE6"), "\xD0\x81\xD0\xB6");  // Ёж
    EXPECT_EQ(CyrToUtf8("A\xC0\xEF\xF0\xFF"), "A\xD0\x90\xD0\xBF\xD1\x80\xD1\x8F");
    EXPECT_EQ(Utf8ToCyr("\xD0\x90\x41"),
              "\xC0"
              "A");
    for (int b = 0x01; b <= 0xFF; ++b) {
        if (b == 0x98) continue;  // no character in Windows-1251
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(Utf8ToCyr(CyrToUtf8(one)), one) << b;
    }
    EXPECT_EQ(CyrToUtf8("a\x98"), "a`");
}

TEST(CodePage, PhoneConversionMarksWhatItCannotDecodeOncePerCharacter) {
    const std::pair<const char*, const char*> cases[] = {
        {"\xE2\x82", "`"},  // a three-byte character cut short
        {"ab\xD0", "ab`"},  // a lead byte at the very end
        {"\xD0"
         "A",
         "`A"},                       // a lead byte without its continuation keeps what follows
        {"\x80\xBF", "``"},           // stray continuation bytes
        {"\xC0\xAF", "``"},           // an overlong form is no character
        {"\xE4\xB8\xAD", "`"},        // a character with no Windows-1251 form
        {"\xF0\x9F\x98\x80!", "`!"},  // nor has one outside the basic plane
    };
    for (auto [in, out] : cases) EXPECT_EQ(Utf8ToCyr(in), out) << in;
}

TEST(CodePage, DisplayConversionRoundTrips) {
    for (int b = 1; b <= 0xFF; ++b) {
        if (b == 0x98) continue;  // no character in Windows-1251
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(one)), one) << b;
    }
    EXPECT_EQ(Cp1251ToUtf8("\xB9"), "\xE2\x84\x96");  // №
    EXPECT_EQ(Cp1251ToUtf8("\x98"), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf8ToCp1251("\xD0\x81\xD0\xB6"), "\xA8\xE6");
    EXPECT_EQ(Utf8ToCp1251("\xE4\xB8\xAD"), "?");  // no Windows-1251 form
}

TEST(CodePage, SanitizeUtf8KeepsValidTextAndReplacesEachBrokenSequence) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"Меню №5", "Меню №5"},
        {"Мен\xD1", "Мен" + fffd},  // cut inside the last letter
        {"a\x80"
         "b",
         "a" + fffd + "b"},                    // the phone's walk takes 0x80 as a character
        {"x\xE0\xA0", "x" + fffd},             // a three-byte character cut short
        {"\xED\xA0\x80", fffd + fffd + fffd},  // a surrogate is no character
        {"\xFF\xFE", fffd + fffd},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(SanitizeUtf8(in), out) << in;
}

TEST(DecodePattern, HashBytesAndPlainCharacters) {
    EXPECT_EQ(DecodePattern("#00#10ABCD"), (Bytes{0x00, 0x10, 'A', 'B', 'C', 'D'}));
    EXPECT_EQ(DecodePattern("#zz!"), (Bytes{0x00, '!'}));  // bad digits give 0
    EXPECT_EQ(DecodePattern("#4"), (Bytes{0x04}));         // short at the end
    EXPECT_EQ(DecodePattern(std::string(300, 'a')).size(), 255u);
}

TEST(CrLineReader, CrEndsALineAndSkipsTheNextByte) {
    CrLineReader r("one\r\ntwo\rXthree\nstill\r\n\r\nlast");
    std::vector<std::string> lines;
    while (auto l = r.Next()) lines.push_back(*l);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three\nstill", "", "last"}));
}

}  // namespace
}  // namespace quillon
