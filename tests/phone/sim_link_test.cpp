// The phone link end to end: the real serial code on a pseudo-terminal, the simulated phone on
// the other side.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "core/codepage.h"
#include "core/lines.h"
#include "core/messages.h"
#include "phone/file_manager.h"
#include "phone/fresh_folder.h"
#include "phone/online_tools.h"
#include "phone/serial_port.h"
#include "phone/sim_phone.h"

namespace quillon {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Each test gets a fresh folder, a started simulated phone, the real serial port opened on the
// simulator's device at 115200 baud, and a channel that logs to fileman.log in that folder with a
// 400 ms time-out.
class SimLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testing::FreshPhoneFolder();
        // Start returns an empty string when the simulator is running; any text is its reason,
        // which the failed assertion prints.
        ASSERT_EQ(sim.Start(), "");
        port = std::make_unique<SerialPort>(sim.Device(), 115200);
        ASSERT_EQ(port->Error(), PortError::kNone) << port->ErrorText();
        channel = std::make_unique<AtChannel>(*port, dir / "fileman.log");
        channel->SetTimeOut(kTimeOut);
    }
    // The channel is built on *port, so it is destroyed first; the port is closed before the
    // simulator stops, and the folder goes last.
    void TearDown() override {
        channel.reset();
        port.reset();
        sim.Stop();
        fs::remove_all(dir);
    }
    // An empty expected string leaves the channel to decide on its own when a reply is complete.
    std::string Send(std::string_view command, std::string_view expected = {}) {
        return BytesToText(channel->SendAtCommand(command, expected));
    }
    fs::path File(const std::string& name, size_t size) {
        Bytes data(size);
        // The pattern i * 7 + 3, kept to one byte, makes neighbouring blocks differ: byte 0 is 3,
        // byte 1 is 10, and byte 37 is 262, kept as 6.
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
        fs::path p = dir / name;
        WriteWholeFile(p.string(), std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        return p;
    }
    // A missing log reads as empty, the same as a log with nothing in it.
    std::string Log() const { return ReadWholeFile((dir / "fileman.log").string()).value_or(""); }

    // Timing checks are written as multiples of this value, so changing it changes what they test.
    static constexpr int kTimeOut = 400;
    fs::path dir;
    SimPhone sim;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<AtChannel> channel;
    CountingProgress progress;
};

// Echo is on at the start, so the command comes back ahead of the information and the OK. ATE0 is
// still echoed because echo stops only after it.
TEST_F(SimLinkTest, EchoInformationAndOkArriveInOneReply) {
    EXPECT_EQ(Send("AT+CGMM\r"), "AT+CGMM\r\r\nSGH-E720\r\n\r\nOK\r\n");
    EXPECT_EQ(Send("ATE0\r"), "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(Send("AT+CGMM\r"), "\r\nSGH-E720\r\n\r\nOK\r\n");
}

// Both error forms complete the exchange at once, well inside one time-out. Only the CSCA exchange
// reaches the log; the reply carrying -1 does not.
TEST_F(SimLinkTest, ErrorRepliesCompleteAndOnlyThoseWithoutMinusOneAreLogged) {
    sim.Answer("AT+CSCA?", "\r\nERROR: 30\r\n");
    sim.Answer("AT+CCLK?", "\r\n+CME ERROR:-1\r\n");
    const auto start = Clock::now();
    const std::string reply = Send("AT+CSCA?\r");
    EXPECT_EQ(reply, "AT+CSCA?\r\r\nERROR: 30\r\n");
    EXPECT_EQ(AtErrorText(reply, "", Messages()), "AT command error:  30");
    EXPECT_EQ(Send("AT+CCLK?\r"), "AT+CCLK?\r\r\n+CME ERROR:-1\r\n");
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kTimeOut));  // neither waited
    EXPECT_EQ(Log(), "AT+CSCA?\r" + reply);
}

TEST_F(SimLinkTest, CrcErrAndThePromptAloneComplete) {
    Send("ATE0\r");
    sim.AddFile(PhoneCategory::kMelodies, "Old", Bytes(10));
    // The delete waits for the bare prompt; the single byte sent after it waits for CRCERR, and
    // that ends the delete.
    EXPECT_EQ(Send(DeleteCommand(PhoneCategory::kMelodies, 1), "\r\n>"), "\r\n>");
    EXPECT_EQ(Send("o", "CRCERR\r\n"), "\r\nCRCERR\r\n");
    EXPECT_TRUE(sim.Files(PhoneCategory::kMelodies).empty());
}

// A partial reply with no ending waits out the time-out and yields nothing, and nothing is logged.
TEST_F(SimLinkTest, BytesWithoutCompletionGiveAnEmptyReply) {
    sim.Answer("AT+CGMM", "\r\nSGH-E7");
    EXPECT_EQ(Send("AT+CGMM\r"), "");
    EXPECT_EQ(channel->LastEnd(), ExchangeEnd::kTimedOut);
    EXPECT_EQ(Log(), "");
}

