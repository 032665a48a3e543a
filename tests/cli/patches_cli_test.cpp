// quillon-cli make-patch, apply-patch and spf-info on demo firmwares: a made patch carries a change
// from one dump to another, also into a version where the changed region has moved.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli_run.h"
#include "core/lines.h"
#include "core/text.h"
#include "support/firmware_builder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

using support::RunCli;

// Builds old.bin and new.bin, which differ in exactly two stretches, and keeps changedAt so the
// expected output can name the second stretch's address.
class PatchesCli : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = support::FreshTestFolder("cli");
        // A 1 MiB E720 demo; the second argument fixes the dump size.
        auto demo = support::BuildDemo(support::ShippedModel("E720"), 1 << 20);
        old = std::string(demo.Data().begin(), demo.Data().end());
        // The new version changes the version text and a stretch inside the demo's pictures.
        neu = old;
        // First change: three bytes at 0x88, which spf-info reports as section 1 with 3-byte From
        // and To.
        neu.replace(0x88, 3, "9.9");
        const size_t at = demo.Offset("images") + 0x40;
        // Second change: 20 bytes set to 0xA0 to 0xB3, so every byte differs from the demo's
        // picture data and the section is 20 bytes long.
        for (size_t i = 0; i < 20; ++i) neu[at + i] = static_cast<char>(0xA0 + i);
        changedAt = at;
        Put("old.bin", old);
        Put("new.bin", neu);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    void Put(const std::string& name, const std::string& bytes) {
        ASSERT_EQ(WriteWholeFile(P(name), bytes), "");
    }
    static std::string Hex(const std::string& bytes) {
        std::string h;
        // Two hex digits per byte, the form the From and To lines of a patch file use.
        for (char c : bytes) h += HexPair(static_cast<uint8_t>(c));
        return h;
    }
    // A missing file reads as "<missing>", so comparisons fail rather than throwing on an empty
    // optional.
    std::string Get(const std::string& name) { return ReadWholeFile(P(name)).value_or("<missing>"); }
    // Options are appended as given, so they must begin with a space, as " --author Ann" does.
    support::CliResult Make(const std::string& options = {}) {
        return RunCli("make-patch " + P("old.bin") + " " + P("new.bin") + " --out " + P("change.spf") +
                      options);
    }

    fs::path dir;
    std::string old, neu;
    size_t changedAt = 0;
};

TEST_F(PatchesCli, MadePatchTurnsTheOldDumpIntoTheNewOne) {
    auto made = Make(" --author Ann");
    ASSERT_EQ(made.code, 0) << made.err;
    // The two changed stretches lie far apart and become two sections.
    EXPECT_EQ(made.out, "2 sections written to " + P("change.spf") + "\n");

    auto info = RunCli("spf-info " + P("change.spf"));
    ASSERT_EQ(info.code, 0) << info.err;
    // The 16 bytes before the second change end in nine zeros, too few others to say where it
    // stands: its id is widened to 24.
    char second[80];
    // Section 1 keeps the 16-byte id; the two 20s match the length of the second change.
    std::snprintf(second, sizeof second, "2 bin 0x%08zX 24 20 20 24\n", changedAt);
    // PatchName comes from the output file's stem, Autor from --author, and PatchAbout is left
    // empty when no text is given.
    EXPECT_EQ(info.out,
              "Program=Quillon\nAutor=Ann\nVersion=1.0\nPatchName=change\nPatchAbout=\nPhoneModel=E720\n"
              "FirmwareVersion=E720XXEC1 REV00\n1 bin 0x00000088 16 3 3 16\n" +
                  std::string(second));

    // A title value with an escape sequence and a TAB is printed escaped, on its own line.
    std::string text = *ReadWholeFile(P("change.spf"));
    // 9 is the length of "Autor=Ann", so only that value is swapped for one holding ESC and TAB.
    text.replace(text.find("Autor=Ann"), 9, "Autor=A\x1B[2Jn\tn");
    WriteWholeFile(P("odd.spf"), text);
    info = RunCli("spf-info " + P("odd.spf"));
    // ESC is shown as \x1B and TAB as \t, so the terminal never receives the raw bytes.
    EXPECT_NE(info.out.find("\nAutor=A\\x1B[2Jn\\tn\n"), std::string::npos) << info.out;

    auto applied = RunCli("apply-patch " + P("old.bin") + " " + P("change.spf") + " --out " + P("out.bin"));
    ASSERT_EQ(applied.code, 0) << applied.err;
    char line[60];
    std::snprintf(line, sizeof line, "section 2: applied 0x%08zX\n", changedAt);
    EXPECT_EQ(applied.out, "section 1: applied 0x00000088\n" + std::string(line));
    // Comparing the whole output proves the two sections touched nothing else.
    EXPECT_TRUE(Get("out.bin") == neu);
    EXPECT_TRUE(Get("old.bin") == old) << "the input firmware is never changed";

    // Every byte of new.bin already equals the patch's To data, so both sections report "already
    // applied" and the run still exits 0.
    auto again = RunCli("apply-patch " + P("new.bin") + " " + P("change.spf") + " --out " + P("out2.bin"));
    EXPECT_EQ(again.code, 0) << again.err;
    std::snprintf(line, sizeof line, "section 2: already applied 0x%08zX\n", changedAt);
    EXPECT_EQ(again.out, "section 1: already applied 0x00000088\n" + std::string(line));
    EXPECT_TRUE(Get("out2.bin") == neu);
}

