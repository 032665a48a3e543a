// Address and number text, code pages, patterns of the settings file, line reading.
#include <gtest/gtest.h>

#include "core/codepage.h"
#include "core/lines.h"
#include "core/models.h"
#include "core/text.h"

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
        {"12 34", "0x1234"}, {"0X00A0", "0x00A0"}, {"zz", "0x0"},   {"", "0x0"},     {"0x", "0x0"},
        {"$1F", "0x1F"},     {"0x0x12", "0x012"},  {"x12", "0x12"}, {"ab-CD", "0xabCD"}};
    for (auto [in, out] : cases) EXPECT_EQ(NormalizeHexText(in), out) << in;
    EXPECT_EQ(ParseHexAddress("  10 00"), 0x1000u);
    EXPECT_EQ(ParseHexAddress("1FFFFFFFF"), 0xFFFFFFFFu);  // low 32 bits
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

TEST(CodePage, PhoneConversions) {
    // "Ёж": Ё (0xA8) is outside the converted letters and becomes a backquote.
    EXPECT_EQ(CyrToUtf8("\xA8\xE6"), "`\xD0\xB6");
    EXPECT_EQ(CyrToUtf8("A\xC0\xEF\xF0\xFF"), "A\xD0\x90\xD0\xBF\xD1\x80\xD1\x8F");
    EXPECT_EQ(Utf8ToCyr("\xD0\x90\x41"), "\xC0" "A");
    EXPECT_EQ(Utf8ToCyr("\xD1\x91"), "\xB8");
    EXPECT_EQ(Utf8ToCyr("\xE2\x82"), "`");   // a pair that is not Cyrillic
    EXPECT_EQ(Utf8ToCyr("ab\xD0"), "ab`");  // a lead byte at the very end
    for (int b = 0xC0; b <= 0xFF; ++b) {
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(Utf8ToCyr(CyrToUtf8(one)), one) << b;
    }
}

TEST(CodePage, DisplayConversionRoundTrips) {
    for (int b = 1; b <= 0xFF; ++b) {
        if (b == 0x98) continue;  // no character in Windows-1251
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(one)), one) << b;
    }
    EXPECT_EQ(Cp1251ToUtf8("\xB9"), "\xE2\x84\x96");  // №
    EXPECT_EQ(Utf8ToCp1251("\xD0\x81\xD0\xB6"), "\xA8\xE6");
    EXPECT_EQ(Utf8ToCp1251("\xE4\xB8\xAD"), "?");  // no Windows-1251 form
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