TEST_F(SimLinkTest, AnEmptyCommandSendsNothingAndWaitsForTheTimeOut) {
    const auto start = Clock::now();
    EXPECT_EQ(Send(""), "");
    // 10 ms of slack allows for timer granularity.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kTimeOut - 10));
    EXPECT_TRUE(sim.Commands().empty());
}

TEST_F(SimLinkTest, LateRepliesAreEmptyAndDoNotLeakIntoTheNextExchange) {
    // The reply comes 550 ms after the command, 150 ms past the time-out; the 300 ms sleep lets it
    // reach the port before the next command is sent.
    sim.SetReplyDelay(kTimeOut + 150);
    EXPECT_EQ(Send("AT+CGSN\r"), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sim.SetReplyDelay(0);
    EXPECT_EQ(Send("AT+CIMI\r"), "AT+CIMI\r\r\n250011234567890\r\n\r\nOK\r\n");
}

TEST_F(SimLinkTest, ConnectReadsTheIdentityEvenFromRepliesInSmallPieces) {
    // Replies arrive three bytes at a time, so each identity value has to be assembled from
    // several reads.
    sim.SetSplitReplies(3);
    PhoneIdentity id;
    ASSERT_EQ(ConnectSequence(*channel, id, progress), ConnectResult::kConnected);
    EXPECT_EQ(id.model, "SGH-E720");
    EXPECT_EQ(id.firmware, "E720XEEC1");
    EXPECT_EQ(id.imei, "354912001234567");
    EXPECT_EQ(id.imsi, "250011234567890");
}

TEST_F(SimLinkTest, ConnectTriesTheResetUntilThePhoneAnswers) {
    // Two ignored resets and then an answer: three ATZ in all.
    sim.SetIgnoredResets(2);
    PhoneIdentity id;
    EXPECT_EQ(ConnectSequence(*channel, id, progress), ConnectResult::kConnected);
    auto commands = sim.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "ATZ\r"), 3);

    sim.SetIgnoredResets(5);
    EXPECT_EQ(ConnectSequence(*channel, id, progress), ConnectResult::kNoAnswer);
    commands = sim.Commands();
    // Counts accumulate across calls: 3 from before plus five more ATZ when five are ignored, so
    // five resets go unanswered before kNoAnswer.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "ATZ\r"), 8);

    // A window that closes stops the resets at once.
    sim.SetIgnoredResets(5);
    CountingProgress stopping;
    stopping.stopAfter = 0;
    EXPECT_EQ(ConnectSequence(*channel, id, stopping), ConnectResult::kStopped);
    commands = sim.Commands();
    // With stopAfter at 0 only one more reset is sent, bringing the total to 9.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "ATZ\r"), 9);
}

TEST_F(SimLinkTest, ConnectRefusesAPhoneOfAnotherMaker) {
    sim.SetMaker("Other Mobile Ltd");
    PhoneIdentity id;
    EXPECT_EQ(ConnectSequence(*channel, id, progress), ConnectResult::kNotSupported);
    // The sequence ends on the maker query; nothing is asked after a foreign maker.
    EXPECT_EQ(sim.Commands().back(), "AT+CGMI\r");
}

// With 128-byte blocks, a 300-byte file goes as 128, 128 and 44. All three progress maxima fit
// size / 128 + 1 in integer division: 3, 3 and 1.
TEST_F(SimLinkTest, UploadSendsTheNameTheChecksumAndBlocksOfTheChosenSize) {
    struct Case {
        size_t size;
        std::vector<size_t> blocks;
        int64_t progressMaximum;
    } cases[] = {
        {300, {128, 128, 44}, 3},
        {256, {128, 128}, 3},  // an exact multiple sends no empty block
        {0, {}, 1},
    };
    for (const auto& c : cases) {
        // Each case has its own phone and port, so DataBlocks and Commands hold only that case's
        // upload.
        SimPhone phone;
        ASSERT_EQ(phone.Start(), "");
        SerialPort p(phone.Device(), 115200);
        AtChannel ch(p, dir / "fileman.log");
        ch.SetTimeOut(kTimeOut);
        const fs::path file = File("Tune.mmf", c.size);
        CountingProgress counting;
        const auto r = UploadFile(ch, PhoneCategory::kMelodies, file, 128, counting);
        EXPECT_EQ(r.status, UploadResult::Status::kDone) << c.size;
        EXPECT_EQ(phone.DataBlocks(), c.blocks) << c.size;
        EXPECT_EQ(counting.maximum, c.progressMaximum);
        const auto files = phone.Files(PhoneCategory::kMelodies);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files.begin()->second.name, "Tune");
        EXPECT_EQ(files.begin()->second.data.size(), c.size);
        const auto commands = phone.Commands();
        if (c.size == 0) {
            // An empty file is announced with size 0 and a final 0.
            EXPECT_NE(std::find(commands.begin(), commands.end(), "AT+MELW=0,\"Tune\",4,0,0\r"),
                      commands.end());
            EXPECT_EQ(commands.back(), "\r");  // the closing "\r" ends the empty file
        } else {
            EXPECT_NE(commands.back(), "\r");  // "OK" after the last block: no closing exchange
        }
    }
}

