// quillon-cli phone against the simulated phone, and phone-sim itself.
#include <gtest/gtest.h>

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
    support::CliResult Phone(const std::string& args) {
        return RunCli("phone --port " + sim.Device() + " --timeout 400 --home " + dir.string() + " " + args);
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

}  // namespace
}  // namespace quillon
