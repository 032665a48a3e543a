// JAD creation and correction from archives made by the JDK's jar tool, and suite names.
#include "java/jad.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/fresh_folder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// Writes in binary mode so the text's line endings reach the file unchanged, and the temporary
// stream closes the file at the end of the statement, before any test reads it.
void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Each test gets its own folder from FreshTestFolder, and everything in it is removed afterwards.
class Jad : public ::testing::Test {
  protected:
    void SetUp() override { dir = support::FreshTestFolder("jad"); }
    void TearDown() override { fs::remove_all(dir); }
    // An archive made by an outside tool, so a real ZIP with a real manifest is read.
    fs::path MakeJar(const std::string& name, const std::string& manifest) {
        // The manifest text goes to manifest.txt, which jar's m option turns into the archive's
        // manifest, and Main.class gives the archive one more entry. The command runs inside dir
        // so the archive lands there under the given name, and the single quotes keep a path with
        // blanks as one word. A failing command is only an EXPECT, so the test goes on with
        // whatever lies at the returned path.
        Write(dir / "manifest.txt", manifest);
        Write(dir / "Main.class", "not really a class");
        const fs::path jar = dir / name;
        const std::string cmd = "cd '" + dir.string() + "' && jar cfm '" + name + "' manifest.txt Main.class";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return jar;
    }
    fs::path dir;
};

// Four attributes in an order unlike the descriptor's: MIDlet-1 is last here but comes first in
// every JAD the tests expect.
const char* kManifest =
    "MIDlet-Name: Snake II\n"
    "MIDlet-Vendor: Acme\n"
    "MIDlet-Version: 1.2\n"
    "MIDlet-1: Snake II,/icon.png,Main\n";

// The new descriptor takes the archive's stem, GAME, with a lower-case .jad. The six lines are
// MIDlet-1, Name, Vendor and Version from the manifest, then Jar-Size, which is the archive's size
// on disk, and Jar-URL, which is its bare file name. Each line ends in CR LF.
TEST_F(Jad, NewJadHasTheSixLinesInOrder) {
    const fs::path jar = MakeJar("GAME.JAR", kManifest);
    JadResult r = CreateCorrectJad(jar.string());
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.jadPath, (dir / "GAME.jad").string());
    EXPECT_EQ(Read(dir / "GAME.jad"),
              "MIDlet-1: Snake II,/icon.png,Main\r\nMIDlet-Name: Snake II\r\nMIDlet-Vendor: Acme\r\n"
              "MIDlet-Version: 1.2\r\nMIDlet-Jar-Size: " +
                  std::to_string(fs::file_size(jar)) + "\r\nMIDlet-Jar-URL: GAME.JAR\r\n");
}

// The old Name and Jar-Size values are replaced. The lines that are not among the six, even "ok"
// with no colon, follow the six in their old order.
TEST_F(Jad, CorrectedJadKeepsItsOtherLinesAfterTheSix) {
    const fs::path jar = MakeJar("game.jar", kManifest);
    Write(dir / "game.jad",
          "MIDlet-Name: Old\r\nMicroEdition-Profile: MIDP-2.0\r\nMIDlet-Jar-Size: 1\r\n"
          "ok\r\nMicroEdition-Configuration: CLDC-1.0\r\n");
    ASSERT_EQ(CreateCorrectJad(jar.string()).error, "");
    const std::string jad = Read(dir / "game.jad");
    EXPECT_EQ(jad.find("Old"), std::string::npos);
    EXPECT_NE(jad.find("MIDlet-Jar-Size: " + std::to_string(fs::file_size(jar)) +
                       "\r\nMIDlet-Jar-URL: game.jar\r\n"
                       "MicroEdition-Profile: MIDP-2.0\r\nok\r\nMicroEdition-Configuration: CLDC-1.0\r\n"),
              std::string::npos)
        << jad;
}

