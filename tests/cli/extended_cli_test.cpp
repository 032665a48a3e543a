// quillon-cli ext-list and ext-patch, and the patch applied back with apply-patch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "cli/cli_run.h"
#include "core/lines.h"
#include "core/text.h"
#include "support/extended_builder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

using support::RunCli;

// Parsed ext-list output. `sounds` maps N to address and size, `links` maps N to the record it
// links to, and `java` maps N to address, size and path.
struct Listed {
    std::map<int, std::pair<uint32_t, uint32_t>> sounds;  // N -> address, size
    std::map<int, int> links;
    std::map<int, std::tuple<uint32_t, uint32_t, std::string>> java;
};

// Reads the output line by line, taking a kind word and a number from each. Only lines of kind
// "sound" ("sound N 0xADDR SIZE [link K]") and "java" ("java N 0xADDR SIZE PATH") are kept.
// substr(2) strips the "0x" before parsing the hex.
Listed Parse(const std::string& out) {
    Listed l;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind, address, rest;
        int n = 0;
        uint32_t size = 0;
        words >> kind >> n;
        if (kind == "sound") {
            words >> address >> size;
            l.sounds[n] = {ParseHexAddress(address.substr(2)), size};
            // l.links[n] creates the entry before the read, so a sound line without "link K" fails
            // the read and its empty entry is erased again.
            if (words >> rest >> l.links[n]) continue;
            l.links.erase(n);
        } else if (kind == "java") {
            words >> address >> size >> rest;
            l.java[n] = {ParseHexAddress(address.substr(2)), size, rest};
        }
    }
    return l;
}

// Fixture for the extended-firmware commands. Each test gets a fresh folder with Quillon.ini, the
// extended profile written by WriteExtendedProfile, and ext.bin holding the extended demo's bytes.
class ExtendedCli : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = support::FreshTestFolder("cli");
        fs::copy_file(fs::path(QUILLON_SOURCE_DATA) / "Quillon.ini", dir / "Quillon.ini");
        support::WriteExtendedProfile(demo, dir);
        firmware = P("ext.bin");
        WriteWholeFile(firmware, ToString(demo.builder.Data()));
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    // Every command must see this folder as home, or it would not find the profile written there.
    std::string Home() const { return " --home " + dir.string(); }
    std::string File(const std::string& name, const std::string& bytes) {
        WriteWholeFile(P(name), bytes);
        return P(name);
    }
    // Returns n bytes from offset `at` of a file, used to compare melodies and Java files before
    // and after a patch.
    std::string Bytes(const std::string& file, uint32_t at, uint32_t n) {
        return ReadWholeFile(file)->substr(at, n);
    }

    support::ExtendedDemo demo = support::BuildExtendedDemo();
    fs::path dir;
    std::string firmware;
};

TEST_F(ExtendedCli, ListsTheThreeListsAndTheRegions) {
    auto r = RunCli("ext-list " + firmware + Home());
    ASSERT_EQ(r.code, 0) << r.err;
    // Expected lines are formatted with the demo's own addresses and sizes, in the 8-digit
    // upper-case hex that ext-list prints.
    char line[128];
    std::snprintf(line, sizeof line, "picture 3 24x20 0x%08X %u\n", demo.pictures[2].address,
                  demo.pictures[2].size);
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    std::snprintf(line, sizeof line, "sound 4 0x%08X %u link 2\n", demo.sounds[3].address,
                  demo.sounds[3].size);
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    std::snprintf(line, sizeof line, "java 1 0x%08X %zu E:\\S100\\", demo.javaAddresses[0], demo.jad.size());
    EXPECT_NE(r.out.find(line + demo.suiteName + ".jad\n"), std::string::npos) << r.out;
    // The melodies' region is under a kilobyte, and reads as it is.
    ASSERT_EQ(demo.description.regions[1].size, 499);
    // 499 bytes are shown as 0.48 Kb, that is 499/1024 = 0.487 cut to two places, and the region
    // is full, so Free is 0 Kb.
    EXPECT_NE(r.out.find(" Total/Fill/Free Memory: 0.48 Kb/ 0.48 Kb/ 0 Kb\n"), std::string::npos) << r.out;

    // Without the profile under Firmwares, ext-list exits 1. A profile kept elsewhere and named
    // with --profile works again.
    fs::remove(fs::path(P("Firmwares")) / "E720XXEK1REV01.sdf");
    r = RunCli("ext-list " + firmware + Home());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("The Profile of your Firmware is not found."), std::string::npos) << r.err;
    const std::string profile = P("elsewhere.sdf");
    support::WriteExtendedProfile(demo, dir / "other");
    fs::rename(dir / "other" / "Firmwares" / "E720XXEK1REV01.sdf", profile);
    EXPECT_EQ(RunCli("ext-list " + firmware + " --profile " + profile + Home()).code, 0);
}