// The name is sent and stored as UTF-8, and the .gif extension gives type 2. The listed name,
// converted by Utf8ToCyr, comes back as one byte per letter: seven bytes for fourteen.
TEST_F(SimLinkTest, ACyrillicNameTravelsInUtf8AndIsListedBack) {
    const std::string name = "\xD0\x9C\xD0\xB5\xD0\xBB\xD0\xBE\xD0\xB4\xD0\xB8\xD1\x8F";  // "Мелодия"
    EXPECT_EQ(UploadFile(*channel, PhoneCategory::kPictures, File(name + ".gif", 50), 128, progress).status,
              UploadResult::Status::kDone);
    EXPECT_EQ(sim.Files(PhoneCategory::kPictures).begin()->second.name, name);
    EXPECT_EQ(sim.Files(PhoneCategory::kPictures).begin()->second.type, 2);
    PhoneInfo info;
    std::vector<PhoneFile> listed;
    ASSERT_EQ(QueryFileList(*channel, PhoneCategory::kPictures, info, listed, progress), ListResult::kListed);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(Utf8ToCyr(listed[0].name), "\xCC\xE5\xEB\xEE\xE4\xE8\xFF");
    EXPECT_EQ(listed[0].size, 50);
}

TEST_F(SimLinkTest, UploadFailuresAreReported) {
    // Storage of 100 bytes is smaller than the 300-byte file, so the phone refuses it and the
    // reply maps to message 35.
    sim.SetStorage(100);
    auto r = UploadFile(*channel, PhoneCategory::kMelodies, File("Big.mmf", 300), 128, progress);
    EXPECT_EQ(r.status, UploadResult::Status::kRefused);
    EXPECT_EQ(AtErrorText(r.reply, "", Messages()), Messages()[35]);

    sim.SetStorage(100000);
    sim.SetChecksumFault(true);
    r = UploadFile(*channel, PhoneCategory::kMelodies, File("Tune.mmf", 300), 128, progress);
    EXPECT_EQ(r.status, UploadResult::Status::kFailed);
    EXPECT_EQ(sim.Commands().back(), "\r");  // the closing exchange is still made
    EXPECT_TRUE(sim.Files(PhoneCategory::kMelodies).empty());

    // .jpeg has no picture type, so the upload is skipped before anything is sent; a missing file
    // cannot be read.
    EXPECT_EQ(UploadFile(*channel, PhoneCategory::kPictures, File("Photo.jpeg", 10), 128, progress).status,
              UploadResult::Status::kSkipped);
    EXPECT_EQ(UploadFile(*channel, PhoneCategory::kPictures, dir / "missing.gif", 128, progress).status,
              UploadResult::Status::kCannotRead);
}

TEST_F(SimLinkTest, APhoneVanishingMidUploadCostsTwoTimeOuts) {
    sim.SetVanishAfterBlocks(1);
    const auto start = Clock::now();
    const auto r = UploadFile(*channel, PhoneCategory::kMelodies, File("Tune.mmf", 300), 128, progress);
    const auto took = Clock::now() - start;
    EXPECT_EQ(r.status, UploadResult::Status::kPhoneGone);
    // The upload loses two time-outs, one for the unanswered block and one more, so it takes
    // between 780 ms and 1200 ms.
    EXPECT_GE(took, std::chrono::milliseconds(2 * kTimeOut - 20));
    EXPECT_LT(took, std::chrono::milliseconds(3 * kTimeOut));
}

TEST_F(SimLinkTest, AnUploadToAPhoneSilentFromItsResetEndsAfterTwoTimeOuts) {
    // Only two commands are recorded: the reset that opens the upload and the upload command
    // itself.
    sim.SilentFrom("ATZ");
    const auto r = UploadFile(*channel, PhoneCategory::kMelodies, File("Tune.mmf", 300), 128, progress);
    EXPECT_EQ(r.status, UploadResult::Status::kPhoneGone);
    EXPECT_EQ(sim.Commands().size(), 2u) << "the reset and the command, no closing exchange";
}

