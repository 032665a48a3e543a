// No quillon-cli command writes its output over one of its own inputs, and a device or a named
// pipe given as the output stays what it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <map>
#include <string>

#include "cli/cli_run.h"
#include "core/bitmap.h"
#include "core/lines.h"
#include "core/text.h"
#include "imageio/imagefile.h"
#include "support/extended_builder.h"
#include "support/smaf_builder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

using support::RunCli;

// Fixture holding a demo firmware, an extended demo with its profile, a small melody, and a
// one-byte patch between fw.bin and changed.bin. Files() snapshots the folder, so a test can show
// a refused command changed no file.
class GuardCli : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = support::FreshTestFolder("cli");
        fs::copy_file(fs::path(QUILLON_SOURCE_DATA) / "Quillon.ini", dir / "Quillon.ini");
        // make-ext-demo also writes the profile under Firmwares in the home folder, which later
        // cases use as an input and as an output.
        ASSERT_EQ(RunCli("make-demo " + P("fw.bin") + Home()).code, 0);
        ASSERT_EQ(RunCli("make-ext-demo " + P("ext.bin") + Home()).code, 0);
        const Bytes melody = support::MinimalMobileMelody();
        WriteWholeFile(P("S.mmf"), std::string(melody.begin(), melody.end()));
        // A patch that changes one byte of the demo.
        std::string changed = *ReadWholeFile(P("fw.bin"));
        // XOR with 0x5A always changes the byte, so the patch made from these two files is never
        // empty.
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
        // Maps each regular file's path to its bytes. is_regular_file follows symlinks, so
        // alias.bin shows up with fw.bin's bytes, while the fifo and devices are skipped.
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) files[e.path().string()] = *ReadWholeFile(e.path().string());
        return files;
    }
    fs::path dir;
};

// Outputs that name an input, directly or through a symlink, are refused with exit code 2 and the
// input reason, and the snapshot must be unchanged. The cases cover ext-patch, export-language,
// apply-patch and play.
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

// Clashes with files a command finds by itself, or with its own other outputs. The archive found
// beside a descriptor and the profile under Firmwares count as inputs; a profile make-ext-demo
// writes, an S3 patch and its restore, and an .spf and --out reached through "./" count as
// outputs.
TEST_F(GuardCli, FilesACommandFindsAndItsOtherOutputsAreNeverWrittenOver) {
    // A game whose archive ext-patch finds beside its descriptor.
    ASSERT_EQ(WriteWholeFile(P("G.jar"), std::string(400, 'j')), "");
    ASSERT_EQ(WriteWholeFile(P("G.jad"), support::DemoJad("Nova", "Run", 400)), "");
    Bitmap picture(64, 32, Bitmap::MakeArgb({10, 20, 30}));
    picture.SetColor(0, 0, {0, 0, 200});
    ASSERT_EQ(SavePicture(picture, P("a.bmp")), "");
    ASSERT_EQ(SavePicture(picture, P("b_1.bmp")), "");
    const std::string profile = (dir / "Firmwares" / "E720XXEK1REV01.sdf").string();
    ASSERT_TRUE(fs::exists(profile));
    const std::string inputWhy = "it is one of the files this output is made from";
    const std::string outputWhy = "it is another output of this command";
    const struct Case {
        std::string args, why;
    } cases[] = {
        {"ext-patch " + P("ext.bin") + " --jad 2=" + P("G.jad") + " --out " + P("G.jar"), inputWhy},
        {"ext-patch " + P("ext.bin") + " --sound 1=" + P("S.mmf") + " --out " + profile, inputWhy},
        {"make-ext-demo " + profile, outputWhy},
        {"edit " + P("fw.bin") + " --picture 3=" + P("a.bmp") + " --s3 " + P("X.s3") + " --restore " +
             P("X.s3"),
         outputWhy},
        {"edit " + P("fw.bin") + " --picture 3=" + P("a.bmp") + " --spf " + P("X.spf") + " --out " +
             (dir / "." / "X.spf").string(),
         outputWhy},
        {"animate --out " + P("b.bmp") + " --transparent FF00FF " + P("a.bmp") + " " + P("b_1.bmp"),
         inputWhy},
    };
    const auto before = Files();
    for (const Case& c : cases) {
        auto r = RunCli(c.args + Home());
        EXPECT_EQ(r.code, 2) << c.args << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(Files(), before) << c.args;
    }
}

