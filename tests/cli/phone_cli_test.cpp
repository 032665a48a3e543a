// quillon-cli phone against the simulated phone, and phone-sim itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "cli/cli_run.h"
#include "core/lines.h"
#include "phone/sim_phone.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

using support::RunCli;

class PhoneCli : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = support::FreshTestFolder("cli");
        ASSERT_EQ(sim.Start(), "");
    }
    void TearDown() override {
        sim.Stop();
        fs::remove_all(dir);
    }
    support::CliResult Phone(const std::string& args, int timeOutMs = 400) {
        return RunCli("phone --port " + sim.Device() + " --timeout " + std::to_string(timeOutMs) +
                      " --home " + dir.string() + " " + args);
    }
    fs::path dir;
    SimPhone sim;
};

TEST_F(PhoneCli, InfoPrintsTheIdentity) {
    auto r = Phone("info");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Model: SGH-E720\nFirmware: E720XEEC1\nIMEI: 354912001234567\nIMSI: 250011234567890\n");
    EXPECT_EQ(sim.Commands().back(), "ATZ\r");  // disconnected again

    sim.SetMaker("Other Mobile Ltd");
    r = Phone("info");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("not supported"), std::string::npos) << r.err;
}

TEST_F(PhoneCli, UploadListAndDelete) {
    const fs::path tune = dir / "Tune.mmf";
    WriteWholeFile(tune.string(), std::string(300, 'x'));
    auto r = Phone("upload --to sounds --block 128 " + tune.string());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(sim.DataBlocks(), (std::vector<size_t>{128, 128, 44}));
    // Without --block the phone's own block size (512) is used.
    WriteWholeFile((dir / "Logo.gif").string(), std::string(600, 'g'));
    ASSERT_EQ(Phone("upload --to pictures " + (dir / "Logo.gif").string()).code, 0);
    EXPECT_EQ(sim.DataBlocks(), (std::vector<size_t>{128, 128, 44, 512, 88}));

    r = Phone("list sounds");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "1\t300\tTune\n");
    r = Phone("delete sounds 1");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(sim.Files(PhoneCategory::kMelodies).empty());
    r = Phone("delete sounds 1");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("ERROR: 22"), std::string::npos) << r.err;
}

TEST_F(PhoneCli, ClockSmsCentreKeysAndMemory) {
    auto r = Phone("clock");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.size(), 21u);  // "yy/mm/dd hh:mm:ss+00\n"
    EXPECT_EQ(Phone("clock --set").code, 0);
    EXPECT_EQ(sim.ClockSetTo().size(), 20u);

    EXPECT_EQ(Phone("sms-center").out, "+79168999100\n");
    EXPECT_EQ(Phone("sms-center --set +70001112233").code, 0);
    EXPECT_EQ(sim.SmsCenter(), "+70001112233");

    EXPECT_EQ(Phone("key '12*#'").code, 0);
    EXPECT_EQ(sim.Keys(), "12*#");

    const fs::path out = dir / "memory.bin";
    r = Phone("read-memory --start 0x1000 --blocks 2 --out " + out.string());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(out.string())->size(), 256u);
}

TEST_F(PhoneCli, BadUsageAndMissingPortsExitWithTwo) {
    const std::string cases[] = {
        "",  // no command
        "list",
        "list songs",
        "delete sounds x",
        "upload --to sounds " + (dir / "Photo.jpeg").string(),
        "key 'x'",
        "sms-center --set '+7\",129'",
        "read-memory --start 0 --blocks 2097153 --out " + (dir / "m.bin").string(),
        "explode",
    };
    for (const auto& args : cases) {
        auto r = Phone(args);
        EXPECT_EQ(r.code, 2) << args << ": " << r.err;
        EXPECT_FALSE(r.err.empty()) << args;
    }
    EXPECT_TRUE(sim.Commands().empty());  // all refused before the phone was woken
    EXPECT_FALSE(fs::exists(dir / "m.bin"));
    EXPECT_EQ(RunCli("phone info").code, 2);
    auto r = RunCli("phone --port " + (dir / "nothing").string() + " info");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("-10"), std::string::npos) << r.err;
}

TEST_F(PhoneCli, ASilentPhoneFailsWithOne) {
    sim.SetSilent(true);
    auto r = Phone("info");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("does not answer"), std::string::npos) << r.err;
}