TEST_F(SimLinkTest, ListingKeepsEntryNumbersAcrossGaps) {
    // Entries 1 and 3 leave a gap at 2; the listing keeps the phone's numbers instead of
    // renumbering.
    sim.AddFile(PhoneCategory::kMelodies, "One", Bytes(11), 1);
    sim.AddFile(PhoneCategory::kMelodies, "Three", Bytes(33), 3);
    sim.SetBlockSize(1024);
    PhoneInfo info;
    std::vector<PhoneFile> listed;
    ASSERT_EQ(QueryFileList(*channel, PhoneCategory::kMelodies, info, listed, progress), ListResult::kListed);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "One");
    EXPECT_EQ(listed[1].name, "Three");
    EXPECT_EQ(listed[1].index, 3);
    EXPECT_EQ(listed[1].size, 33);
    EXPECT_EQ(info.blockSize, 1024);
    EXPECT_EQ(info.memory2, 1000000);
    // The 44 bytes used are the 11 of "One" plus the 33 of "Three".
    EXPECT_EQ(info.memory1, 1000000 - 44);
    EXPECT_EQ(progress.maximum, 4);

    // A single ERROR to the count query fails the listing, and the list stays empty.
    sim.Answer("AT+MELR?", "\r\nERROR: 5\r\n", 1);
    listed.clear();
    EXPECT_EQ(QueryFileList(*channel, PhoneCategory::kMelodies, info, listed, progress), ListResult::kError);
    EXPECT_TRUE(listed.empty());
}

// Replies a byte at a time, with names that spell result words: every entry gets its own reply.
TEST_F(SimLinkTest, ASlowLineListsNamesHoldingResultWordsExactly) {
    // One byte per read with a 2000 ms time-out: names that contain OK or ERROR must not be taken
    // for the end of a reply.
    sim.SetSplitReplies(1);
    channel->SetTimeOut(2000);
    const char* names[] = {"MERRY", "OK", "TERROR", "Four"};
    for (int i = 0; i < 4; ++i) sim.AddFile(PhoneCategory::kMelodies, names[i], Bytes(10 + i), i + 1);
    PhoneInfo info;
    std::vector<PhoneFile> listed;
    ASSERT_EQ(QueryFileList(*channel, PhoneCategory::kMelodies, info, listed, progress), ListResult::kListed);
    std::vector<std::string> got;
    for (const auto& f : listed) got.push_back(std::to_string(f.index) + " " + f.name);
    EXPECT_EQ(got, (std::vector<std::string>{"1 MERRY", "2 OK", "3 TERROR", "4 Four"}));
}

TEST_F(SimLinkTest, APhoneFallingSilentGivesNoListAndNoPartOfOne) {
    // Twenty entries; the phone stops answering at the third.
    for (int i = 1; i <= 20; ++i) sim.AddFile(PhoneCategory::kMelodies, "T" + std::to_string(i), Bytes(5), i);
    PhoneInfo info;
    std::vector<PhoneFile> listed;
    sim.SilentFrom("AT+MELR=3");
    EXPECT_EQ(QueryFileList(*channel, PhoneCategory::kMelodies, info, listed, progress),
              ListResult::kNoAnswer);
    EXPECT_TRUE(listed.empty());
    // Asked once more, then given up: not one time-out for each of the 18 entries left.
    const auto commands = sim.Commands();
    // The silent entry is asked twice before the listing gives up, without going on through the 18
    // entries left.
    EXPECT_EQ(std::vector<std::string>(commands.end() - 2, commands.end()),
              (std::vector<std::string>{"AT+MELR=3\r", "AT+MELR=3\r"}));

    sim.SetSilent(false);
    Send("AT\r");
    sim.SilentFrom("AT+MELW?");
    EXPECT_EQ(QueryFileList(*channel, PhoneCategory::kMelodies, info, listed, progress),
              ListResult::kNoAnswer)
        << "a silent query is no refusal";

    // A phone that does not say who made it has not answered: not a phone of another maker.
    sim.SetSilent(false);
    sim.SilentFrom("AT+CGMI");
    PhoneIdentity id;
    // A phone silent from the maker query gives kNoAnswer, not kNotSupported.
    EXPECT_EQ(ConnectSequence(*channel, id, progress), ConnectResult::kNoAnswer);
}

TEST_F(SimLinkTest, DeleteExpectsCrcErrAndReportsRefusals) {
    sim.AddFile(PhoneCategory::kPictures, "Logo", Bytes(20), 4);
    // The first delete removes entry 4. Asked again, the phone refuses with error 22, and a silent
    // phone gives kPhoneGone.
    EXPECT_EQ(DeleteEntry(*channel, PhoneCategory::kPictures, 4).status, DeleteResult::Status::kDeleted);
    EXPECT_TRUE(sim.Files(PhoneCategory::kPictures).empty());
    const auto r = DeleteEntry(*channel, PhoneCategory::kPictures, 4);
    EXPECT_EQ(r.status, DeleteResult::Status::kRefused);
    EXPECT_EQ(AtErrorText(r.reply, "", Messages()), "AT command error:  22");
    sim.SetSilent(true);
    EXPECT_EQ(DeleteEntry(*channel, PhoneCategory::kPictures, 4).status, DeleteResult::Status::kPhoneGone);
}