// An exclusive flock on fw.bin makes bin-to-s3 refuse it as an output with code 2 while the lock
// is held, and succeed once the descriptor is closed.
TEST_F(GuardCli, AFirmwareAnotherQuillonEditsIsNoOutput) {
    const std::string fw = P("fw.bin");
    const int fd = ::open(fw.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // as an edit --in-place that runs holds it
    const auto before = Files();
    auto r = RunCli("bin-to-s3 " + P("changed.bin") + " " + fw);
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.err.find("another Quillon program has " + fw + " open for editing"), std::string::npos)
        << r.err;
    EXPECT_EQ(Files(), before);
    ::close(fd);
    EXPECT_EQ(RunCli("bin-to-s3 " + P("changed.bin") + " " + fw).code, 0);
}

// profile --save prints the profile's path on its first line. A second save over a changed profile
// exits 2, mentions --force and keeps the file; with --force the saved profile replaces it.
TEST_F(GuardCli, AProfileIsReplacedOnlyWhenAskedTo) {
    const std::string save = "profile " + P("fw.bin") + " --save" + Home();
    auto r = RunCli(save);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string profile = r.out.substr(0, r.out.find('\n'));
    ASSERT_EQ(WriteWholeFile(profile, "[FIRMWARE]\r\nVersion=mine\r\n"), "");
    r = RunCli(save);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    EXPECT_EQ(ReadWholeFile(profile), "[FIRMWARE]\r\nVersion=mine\r\n");
    r = RunCli(save + " --force");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(profile)->find("mine"), std::string::npos);
}

// Two homes: one missing and one that exists but is empty. make-demo must put Quillon.ini into
// both.
TEST_F(GuardCli, ANewProgramFolderGetsTheShippedFiles) {
    for (const fs::path& home : {dir / "new", dir / "empty"}) {
        if (home.filename() == "empty") fs::create_directory(home);
        auto r = RunCli("make-demo " + (dir / "demo.bin").string() + " --home " + home.string());
        EXPECT_EQ(r.code, 0) << home << "\n" << r.err;
        EXPECT_TRUE(fs::exists(home / "Quillon.ini")) << home;
    }
}

TEST_F(GuardCli, ADeviceOrANamedPipeStaysWhatItIs) {
    const std::string mmf = P("S.mmf"), fifo = P("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a fifo for writing waits for a reader, so the reader starts on another thread before
    // play runs and gets the whole WAV once the writer closes.
    auto listened = std::async(std::launch::async, [&] { return ReadWholeFile(fifo); });
    auto r = RunCli("play " + mmf + " --wav " + fifo);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto wav = listened.get();
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->substr(0, 4), "RIFF");
    // The output path is still a fifo afterwards, so it was written through and not replaced by a
    // regular file.
    EXPECT_TRUE(fs::is_fifo(fifo));

    r = RunCli("play " + mmf + " --wav /dev/null");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // A patch file is filled by name, so it reaches a pipe through a temporary file.
    auto patch = std::async(std::launch::async, [&] { return ReadWholeFile(fifo); });
    r = RunCli("make-patch " + P("fw.bin") + " " + P("changed.bin") + " --out " + fifo + " --name P" +
               Home());
    ASSERT_EQ(r.code, 0) << r.err;
    // The bytes that come through the pipe must equal the patch the fixture wrote to P.spf from
    // the same two firmwares.
    EXPECT_EQ(patch.get(), ReadWholeFile(P("P.spf")));
    EXPECT_TRUE(fs::is_fifo(fifo));

    // A folder is no output.
    r = RunCli("play " + mmf + " --wav " + dir.string());
    // A folder given as the WAV output is refused with code 2 and the reason that it is a folder.
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("it is a folder"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quillon
