// quillon-cli s3-to-bin and bin-to-s3, checked against srec_cat (the SRecord tools) as the oracle.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Declared for posix_spawn, which hands this process's environment to the spawned CLI.
extern char** environ;

#include "cli/cli_run.h"
#include "core/bytes.h"
#include "core/lines.h"
#include "support/firmware_builder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

using support::RunCli;

// Asks the shell whether both srec_cat and srec_cmp are on PATH. Tests that need them skip
// otherwise.
bool HaveSrecCat() {
    return std::system("command -v srec_cat >/dev/null 2>&1 && command -v srec_cmp >/dev/null 2>&1") == 0;
}

// Deterministic filler: one linear congruential step per byte, keeping bits 16 to 23 of the state.
// With seed 1 the state becomes 0x41C67EA6 and the first byte 0xC6. The same seed gives the same
// bytes on every run, so a failure reproduces.
std::string Pseudorandom(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

class SrecCli : public ::testing::Test {
  protected:
    void SetUp() override { dir = support::FreshTestFolder("cli"); }
    void TearDown() override { fs::remove_all(dir); }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    // Writes the bytes into the test folder and returns the full path, ready to drop into a
    // command line.
    std::string Put(const std::string& name, const std::string& bytes) {
        WriteWholeFile(P(name), bytes);
        return P(name);
    }
    // Runs one of the SRecord tools with fixed words and test-made paths; true on exit code 0.
    static bool Srec(const std::string& args) { return std::system((args + " 2>/dev/null").c_str()) == 0; }
    fs::path dir;
};

TEST_F(SrecCli, WrittenFilesReadBackThroughSrecCat) {
    if (!HaveSrecCat()) GTEST_SKIP() << "srec_cat is not installed";
    const std::string data = Pseudorandom(100007, 1);
    const std::string in = Put("in.bin", data);
    // --start takes hex, so 100 places the data at 0x100, and srec_cat's binary has 256 zeros
    // before it. --stop is exclusive: 0x10 to 0x20 keeps 16 bytes.
    struct Case {
        const char* what;
        std::string options;
        std::string expected;  // srec_cat's binary: bytes at their addresses, zero bytes before
    } cases[] = {
        {"start 0", "", data},
        {"start 0x100", "--start 100", std::string(0x100, '\0') + data},
        {"part 0x10-0x20, no frame", "--start 0x10 --stop 0x20 --no-frame",
         std::string(0x10, '\0') + data.substr(0x10, 0x10)},
    };
    for (const Case& c : cases) {
        // Every case writes to the same out.s3, replacing the previous case's file.
        auto r = RunCli("bin-to-s3 " + in + " " + P("out.s3") + " " + c.options);
        ASSERT_EQ(r.code, 0) << c.what << ": " << r.err;
        // srec_cat is the reference reader: turning our S-records back into binary must give the
        // expected bytes.
        ASSERT_TRUE(Srec("srec_cat " + P("out.s3") + " -motorola -o " + P("back.bin") + " -binary"))
            << c.what;
        EXPECT_TRUE(ReadWholeFile(P("back.bin")) == c.expected) << c.what;
    }
}

TEST_F(SrecCli, SrecCatFilesConvertToTheSameBytes) {
    if (!HaveSrecCat()) GTEST_SKIP() << "srec_cat is not installed";
    const std::string data = Pseudorandom(70001, 2);
    const std::string in = Put("in.bin", data);
    ASSERT_TRUE(
        Srec("srec_cat " + in + " -binary -o " + P("peer.s3") + " -motorola -address-length=4 -obs=16"));
    // The records run without a gap from address 0, so the default conversion and --part must both
    // give back the input.
    for (const char* mode : {"", " --part"}) {
        auto r = RunCli("s3-to-bin " + P("peer.s3") + " " + P("out.bin") + " --quiet" + mode);
        EXPECT_EQ(r.code, 0) << mode << r.err;
        EXPECT_TRUE(ReadWholeFile(P("out.bin")) == data) << mode;
        EXPECT_EQ(r.err, "") << "--quiet keeps the ignored S0, S5 and S7 lines silent";
    }
}

TEST_F(SrecCli, ExcludedRangesMatchSrecCatExclude) {
    if (!HaveSrecCat()) GTEST_SKIP() << "srec_cat is not installed";
    const std::string in = Put("in.bin", Pseudorandom(0x10000, 3));
    // ours and peer express the same cut in each tool's syntax. Our --exclude bounds are inclusive
    // while srec_cat's end is exclusive, hence 3FFF against 0x4000. In the last case, 80-17E
    // starts before --start 100, so only 0x100 to 0x17E is dropped, and --stop 200 matches -crop's
    // exclusive 0x200.
    struct Case {
        std::string ours, peer;
    } cases[] = {
        {"--exclude 2000-3FFF", "-exclude 0x2000 0x4000"},
        {"--exclude 2000-3FFF --exclude 8000-DFFF", "-exclude 0x2000 0x4000 -exclude 0x8000 0xE000"},
        {"--exclude 0-7 --exclude FFF9-FFFF", "-exclude 0 8 -exclude 0xFFF9 0x10000"},
        {"--start 100 --stop 200 --exclude 80-17E", "-crop 0x100 0x200 -exclude 0x80 0x17F"},
    };
    for (const Case& c : cases) {
        auto r = RunCli("bin-to-s3 " + in + " " + P("ours.s3") + " " + c.ours);
        ASSERT_EQ(r.code, 0) << c.ours << r.err;
        ASSERT_TRUE(Srec("srec_cat " + in + " -binary " + c.peer + " -o " + P("peer.s3") +
                         " -motorola -address-length=4 -obs=16"));
        // srec_cmp succeeds only when both files hold the same data at the same addresses,
        // whatever their record lengths.
        EXPECT_TRUE(Srec("srec_cmp " + P("ours.s3") + " -motorola " + P("peer.s3") + " -motorola")) << c.ours;
    }
}

TEST_F(SrecCli, OtherToolchainsRecordsConvertLikeSrecCat) {
    if (!HaveSrecCat()) GTEST_SKIP() << "srec_cat is not installed";
    // Two blocks with a gap, so placing by address shows; every address size and line length.
    const std::string data = Pseudorandom(9001, 4);
    const std::string in = Put("in.bin", data);
    struct Case {
        const char* layout;  // srec_cat's options for the S-record file
    } cases[] = {
        {"-address-length=2 -obs=16"},  // S1 with S5 and S9
        {"-address-length=2 -obs=32 -crlf"},
        {"-address-length=3 -obs=64"},  // S2 with S8
        {"-address-length=4 -obs=250"},
        {"-address-length=3 -obs=7 -data-only"},
        {"-address-length=4 -obs=100 -enable=data-count"},
    };
    for (const Case& c : cases) {
        // Builds one S-record file from the first 3000 bytes and from bytes 5000 to 9000, both
        // moved up by 0x100, which leaves a gap between the two blocks.
        ASSERT_TRUE(Srec("srec_cat " + in + " -binary -crop 0 3000 " + in +
                         " -binary -crop 5000 9001 -offset 0x100 -o " + P("peer.srec") + " -motorola " +
                         c.layout))
            << c.layout;
        // srec_cat's own binary of that file, with zeros in the gap, is the expected result.
        ASSERT_TRUE(Srec("srec_cat " + P("peer.srec") + " -motorola -o " + P("peer.bin") + " -binary"));
        auto r = RunCli("s3-to-bin " + P("peer.srec") + " " + P("out.bin"));
        EXPECT_EQ(r.code, 0) << c.layout << ": " << r.err;
        // This runs without --quiet, so any notice about a record would show up in err.
        EXPECT_EQ(r.err, "") << c.layout << ": header, count and end records are read, not ignored";
        EXPECT_TRUE(ReadWholeFile(P("out.bin")) == ReadWholeFile(P("peer.bin"))) << c.layout;
    }
}

TEST_F(SrecCli, ExitCodesAndMessages) {
    // The one valid record; converted alone below, it gives the four bytes 0x11 0x22 0x33 0x44.
    const std::string good = "S30900000000112233444C\r\n";
    // A comment line, the good record, and a third line whose checksum does not match.
    const std::string in = Put("in.s3", "; a comment\r\n" + good + "S309000000045566778839\r\n");
    const std::string old = Put("old.bin", "old");

    auto r = RunCli("s3-to-bin " + in + " " + old);
    EXPECT_EQ(r.code, 1) << "a checksum error";
    EXPECT_NE(r.err.find("The line is ignored. \xE2\x84\x96"
                         "0"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("The control sum in line does not coincide. \xE2\x84\x96"
                         "2"),
              std::string::npos)
        << r.err;
    // Nothing is written after a checksum error; old.bin keeps "old".
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;

    r = RunCli("s3-to-bin " + in + " " + old + " --quiet");
    EXPECT_EQ(r.code, 1);
    // --quiet drops only the ignored-line notice; the checksum error is still reported.
    EXPECT_EQ(r.err.find("ignored"), std::string::npos) << "--quiet hides message 21 only";
    EXPECT_NE(r.err.find("control sum"), std::string::npos);

    r = RunCli("s3-to-bin " + Put("ok.s3", good) + " " + P("out.bin") + " --part");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "1 records converted\n");
    EXPECT_EQ(ReadWholeFile(P("out.bin")), "\x11\x22\x33\x44");

    r = RunCli("s3-to-bin " + Put("bad.s3", good + "S30900000004XX66778839\r\n" + good) + " " + old);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("\xE2\x84\x96"
                         "1"),
              std::string::npos)
        << "names the line: " << r.err;

    // A header and an end record with no data is exit 1, with exactly this message.
    r = RunCli("s3-to-bin " + Put("none.s3", "S00600004844521B\r\nS9030000FC\r\n") + " " + old);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "The S-record file holds no data record (S1, S2 or S3); nothing was written.\n");

    // Records up to 2 GiB and beyond: refused once, naming the lowest address, with --part as a way out.
    const std::string high = Put("high.s3", "S309FFFFFFF0112233445F\r\nS3098000000011223344CC\r\n" + good);
    r = RunCli("s3-to-bin " + high + " " + old);
    EXPECT_EQ(r.code, 1);
    // A single error line names 0x80000000, the lower of the two high addresses, and points to
    // --part.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("0x80000000"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--part"), std::string::npos) << r.err;
    EXPECT_EQ(ReadWholeFile(old), "old") << "none of these replaced the old target";
    r = RunCli("s3-to-bin " + high + " " + P("part.bin") + " --part");
    EXPECT_EQ(r.code, 0) << r.err;
    // --part keeps only the data: three records of four bytes make 12 bytes, not the address span.
    EXPECT_EQ(ReadWholeFile(P("part.bin"))->size(), 12u);

    // A 32-byte input, so --start 40, which is 0x40, lies past its end.
    const std::string bin = Put("in.bin", std::string(32, 'x'));
    // Failures in the order listed: missing sources, a target equal to the source, an empty range
    // (10 to 10), a start past the end, a reversed exclude, and a start too large to accept.
    struct Case {
        std::string args;
        const char* expect;  // a piece of the message on stderr
    } failures[] = {
        {"s3-to-bin " + P("missing.s3") + " " + old, "The original file is not found!"},
        {"s3-to-bin " + in + " " + in, "source file itself"},
        {"bin-to-s3 " + P("missing.bin") + " " + old, "The original file is not found!"},
        {"bin-to-s3 " + bin + " " + old + " --start 10 --stop 10", "Wrong input of the address."},
        {"bin-to-s3 " + bin + " " + old + " --start 40 --stop 50", "Wrong input of the address."},
        {"bin-to-s3 " + bin + " " + old + " --exclude 300-200", "--exclude"},
        {"bin-to-s3 " + bin + " " + old + " --start 12G", "--start"},
        {"bin-to-s3 " + bin + " " + bin, "source file itself"},
    };
    for (const Case& c : failures) {
        r = RunCli(c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << c.args << ": " << r.err;
        // Every refusal leaves old.bin as it was.
        EXPECT_EQ(ReadWholeFile(old), "old") << c.args << ": the old target stays";
    }
    // The source file is never altered either, even when it was also named as the target.
    EXPECT_EQ(ReadWholeFile(bin), std::string(32, 'x'));
}

