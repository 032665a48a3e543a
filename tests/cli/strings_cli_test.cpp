// quillon-cli find-string, languages and export-language on the demo firmware.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli_run.h"
#include "core/codepage.h"
#include "core/lines.h"
#include "core/text.h"
#include "support/firmware_builder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

using support::RunCli;

class StringsCli : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = support::FreshTestFolder("cli");
        demo = (dir / "demo.bin").string();
        ASSERT_EQ(RunCli("make-demo " + demo).code, 0);
    }
    void TearDown() override { fs::remove_all(dir); }
    // A fresh in-process build of the E720 demo, used for its Offset lookups.
    support::FirmwareBuilder Demo() { return support::BuildDemo(support::ShippedModel("E720")); }
    fs::path dir;
    std::string demo;
};

TEST_F(StringsCli, FindStringPrintsEveryOccurrenceInBothCodePages) {
    auto b = Demo();
    auto r = RunCli("find-string " + demo + " Hello --all");
    ASSERT_EQ(r.code, 0) << r.err;
    // Each row holds the address, the byte length right-aligned in five columns, two spaces and
    // the text. --all lists both Hello strings.
    EXPECT_EQ(r.out, HexAddress(b.Offset("strings-text0")) + "   11  Hello world\n" +
                         HexAddress(b.Offset("strings-text1")) + "   11  Hello again\n");
    // A Cyrillic search finds the Windows-1251 copy: nine letters, 9 bytes.
    r = RunCli("find-string " + demo + " Сообщ");
    EXPECT_EQ(r.out, HexAddress(b.Offset("strings-cp1251")) + "    9  Сообщения\n");
    // --utf8 searches the UTF-8 text, where Меню takes 8 bytes, two per letter.
    r = RunCli("find-string " + demo + " Мен --utf8");
    EXPECT_EQ(r.out, HexAddress(b.Offset("strings-utf8")) + "    8  Меню\n");
    // No match is exit 1; a 65-character pattern is refused with exit 2.
    EXPECT_EQ(RunCli("find-string " + demo + " Nowhere").code, 1);
    EXPECT_EQ(RunCli("find-string " + demo + " " + std::string(65, 'x')).code, 2);
}

TEST_F(StringsCli, FindStringListsEveryOneCharacterMatchAndPrintsOnlyValidUtf8) {
    const std::string small = (dir / "small.bin").string();
    // 16 bytes, with Q alone at 4 and QR at 0xA. These asserts treat an empty result from
    // WriteWholeFile as success.
    ASSERT_EQ(WriteWholeFile(small, std::string("\0\0\0\0Q\0\0\0\0\0QR\0\0\0\0", 16)), "");
    auto r = RunCli("find-string " + small + " Q --all");
    ASSERT_EQ(r.code, 0) << r.err;
    // A one-character pattern still reports each match with the full length of its string.
    EXPECT_EQ(r.out, "0x00000004    1  Q\n0x0000000A    2  QR\n");

    // "Мен" and the lead byte of "ю", cut off: seven bytes counted, the broken one shown as U+FFFD.
    ASSERT_EQ(WriteWholeFile(small, std::string("\0\0Мен\xD1\0\0\0", 12)), "");
    r = RunCli("find-string " + small + " Ме --utf8");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "0x00000002    7  Мен\xEF\xBF\xBD\n");

    // A character the firmware's code page does not have cannot be searched for.
    r = RunCli("find-string " + small + " 中");
    // Exit 2, and the message names Windows-1251 as the code page the character is missing from.
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("Windows-1251"), std::string::npos);
}

TEST_F(StringsCli, LanguagesAndExportLanguage) {
    auto b = Demo();
    auto r = RunCli("languages " + demo + " --model E720");
    ASSERT_EQ(r.code, 0) << r.err;
    // Each language line holds the index, the list's address and then a count.
    EXPECT_NE(r.out.find("Messages Lang:\n  0  " + HexAddress(b.Offset("strings-list0")) + " 1000"),
              std::string::npos);
    EXPECT_NE(r.out.find("Menu Language:\n  2  " + HexAddress(b.Offset("strings-list2")) + " 1500"),
              std::string::npos);
    // Another model's anchor is not in this firmware.
    EXPECT_EQ(RunCli("languages " + demo + " --model D500").code, 1);

    const std::string out = (dir / "lang2.txt").string();
    // Exports list 2 to a file.
    r = RunCli("export-language " + demo + " --model E720 --index 2 --utf8 --out " + out);
    ASSERT_EQ(r.code, 0) << r.err;
    std::string file = ReadWholeFile(out).value_or("");
    // The file must begin with the header line, then one Addr and String line per entry, ending in
    // CRLF. Even with --utf8, the string is compared against its Windows-1251 form.
    EXPECT_EQ(
        file.rfind("Language Table. Created by Quillon. TableLength: 1499\r\n"
                   "Addr: " +
                       HexAddress(b.Offset("strings-utf8")) + "\tString: " + Utf8ToCp1251("Меню") + "\t\r\n",
                   0),
        0u);
    // An index with no list behind it is exit 2.
    EXPECT_EQ(RunCli("export-language " + demo + " --model E720 --index 3 --out " + out).code, 2);
}

}  // namespace
}  // namespace quillon