// A real descriptor runs to dozens of lines with CR LF ends, long values and entries wrapped onto
// continuation lines: every line but the six rewritten ones comes back, in its order.
TEST_F(Jad, EveryOtherLineOfALongOldJadIsKept) {
    const fs::path jar = MakeJar("game.jar", kManifest);
    std::string old = "MIDlet-1: Old,/old.png,Old\r\n  wrapped part of the old entry\r\n";
    std::string kept;
    // Forty extra lines end in a mix of the three line ends. kept collects what the output must
    // hold, with every end written as CR LF.
    for (int i = 1; i <= 40; ++i) {
        const std::string line = "Extra-" + std::to_string(i) + ": " + std::string(i == 7 ? 300 : 1, 'x');
        // CR LF, a lone LF and a lone CR all end one line.
        old += line + (i % 10 == 3 ? "\n" : i % 10 == 5 ? "\r" : "\r\n");
        kept += line + "\r\n";
        if (i == 20) {
            // The upper-case size key is still recognised and dropped, so it is not added to kept.
            // The category entry and its continuation line stay together.
            old += "MIDLET-JAR-SIZE: 12\r\n";
            old += "Nokia-MIDlet-Category: Game\r\n continued\r\n";
            kept += "Nokia-MIDlet-Category: Game\r\n continued\r\n";
        }
    }
    // The trailing "x" has no line end. It comes back as a last line with CR LF added.
    Write(dir / "game.jad", old + "x");
    ASSERT_EQ(CreateCorrectJad(jar.string()).error, "");
    const std::string jad = Read(dir / "game.jad");
    const std::string six = "MIDlet-Jar-URL: game.jar\r\n";
    ASSERT_NE(jad.find(six), std::string::npos) << jad;
    // Everything after the Jar-URL line must be exactly the kept lines, so nothing may be lost,
    // added or reordered.
    EXPECT_EQ(jad.substr(jad.find(six) + six.size()), kept + "x\r\n");
    EXPECT_EQ(jad.find("Old"), std::string::npos) << jad;
    EXPECT_EQ(jad.find("wrapped part"), std::string::npos) << "a dropped entry's continuation goes with it";
}

// Real descriptors and manifests hold attributes whose names end in a key's name, keys the
// manifest leaves to the descriptor, a byte-order mark and indented lines.
TEST_F(Jad, AttributesAreNamedFromTheStartOfTheirLine) {
    const std::string size = "MIDlet-Jar-Size: ";
    // Case one shows that a longer name ending in MIDlet-1, or a key inside a value, is not taken
    // as that key. Case two takes Vendor and MIDlet-1 from the old descriptor, and the
    // continuation line moves with MIDlet-1. Case three strips the mark and the indentation before
    // matching. It matches "midlet-1 :" despite its case and blank, keeps that line as written,
    // and drops the indented Jar-Size and Jar-URL.
    struct Case {
        const char* what;
        std::string manifest, oldJad;
        std::string expected;  // the JAD, with SIZE for the size line and URL for the name line
    } cases[] = {
        {"a longer name that ends in MIDlet-1",
         "MIDlet-1: Game,/i.png,Main\nNokia-Scalable-Icon-MIDlet-1: /m.svg\nMIDlet-Name: Game\n",
         "Nokia-Scalable-Icon-MIDlet-1: /old.svg\r\nX-Note: see MIDlet-Vendor: here\r\n",
         "MIDlet-1: Game,/i.png,Main\r\nMIDlet-Name: Game\r\nSIZE\r\nURL\r\n"
         "Nokia-Scalable-Icon-MIDlet-1: /old.svg\r\nX-Note: see MIDlet-Vendor: here\r\n"},
        {"attributes the manifest lacks keep the descriptor's own", "MIDlet-Name: New\nMIDlet-Version: 2.0\n",
         "MIDlet-Vendor: Acme\r\nMIDlet-Name: Old\r\nMIDlet-1: Old,/i.png,Main\r\n  wrapped\r\nOther: 1\r\n",
         "MIDlet-1: Old,/i.png,Main\r\n  wrapped\r\nMIDlet-Name: New\r\nMIDlet-Vendor: Acme\r\n"
         "MIDlet-Version: 2.0\r\nSIZE\r\nURL\r\nOther: 1\r\n"},
        {"a byte-order mark and indented lines", "MIDlet-Name: Game\nMIDlet-Vendor: Acme\n",
         "\xEF\xBB\xBFMIDlet-Jar-Size: 1\r\n  MIDlet-Jar-URL: old.jar\r\n\tmidlet-1 : "
         "Old,/i.png,Main\r\nOther: 1\r\n",
         "midlet-1 : Old,/i.png,Main\r\nMIDlet-Name: Game\r\nMIDlet-Vendor: Acme\r\nSIZE\r\nURL\r\n"
         "Other: 1\r\n"},
    };
    // Every case reuses game.jar and game.jad, so both are written afresh each time.
    for (const Case& c : cases) {
        const fs::path jar = MakeJar("game.jar", c.manifest);
        Write(dir / "game.jad", c.oldJad);
        ASSERT_EQ(CreateCorrectJad(jar.string()).error, "") << c.what;
        std::string expected = c.expected;
        // The placeholders are filled in only here because the size is known only once jar has
        // built the archive.
        expected.replace(expected.find("SIZE"), 4, size + std::to_string(fs::file_size(jar)));
        expected.replace(expected.find("URL"), 3, "MIDlet-Jar-URL: game.jar");
        EXPECT_EQ(Read(dir / "game.jad"), expected) << c.what;
    }
}