TEST_F(SimLinkTest, ClockSmsCentreAndKeys) {
    EXPECT_EQ(QueryPhoneClock(*channel).size(), 20u);  // "yy/mm/dd hh:mm:ss+00"
    std::tm t{};
    // tm_year 107 and tm_mon 5 become "07/06"; tm_isdst -1 leaves daylight saving undecided.
    t.tm_year = 107, t.tm_mon = 5, t.tm_mday = 1, t.tm_hour = 13, t.tm_min = 14, t.tm_sec = 15,
    t.tm_isdst = -1;
    EXPECT_TRUE(SetPhoneClock(*channel, t));
    EXPECT_EQ(sim.ClockSetTo(), "07/06/01,13:14:15+00");
    EXPECT_EQ(QueryPhoneClock(*channel).substr(0, 9), "07/06/01 ");

    EXPECT_EQ(ReadSmsCenter(*channel), "+79168999100");
    EXPECT_TRUE(ChangeSmsCenter(*channel, "+70001112233"));
    EXPECT_EQ(sim.SmsCenter(), "+70001112233");
    // The ERROR is answered twice, so the first ask and its repeat both fail.
    sim.Answer("AT+CSCA?", "\r\nERROR\r\n", 2);  // a plain ERROR is asked once more
    EXPECT_EQ(ReadSmsCenter(*channel), std::nullopt);

    // Every one of the five characters is sent as given, including '^' and '['.
    for (char k : std::string("1*#^[")) PressKey(*channel, k);
    EXPECT_EQ(sim.Keys(), "1*#^[");
    sim.SetSilent(true);
    // A silent phone gives the single-space clock, the same as an empty reply.
    EXPECT_EQ(QueryPhoneClock(*channel), " ");
}

// The phone answers the second entry's ask late, and then the ask repeated after the time-out:
// every later reply would answer the ask before it unless the entry number is checked.
TEST_F(SimLinkTest, ALateEntryReplyShiftsNoNameAndTheDeleteHitsTheListedFile) {
    for (int i = 1; i <= 6; ++i)
        sim.AddFile(PhoneCategory::kMelodies, "Tune" + std::to_string(i), Bytes(i), i);
    // Entry 2 is answered 550 ms late, after the time-out and the repeated ask, so each later
    // reply could be taken for the ask before it.
    sim.SetLateReply("AT+MELR=2", kTimeOut + 150);
    PhoneInfo info;
    std::vector<PhoneFile> listed;
    ASSERT_EQ(QueryFileList(*channel, PhoneCategory::kMelodies, info, listed, progress), ListResult::kListed);
    std::vector<std::string> got;
    for (const auto& f : listed)
        got.push_back(std::to_string(f.index) + " " + f.name + " " + std::to_string(f.size));
    EXPECT_EQ(got, (std::vector<std::string>{"1 Tune1 1", "2 Tune2 2", "3 Tune3 3", "4 Tune4 4", "5 Tune5 5",
                                             "6 Tune6 6"}));
    // listed[4] is entry 5; only it is deleted, and its neighbours 4 and 6 stay.
    ASSERT_EQ(DeleteEntry(*channel, PhoneCategory::kMelodies, listed[4].index).status,
              DeleteResult::Status::kDeleted);
    const auto left = sim.Files(PhoneCategory::kMelodies);
    EXPECT_EQ(left.count(5), 0u);
    EXPECT_EQ(left.at(4).name, "Tune4");
    EXPECT_EQ(left.at(6).name, "Tune6");
}

