// quillon-cli make-patch, apply-patch and spf-info on demo firmwares: a made patch carries a change
// from one dump to another, also into a version where the changed region has moved.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli_run.h"
#include "core/lines.h"
#include "support/firmware_builder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

using support::RunCli;

class PatchesCli : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = support::FreshTestFolder("cli");
        auto demo = support::BuildDemo(support::ShippedModel("E720"), 1 << 20);
        old = std::string(demo.Data().begin(), demo.Data().end());
        // The new version changes the version text and a stretch inside the demo's pictures.
        neu = old;
        neu.replace(0x88, 3, "9.9");
        const size_t at = demo.Offset("images") + 0x40;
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
    std::string Get(const std::string& name) { return ReadWholeFile(P(name)).value_or("<missing>"); }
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
    EXPECT_EQ(made.out, "2 sections written to " + P("change.spf") + "\n");

    auto info = RunCli("spf-info " + P("change.spf"));
    ASSERT_EQ(info.code, 0) << info.err;
    char second[80];
    std::snprintf(second, sizeof second, "2 bin 0x%08zX 16 20 20 16\n", changedAt);
    EXPECT_EQ(info.out,
              "Program=Quillon\nAutor=Ann\nVersion=1.0\nPatchName=change\nPatchAbout=\nPhoneModel=E720\n"
              "FirmwareVersion=E720XXEC1 REV00\n1 bin 0x00000088 16 3 3 16\n" +
                  std::string(second));

    // A title value with an escape sequence and a TAB is printed escaped, on its own line.
    std::string text = *ReadWholeFile(P("change.spf"));
    text.replace(text.find("Autor=Ann"), 9, "Autor=A\x1B[2Jn\tn");
    WriteWholeFile(P("odd.spf"), text);
    info = RunCli("spf-info " + P("odd.spf"));
    EXPECT_NE(info.out.find("\nAutor=A\\x1B[2Jn\\tn\n"), std::string::npos) << info.out;

    auto applied = RunCli("apply-patch " + P("old.bin") + " " + P("change.spf") + " --out " + P("out.bin"));
    ASSERT_EQ(applied.code, 0) << applied.err;
    char line[40];
    std::snprintf(line, sizeof line, "applied 0x%08zX\n", changedAt);
    EXPECT_EQ(applied.out, "applied 0x00000088\n" + std::string(line));
    EXPECT_TRUE(Get("out.bin") == neu);
    EXPECT_TRUE(Get("old.bin") == old) << "the input firmware is never changed";

    auto again = RunCli("apply-patch " + P("new.bin") + " " + P("change.spf") + " --out " + P("out2.bin"));
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out, "already applied\nalready applied\n");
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
    EXPECT_EQ(skipped.code, 1);
    EXPECT_EQ(skipped.out.substr(0, 9), "skipped: ");
    EXPECT_TRUE(Get("out.bin") == moved) << "skipped sections change nothing";

    auto relocated = RunCli("apply-patch " + P("moved.bin") + " " + P("change.spf") + " --out " +
                            P("out.bin") + " --relocate");
    ASSERT_EQ(relocated.code, 0) << relocated.err;
    char expected[120];
    std::snprintf(expected, sizeof expected, "relocated 0x00000088 -> 0x%08X\nrelocated 0x%08zX -> 0x%08zX\n",
                  0x10088, changedAt, changedAt + 0x10000);
    EXPECT_EQ(relocated.out, expected);
    EXPECT_TRUE(Get("out.bin") == movedNew);
}

TEST_F(PatchesCli, RefusalsNameTheirReason) {
    ASSERT_EQ(Make().code, 0);
    Put("short.bin", old.substr(1));
    Put("bad.spf",
        "[PatchInfo]\r\nProgram=Quillon\r\nPatchName=bad\r\n[Data1]\r\nType=MMF\r\nAddress=0x100\r\n"
        "From=00\r\nTo=01\r\n");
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
    };
    for (const Case& c : cases) {
        auto r = RunCli(c.args);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << "\n" << r.err;
    }
    EXPECT_FALSE(fs::exists(P("o.bin")));
    EXPECT_FALSE(fs::exists(P("none.spf"))) << "looking at a patch never creates one";
    EXPECT_FALSE(fs::exists(P("s.spf")));
    EXPECT_TRUE(Get("old.bin") == old);
}

}  // namespace
}  // namespace quillon