TEST_F(SrecCli, AnUnfinishedPatchNeverReplacesTheOldFile) {
    // The restore patch cannot be made (its name is a folder): the patch beside it must stay too.
    fs::copy_file(fs::path(QUILLON_SOURCE_DATA) / "Quillon.ini", dir / "Quillon.ini");
    const std::string firmware =
        Put("demo.bin", ToString(support::BuildDemo(support::ShippedModel("E720")).Data()));
    const std::string patch = Put("p.s3", "old patch");
    // A folder stands where the restore patch would be written, so that patch cannot be created.
    fs::create_directory(dir / "restore");
    auto r = RunCli("edit " + firmware + " --home " + dir.string() + " --string 'Messages=Mail' --s3 " +
                    patch + " --restore " + P("restore"));
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(ReadWholeFile(patch), "old patch");
    // Temporaries are dot-prefixed names beside the target, so no entry in the folder may start
    // with a dot.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string().front(), '.') << "a temporary is left: " << e.path();
}

TEST_F(SrecCli, CtrlCLeavesTheOldTargetAndNoTemporary) {
    const std::string in = P("in.bin"), out = Put("out.s3", "old");
    { std::ofstream make(in, std::ios::binary); }
    fs::resize_file(in, 128u << 20);  // zeros, without writing them
    // The CLI is spawned directly rather than through RunCli, so its pid is known and SIGINT can
    // be sent mid-run.
    const std::string cli = std::string(QUILLON_BIN_DIR) + "/quillon-cli";
    std::vector<std::string> words = {cli, "bin-to-s3", in, out};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, cli.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // Interrupted while the new version is being written beside the target.
    bool seen = false;
    // Polls up to 20000 times, 250 µs apart, for the ".out.s3." temporary that shows writing has
    // begun.
    for (int i = 0; i < 20000 && !seen; ++i) {
        for (const auto& e : fs::directory_iterator(dir))
            seen = seen || e.path().filename().string().rfind(".out.s3.", 0) == 0;
        if (!seen) ::usleep(250);
    }
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(seen) << "the conversion ended before its temporary was seen";
    // The process must end by SIGINT itself, not by a normal exit.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    // Only the input and the untouched old target may remain.
    EXPECT_EQ(left, (std::vector<std::string>{"in.bin", "out.s3"}));
    EXPECT_EQ(ReadWholeFile(out), std::string("old"));
}

}  // namespace
}  // namespace quillon