// All four cases give the same suite name. A byte-order mark, indentation or a missing blank after
// the colon does not hide a key, and neither X-MIDlet-Name nor a key inside a value replaces the
// real one.
TEST_F(Jad, SuiteNameReadsAttributesFromTheStartOfTheirLine) {
    struct Case {
        const char* what;
        std::string jad;
        const char* suite;
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBFMIDlet-Vendor: Acme\r\nMIDlet-Name: Go\r\n", "#Acme_#Go_suite"},
        {"indented", "  MIDlet-Vendor: Acme\r\n\tMIDlet-Name: Go\r\n", "#Acme_#Go_suite"},
        {"no blank after the colon", "MIDlet-Vendor:Acme\r\nMIDlet-Name:Go\r\n", "#Acme_#Go_suite"},
        {"names that end in a key's name",
         "MIDlet-Vendor: Acme\r\nMIDlet-Name: Go\r\nX-MIDlet-Name: Other\r\nY: MIDlet-Vendor: No\r\n",
         "#Acme_#Go_suite"},
    };
    for (const Case& c : cases) {
        Write(dir / "a.jad", c.jad);
        EXPECT_EQ(MakeSuiteName((dir / "a.jad").string()), c.suite) << c.what;
    }
}

// The MIDlet-1 line is longer than 72 bytes, so the archive holds it wrapped. The check below
// confirms the wrap, a CR LF followed by a blank, and the last check, a prefix test through rfind
// at 0, wants the JAD to start with the entry joined back whole.
TEST_F(Jad, WrappedManifestEntryIsReadWhole) {
    // The JDK's tool wraps manifest lines at 72 bytes.
    const std::string midlet =
        "MIDlet-1: Snake II Deluxe Edition With Extras,/icons/snake_icon_large.png,"
        "snake.SnakeMIDlet";
    const fs::path jar = MakeJar("game.jar", midlet + "\nMIDlet-Name: Game\n");
    std::string manifest;
    ASSERT_EQ(ReadJarManifest(jar.string(), manifest), "");
    ASSERT_NE(manifest.find("\r\n "), std::string::npos) << "the archive wraps the entry: " << manifest;
    ASSERT_EQ(CreateCorrectJad(jar.string()).error, "");
    const std::string jad = Read(dir / "game.jad");
    EXPECT_EQ(jad.rfind(midlet + "\r\nMIDlet-Name: Game\r\n", 0), 0u) << jad;
}

// A continuation line loses only its first blank, so " 34" adds "34" and "  5" adds " 5". A lone
// CR also ends a line, which gives "B: xy". In SplitLines, CR LF counts as one end, and a final LF
// adds no empty last line.
TEST(ManifestEntries, ContinuationLinesJoinWithoutTheirBlank) {
    EXPECT_EQ(ManifestEntries("A: 12\r\n 34\r\n  5\nB: x\r y\r\n"),
              (std::vector<std::string>{"A: 1234 5", "B: xy"}));
    EXPECT_EQ(SplitLines("a\r\n\r\nb\rc\n"), (std::vector<std::string>{"a", "", "b", "c"}));
}