TEST_F(PatchesCli, PatchFollowsTheChangeIntoAVersionWhereItMoved) {
    ASSERT_EQ(Make().code, 0);
    // Another version: 64 KiB inserted before the changes, the end cut to keep the size.
    std::string moved = old.substr(0, 0x40) + std::string(0x10000, '\x5A') + old.substr(0x40);
    moved.resize(old.size());
    std::string movedNew = neu.substr(0, 0x40) + std::string(0x10000, '\x5A') + neu.substr(0x40);
    movedNew.resize(neu.size());
    Put("moved.bin", moved);

    auto skipped = RunCli("apply-patch " + P("moved.bin") + " " + P("change.spf") + " --out " + P("out.bin"));
    // Without --relocate a section whose From bytes are not found at its address is skipped, and
    // any skip gives exit code 1.
    EXPECT_EQ(skipped.code, 1);
    // rfind with position 0 checks that stdout begins with this text.
    EXPECT_EQ(skipped.out.rfind("section 1: skipped 0x00000088: not made for this firmware (--relocate", 0),
              0u)
        << skipped.out;
    // The output file is still written, and it equals the input because both sections were
    // skipped.
    EXPECT_TRUE(Get("out.bin") == moved) << "skipped sections change nothing";

    auto relocated = RunCli("apply-patch " + P("moved.bin") + " " + P("change.spf") + " --out " +
                            P("out.bin") + " --relocate");
    ASSERT_EQ(relocated.code, 0) << relocated.err;
    char expected[120];
    std::snprintf(expected, sizeof expected,
                  "section 1: relocated 0x00000088 -> 0x%08X\nsection 2: relocated 0x%08zX -> 0x%08zX\n",
                  0x10088, changedAt, changedAt + 0x10000);
    EXPECT_EQ(relocated.out, expected);
    EXPECT_TRUE(Get("out.bin") == movedNew);
}

