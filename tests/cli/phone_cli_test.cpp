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

// Every test talks to its own simulated phone, started before the test and stopped afterwards;
// Start returns an empty string on success.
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
    // The default 400 ms time-out is what the late, paused and silent cases below are measured
    // against.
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
    // The last command sent is ATZ, so the session ends by resetting the phone.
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
    // 300 bytes in 128-byte blocks: 128 + 128 + 44.
    EXPECT_EQ(sim.DataBlocks(), (std::vector<size_t>{128, 128, 44}));
    // Without --block the phone's own block size (512) is used.
    WriteWholeFile((dir / "Logo.gif").string(), std::string(600, 'g'));
    ASSERT_EQ(Phone("upload --to pictures " + (dir / "Logo.gif").string()).code, 0);
    // DataBlocks keeps growing across uploads: 600 bytes become 512 + 88.
    EXPECT_EQ(sim.DataBlocks(), (std::vector<size_t>{128, 128, 44, 512, 88}));

    r = Phone("list sounds");
    ASSERT_EQ(r.code, 0) << r.err;
    // Each line shows index, size and name, with the file's extension left off.
    EXPECT_EQ(r.out, "1\t300\tTune\n");
    r = Phone("delete sounds 1");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(sim.Files(PhoneCategory::kMelodies).empty());
    r = Phone("delete sounds 1");
    EXPECT_EQ(r.code, 1);
    // The second delete of the same index fails, and the phone's error text is passed on.
    EXPECT_NE(r.err.find("ERROR: 22"), std::string::npos) << r.err;
}

TEST_F(PhoneCli, ClockSmsCentreKeysAndMemory) {
    auto r = Phone("clock");
    ASSERT_EQ(r.code, 0) << r.err;
    // 20 characters plus the newline.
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
    // Two blocks give 256 bytes, so each block holds 128 bytes.
    EXPECT_EQ(ReadWholeFile(out.string())->size(), 256u);
}

TEST_F(PhoneCli, BadUsageAndMissingPortsExitWithTwo) {
    // Each of these arguments must be refused as a usage error before anything is sent to the
    // phone.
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
    // An empty command log shows that every refusal came before the port was used.
    EXPECT_TRUE(sim.Commands().empty());  // all refused before the phone was woken
    EXPECT_FALSE(fs::exists(dir / "m.bin"));
    EXPECT_EQ(RunCli("phone info").code, 2);
    // A port that does not exist also exits with 2, and the error text carries -10.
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
    // With a split size of 1, every reply reaches the CLI one byte at a time.
    sim.SetSplitReplies(1);
    // A whole reply must arrive within the time-out, a byte every 2 ms or more on a busy machine.
    constexpr int kSlow = 5000;
    const char* names[] = {"MERRY", "OK", "TERROR", "Four"};
    // Names that are result words such as OK and ERROR, or hold them, must be read as names.
    for (int i = 0; i < 4; ++i) sim.AddFile(PhoneCategory::kMelodies, names[i], Bytes(10 + i), i + 1);
    auto r = Phone("list sounds", kSlow);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "1\t10\tMERRY\n2\t11\tOK\n3\t12\tTERROR\n4\t13\tFour\n");

    r = Phone("delete sounds 2", kSlow);
    ASSERT_EQ(r.code, 0) << r.err;
    r = Phone("list sounds", kSlow);
    // The indices left, 1, 3 and 4, are not renumbered after the delete.
    EXPECT_EQ(r.out, "1\t10\tMERRY\n3\t12\tTERROR\n4\t13\tFour\n");

    // The phone echoes the upload command, name and all.
    const fs::path first = dir / "ERROR OK.mmf", second = dir / "Next.mmf";
    WriteWholeFile(first.string(), std::string(300, 'a'));
    WriteWholeFile(second.string(), std::string(100, 'b'));
    // The first path holds a space and is quoted for the shell; both files go up in one run.
    r = Phone("upload --to sounds --block 128 '" + first.string() + "' " + second.string(), kSlow);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto files = sim.Files(PhoneCategory::kMelodies);
    // The new files get indices 5 and 6, after the highest index still in use, 4.
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files.at(5).name, "ERROR OK");
    EXPECT_EQ(files.at(5).data, Bytes(300, 'a'));
    EXPECT_EQ(files.at(6).name, "Next");

    // Blocks that hold "OK" and "ERROR" lines, one of them 18 bytes before the block's end.
    Bytes memory(256, 0x55);
    const std::string ok = "\r\nOK\r\n", error = "\r\nERROR\r\n";
    std::copy(ok.begin(), ok.end(), memory.begin() + 10);
    // "\r\nERROR\r\n" is 9 bytes, so the copy at 110 fills bytes 110 to 118 of the first block.
    std::copy(error.begin(), error.end(), memory.begin() + 128 - 18);
    // A second ERROR line opens the second block at 128.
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
        {"AT+MELW?", "list sounds", "File List loading Error! the phone does not answer"},
        {"AT+MELR=3", "list sounds", "File List loading Error!"},
        {"AT+MELW=0", "upload --to sounds --block 128 " + tune.string(), "Tune.mmf"},
        {"AT+MELW=4", "delete sounds 4", "entry 4"},
        {"AT+CCLK", "clock", "time"},
        {"AT+CSCA", "sms-center", "SMS Center Read Error."},
        {"AT+CKPD", "key 12", "key '1': the phone does not answer"},
        {"AT+IMGD=256", "read-memory --start 0 --blocks 4 --out " + out.string(), "does not answer"},
    };
    for (const Case& c : cases) {
        sim.SetSilent(false);
        sim.SilentFrom(c.silentFrom);
        // Only commands sent from `before` on belong to this case, since the log keeps growing
        // across cases.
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
        // At most two commands may be sent from the silent one onward.
        EXPECT_LE(commands.end() - silent, 2) << c.args;
    }
    // The file comes from the read-memory case, the last one: 256 bytes, that is two 128-byte
    // blocks.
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
    // OK with no +CSCA line is an empty answer: exit 1 and nothing printed.
    sim.Answer("AT+CSCA?", "\r\nOK\r\n");
    r = Phone("sms-center");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    sim.Answer("AT+CKPD", "\r\nERROR\r\n");
    EXPECT_EQ(Phone("key 1").code, 1);
    sim.Answer("AT+CGSN", "\r\nERROR\r\n");
    r = Phone("info");
    EXPECT_EQ(r.code, 1);
    // The error names the command that was refused.
    EXPECT_NE(r.err.find("AT+CGSN"), std::string::npos) << r.err;
}

