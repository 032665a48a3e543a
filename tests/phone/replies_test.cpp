// Reading values out of the phone's cleaned replies, and the commands built for it.
#include <gtest/gtest.h>

#include "phone/file_manager.h"
#include "phone/online_tools.h"

namespace quillon {
namespace {

TEST(InfoFirmwareField, IsTheFourteenthFieldWithoutItsQuotes) {
    EXPECT_EQ(InfoFirmwareField("+INFO: 1,2,3,4,5,6,7,8,9,10,11,12,13,\"E720XEEC1\",0"), "E720XEEC1");
    EXPECT_EQ(InfoFirmwareField("+INFO: a,bb,ccc,d,e,f,g,h,i,j,k,l,m,\"X\""), "X");
    EXPECT_EQ(InfoFirmwareField(""), "");
    EXPECT_EQ(InfoFirmwareField("1,2,3"), "");  // too few fields: nothing left
}

TEST(ParseMemoryReply, TakesTheThirdFourthAndFifthValues) {
    struct Case {
        const char* text;
        int32_t m1, m2, block;
    } cases[] = {
        {"+MELW: 255,4,99000,100000,512,40", 99000, 100000, 512},
        {"+MELW: 255,4,99000,100000,512", 99000, 100000, 0},  // the block size needs a comma after it
        {"+MELW: 255,4,x,100000,256,0", 0, 100000, 256},      // not a number: 0
        {"+MELW: 255", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        PhoneInfo i = ParseMemoryReply(c.text);
        EXPECT_EQ(i.memory1, c.m1) << c.text;
        EXPECT_EQ(i.memory2, c.m2) << c.text;
        EXPECT_EQ(i.blockSize, c.block) << c.text;
    }
}

TEST(ParseCountReply, DropsThePrefixAndItsBlankButNotTheCount) {
    EXPECT_EQ(ParseCountReply("+MELR: 12,255", "+MELR:"), 12);
    EXPECT_EQ(ParseCountReply("+IMGR: 7,255", "+IMGR:"), 7);
    EXPECT_EQ(ParseCountReply("+IMGR:7,255", "+IMGR:"), 7);  // no blank: the first digit stays
    EXPECT_EQ(ParseCountReply("+MELR: 12", "+MELR:"), 0);    // no comma after the count
    EXPECT_EQ(ParseCountReply("", "+MELR:"), 0);
    EXPECT_EQ(ParseCountReply("+MELR: -3,255", "+MELR:"), 0);
}

TEST(ParseEntryReply, ReadsNameAndSizeOrSkips) {
    auto melody = ParseEntryReply("+MELR: 3,\"Tune\",1234", PhoneCategory::kMelodies, 3);
    ASSERT_TRUE(melody);
    EXPECT_EQ(melody->name, "Tune");
    EXPECT_EQ(melody->size, 1234);
    EXPECT_EQ(melody->index, 3);
    auto picture = ParseEntryReply("+IMGR: 2,\"Photo\",5000,11", PhoneCategory::kPictures, 2);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size, 5000);
    EXPECT_EQ(ParseEntryReply("+IMGR: 2,\"Photo\",5000", PhoneCategory::kPictures, 2)->size, 0);
    EXPECT_EQ(ParseEntryReply("+MELR: 3,\"Tune\",x", PhoneCategory::kMelodies, 3)->size, 0);
    EXPECT_FALSE(ParseEntryReply("+CME ERROR: 22", PhoneCategory::kMelodies, 1));
    EXPECT_FALSE(ParseEntryReply("+MELR: 1,\"\",0", PhoneCategory::kMelodies, 1));
    EXPECT_FALSE(ParseEntryReply("", PhoneCategory::kMelodies, 1));  // timed out
}

TEST(UploadType, GoesByTheExtension) {
    struct Case {
        PhoneCategory c;
        const char* file;
        std::optional<int> type;
    } cases[] = {
        {PhoneCategory::kMelodies, "Tune.mmf", 4},   {PhoneCategory::kMelodies, "TUNE.MMF", 4},
        {PhoneCategory::kMelodies, "Tune.mid", {}},  {PhoneCategory::kPictures, "Logo.gif", 2},
        {PhoneCategory::kPictures, "Photo.jpg", 11}, {PhoneCategory::kPictures, "Photo.jpeg", {}},
        {PhoneCategory::kPictures, "Tune.mmf", {}},  {PhoneCategory::kPictures, "noextension", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(UploadType(c.c, c.file), c.type) << c.file;
}

TEST(Commands, AreWrittenExactly) {
    EXPECT_EQ(UploadCommand(PhoneCategory::kMelodies, 4, "Tune", 300, 123456),
              "AT+MELW=0,\"Tune\",4,300,123456\r");
    EXPECT_EQ(UploadCommand(PhoneCategory::kPictures, 11, "Photo", 0, 0),
              "AT+IMGW=0,\"Photo\",11,0,0,0,0,100,0,0\r");
    EXPECT_EQ(DeleteCommand(PhoneCategory::kMelodies, 7), "AT+MELW=7,\"\",4,1,0\r");
    EXPECT_EQ(DeleteCommand(PhoneCategory::kPictures, 2), "AT+IMGW=2,\"\",11,0,0,0,0,100,1,0\r");
}

TEST(OnlineReplies, ClockAndSmsCentre) {
    EXPECT_EQ(ParseClockReply("+CCLK: \"05/01/31,12:00:09+00\""), "05/01/31 12:00:09+00");
    EXPECT_EQ(ParseClockReply(""), " ");  // no answer shows a single space
    std::tm t{};
    t.tm_year = 105, t.tm_mon = 0, t.tm_mday = 31, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7;
    EXPECT_EQ(ClockText(t), "05/01/31 09:05:07");
    EXPECT_EQ(ParseSmsCenterReply("+CSCA: \"+79168999100\",145"), "+79168999100");
    EXPECT_EQ(ParseSmsCenterReply("+CSCA:\"+7916\",145"), "+7916");
    for (const char* good : {"+79168999100", "0123", "*100#"}) EXPECT_TRUE(ValidSmsCenter(good)) << good;
    for (const char* bad : {"", "+7\",129\r", "12+3", "7 916"}) EXPECT_FALSE(ValidSmsCenter(bad)) << bad;
    EXPECT_TRUE(IsKeypadKey('#'));
    EXPECT_FALSE(IsKeypadKey('\0'));
    EXPECT_FALSE(IsKeypadKey('x'));
}

}  // namespace
}  // namespace quillon
