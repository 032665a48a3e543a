// The exchange rules of the AT channel, driven through an in-memory port.
#include "phone/at_channel.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/lines.h"
#include "core/messages.h"
#include "phone/fresh_folder.h"
#include "phone/scripted_transport.h"

namespace quillon {
namespace {

using testing::ScriptedTransport;
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A reply is complete at a final result line (at a line start, with its line end) or at the
// expected prompt; never at a word inside a value or an echo.
TEST(ReplyComplete, EndsOnlyAtAFinalResultLine) {
    struct Case {
        const char* reply;
        const char* expected;
        bool complete;
    } cases[] = {
        {"AT\r\r\nOK\r\n", "", true},
        {"AT\r\r\nOK", "", false},  // OK without its line end
        {"ATE0\r\r\nOK\r", "", false},
        {"\r\nERROR\r\n", "", true},
        {"\r\nERROR: 3\r\n", "", true},
        {"\r\n+CME ERROR: 22\r\n", "", true},
        {"\r\n+CMS ERROR: 500\r\n", "", true},
        {"\r\n+CME ERROR: 22", "", false},  // no line end yet
        {"\r\nCRCERR\r\n", "\r\n>", true},
        {"AT+MELR=1\r\r\n+MELR: 1,\"MERRY\",12\r\n", "", false},  // ERR inside a name
        {"\r\n+MELR: 2,\"OK\",5\r\n", "", false},                 // OK inside a name
        {"AT+MELW=0,\"TERROR\",4,300,1\r", "\r\n>", false},       // an echo holding ERR
        {"\r\nERRORS\r\n", "", false},
        {"\r\nBOOK\r\n", "", false},
        {"\r\n>", "\r\n>", true},
        {"\r\n>", "", false},  // an empty expected text never completes
    };
    for (const auto& c : cases) EXPECT_EQ(ReplyComplete(c.reply, c.expected), c.complete) << c.reply;

    // A data reply: lines inside the data do not count, the result after it does.
    const std::string data = "\r\nOK\r\n" + std::string(104, 'x') + "\r\nERROR\r\n" + std::string(9, 'y');
    ASSERT_EQ(data.size(), 128u);
    EXPECT_EQ(CompleteLength(data, "", 128), 0u);
    EXPECT_EQ(CompleteLength(data + "\r\nOK\r\n", "", 128), 134u);
    EXPECT_EQ(CompleteLength("OK\r\n\r\nOK\r\n", "", 0), 4u);  // the first result line ends it
}

TEST(IsErrorReply, LooksAtTheLastLine) {
    EXPECT_TRUE(IsErrorReply("AT+CCLK?\r\r\n+CME ERROR: 3\r\n"));
    EXPECT_TRUE(IsErrorReply("\r\nERROR\r\n"));
    EXPECT_FALSE(IsErrorReply("\r\n+CGMM: ERROR\r\n\r\nOK\r\n"));
    EXPECT_FALSE(IsErrorReply(""));
}

TEST(StripEcho, RemovesEchoResultLinesAndLineEnds) {
    struct Case {
        std::string reply, command, stripped;
    } cases[] = {
        {"AT+CGMM\r\r\nSGH-E720\r\n\r\nOK\r\n", "AT+CGMM\r", "SGH-E720"},
        {"\r\nSGH-E720\r\n\r\nOK\r\n", "AT+CGMM\r", "SGH-E720"},  // echo off
        {"AT+MELR=1\r\r\n+MELR: 1,\"BOOK\",12\r\n\r\nOK\r\n", "AT+MELR=1\r", "+MELR: 1,\"BOOK\",12"},
        {"x\r\ny\r\nOK\r\nOK\r\n", "", "xy"},
        {"o\r\nCRCERR\r\n", "o", "CRCERR"},
        {"", "AT\r", ""},
    };
    for (auto& c : cases) {
        std::string text = c.reply;
        StripEcho(text, c.command);
        EXPECT_EQ(text, c.stripped) << c.reply;
    }
}

// Codes the phone sends on its own, before or inside a reply, are no part of its values.
TEST(ReplyLines, DropEchoUnsolicitedCodesAndTheResult) {
    struct Case {
        std::string reply, command;
        std::vector<std::string> lines;
    } cases[] = {
        {"AT+CGMM\r\r\nRING\r\n\r\nSGH-E720\r\n\r\nOK\r\n", "AT+CGMM\r", {"SGH-E720"}},
        {"\r\n^SYSSTART\r\nAT+CCLK?\r\r\n+CCLK: \"07/06/01,13:14:15+00\"\r\n\r\n+CREG: 1\r\n\r\nOK\r\n",
         "AT+CCLK?\r",
         {"+CCLK: \"07/06/01,13:14:15+00\""}},
        {"AT+MELR=1\r\r\n+MELR: 1,\"T\",5\r\n\r\n+CMTI: \"SM\",3\r\n\r\nOK\r\n",
         "AT+MELR=1\r",
         {"+MELR: 1,\"T\",5"}},
        {"\r\nERROR\r\n", "AT\r", {}},
        // A value that merely spells a code is kept: only whole lines are codes.
        {"\r\n+MELR: 1,\"RING\",5\r\n\r\nOK\r\n", "AT+MELR=1\r", {"+MELR: 1,\"RING\",5"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplyLines(c.reply, c.command), c.lines) << c.reply;

    EXPECT_EQ(RemoveUnsolicited("\r\nRING\r\n\r\nOK\r\n", "AT\r"), "\r\n\r\nOK\r\n");
    // The command's own answer is no unsolicited code.
    EXPECT_EQ(RemoveUnsolicited("\r\n+CREG: 0,1\r\n\r\nOK\r\n", "AT+CREG?\r"),
              "\r\n+CREG: 0,1\r\n\r\nOK\r\n");
}

TEST(PlainValue, IsTheLastValueLineWithoutLeadAndBlanks) {
    struct Case {
        std::string reply;
        std::optional<std::string> value;
    } cases[] = {
        {"AT+CGMI\r\r\nSAMSUNG ELECTRONICS CO., LTD.\r\n\r\nOK\r\n", "SAMSUNG ELECTRONICS CO., LTD."},
        {"\r\nManufacturer: Samsung\r\n\r\nOK\r\n", "Samsung"},
        {"\r\nI: Samsung\r\n\r\nOK\r\n", "Samsung"},
        {"\r\n MULTIBAND  900E  1800 \r\n\r\nOK\r\n", "MULTIBAND  900E  1800"},
        {"\r\nRING\r\n\r\nSGH-E720\r\n\r\nOK\r\n", "SGH-E720"},
        {"\r\nOK\r\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PlainValue(c.reply, "AT+CGMI\r"), c.value) << c.reply;
}

TEST(AtErrorText, NamesThePhonesErrorOrTheCallersMessage) {
    Messages m;
    EXPECT_EQ(AtErrorText("\r\nERROR: 5\r\n", "", m), m[34] + " 5");  // two spaces after the colon
    EXPECT_EQ(AtErrorText("\r\nERROR: NOMEMORY\r\n", "", m), m[35]);
    EXPECT_EQ(AtErrorText("\r\nERROR: 5\r\n", m[32], m), m[32]);
    EXPECT_EQ(AtErrorText("\r\nERROR: 5", "", m), m[34]);  // no line end: no detail
    EXPECT_EQ(AtErrorText("\r\nERROR\r\n", "", m), "");    // no colon: not an error reply
    EXPECT_EQ(AtErrorText("\r\nOK\r\n", m[33], m), "");
}

class ChannelTest : public ::testing::Test {
  protected:
    void SetUp() override { dir = testing::FreshPhoneFolder(); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Log() const { return ReadWholeFile((dir / "fileman.log").string()).value_or("<none>"); }
    std::filesystem::path dir;
};

TEST_F(ChannelTest, EchoAndOkCompleteAtOnceWithTheWholeReply) {
    ScriptedTransport port([](const std::string& w) {
        return std::vector<ScriptedTransport::Piece>{{0, w}, {1, "\r\nSGH-E720\r\n"}, {2, "\r\nOK\r\n"}};
    });
    AtChannel ch(port, dir / "fileman.log");
    ch.SetTimeOut(2000);
    const auto start = Clock::now();
    EXPECT_EQ(BytesToText(ch.SendAtCommand("AT+CGMM\r")), "AT+CGMM\r\r\nSGH-E720\r\n\r\nOK\r\n");
    EXPECT_LT(MsSince(start), 1000);
    EXPECT_EQ(ch.LastEnd(), ExchangeEnd::kComplete);
    EXPECT_EQ(Log(), "");  // opened by every exchange, written only for errors
}

TEST_F(ChannelTest, ErrorRepliesAreLoggedWithTheCommandUnlessTheyHoldMinusOne) {
    ScriptedTransport port([](const std::string& w) -> std::vector<ScriptedTransport::Piece> {
        if (w == "AT+A\r") return {{0, "\r\nERROR: 5\r\n"}};
        if (w == "AT+B\r") return {{0, "\r\nERROR:-1\r\n"}};
        return {};
    });
    AtChannel ch(port, dir / "fileman.log");
    ch.SetTimeOut(200);
    EXPECT_EQ(BytesToText(ch.SendAtCommand("AT+A\r")), "\r\nERROR: 5\r\n");
    EXPECT_EQ(BytesToText(ch.SendAtCommand("AT+B\r")), "\r\nERROR:-1\r\n");
    EXPECT_TRUE(ch.SendAtCommand("AT+C\r").empty());  // silent: nothing logged
    EXPECT_EQ(BytesToText(ch.SendAtCommand("AT+A\r")), "\r\nERROR: 5\r\n");
    EXPECT_EQ(Log(), "AT+A\r\r\nERROR: 5\r\nAT+A\r\r\nERROR: 5\r\n");  // appended, never truncated
}

TEST_F(ChannelTest, TheTimeOutCountsFromTheStartAndGivesAnEmptyReply) {
    // A byte every 40 ms, never completing: arriving bytes must not prolong the wait.
    ScriptedTransport port([](const std::string&) {
        std::vector<ScriptedTransport::Piece> p;
        for (int i = 0; i < 50; ++i) p.push_back({i * 40, "x"});
        return p;
    });
    AtChannel ch(port, dir / "fileman.log");
    ch.SetTimeOut(300);
    const auto start = Clock::now();
    EXPECT_TRUE(ch.SendAtCommand("AT\r").empty());
    EXPECT_EQ(ch.LastEnd(), ExchangeEnd::kTimedOut);
    EXPECT_GE(MsSince(start), 290);
    EXPECT_LT(MsSince(start), 1000);
}

TEST_F(ChannelTest, AnEmptyCommandSendsNothingAndWaits) {
    ScriptedTransport port;
    AtChannel ch(port, dir / "fileman.log");
    ch.SetTimeOut(150);
    port.Arrive(30, "\r\n>");
    EXPECT_EQ(BytesToText(ch.SendAtCommand(std::string_view(), "\r\n>")), "\r\n>");
    EXPECT_TRUE(port.writes.empty());
    EXPECT_TRUE(ch.SendAtCommand(std::string_view()).empty());
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(ChannelTest, BytesThatArrivedBetweenExchangesBelongToNone) {
    ScriptedTransport port([](const std::string& w) -> std::vector<ScriptedTransport::Piece> {
        if (w == "AT+SLOW\r") return {{250, "\r\nLATE\r\nOK\r\n"}};
        return {{0, "\r\nFRESH\r\nOK\r\n"}};
    });
    AtChannel ch(port, dir / "fileman.log");
    ch.SetTimeOut(100);
    EXPECT_TRUE(ch.SendAtCommand("AT+SLOW\r").empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(BytesToText(ch.SendAtCommand("AT\r")), "\r\nFRESH\r\nOK\r\n");
}

TEST_F(ChannelTest, AReplyBeyondTheLimitFailsAsATimeOut) {
    ScriptedTransport port([](const std::string&) {
        return std::vector<ScriptedTransport::Piece>{{0, std::string(AtChannel::kReplyLimit + 10, 'x')},
                                                     {5, "\r\nOK\r\n"}};
    });
    AtChannel ch(port, dir / "fileman.log");
    ch.SetTimeOut(1000);
    const auto start = Clock::now();
    EXPECT_TRUE(ch.SendAtCommand("AT+IMGD=0\r").empty());
    EXPECT_EQ(ch.LastEnd(), ExchangeEnd::kOverflow);
    EXPECT_LT(MsSince(start), 900);  // no point waiting once it has overflowed
}

TEST_F(ChannelTest, AFailedPortEndsTheExchangeWithoutWaiting) {
    ScriptedTransport port;
    port.failed = true;
    AtChannel ch(port, dir / "fileman.log");
    ch.SetTimeOut(2000);
    const auto start = Clock::now();
    EXPECT_TRUE(ch.SendAtCommand("AT\r").empty());
    EXPECT_EQ(ch.LastEnd(), ExchangeEnd::kPortFailed);
    EXPECT_LT(MsSince(start), 500);
}

TEST_F(ChannelTest, AnExchangeStartedDuringAWaitIsRefused) {
    ScriptedTransport port([](const std::string& w) -> std::vector<ScriptedTransport::Piece> {
        if (w == "AT+FIRST\r") return {{60, "\r\nFIRST\r\nOK\r\n"}};
        return {{0, "\r\nSECOND\r\nOK\r\n"}};
    });
    AtChannel ch(port, dir / "fileman.log");
    ch.SetTimeOut(500);
    Bytes nested;
    ExchangeEnd nestedEnd = ExchangeEnd::kComplete;
    bool tried = false;
    ch.SetPump([&] {
        if (tried) return;
        tried = true;
        nested = ch.SendAtCommand("AT+SECOND\r");
        nestedEnd = ch.LastEnd();
    });
    EXPECT_EQ(BytesToText(ch.SendAtCommand("AT+FIRST\r")), "\r\nFIRST\r\nOK\r\n");
    EXPECT_TRUE(tried);
    EXPECT_TRUE(nested.empty());
    EXPECT_EQ(nestedEnd, ExchangeEnd::kBusy);
    EXPECT_EQ(port.writes, std::vector<std::string>{"AT+FIRST\r"});
}

// Pieces of a reply, one byte each, 2 ms apart from afterMs on: a slow serial line.
std::vector<ScriptedTransport::Piece> Slowly(const std::string& reply, int afterMs = 0) {
    std::vector<ScriptedTransport::Piece> pieces;
    for (size_t i = 0; i < reply.size(); ++i)
        pieces.push_back({afterMs + 2 * static_cast<int>(i), reply.substr(i, 1)});
    return pieces;
}

TEST_F(ChannelTest, ALateReplyStillArrivingIsDrainedBeforeTheNextCommand) {
    ScriptedTransport port([](const std::string& w) -> std::vector<ScriptedTransport::Piece> {
        // Long enough to be still arriving well after the time-out, on a busy machine too.
        if (w == "AT+SLOW\r") return Slowly("\r\nLATE, STILL COMING IN\r\n\r\nOK\r\n", 80);
        return Slowly("\r\nFRESH\r\n\r\nOK\r\n");
    });
    AtChannel ch(port, dir / "fileman.log");
    ch.SetTimeOut(100);
    EXPECT_TRUE(ch.SendAtCommand("AT+SLOW\r").empty());
    // Sent while the late reply is still coming in: that reply must not answer this command.
    ch.SetTimeOut(1000);
    EXPECT_EQ(BytesToText(ch.SendAtCommand("AT\r")), "\r\nFRESH\r\n\r\nOK\r\n");
}

TEST_F(ChannelTest, TwoUnansweredExchangesInARowMeanThePhoneIsGone) {
    bool answer = true;
    ScriptedTransport port([&answer](const std::string&) {
        return answer ? std::vector<ScriptedTransport::Piece>{{0, "\r\nOK\r\n"}}
                      : std::vector<ScriptedTransport::Piece>{};
    });
    AtChannel ch(port, dir / "fileman.log");
    ch.SetTimeOut(50);
    answer = false;
    ch.SendAtCommand("AT\r");
    EXPECT_FALSE(ch.PhoneGone());
    answer = true;
    ch.SendAtCommand("AT\r");
    answer = false;
    ch.SendAtCommand("AT\r");
    EXPECT_FALSE(ch.PhoneGone()) << "an answer in between starts the count again";
    ch.SendAtCommand("AT\r");
    EXPECT_TRUE(ch.PhoneGone());

    ScriptedTransport failed;
    failed.failed = true;
    AtChannel gone(failed, dir / "fileman.log");
    gone.SendAtCommand("AT\r");
    EXPECT_TRUE(gone.PhoneGone()) << "a failed port at once";
}

// A reply to an earlier ask can come in one piece with the reply to this one: the second is
// kept for AwaitReply, and dropped before the next command.
TEST_F(ChannelTest, TheReplyBehindAnotherIsKeptForTheWaitButNotForTheNextCommand) {
    ScriptedTransport port([](const std::string& w) -> std::vector<ScriptedTransport::Piece> {
        if (w == "AT+MELR=3\r")
            return {{0, "\r\n+MELR: 2,\"B\",5\r\n\r\nOK\r\n\r\n+MELR: 3,\"C\",6\r\n\r\nOK\r\n"}};
        return {{0, "\r\nOK\r\n"}};
    });
    AtChannel ch(port, dir / "fileman.log");
    ch.SetTimeOut(300);
    EXPECT_EQ(BytesToText(ch.SendAtCommand("AT+MELR=3\r")), "\r\n+MELR: 2,\"B\",5\r\n\r\nOK\r\n");
    EXPECT_EQ(BytesToText(ch.AwaitReply()), "\r\n+MELR: 3,\"C\",6\r\n\r\nOK\r\n");
    EXPECT_EQ(port.writes.size(), 1u);

    EXPECT_EQ(BytesToText(ch.SendAtCommand("AT+MELR=3\r")), "\r\n+MELR: 2,\"B\",5\r\n\r\nOK\r\n");
    EXPECT_EQ(BytesToText(ch.SendAtCommand("AT\r")), "\r\nOK\r\n");
}

TEST_F(ChannelTest, ADataQueryIsJudgedByItsLengthNotByWordsInTheData) {
    const std::string data = "\r\nOK\r\n" + std::string(104, 'x') + "\r\nERROR\r\n" + std::string(9, 'y');
    std::string answer = data + "\r\nOK\r\n";
    ScriptedTransport port([&answer](const std::string&) { return Slowly(answer); });
    AtChannel ch(port, dir / "fileman.log");
    ch.SetTimeOut(2000);
    EXPECT_EQ(BytesToText(ch.SendDataQuery("AT+IMGD=0\r", 128)), answer);
    // An error instead of data completes once the line is quiet, without waiting for the time-out.
    answer = "\r\n+CME ERROR: 3\r\n";
    EXPECT_EQ(BytesToText(ch.SendDataQuery("AT+IMGD=0\r", 128)), answer);
    EXPECT_EQ(ch.LastEnd(), ExchangeEnd::kComplete);
    // A code ahead of the data is not taken for its first bytes.
    answer = "\r\n^SYSSTART\r\n\r\nRING\r\n" + data + "\r\nOK\r\n";
    EXPECT_EQ(BytesToText(ch.SendDataQuery("AT+IMGD=0\r", 128)), data + "\r\nOK\r\n");
}

}  // namespace
}  // namespace quillon