// An existing upper-case GAME.JAD is found and rewritten under its own name, and no lower-case
// twin is made. Its MicroEdition-Profile line survives.
TEST_F(Jad, UpperCaseDescriptorIsCorrectedInPlace) {
    const fs::path jar = MakeJar("GAME.JAR", kManifest);
    Write(dir / "GAME.JAD", "MIDlet-Jar-Size: 1\r\nMicroEdition-Profile: MIDP-2.0\r\n");
    const JadResult r = CreateCorrectJad(jar.string());
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.jadPath, (dir / "GAME.JAD").string());
    EXPECT_FALSE(fs::exists(dir / "GAME.jad"));
    const std::string jad = Read(dir / "GAME.JAD");
    EXPECT_NE(jad.find("MIDlet-Jar-Size: " + std::to_string(fs::file_size(jar)) + "\r\n"), std::string::npos);
    EXPECT_NE(jad.find("MicroEdition-Profile: MIDP-2.0\r\n"), std::string::npos);
}

// A folder in the descriptor's place makes the write fail. The result sets writeFailed, gives an
// error, still names the path and leaves the folder.
TEST_F(Jad, DescriptorThatCannotBeWrittenSaysSo) {
    const fs::path jar = MakeJar("game.jar", kManifest);
    fs::create_directory(dir / "game.jad");
    const JadResult r = CreateCorrectJad(jar.string());
    EXPECT_TRUE(r.writeFailed);
    EXPECT_NE(r.error, "");
    EXPECT_EQ(r.jadPath, (dir / "game.jad").string());
    EXPECT_TRUE(fs::is_directory(dir / "game.jad"));
}

// A file that is no ZIP produces no descriptor at all. An archive made with jar's M option, which
// adds no manifest, also fails and leaves the existing descriptor byte for byte.
TEST_F(Jad, BadArchiveWritesNothing) {
    Write(dir / "bad.jar", "this is no zip");
    EXPECT_NE(CreateCorrectJad((dir / "bad.jar").string()).error, "");
    EXPECT_FALSE(fs::exists(dir / "bad.jad"));
    // A real archive without a manifest.
    Write(dir / "x.txt", "x");
    ASSERT_EQ(std::system(("cd '" + dir.string() + "' && jar cfM nomf.jar x.txt").c_str()), 0);
    Write(dir / "nomf.jad", "keep me\r\n");
    EXPECT_NE(CreateCorrectJad((dir / "nomf.jar").string()).error, "");
    EXPECT_EQ(Read(dir / "nomf.jad"), "keep me\r\n");
}

// ReadTextLine moves pos past each line and its end, and the loop stops once pos reaches the
// text's size. Unlike SplitLines, it gives an empty line after "a\r\n", and "c" comes back
// although no end follows it.
TEST(ReadTextLine, CrLfGivesAnEmptyLine) {
    const std::string text = "a\r\nb\nc";
    size_t pos = 0;
    std::vector<std::string> lines;
    while (pos < text.size()) lines.push_back(ReadTextLine(text, pos));
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "", "b", "c"}));
}

TEST_F(Jad, SuiteNameRoundTrip) {
    Write(dir / "a.jad", "MIDlet-Vendor: Acme\r\nMIDlet-Name: Snake II \r\n");
    // Judging by this value, each capital is marked with "#", the blank becomes %0020, the
    // trailing blank of the name is gone, and vendor and name are joined by "_" and followed by
    // "_suite". Decoding removes the marks and the escape.
    EXPECT_EQ(MakeSuiteName((dir / "a.jad").string()), "#Acme_#Snake%0020#I#I_suite");
    EXPECT_EQ(DecodeSuiteName("#Acme_#Snake%0020#I#I_suite"), "Acme_Snake II_suite");
    Write(dir / "b.jad", "MIDLET-NAME: Game\r\n");
    // A name without a vendor gives an empty suite name.
    EXPECT_EQ(MakeSuiteName((dir / "b.jad").string()), "") << "no vendor";
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"%0023A", "A"},        // an inserted "#" is removed when rescanned
        {"%0025%0023A", "3A"},  // an inserted "%" starts a new escape
        {"x%0010y", "xy"},      // codes of 20 and below give nothing
        {"%zzzz!", "!"},        // not a number: 0
        {"ab%002", "ab"},       // cut short at the end
        {"Cyr\xC0%002E", "Cyr\xC0."},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeSuiteName(c.in), c.out) << c.in;
    const std::string text = "My Vendor-1_Game (v2.0)";
    // A name holding blanks, digits, a hyphen, an underscore and parentheses survives encoding and
    // then decoding.
    EXPECT_EQ(DecodeSuiteName(EncodeSuiteName(text)), text);
}