// Another version where everything after 0x100 moved up by 0x1000, holding a repeated run before
// a change and, at one change's old address, that change's new byte by chance.
TEST_F(PatchesCli, MadePatchPortsExactlyOntoAMovedVersion) {
    std::string base(1 << 20, '\0');
    uint32_t seed = 3;
    // A linear congruential sequence fills the dump with varied bytes, so short ids are unique
    // except in the runs put in below.
    for (char& c : base) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    // A change after a run of FF bytes, with a longer FF run earlier in the dump.
    std::fill(base.begin() + 0x20000, base.begin() + 0x20400, '\xFF');
    // So the bytes just before that change are all FF and would also match inside the longer run
    // at 0x20000.
    std::fill(base.begin() + 0x90000 - 200, base.begin() + 0x90000, '\xFF');
    std::string changed = base;
    // The changes are given out of order, yet the sections come out sorted by address: 0x50000,
    // 0x70000, 0x90000.
    const size_t places[] = {0x90000, 0x50000, 0x70000};
    // XOR with 0x3C always changes the byte, so each place gives a one-byte section.
    for (size_t at : places) changed[at] = static_cast<char>(changed[at] ^ 0x3C);
    Put("o.bin", base);
    Put("n.bin", changed);
    auto made = RunCli("make-patch " + P("o.bin") + " " + P("n.bin") + " --out " + P("m.spf"));
    ASSERT_EQ(made.code, 0) << made.err;
    // An empty stderr means make-patch gave no warning while placing ids in this dump.
    EXPECT_EQ(made.err, "");

    auto shift = [](const std::string& dump) {
        // 0x1000 bytes of 0x11 go in after 0x100, so 0x50000 moves to 0x51000, as the expected
        // output shows.
        std::string moved = dump.substr(0, 0x100) + std::string(0x1000, '\x11') + dump.substr(0x100);
        moved.resize(dump.size());
        return moved;
    };
    std::string moved = shift(base), movedNew = shift(changed);
    // The byte at section 3's old address now equals its To byte, so a check made only at the old
    // address would wrongly find it applied.
    moved[0x90000] = changed[0x90000];  // the last section's new byte at its old address, by chance
    // movedNew gets the same byte, since the relocated patch leaves 0x90000 untouched.
    movedNew[0x90000] = changed[0x90000];
    Put("moved.bin", moved);
    auto r =
        RunCli("apply-patch " + P("moved.bin") + " " + P("m.spf") + " --out " + P("out.bin") + " --relocate");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "section 1: relocated 0x00050000 -> 0x00051000\nsection 2: relocated 0x00070000 -> 0x00071000\n"
              "section 3: relocated 0x00090000 -> 0x00091000\n");
    EXPECT_TRUE(Get("out.bin") == movedNew);

    // Applied once more onto its own result: every section is found applied at its new place.
    auto again =
        RunCli("apply-patch " + P("out.bin") + " " + P("m.spf") + " --out " + P("out2.bin") + " --relocate");
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out,
              "section 1: already applied 0x00050000 -> 0x00051000\n"
              "section 2: already applied 0x00070000 -> 0x00071000\n"
              "section 3: already applied 0x00090000 -> 0x00091000\n");
}

TEST_F(PatchesCli, OverlappingSectionsAreRefusedAndNothingIsWritten) {
    // A hand-written patch whose From bytes match old.bin, so the only fault is the overlap: Data1
    // covers 0x100 to 0x107 and Data2 the byte at 0x104.
    Put("ov.spf",
        "[PatchInfo]\r\nProgram=Quillon\r\nPatchName=ov\r\n\r\n[Firmware]\r\n\r\n"
        "[Data1]\r\nType=bin\r\nAddress=0x100\r\nFrom=" +
            Hex(old.substr(0x100, 8)) +
            "\r\nTo=0000000000000000\r\n"
            "[Data2]\r\nType=bin\r\nAddress=0x104\r\nFrom=" +
            Hex(old.substr(0x104, 1)) + "\r\nTo=11\r\n");
    auto r = RunCli("apply-patch " + P("old.bin") + " " + P("ov.spf") + " --out " + P("o.bin"));
    // The clash is found before any byte is written, so the run exits with 2 and no output file is
    // created.
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Error in Patch File: \"ov\" (data sections 1 and 2 change the same bytes)"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(P("o.bin")));
}