// make-ext-demo also writes its profile under the home's Firmwares folder and prints that path, so
// the new demo lists exactly like the fixture's firmware.
TEST_F(ExtendedCli, DemoComesWithItsProfile) {
    fs::remove_all(dir / "Firmwares");
    auto r = RunCli("make-ext-demo " + P("try.bin") + Home());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find((dir / "Firmwares" / "E720XXEK1REV01.sdf").string()), std::string::npos) << r.out;
    EXPECT_EQ(RunCli("ext-list " + P("try.bin") + Home()).out, RunCli("ext-list " + firmware + Home()).out);
}

TEST_F(ExtendedCli, MelodyPatchRoundTrip) {
    const Listed before = Parse(RunCli("ext-list " + firmware + Home()).out);
    ASSERT_EQ(before.sounds.size(), 5u);
    const uint32_t size1 = before.sounds.at(1).second, size3 = before.sounds.at(3).second;
    // Sound 1 shrinks by 150 and sound 3 grows by 100. Growth alone overflows the region, while
    // both changes together free 50 bytes.
    const std::string small(size1 - 150, 'S'), big(size3 + 100, 'B');
    const std::string patch = P("sounds.spf");

    // Growth alone does not fit the region: message 25 and no file.
    auto r =
        RunCli("ext-patch " + firmware + " --sound 3=" + File("big.mmf", big) + " --out " + patch + Home());
    // Code 1 and no patch file: the refusal happens before anything is written.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("There is not enough Memory for recording a Patch!"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(patch));

    r = RunCli("ext-patch " + firmware + " --sound 1=" + File("small.mmf", small) + " --sound 3=" +
               P("big.mmf") + " --out " + patch + " --author Me --name Tunes --version 2" + Home());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "5 sections written to " + patch + "\n");
    r = RunCli("apply-patch " + firmware + " " + patch + " --out " + P("new.bin") + Home());
    ASSERT_EQ(r.code, 0) << r.out << r.err;

    const Listed after = Parse(RunCli("ext-list " + P("new.bin") + Home()).out);
    ASSERT_EQ(after.sounds.size(), 5u);
    // Sound 1 stays put. Sounds 2 and 3 move up 150 because sound 1 shrank, and sound 5 moves up
    // 150 - 100 = 50 because sound 3 also grew. Index 4 is the link, checked through its target;
    // index 0 is unused.
    const int64_t shift[] = {0, 0, -150, -150, -150, -50};  // by N
    for (int n : {1, 2, 3, 5}) EXPECT_EQ(after.sounds.at(n).first, before.sounds.at(n).first + shift[n]) << n;
    EXPECT_EQ(after.links.at(4), 2);
    // A link record carries its target's address, so sound 4 moves with sound 2.
    EXPECT_EQ(after.sounds.at(4).first, after.sounds.at(2).first) << "the link follows its target";
    EXPECT_EQ(after.sounds.at(1).second, small.size());
    EXPECT_EQ(after.sounds.at(3).second, big.size());
    const std::string out = P("new.bin");
    EXPECT_EQ(Bytes(out, after.sounds.at(1).first, after.sounds.at(1).second), small);
    EXPECT_EQ(Bytes(out, after.sounds.at(3).first, after.sounds.at(3).second), big);
    // Melodies 2 and 5 were only moved, so their bytes must match the originals.
    for (int n : {2, 5})
        EXPECT_EQ(Bytes(out, after.sounds.at(n).first, after.sounds.at(n).second),
                  Bytes(firmware, before.sounds.at(n).first, before.sounds.at(n).second))
            << n;
}

