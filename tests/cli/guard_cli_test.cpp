// No quillon-cli command writes its output over one of its own inputs, and a device or a named
// pipe given as the output stays what it is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <map>
#include <string>

#include "cli/cli_run.h"
#include "core/lines.h"
#include "core/text.h"
#include "support/smaf_builder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

using support::RunCli;

class GuardCli : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = support::FreshTestFolder("cli");
        fs::copy_file(fs::path(QUILLON_SOURCE_DATA) / "Quillon.ini", dir / "Quillon.ini");
        ASSERT_EQ(RunCli("make-demo " + P("fw.bin") + Home()).code, 0);
        ASSERT_EQ(RunCli("make-ext-demo " + P("ext.bin") + Home()).code, 0);
        const Bytes melody = support::MinimalMobileMelody();
        WriteWholeFile(P("S.mmf"), std::string(melody.begin(), melody.end()));
        // A patch that changes one byte of the demo.
        std::string changed = *ReadWholeFile(P("fw.bin"));
        changed[0x200] = static_cast<char>(changed[0x200] ^ 0x5A);
        WriteWholeFile(P("changed.bin"), changed);
        ASSERT_EQ(
            RunCli("make-patch " + P("fw.bin") + " " + P("changed.bin") + " --out " + P("P.spf") + Home())
                .code,
            0);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    std::string Home() const { return " --home " + dir.string(); }
    // Every file of the folder with its bytes.
    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) files[e.path().string()] = *ReadWholeFile(e.path().string());
        return files;
    }
    fs::path dir;
};

TEST_F(GuardCli, AnOutputOntoAnInputIsRefusedAndEveryInputStays) {
    const std::string fw = P("fw.bin"), ext = P("ext.bin"), mmf = P("S.mmf"), spf = P("P.spf");
    fs::create_symlink(fw, dir / "alias.bin");
    const std::string cases[] = {
        "ext-patch " + ext + " --sound 1=" + mmf + " --out " + ext,
        "ext-patch " + ext + " --sound 1=" + mmf + " --out " + mmf,
        "export-language " + fw + " --model E720 --index 1 --out " + fw,
        "export-language " + fw + " --model E720 --index 1 --out " + P("alias.bin"),
        "apply-patch " + fw + " " + spf + " --out " + spf,
        "play " + mmf + " --wav " + mmf,
    };
    const auto before = Files();
    for (const std::string& c : cases) {
        auto r = RunCli(c + Home());
        EXPECT_EQ(r.code, 2) << c << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("it is one of the files this output is made from; choose another file"),
                  std::string::npos)
            << c << "\n"
            << r.err;
        EXPECT_EQ(Files(), before) << c;
    }
}

TEST_F(GuardCli, ADeviceOrANamedPipeStaysWhatItIs) {
    const std::string mmf = P("S.mmf"), fifo = P("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto listened = std::async(std::launch::async, [&] { return ReadWholeFile(fifo); });
    auto r = RunCli("play " + mmf + " --wav " + fifo);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto wav = listened.get();
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->substr(0, 4), "RIFF");
    EXPECT_TRUE(fs::is_fifo(fifo));

    r = RunCli("play " + mmf + " --wav /dev/null");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // A patch file is filled by name, so it reaches a pipe through a temporary file.
    auto patch = std::async(std::launch::async, [&] { return ReadWholeFile(fifo); });
    r = RunCli("make-patch " + P("fw.bin") + " " + P("changed.bin") + " --out " + fifo + " --name P" +
               Home());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(patch.get(), ReadWholeFile(P("P.spf")));
    EXPECT_TRUE(fs::is_fifo(fifo));

    // A folder is no output.
    r = RunCli("play " + mmf + " --wav " + dir.string());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("it is a folder"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quillon