// A real serial line hands replies over a byte at a time; names and memory that spell result
// words must not end a reply early.
TEST_F(PhoneCli, ASlowLineListsDeletesUploadsAndReadsExactly) {
    sim.SetSplitReplies(1);
    // A whole reply must arrive within the time-out, a byte every 2 ms or more on a busy machine.
    constexpr int kSlow = 5000;
    const char* names[] = {"MERRY", "OK", "TERROR", "Four"};
    for (int i = 0; i < 4; ++i) sim.AddFile(PhoneCategory::kMelodies, names[i], Bytes(10 + i), i + 1);
    auto r = Phone("list sounds", kSlow);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "1\t10\tMERRY\n2\t11\tOK\n3\t12\tTERROR\n4\t13\tFour\n");

    r = Phone("delete sounds 2", kSlow);
    ASSERT_EQ(r.code, 0) << r.err;
    r = Phone("list sounds", kSlow);
    EXPECT_EQ(r.out, "1\t10\tMERRY\n3\t12\tTERROR\n4\t13\tFour\n");

    // The phone echoes the upload command, name and all.
    const fs::path first = dir / "ERROR OK.mmf", second = dir / "Next.mmf";
    WriteWholeFile(first.string(), std::string(300, 'a'));
    WriteWholeFile(second.string(), std::string(100, 'b'));
    r = Phone("upload --to sounds --block 128 '" + first.string() + "' " + second.string(), kSlow);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto files = sim.Files(PhoneCategory::kMelodies);
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files.at(5).name, "ERROR OK");
    EXPECT_EQ(files.at(5).data, Bytes(300, 'a'));
    EXPECT_EQ(files.at(6).name, "Next");

    // Blocks that hold "OK" and "ERROR" lines, one of them 18 bytes before the block's end.
    Bytes memory(256, 0x55);
    const std::string ok = "\r\nOK\r\n", error = "\r\nERROR\r\n";
    std::copy(ok.begin(), ok.end(), memory.begin() + 10);
    std::copy(error.begin(), error.end(), memory.begin() + 128 - 18);
    std::copy(error.begin(), error.end(), memory.begin() + 128);
    sim.SetMemory(memory);
    const fs::path out = dir / "memory.bin";
    r = Phone("read-memory --start 0 --blocks 2 --out " + out.string(), kSlow);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(out.string()), std::string(memory.begin(), memory.end()));
}

// A phone falling silent at any command: the command ends with 1 and says why; a memory reading
// keeps the blocks read before.
TEST_F(PhoneCli, APhoneFallingSilentEndsEveryCommandWithOne) {
    for (int i = 1; i <= 20; ++i)
        sim.AddFile(PhoneCategory::kMelodies, "Tune" + std::to_string(i), Bytes(5), i);
    const fs::path tune = dir / "Tune.mmf", out = dir / "memory.bin";
    WriteWholeFile(tune.string(), std::string(300, 'x'));
    struct Case {
        const char* silentFrom;
        std::string args;
        const char* says;
    } cases[] = {
        {"AT+CGMI", "info", "does not answer"},
        {"AT+CGSN", "info", "does not answer"},
        {"AT+MELW?", "list sounds", "File List loading Error!"},
        {"AT+MELR=3", "list sounds", "File List loading Error!"},
        {"AT+MELW=0", "upload --to sounds --block 128 " + tune.string(), "Tune.mmf"},
        {"AT+MELW=4", "delete sounds 4", "entry 4"},
        {"AT+CCLK", "clock", "time"},
        {"AT+CSCA", "sms-center", "SMS Center Read Error."},
        {"AT+CKPD", "key 12", "key '1'"},
        {"AT+IMGD=256", "read-memory --start 0 --blocks 4 --out " + out.string(), "does not answer"},
    };
    for (const Case& c : cases) {
        sim.SetSilent(false);
        sim.SilentFrom(c.silentFrom);
        const size_t before = sim.Commands().size();
        const auto r = Phone(c.args);
        EXPECT_EQ(r.code, 1) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        // Two time-outs in a row end it: the silent command and at most one more.
        const auto commands = sim.Commands();
        const auto silent =
            std::find_if(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end(),
                         [&c](const std::string& s) { return s.rfind(c.silentFrom, 0) == 0; });
        ASSERT_NE(silent, commands.end()) << c.args;
        EXPECT_LE(commands.end() - silent, 2) << c.args;
    }
    EXPECT_EQ(ReadWholeFile(out.string())->size(), 256u) << "the blocks read before are kept";
}

TEST_F(PhoneCli, RefusalsAndEmptyAnswersExitWithOne) {
    // The phone's words are shown, never obeyed by the terminal.
    sim.Answer("AT+CCLK?", "\r\n+CME ERROR: 3\x1B[2J\r\n");
    auto r = Phone("clock");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("ERROR: 3\\x1B[2J"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1B'), std::string::npos);
    sim.Answer("AT+CSCA?", "\r\nOK\r\n");
    r = Phone("sms-center");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    sim.Answer("AT+CKPD", "\r\nERROR\r\n");
    EXPECT_EQ(Phone("key 1").code, 1);
    sim.Answer("AT+CGSN", "\r\nERROR\r\n");
    r = Phone("info");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("AT+CGSN"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quillon