// The descriptor and its archive are replaced as a pair; ext-patch finds Game.jar beside Game.jad.
// A 900-byte archive does not fit the region and exits 1. A 400-byte one does: the descriptor
// stays at the first Java address, the archive follows right after it, and the paths take the
// suite's names.
TEST_F(ExtendedCli, JavaPairRoundTrip) {
    const std::string jar(900, 'J');
    File("Game.jar", jar);
    const std::string jad = support::DemoJad("Nova", "Run", jar.size());
    const std::string patch = P("java.spf");
    auto r =
        RunCli("ext-patch " + firmware + " --jad 2=" + File("Game.jad", jad) + " --out " + patch + Home());
    // With exit code 1 the test goes on, and Game.jar is overwritten next with the shorter
    // archive.
    EXPECT_EQ(r.code, 1) << "grown beyond the region: " << r.err;

    const std::string shortJar(400, 'j');
    File("Game.jar", shortJar);
    r = RunCli("ext-patch " + firmware + " --jad 2=" +
               File("Game.jad", support::DemoJad("Nova", "Run", 400)) + " --out " + patch + Home());
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(RunCli("apply-patch " + firmware + " " + patch + " --out " + P("new.bin") + Home()).code, 0);
    const Listed after = Parse(RunCli("ext-list " + P("new.bin") + Home()).out);
    ASSERT_EQ(after.java.size(), 2u);
    const auto& [jadAt, jadSize, jadPath] = after.java.at(1);
    const auto& [jarAt, jarSize, jarPath] = after.java.at(2);
    EXPECT_EQ(jadPath, "e:\\S100\\#Nova_#Run_suite.jad");
    EXPECT_EQ(jarPath, "e:\\S100\\#Nova_#Run_suite.jar");
    EXPECT_EQ(jadAt, demo.javaAddresses[0]);
    EXPECT_EQ(jarAt, jadAt + jadSize);
    EXPECT_EQ(Bytes(P("new.bin"), jadAt, jadSize), support::DemoJad("Nova", "Run", 400));
    EXPECT_EQ(Bytes(P("new.bin"), jarAt, jarSize), shortJar);
    // The table record at kExtJavaTable belongs to another folder and must keep every byte.
    EXPECT_EQ(Bytes(P("new.bin"), support::kExtJavaTable, support::kExtJavaRecord),
              Bytes(firmware, support::kExtJavaTable, support::kExtJavaRecord))
        << "the record of another folder stays";
}

// Each case must exit 2, print its reason and leave no p.spf. 524289 is one byte over the
// 524288-byte limit the message names.
TEST_F(ExtendedCli, RefusedReplacements) {
    struct Case {
        std::string args, error;
    };
    const std::string mid = File("tune.mid", "x"), mmf = File("tune.mmf", "x");
    for (const Case& c :
         {Case{" --sound 4=" + mmf, "It is the link."}, Case{" --sound 2=" + mid, "is not Supported!"},
          Case{" --jad 1=" + File("Lone.jad", "x"), "Jar file not Found!"},
          Case{" --sound 9=" + mmf, "lists 5 melodies"}, Case{" --sound x=" + mmf, "N=FILE"},
          Case{" --sound 1=" + File("empty.mmf", ""), "Sound_1: The file empty.mmf is empty"},
          Case{" --java 2=" + File("empty.jar", ""), "Java_2: The file empty.jar is empty"},
          Case{" --sound 1=" + File("huge.mmf", std::string(524289, 'h')),
               "The melody huge.mmf is larger than 524288 bytes"}}) {
        auto r = RunCli("ext-patch " + firmware + c.args + " --out " + P("p.spf") + Home());
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.args << ": " << r.err;
        EXPECT_FALSE(fs::exists(P("p.spf")));
    }
}

// Melody 2 shrinks by 40. Record 4 must then hold the same address and size as record 2, and
// melody 5, which follows, moves up by the same 40 bytes.
TEST_F(ExtendedCli, ALinkTakesItsTargetsNewSize) {
    // Record 4 links to record 2: replacing melody 2 moves and resizes both records.
    const Listed before = Parse(RunCli("ext-list " + firmware + Home()).out);
    const std::string tune(before.sounds.at(2).second - 40, 'T');
    const std::string patch = P("link.spf");
    auto r =
        RunCli("ext-patch " + firmware + " --sound 2=" + File("tune.mmf", tune) + " --out " + patch + Home());
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(RunCli("apply-patch " + firmware + " " + patch + " --out " + P("new.bin") + Home()).code, 0);
    const Listed after = Parse(RunCli("ext-list " + P("new.bin") + Home()).out);
    ASSERT_EQ(after.sounds.size(), 5u);
    EXPECT_EQ(after.links.at(4), 2);
    EXPECT_EQ(after.sounds.at(4), after.sounds.at(2));
    EXPECT_EQ(after.sounds.at(4).second, tune.size());
    EXPECT_EQ(Bytes(P("new.bin"), after.sounds.at(4).first, after.sounds.at(4).second), tune);
    EXPECT_EQ(after.sounds.at(5).first, before.sounds.at(5).first - 40) << "the next melody moved up";
}

TEST_F(ExtendedCli, ARegionLyingOnTheTablesIsRefused) {
    // A damaged profile puts the melodies' region on the sound table itself.
    demo.description.regions[1].start = support::kExtSoundTable;
    support::WriteExtendedProfile(demo, dir);
    const std::string patch = P("p.spf");
    auto r = RunCli("ext-patch " + firmware + " --sound 1=" + File("tune.mmf", "tune") + " --out " + patch +
                    Home());
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("the profile's Region2 (0x00001100, "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Sound_1 would be written over the Table of Sounds"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(patch));
}

}  // namespace
}  // namespace quillon