// Found by the fuzzer: a 221-byte JAR whose directory claims a 117 MB manifest made the reader
// set aside all of it before reading; it is refused, and no JAD is written.
TEST_F(Jad, ManifestClaimingAHugeSizeIsRefused) {
    const unsigned char jar[] = {
        0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x02, 0x00, 0x08, 0x00, 0x4e, 0x9b, 0x8d, 0x5d, 0xd0, 0x81, 0x1d,
        0x5c, 0x53, 0x00, 0x00, 0x00, 0x7b, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x4d, 0x45, 0x54, 0x41,
        0x2d, 0x49, 0x4e, 0x46, 0x2f, 0x4d, 0x41, 0x4e, 0x49, 0x46, 0x45, 0x53, 0x54, 0x2e, 0x4d, 0x46, 0xf3,
        0x4d, 0xcc, 0xcb, 0x4c, 0x4b, 0x2d, 0x2e, 0xd1, 0x8d, 0x5d, 0xd0, 0x81, 0x1d, 0x5c, 0xcf, 0xb3, 0x52,
        0x30, 0xd4, 0x33, 0xe0, 0xe5, 0xf2, 0xf5, 0x74, 0xc9, 0x49, 0xd6, 0x2e, 0x35, 0xb4, 0x52, 0x70, 0x4f,
        0xcc, 0x4d, 0xd5, 0x51, 0xd0, 0xcf, 0x4c, 0xce, 0xcf, 0xd3, 0x2b, 0xc8, 0x4b, 0xd7, 0x01, 0x0b, 0xc0,
        0x15, 0xf8, 0x01, 0x39, 0x56, 0xa8, 0x42, 0x61, 0xa9, 0x79, 0x29, 0xf9, 0x45, 0x56, 0x0a, 0x6e, 0xa5,
        0x55, 0x55, 0x0a, 0xe1, 0xf9, 0x45, 0xd9, 0xc5, 0x48, 0x52, 0xc8, 0x76, 0x00, 0x00, 0x50, 0x4b, 0x01,
        0x02, 0x3f, 0x03, 0x14, 0x00, 0x02, 0x00, 0x08, 0x00, 0x4e, 0x9b, 0x8d, 0x5d, 0xd0, 0x81, 0x1d, 0x5c,
        0x53, 0x00, 0x00, 0x00, 0x7b, 0x00, 0x01, 0x07, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x25, 0xb6, 0x81, 0x80, 0x00, 0x00, 0x00, 0x4d, 0x45, 0x54, 0x41, 0x2d, 0x49, 0x4e, 0x46,
        0x2f, 0x4d, 0x41, 0x4e, 0x49, 0x46, 0x45, 0x53, 0x54, 0x2e, 0x4d, 0x46, 0x50, 0x4b, 0x05, 0x06, 0x00,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x42, 0x00, 0x00, 0x00, 0x85, 0x00, 0x00, 0x00, 0x00, 0x00};
    const fs::path path = dir / "GAME.jar";
    Write(path, std::string(reinterpret_cast<const char*>(jar), sizeof jar));
    std::string manifest;
    // The message quotes the size the archive claims and the limit of 1048576 bytes. The output
    // string is left empty.
    EXPECT_EQ(ReadJarManifest(path.string(), manifest),
              "the archive's META-INF/MANIFEST.MF claims 117506171 bytes, more than 1048576");
    EXPECT_TRUE(manifest.empty());
    // CreateCorrectJad fails on the same archive, and with the stem GAME no GAME.jad appears.
    EXPECT_NE(CreateCorrectJad(path.string()).error, "");
    EXPECT_FALSE(fs::exists(dir / "GAME.jad"));
}

}  // namespace
}  // namespace quillon
