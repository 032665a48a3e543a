// The INI module and the phone models read from it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "core/ini.h"
#include "core/lines.h"
#include "core/messages.h"
#include "core/models.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

// Section and key names match in any case, while values come back as written once the spaces
// around them are trimmed: " E720|D500| " reads as "E720|D500|". Get tells a key that is present
// but empty (an empty string) from an absent key (an empty result).
TEST(IniFile, CaseInsensitiveNamesAndRawValues) {
    IniFile ini;
    // Lines end with CR LF and the line starting with ";" is skipped. Only the first "=" splits a
    // line, so "TblImages=#80#00=x" keeps "#80#00=x" as its value.
    ini.Parse("; comment\r\n[Main]\r\nPhoneModels = E720|D500| \r\nEmpty=\r\n[e720]\r\nTblImages=#80#00=x\r\n");
    EXPECT_EQ(ini.Read("MAIN", "phonemodels"), "E720|D500|");
    EXPECT_EQ(ini.Get("main", "Empty"), std::string());
    EXPECT_FALSE(ini.Get("main", "Missing"));
    EXPECT_EQ(ini.Read("E720", "TBLIMAGES"), "#80#00=x");
    // Keys lists a section's names in file order, spelled as in the file rather than as requested.
    EXPECT_EQ(ini.Keys("Main"), (std::vector<std::string>{"PhoneModels", "Empty"}));
}

TEST(IniFile, WritesKeepOtherKeysOrderAndLineEnds) {
    fs::path file = fs::temp_directory_path() / "quillon-ini-test.ini";
    // The [Other] section uses bare LF line ends, yet the expected text has CR LF on every line.
    // So a write rewrites every line end while keeping the blank line, the unknown key and the key
    // order.
    WriteWholeFile(file.string(), "[Main]\r\nA=1\r\nUnknown=keep me\r\n\r\n[Other]\nB=2\n");
    IniFile ini(file.string());
    // Each of the three writes below is expected to return an empty string when it succeeds.
    EXPECT_EQ(ini.Write("main", "a", "10"), "");       // in place, key spelled as in the file
    EXPECT_EQ(ini.Write("Main", "New", "x"), "");      // after the section's last key
    EXPECT_EQ(ini.Write("Third", "C", "3"), "");       // a new section at the end
    // "A" keeps its file spelling with the value 10, and "New=x" goes after "Unknown" inside
    // [Main], ahead of the blank line. [Third] is appended at the end after a blank line of its
    // own.
    EXPECT_EQ(*ReadWholeFile(file.string()),
              "[Main]\r\nA=10\r\nUnknown=keep me\r\nNew=x\r\n\r\n[Other]\r\nB=2\r\n\r\n[Third]\r\nC=3\r\n");
    // A second reader parsing the rewritten file shows that the untouched key and the new section
    // read back.
    IniFile again(file.string());
    EXPECT_EQ(again.Read("Main", "Unknown"), "keep me");
    EXPECT_EQ(again.Read("Third", "C"), "3");
    fs::remove(file);
}

TEST(IniFile, AByteOrderMarkIsSkippedAndControlCharactersStayInTheirValue) {
    IniFile ini;
    // The three leading bytes are the UTF-8 byte order mark; unless they are skipped, the first
    // section would not be found as "Main".
    ini.Parse("\xEF\xBB\xBF[Main]\r\nLanguage=Russian.lng\r\n");
    EXPECT_EQ(ini.Read("Main", "Language"), "Russian.lng");
    // A value with a line break cannot start a section of its own.
    ini.Set("Main", "Version", "V1\r\n[TABLES]\x1B");
    // Set escapes control characters as EscapeControls does. CR and LF each become a backslash and
    // a letter, and the escape byte becomes "\x1B", so the whole value stays on the single
    // "Version=" line.
    EXPECT_EQ(ini.Text(), "[Main]\r\nLanguage=Russian.lng\r\nVersion=V1\\r\\n[TABLES]\\x1B\r\n");
    IniFile again;
    again.Parse(ini.Text());
    // Parsing the text back finds no TABLES section, since "[TABLES]" sits inside the value's
    // line.
    EXPECT_FALSE(again.HasSection("TABLES"));
}

