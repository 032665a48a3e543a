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

extern char** environ;

#include "core/lines.h"
#include "cli/cli_run.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

using support::RunCli;

bool HaveSrecCat() {
    return std::system("command -v srec_cat >/dev/null 2>&1 && command -v srec_cmp >/dev/null 2>&1") == 0;
}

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
    void SetUp() override {
        dir = support::FreshTestFolder("cli");
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string P(const std::string& name) const { return (dir / name).string(); }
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
        auto r = RunCli("bin-to-s3 " + in + " " + P("out.s3") + " " + c.options);
        ASSERT_EQ(r.code, 0) << c.what << ": " << r.err;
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
        EXPECT_TRUE(Srec("srec_cmp " + P("ours.s3") + " -motorola " + P("peer.s3") + " -motorola")) << c.ours;
    }
}

TEST_F(SrecCli, ExitCodesAndMessages) {
    const std::string good = "S30900000000112233444C\r\n";
    const std::string in = Put("in.s3", "S0030000FC\r\n" + good + "S309000000045566778839\r\n");

    auto r = RunCli("s3-to-bin " + in + " " + P("out.bin"));
    EXPECT_EQ(r.code, 1) << "a line was rejected";
    EXPECT_NE(r.err.find("The line is ignored. \xE2\x84\x96"
                         "0"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("The control sum in line does not coincide. \xE2\x84\x96"
                         "2"),
              std::string::npos)
        << r.err;

    r = RunCli("s3-to-bin " + in + " " + P("out.bin") + " --quiet");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.find("ignored"), std::string::npos) << "--quiet hides message 21 only";
    EXPECT_NE(r.err.find("control sum"), std::string::npos);

    r = RunCli("s3-to-bin " + Put("ok.s3", good) + " " + P("out.bin") + " --part");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(P("out.bin")), "\x11\x22\x33\x44");

    r = RunCli("s3-to-bin " + Put("bad.s3", good + "S30900000004XX66778839\r\n" + good) + " " + P("out.bin"));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("\xE2\x84\x96"
                         "1"),
              std::string::npos)
        << "names the line: " << r.err;

    const std::string bin = Put("in.bin", std::string(32, 'x'));
    struct Case {
        std::string args;
        const char* expect;  // a piece of the message on stderr
    } failures[] = {
        {"s3-to-bin " + P("missing.s3") + " " + P("o.bin"), "The original file is not found!"},
        {"s3-to-bin " + in + " " + in, "source file itself"},
        {"bin-to-s3 " + P("missing.bin") + " " + P("o.s3"), "The original file is not found!"},
        {"bin-to-s3 " + bin + " " + P("o.s3") + " --start 10 --stop 10", "Wrong input of the address."},
        {"bin-to-s3 " + bin + " " + P("o.s3") + " --start 40 --stop 50", "Wrong input of the address."},
        {"bin-to-s3 " + bin + " " + P("o.s3") + " --exclude 300-200", "--exclude"},
        {"bin-to-s3 " + bin + " " + P("o.s3") + " --start 12G", "--start"},
        {"bin-to-s3 " + bin + " " + bin, "source file itself"},
    };
    for (const Case& c : failures) {
        r = RunCli(c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << c.args << ": " << r.err;
    }
    EXPECT_EQ(ReadWholeFile(bin), std::string(32, 'x'));
}

TEST_F(SrecCli, CtrlCLeavesTheOldTargetAndNoTemporary) {
    const std::string in = P("in.bin"), out = Put("out.s3", "old");
    { std::ofstream make(in, std::ios::binary); }
    fs::resize_file(in, 128u << 20);  // zeros, without writing them
    const std::string cli = std::string(QUILLON_BIN_DIR) + "/quillon-cli";
    std::vector<std::string> words = {cli, "bin-to-s3", in, out};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, cli.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // Interrupted while the new version is being written beside the target.
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
        for (const auto& e : fs::directory_iterator(dir))
            seen = seen || e.path().filename().string().rfind(".out.s3.", 0) == 0;
        if (!seen) ::usleep(250);
    }
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(seen) << "the conversion ended before its temporary was seen";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"in.bin", "out.s3"}));
    EXPECT_EQ(ReadWholeFile(out), std::string("old"));
}

}  // namespace
}  // namespace quillon