// The phone answers the second entry late, and the repeated ask right after: the list must not
// shift, and a delete by a listed index must hit the file listed under it.
TEST_F(PhoneCli, ALateEntryReplyShiftsNothingAndTheDeleteHitsTheListedFile) {
    for (int i = 1; i <= 6; ++i)
        sim.AddFile(PhoneCategory::kMelodies, "Tune" + std::to_string(i), Bytes(i), i);
    // 550 ms is past the 400 ms time-out, so the reply to entry 2 turns up while the repeated ask
    // is waiting.
    sim.SetLateReply("AT+MELR=2", 550);
    auto r = Phone("list sounds");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "1\t1\tTune1\n2\t2\tTune2\n3\t3\tTune3\n4\t4\tTune4\n5\t5\tTune5\n6\t6\tTune6\n");
    ASSERT_EQ(Phone("delete sounds 5").code, 0);
    const auto left = sim.Files(PhoneCategory::kMelodies);
    EXPECT_EQ(left.count(5), 0u);
    // Index 5 is gone while 4 still holds Tune4, so the delete hit the listed file and not a
    // shifted one.
    EXPECT_EQ(left.at(4).name, "Tune4");
}

TEST_F(PhoneCli, UnsolicitedCodesChangeNoValue) {
    sim.AddFile(PhoneCategory::kMelodies, "Ring", Bytes(100), 1);
    sim.AddFile(PhoneCategory::kMelodies, "SM", Bytes(7), 2);
    const fs::path tune = dir / "Tune.mmf", out = dir / "memory.bin";
    WriteWholeFile(tune.string(), std::string(300, 'x'));
    // Each code is mixed into the replies; some look like data, such as "SM" and the 3 in +CMTI or
    // RING beside the file name Ring.
    for (const char* code : {"RING", "+CREG: 1", "+CMTI: \"SM\",3", "^SYSSTART"}) {
        SCOPED_TRACE(code);
        sim.SetUnsolicited(code, true, true);
        auto r = Phone("info");
        EXPECT_EQ(r.out,
                  "Model: SGH-E720\nFirmware: E720XEEC1\nIMEI: 354912001234567\nIMSI: 250011234567890\n");
        EXPECT_EQ(Phone("list sounds").out, "1\t100\tRing\n2\t7\tSM\n");
        EXPECT_EQ(Phone("sms-center").out, "+79168999100\n");
        r = Phone("clock");
        EXPECT_EQ(r.out.size(), 21u) << r.out;
        r = Phone("read-memory --start 0x100 --blocks 2 --out " + out.string());
        ASSERT_EQ(r.code, 0) << r.err;
        const auto read = ReadWholeFile(out.string());
        ASSERT_EQ(read->size(), 256u);
        // The unsolicited text must not get into the memory bytes that were read.
        EXPECT_EQ(static_cast<uint8_t>((*read)[5]), 5);
        EXPECT_EQ(Phone("upload --to sounds --block 128 " + tune.string()).code, 0);
        // The upload just above made file 3, so deleting 3 succeeds.
        EXPECT_EQ(Phone("delete sounds 3").out, "deleted 3\n");
    }
}