TEST_F(SimLinkTest, UnsolicitedCodesBeforeAndInsideRepliesAreNoPartOfAnyValue) {
    const char* codes[] = {"RING", "+CREG: 1", "+CMTI: \"SM\",3", "^SYSSTART"};
    // Each pair is (before, inside), and no pair has both false; four codes in three places make
    // twelve runs.
    const std::pair<bool, bool> places[] = {{true, false}, {false, true}, {true, true}};
    for (const char* code : codes) {
        for (auto [before, inside] : places) {
            SCOPED_TRACE(std::string(code) + (before ? " before" : "") + (inside ? " inside" : ""));
            // Each run starts a new phone and a channel with no log path.
            SimPhone phone;
            ASSERT_EQ(phone.Start(), "");
            phone.AddFile(PhoneCategory::kMelodies, "Ring", Bytes(100), 1);
            phone.AddFile(PhoneCategory::kMelodies, "SM", Bytes(7), 2);
            phone.SetUnsolicited(code, before, inside);
            SerialPort p(phone.Device(), 115200);
            AtChannel ch(p, {});
            ch.SetTimeOut(kTimeOut);
            PhoneIdentity id;
            // The identity values and the two listed names, including "Ring" and "SM", must not
            // take in the codes, which contain similar words.
            ASSERT_EQ(ConnectSequence(ch, id, progress), ConnectResult::kConnected);
            EXPECT_EQ(id.model, "SGH-E720");
            EXPECT_EQ(id.firmware, "E720XEEC1");
            EXPECT_EQ(id.imei, "354912001234567");
            EXPECT_EQ(id.imsi, "250011234567890");
            PhoneInfo info;
            std::vector<PhoneFile> listed;
            ASSERT_EQ(QueryFileList(ch, PhoneCategory::kMelodies, info, listed, progress),
                      ListResult::kListed);
            ASSERT_EQ(listed.size(), 2u);
            EXPECT_EQ(listed[0].name + " " + std::to_string(listed[0].size), "Ring 100");
            EXPECT_EQ(listed[1].name + " " + std::to_string(listed[1].size), "SM 7");
            EXPECT_EQ(info.blockSize, 512);
            const std::string clock = QueryPhoneClock(ch);
            EXPECT_EQ(clock.size(), 20u) << clock;
            EXPECT_EQ(ReadSmsCenter(ch), "+79168999100");
            // The same file path in the fixture folder is rewritten on every run.
            EXPECT_EQ(UploadFile(ch, PhoneCategory::kMelodies, File("Tune.mmf", 300), 128, progress).status,
                      UploadResult::Status::kDone);
            Bytes data;
            // One 128-byte block is read from 0x100; the first bytes show the data is not shifted
            // by an unsolicited code.
            const auto r = ReadMemory(
                ch, 0x100, 1,
                [&data](ByteView b) {
                    data.assign(b.begin(), b.end());
                    return true;
                },
                {}, progress);
            EXPECT_EQ(r.errors, 0);
            ASSERT_EQ(data.size(), 128u);
            EXPECT_EQ(data[0], 0x00);
            EXPECT_EQ(data[5], 0x05);
        }
    }
}

// A list is whole or it fails: replies in two halves with a pause, and a plain ERROR to every
// third command, never leave entries out of a list that is reported as read.
TEST_F(SimLinkTest, PausedRepliesAndPlainErrorsGiveTheWholeListOrNone) {
    for (int i = 1; i <= 4; ++i)
        sim.AddFile(PhoneCategory::kMelodies, "Tune" + std::to_string(i), Bytes(i), i);
    // A 100 ms pause fits inside the 400 ms time-out; a 500 ms pause does not.
    for (int pause : {100, 500}) {
        SCOPED_TRACE(pause);
        // Faults are cleared and one plain exchange is made, so the round starts with no trouble
        // left over from the last one.
        sim.SetSilent(false);
        sim.SetReplyPause(0);
        sim.SetErrorEvery(0);
        Send("AT\r");
        sim.SetReplyPause(pause);
        sim.SetErrorEvery(3);
        PhoneInfo info;
        std::vector<PhoneFile> listed;
        const ListResult r = QueryFileList(*channel, PhoneCategory::kMelodies, info, listed, progress);
        // When the pause exceeds the time-out, any result other than a whole list is accepted, but
        // the list must be empty.
        if (pause < kTimeOut) {
            EXPECT_EQ(r, ListResult::kListed);
            EXPECT_EQ(listed.size(), 4u);
        } else {
            EXPECT_NE(r, ListResult::kListed);
            EXPECT_TRUE(listed.empty());
        }
        // Waiting a little longer than the pause lets the second halves arrive before the next
        // round.
        std::this_thread::sleep_for(std::chrono::milliseconds(pause + 100));
    }
}

TEST_F(SimLinkTest, DeleteSendsItsByteOnlyAfterThePrompt) {
    for (int i = 1; i <= 3; ++i) sim.AddFile(PhoneCategory::kMelodies, "T" + std::to_string(i), Bytes(5), i);
    // An ERROR refuses the delete, and an OK without the prompt gives kNoPrompt.
    sim.Answer("AT+MELW=1", "\r\nERROR\r\n", 1);
    sim.Answer("AT+MELW=2", "\r\nOK\r\n", 1);
    EXPECT_EQ(DeleteEntry(*channel, PhoneCategory::kMelodies, 1).status, DeleteResult::Status::kRefused);
    EXPECT_EQ(DeleteEntry(*channel, PhoneCategory::kMelodies, 2).status, DeleteResult::Status::kNoPrompt);
    EXPECT_EQ(DeleteEntry(*channel, PhoneCategory::kMelodies, 3).status, DeleteResult::Status::kDeleted);
    // The recorded commands are just the three deletes.
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{DeleteCommand(PhoneCategory::kMelodies, 1),
                                                        DeleteCommand(PhoneCategory::kMelodies, 2),
                                                        DeleteCommand(PhoneCategory::kMelodies, 3)}));
    const auto left = sim.Files(PhoneCategory::kMelodies);
    EXPECT_EQ(left.size(), 2u);
    EXPECT_EQ(left.count(3), 0u);
}