// Models that read fully are kept in PhoneModels order, and the others are listed as skipped.
TEST(PhoneModels, ValidModelsInOrderAndSkippedOnes) {
    IniFile ini;
    ini.Parse(
        "[Main]\r\nPhoneModels= E720|BAD|D500|LAST \r\n"
        "[E720]\r\nTblStrings=ab\r\nTblImages=#00#10ABCD\r\nTblSounds=cd\r\nTblJava=ef\r\nJavaNameLen=32\r\n"
        "SoundTblLen=16\r\nTransparent=0xFF00FF\r\nStartAddr=0\r\n"
        "[BAD]\r\nTblStrings=ab\r\nTblImages=x\r\nTblSounds=cd\r\nTblJava=ef\r\nJavaNameLen=1\r\nSoundTblLen=1\r\n"
        "StartAddr=0\r\n"
        "[D500]\r\nTblStrings=ab\r\nTblImages=gh\r\nTblSounds=cd\r\nTblJava=ef\r\nJavaNameLen=$20\r\n"
        "SoundTblLen=16\r\nStartAddr=0x1FFFFFFFF\r\n"
        "[LAST]\r\nTblStrings=ab\r\nTblImages=gh\r\nTblSounds=cd\r\nTblJava=ef\r\nJavaNameLen=1\r\nSoundTblLen=1\r\n"
        "StartAddr=\r\n");
    PhoneModelList list = ReadPhoneModels(ini);
    // BAD is refused because its pattern "x" decodes to one byte, while "gh" of D500 decodes to
    // two and is enough. LAST fails on its empty StartAddr.
    ASSERT_EQ(list.models.size(), 2u);
    EXPECT_EQ(list.models[0].name, "E720");
    EXPECT_EQ(list.models[0].images, (Bytes{0x00, 0x10, 'A', 'B', 'C', 'D'}));
    EXPECT_EQ(list.models[0].transparent, 0xFF00FF);
    EXPECT_EQ(list.models[1].name, "D500");
    // "$20" is read as hexadecimal, giving 32.
    EXPECT_EQ(list.models[1].javaNameLen, 32);
    // 0x1FFFFFFFF keeps 0xFFFFFFFF, which is -1 as a signed 32-bit value.
    EXPECT_EQ(list.models[1].startAddr, -1);  // the low 32 bits
    EXPECT_EQ(list.models[1].transparent, 0);  // may be missing
    ASSERT_EQ(list.skipped.size(), 2u);        // BAD (short TblImages) and LAST (empty StartAddr)
    // SelectedModel::From keeps only the first four of the six pattern bytes read for E720.
    EXPECT_EQ(SelectedModel::From(list.models[0]).images, (Bytes{0x00, 0x10, 'A', 'B'}));
}

// A 19-letter name is cut to its first 16 letters in name, while fullName keeps all 19. The
// section is still found under the full name, and the trailing "|" adds no model.
TEST(PhoneModels, LongNamesAreCutAndMissingKeyIsReported) {
    IniFile ini;
    ini.Parse("[Main]\r\nPhoneModels=ABCDEFGHIJKLMNOPQRS|\r\n[ABCDEFGHIJKLMNOPQRS]\r\nTblStrings=ab\r\nTblImages=ab\r\n"
              "TblSounds=ab\r\nTblJava=ab\r\nJavaNameLen=1\r\nSoundTblLen=1\r\nStartAddr=0\r\n");
    auto list = ReadPhoneModels(ini);
    ASSERT_EQ(list.models.size(), 1u);
    EXPECT_EQ(list.models[0].name, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(list.models[0].fullName, "ABCDEFGHIJKLMNOPQRS");
    IniFile none;
    none.Parse("[Main]\r\n");
    // A [Main] section with no PhoneModels key makes phoneModelsPresent false.
    EXPECT_FALSE(ReadPhoneModels(none).phoneModelsPresent);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// Texts added after the original 88 are translated by number like the others.
TEST(Messages, LanguageFileReplacesAddedTextsByNumber) {
    // The process id in the name keeps concurrent test runs from sharing one file.
    fs::path file = fs::temp_directory_path() / ("quillon-messages-" + std::to_string(::getpid()) + ".lng");
    WriteWholeFile(file.string(), "[Messages]\r\nMes12=Keep?\r\nMes93=Zu gross \xB9\r\nMes999=none\r\n");
    Messages m;
    // This is read before the language file is applied, so the check below shows that a number the
    // file leaves out keeps its built-in text.
    const std::string line94 = m[94];
    m.ApplyLanguage(IniFile(file.string()));
    EXPECT_EQ(m[12], "Keep?");
    // The byte 0xB9 comes back as written, so the file's bytes are stored without conversion.
    EXPECT_EQ(m[93], "Zu gross \xB9");
    EXPECT_EQ(m[94], line94);
    EXPECT_EQ(m[999], "") << "numbers the table does not have stay empty";
    fs::remove(file);
}

}  // namespace
}  // namespace quillon