// Replies in halves with a pause, and a plain ERROR to every third command: the list is printed
// whole, or nothing is printed and the command exits with 1.
TEST_F(PhoneCli, PausedRepliesAndPlainErrorsGiveTheWholeListOrExitOne) {
    for (int i = 1; i <= 4; ++i)
        sim.AddFile(PhoneCategory::kMelodies, "Tune" + std::to_string(i), Bytes(i), i);
    // A plain ERROR every third command, and replies sent in two halves 100 ms apart, within the
    // 400 ms time-out.
    sim.SetErrorEvery(3);
    sim.SetReplyPause(100);
    auto r = Phone("list sounds");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "1\t1\tTune1\n2\t2\tTune2\n3\t3\tTune3\n4\t4\tTune4\n");
    // Halves further apart than the time-out: no reply ever completes.
    sim.SetReplyPause(500);
    r = Phone("list sounds");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
}

TEST_F(PhoneCli, AnUploadConfirmedLateIsAnUploadAndAChecksumMismatchIsNot) {
    const fs::path tune = dir / "Tune.mmf";
    WriteWholeFile(tune.string(), std::string(300, 'x'));
    // Later than the time-out of every other reply, within the default wait for the confirmation.
    sim.SetUploadConfirmation(700, true);
    auto r = Phone("upload --to sounds --block 128 " + tune.string());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "uploaded " + tune.string() + "\n");
    EXPECT_EQ(sim.Files(PhoneCategory::kMelodies).size(), 1u);

    // The third argument makes the phone report a checksum mismatch, which counts as a failed
    // upload.
    sim.SetUploadConfirmation(700, true, true);
    r = Phone("upload --to sounds --block 128 " + tune.string());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("checksum"), std::string::npos) << r.err;

    // A shorter wait, when asked for, fails the late one.
    sim.SetUploadConfirmation(700, false);
    // --confirm-timeout comes before the subcommand; at 300 ms it is shorter than the 700 ms
    // delay.
    EXPECT_EQ(Phone("--confirm-timeout 300 upload --to sounds --block 128 " + tune.string()).code, 1);
}

// Each failure says what happened.
TEST_F(PhoneCli, FailuresSayWhatHappened) {
    const fs::path quoted = dir / "Say\"Hi\".mmf";
    WriteWholeFile(quoted.string(), std::string(30, 'x'));
    auto r = Phone("upload --to sounds --block 128 '" + quoted.string() + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("name not allowed"), std::string::npos) << r.err;
    // A name with a double quote is refused before any upload command goes out.
    for (const auto& c : sim.Commands()) EXPECT_NE(c.rfind("AT+MELW=0", 0), 0u) << "nothing sent";

    sim.Answer("AT+CGMI", "\r\nERROR\r\n", 2);
    r = Phone("info");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("refused to name its maker"), std::string::npos) << r.err;

    // Replies with bare LF line ends are taken as a sign of the wrong speed; the 100 ms time-out
    // keeps the run short.
    sim.Answer("ATZ", "\nOK\n", 5);
    r = Phone("info", 100);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("wrong speed"), std::string::npos) << r.err;
}

TEST_F(PhoneCli, WhatRealPhonesAnswerIsRead) {
    sim.SetMaker("SAMSUNG ELECTRONICS CO., LTD.");
    sim.Answer("AT+CGMM", "\r\nI:  MULTIBAND  900E  1800 \r\n\r\nOK\r\n");
    auto r = Phone("info");
    ASSERT_EQ(r.code, 0) << r.err;
    // "I:" and the outer spaces are dropped while the spaces inside the model text stay.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Model: MULTIBAND  900E  1800");
    sim.Answer("AT+CSCA?",
               "\r\n+CSCA: \"002B00390037003200350034003100320030003000330032\",145\r\n\r\nOK\r\n", 1);
    // The number given as a quoted hex string is turned into its plain digits.
    EXPECT_EQ(Phone("sms-center").out, "+97254120032\n");
    sim.Answer("AT+CSCA?", "\r\n+CSCA: \"\",129\r\n\r\nOK\r\n", 1);
    r = Phone("sms-center");
    EXPECT_EQ(r.code, 0);
    // An empty centre prints "none" and still exits 0.
    EXPECT_EQ(r.out, "none\n");
}

}  // namespace
}  // namespace quillon