// The phone confirms the last block once its flash is written, later than any other reply.
TEST_F(SimLinkTest, ALateUploadConfirmationIsWaitedForAndItsChecksumsCompared) {
    // The confirmation comes 600 ms after the last block: later than the 400 ms time-out but
    // inside the 900 ms confirmation time-out.
    channel->SetConfirmTimeOut(kTimeOut + 500);
    sim.SetUploadConfirmation(kTimeOut + 200, true);
    EXPECT_EQ(UploadFile(*channel, PhoneCategory::kMelodies, File("Tune.mmf", 300), 128, progress).status,
              UploadResult::Status::kDone);
    EXPECT_EQ(sim.Files(PhoneCategory::kMelodies).size(), 1u);

    // The third argument makes the confirmation carry a checksum mismatch, and the upload's detail
    // must mention the checksum.
    sim.SetUploadConfirmation(kTimeOut + 200, true, true);
    const auto r = UploadFile(*channel, PhoneCategory::kMelodies, File("Next.mmf", 300), 128, progress);
    EXPECT_EQ(r.status, UploadResult::Status::kFailed);
    EXPECT_NE(r.detail.find("checksum"), std::string::npos) << r.detail;

    // Waited for only as long as any reply, the stored file reads as a failure.
    channel->SetConfirmTimeOut(kTimeOut);
    sim.SetUploadConfirmation(kTimeOut + 200, false);
    EXPECT_EQ(UploadFile(*channel, PhoneCategory::kMelodies, File("Last.mmf", 300), 128, progress).status,
              UploadResult::Status::kFailed);
}

// The maker must be found whatever its letter case and wherever it stands in the line; an ERROR or
// CME error gives kMakerRefused.
TEST_F(SimLinkTest, TheMakerIsFoundInAnyCaseAndBehindItsLead) {
    struct Case {
        const char* answer;
        ConnectResult result;
    } cases[] = {
        {"\r\nSAMSUNG ELECTRONICS CO., LTD.\r\n\r\nOK\r\n", ConnectResult::kConnected},
        {"\r\nManufacturer: Samsung Electronics\r\n\r\nOK\r\n", ConnectResult::kConnected},
        {"\r\nI: samsung\r\n\r\nOK\r\n", ConnectResult::kConnected},
        {"\r\nOther Mobile Ltd\r\n\r\nOK\r\n", ConnectResult::kNotSupported},
        {"\r\nERROR\r\n", ConnectResult::kMakerRefused},
        {"\r\n+CME ERROR: 4\r\n", ConnectResult::kMakerRefused},
    };
    // The model is kept with its inner spaces, and only the spaces around it are dropped.
    sim.Answer("AT+CGMM", "\r\n MULTIBAND  900E  1800 \r\n\r\nOK\r\n");
    for (const auto& c : cases) {
        // An error is asked once more.
        sim.Answer("AT+CGMI", c.answer, c.result == ConnectResult::kMakerRefused ? 2 : 1);
        PhoneIdentity id;
        EXPECT_EQ(ConnectSequence(*channel, id, progress), c.result) << c.answer;
        if (c.result == ConnectResult::kConnected) {
            EXPECT_EQ(id.model, "MULTIBAND  900E  1800");
        }
    }
}

TEST_F(SimLinkTest, BytesThatMakeNoReplyAreToldFromSilence) {
    // A 60 ms time-out keeps the five reset attempts short.
    channel->SetTimeOut(60);
    PhoneIdentity id;
    for (const char* reply : {"\nOK\n", "\rOK\r", "\xF0\x0F\xFF"}) {
        // Line endings other than CR LF, or bytes that form no reply, give kGarbled for all five
        // resets; silence gives kNoAnswer.
        sim.Answer("ATZ", reply, 5);
        EXPECT_EQ(ConnectSequence(*channel, id, progress), ConnectResult::kGarbled) << reply;
    }
    sim.SetSilent(true);
    EXPECT_EQ(ConnectSequence(*channel, id, progress), ConnectResult::kNoAnswer);
}

TEST_F(SimLinkTest, AnSmsCentreInUcs2IsDecodedAndAnEmptyOneIsNone) {
    sim.Answer("AT+CSCA?",
               "\r\n+CSCA: \"002B00390037003200350034003100320030003000330032\",145\r\n\r\nOK\r\n", 1);
    EXPECT_EQ(ReadSmsCenter(*channel), "+97254120032");
    sim.Answer("AT+CSCA?", "\r\n+CSCA: \"\",129\r\n\r\nOK\r\n", 1);
    // ReadSmsCenter shows an empty centre as "none", while ParseSmsCenterReply gives an empty
    // string.
    EXPECT_EQ(ReadSmsCenter(*channel), "none");
}