TEST_F(PatchesCli, TwoPatchFilesOnTheSameBytesNeverMix) {
    // Writes a one-section patch with n bytes at `at`, taking From from old.bin and setting all n
    // To bytes to `to`.
    auto patch = [&](const std::string& name, size_t at, size_t n, char to) {
        Put(name + ".spf", "[PatchInfo]\r\nProgram=Quillon\r\nPatchName=" + name +
                               "\r\n\r\n[Firmware]\r\n\r\n[Data1]\r\nType=bin\r\nAddress=" +
                               HexAddress(static_cast<uint32_t>(at)) + "\r\nFrom=" + Hex(old.substr(at, n)) +
                               "\r\nTo=" + Hex(std::string(n, to)) + "\r\n");
    };
    patch("a", 0x100, 8, 0x11);
    // Patch a covers 0x100 to 0x107 and patch b 0x104 to 0x10B, so they share 0x104 to 0x107.
    patch("b", 0x104, 8, 0x22);
    auto r =
        RunCli("apply-patch " + P("old.bin") + " " + P("a.spf") + " " + P("b.spf") + " --out " + P("o.bin"));
    // The first patch named wins; the clashing section of the second is skipped, which makes the
    // exit code 1.
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out,
              "section 1: applied 0x00000100\n"
              "section 1: skipped 0x00000104: Patch \"b\", section 1 changes bytes that the patch \"a\" "
              "changes too; the change is skipped!\n");
    const std::string out = Get("o.bin");
    // 8 bytes of 0x11 from a, then 0x108 to 0x10B still hold the old bytes, so no part of b was
    // applied.
    EXPECT_EQ(out.substr(0x100, 12), std::string(8, 0x11) + old.substr(0x108, 4));
}

TEST_F(PatchesCli, RefusalsNameTheirReason) {
    ASSERT_EQ(Make().code, 0);
    // One byte shorter than old.bin, for the size check of make-patch.
    Put("short.bin", old.substr(1));
    // Type=MMF gives the bad section this case looks for.
    Put("bad.spf",
        "[PatchInfo]\r\nProgram=Quillon\r\nPatchName=bad\r\n[Data1]\r\nType=MMF\r\nAddress=0x100\r\n"
        "From=00\r\nTo=01\r\n");
    // A name that would drive the terminal, on a section that cannot be placed.
    Put("esc.spf",
        "[PatchInfo]\r\nProgram=Quillon\r\nPatchName=e\x1B[31m\r\n[Data1]\r\nType=bin\r\nAddress=0x100\r\n"
        "From=" +
            Hex(std::string(4, static_cast<char>(old[0x100] ^ 0x55))) + "\r\nTo=01020304\r\n");
    struct Case {
        const char* what;
        std::string args;
        int code;
        std::string err;  // a part of stderr
    } cases[] = {
        {"the same patch twice",
         "apply-patch " + P("old.bin") + " " + P("change.spf") + " " + P("change.spf") + " --out " +
             P("o.bin"),
         2, "This Patch already in the Table!"},
        {"a bad section", "apply-patch " + P("old.bin") + " " + P("bad.spf") + " --out " + P("o.bin"), 2,
         "Error in Patch File: \"bad\""},
        {"a missing patch", "apply-patch " + P("old.bin") + " " + P("none.spf") + " --out " + P("o.bin"), 2,
         "Error in Patch File: \"" + P("none.spf") + "\""},
        {"the input as the output",
         "apply-patch " + P("old.bin") + " " + P("change.spf") + " --out " + P("old.bin"), 2,
         "may not be the input"},
        {"dumps of different sizes",
         "make-patch " + P("old.bin") + " " + P("short.bin") + " --out " + P("s.spf"), 2, "differ in size"},
        {"the same dumps", "make-patch " + P("old.bin") + " " + P("old.bin") + " --out " + P("s.spf"), 1,
         "nothing to patch"},
        {"an id longer than 64 bytes",
         "make-patch " + P("old.bin") + " " + P("new.bin") + " --out " + P("s.spf") + " --id-bytes 65", 2,
         "--id-bytes"},
        {"spf-info of a missing file", "spf-info " + P("none.spf"), 2, "no such file"},
        {"a name with a control character",
         "apply-patch " + P("old.bin") + " " + P("esc.spf") + " --out " + P("o.bin") + " --relocate", 2,
         "Error in Patch File: \"e\\x1B[31m\""},
    };
    // Each case must give its exit code and stderr must hold the given text.
    for (const Case& c : cases) {
        auto r = RunCli(c.args);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << "\n" << r.err;
    }
    // No refusal leaves an output behind, a missing patch is not created by reading it, and
    // old.bin is unchanged even when it was named as --out.
    EXPECT_FALSE(fs::exists(P("o.bin")));
    EXPECT_FALSE(fs::exists(P("none.spf"))) << "looking at a patch never creates one";
    EXPECT_FALSE(fs::exists(P("s.spf")));
    EXPECT_TRUE(Get("old.bin") == old);
}

}  // namespace
}  // namespace quillon