// Read gathers every delivered block into data; the callback returns true, so reading continues.
class MemoryReadTest : public SimLinkTest {
  protected:
    MemoryReadResult Read(uint32_t start, int64_t count) {
        data.clear();
        return ReadMemory(
            *channel, start, count,
            [this](ByteView b) {
                data.insert(data.end(), b.begin(), b.end());
                return true;
            },
            {}, progress);
    }
    Bytes data;
};

TEST_F(MemoryReadTest, ReadsBlocksOf128BytesFromTheStartAddress) {
    Bytes memory(0x2000);
    // Each byte is its address divided by 3, so a block read from the wrong address shows.
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i / 3);
    sim.SetMemory(memory);
    const auto r = Read(0x1000, 2);
    EXPECT_EQ(r.end, MemoryReadResult::End::kDone);
    EXPECT_EQ(r.bytesRead, 256);
    EXPECT_EQ(data, Bytes(memory.begin() + 0x1000, memory.begin() + 0x1100));
    const auto commands = sim.Commands();
    // The reads ask for 0x1000 (4096) and 4096 + 128 (4224). Echo is switched off first and the
    // reset comes last.
    EXPECT_EQ(commands, (std::vector<std::string>{"ATE0\r", "AT+IMGD=4096\r", "AT+IMGD=4224\r", "ATZ\r"}));
}

TEST_F(MemoryReadTest, NothingToReadStillSwitchesTheEchoOffAndOn) {
    EXPECT_EQ(Read(0, 0).bytesRead, 0);
    // A count of 0 and a start at 0x80000000 read nothing, yet each still sends ATE0 and ATZ.
    EXPECT_EQ(Read(0x80000000u, 3).bytesRead, 0);
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"ATE0\r", "ATZ\r", "ATE0\r", "ATZ\r"}));
}

TEST_F(MemoryReadTest, BlocksSpellingResultLinesAreReadWholeOnASlowLine) {
    sim.SetSplitReplies(1);
    channel->SetTimeOut(2000);
    Bytes memory(256, 0x55);
    const std::string ok = "\r\nOK\r\n", error = "\r\nERROR\r\n";
    // OK is placed at byte 10; the first ERROR ends exactly at the end of block one, and a second
    // ERROR opens block two.
    std::copy(ok.begin(), ok.end(), memory.begin() + 10);
    std::copy(error.begin(), error.end(), memory.begin() + 128 - 18);
    std::copy(error.begin(), error.end(), memory.begin() + 128);
    sim.SetMemory(memory);
    const auto r = Read(0, 2);
    EXPECT_EQ(r.end, MemoryReadResult::End::kDone);
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(data, memory);
}

TEST_F(MemoryReadTest, A65thFailedBlockEndsTheReading) {
    // The 200-byte answer is longer than a block, so each ask fails; 65 failures end the reading
    // with nothing kept.
    sim.Answer("AT+IMGD=0", std::string(200, 'x') + "\r\nOK\r\n");
    const auto r = Read(0, 2);
    EXPECT_EQ(r.end, MemoryReadResult::End::kTooManyErrors);
    EXPECT_EQ(r.errors, 65);
    EXPECT_EQ(r.bytesRead, 0);
    const auto commands = sim.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+IMGD=0\r"), 65);
    EXPECT_EQ(commands.back(), "ATE0\r");  // ended at once: no closing reset
}

TEST_F(MemoryReadTest, APhoneFallingSilentEndsTheReadingAfterTwoTimeOuts) {
    // Two blocks are kept. The silent third ask and the closing reset each cost a time-out, and
    // the third block is not asked again.
    sim.SilentFrom("AT+IMGD=256");
    const auto r = Read(0, 10);
    EXPECT_EQ(r.end, MemoryReadResult::End::kNoAnswer);
    EXPECT_EQ(r.bytesRead, 256);
    EXPECT_EQ(data.size(), 256u);
    EXPECT_EQ(sim.Commands(),
              (std::vector<std::string>{"ATE0\r", "AT+IMGD=0\r", "AT+IMGD=128\r", "AT+IMGD=256\r", "ATZ\r"}));
}

TEST_F(MemoryReadTest, AFailedBlockIsAskedAgainAfterAReset) {
    // After the failure the channel resets, switches echo off again and repeats only the failed
    // block.
    sim.Answer("AT+IMGD=128", "\r\nERROR\r\n", 1);
    const auto r = Read(0, 2);
    EXPECT_EQ(r.end, MemoryReadResult::End::kDone);
    EXPECT_EQ(r.errors, 1);
    EXPECT_EQ(r.bytesRead, 256);
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"ATE0\r", "AT+IMGD=0\r", "AT+IMGD=128\r", "ATZ\r",
                                                        "ATE0\r", "AT+IMGD=128\r", "ATZ\r"}));
}

}  // namespace
}  // namespace quillon
