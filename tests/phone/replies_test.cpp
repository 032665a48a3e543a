// Reading values out of the phone's cleaned replies, and the commands built for it.
#include <gtest/gtest.h>

#include "phone/file_manager.h"
#include "phone/online_tools.h"

namespace quillon {
namespace {

// The firmware is the fourteenth comma-separated field of the reply, with its quotes removed. In
// the first case, thirteen numbers come before "E720XEEC1" and the trailing ",0" is ignored. An
// empty reply gives an empty string, and so does one with fewer than fourteen fields.
TEST(InfoFirmwareField, IsTheFourteenthFieldWithoutItsQuotes) {
    EXPECT_EQ(InfoFirmwareField("+INFO: 1,2,3,4,5,6,7,8,9,10,11,12,13,\"E720XEEC1\",0"), "E720XEEC1");
    EXPECT_EQ(InfoFirmwareField("+INFO: a,bb,ccc,d,e,f,g,h,i,j,k,l,m,\"X\""), "X");
    EXPECT_EQ(InfoFirmwareField(""), "");
    EXPECT_EQ(InfoFirmwareField("1,2,3"), "");  // too few fields: nothing left
}

// Values are counted by commas after the prefix, and the third, fourth and fifth become memory1,
// memory2 and blockSize. In the first case 255 and 4 are skipped, then 99000, 100000 and 512 are
// taken. A value that is not a number reads as 0, and a reply too short for a value leaves it at
// 0.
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
    // Each expectation streams the reply text, so a failure names the case that broke.
    for (const auto& c : cases) {
        PhoneInfo i = ParseMemoryReply(c.text);
        EXPECT_EQ(i.memory1, c.m1) << c.text;
        EXPECT_EQ(i.memory2, c.m2) << c.text;
        EXPECT_EQ(i.blockSize, c.block) << c.text;
    }
}

// A count is numbers only: an entry's reply, which carries the same prefix, is not a count.
TEST(ParseCountValue, ReadsTheCountAndRefusesOtherReplies) {
    // An absent optional means the value was refused as a count; 0 is a count that was read as
    // zero.
    struct Case {
        const char* value;
        std::optional<int> count;
    } cases[] = {
        {"12,255", 12},
        {"7, 255", 7},
        {"12", 0},  // no comma after the count
        {"2,\"Tune2\",300", std::nullopt},
        {"-3,255", std::nullopt},
        {"", std::nullopt},
        {"6,255RING", std::nullopt},  // text left over
    };
    // "12" with no comma reads as 0 rather than being refused, while a negative number, an empty
    // value or text after the second number is refused outright.
    for (const auto& c : cases) EXPECT_EQ(ParseCountValue(c.value), c.count) << c.value;
}

// An entry reply is the number, the quoted name, the size and, for pictures only, one more value;
// the same fourth value makes a melody entry unreadable. Quotes inside the name and a comma inside
// the quotes stay part of the name. An empty name gives kNoName, and a number other than the one
// asked for gives kOtherEntry.
TEST(ParseEntryValue, TakesOnlyTheAskedEntryAndNothingLeftOver) {
    using Kind = EntryReading::Kind;
    struct Case {
        const char* value;
        PhoneCategory category;
        uint16_t asked;
        Kind kind;
        const char* name;
        int32_t size;
    } cases[] = {
        {"3,\"Tune\",1234", PhoneCategory::kMelodies, 3, Kind::kFile, "Tune", 1234},
        {"2,\"Photo\",5000,11", PhoneCategory::kPictures, 2, Kind::kFile, "Photo", 5000},
        {"2,\"Photo\",5000", PhoneCategory::kPictures, 2, Kind::kFile, "Photo", 5000},
        {"1,\"Say \"Hi\"\",12", PhoneCategory::kMelodies, 1, Kind::kFile, "Say \"Hi\"", 12},
        {"1,\"OK, go\",12", PhoneCategory::kMelodies, 1, Kind::kFile, "OK, go", 12},
        {"1,\"\",0", PhoneCategory::kMelodies, 1, Kind::kNoName, "", 0},
        // The reply to another ask: a late one, or one asked twice.
        {"4,\"Tune4\",10", PhoneCategory::kMelodies, 5, Kind::kOtherEntry, "", 0},
        {"3,\"Tune\",300+CREG: 1", PhoneCategory::kMelodies, 3, Kind::kUnreadable, "", 0},
        {"3,\"Tune\",x", PhoneCategory::kMelodies, 3, Kind::kUnreadable, "", 0},
        {"3,\"Tune\",12,4", PhoneCategory::kMelodies, 3, Kind::kUnreadable, "", 0},
        {"3,Tune,12", PhoneCategory::kMelodies, 3, Kind::kUnreadable, "", 0},
        {"\"SM\",3", PhoneCategory::kMelodies, 3, Kind::kUnreadable, "", 0},
        {"", PhoneCategory::kMelodies, 1, Kind::kUnreadable, "", 0},
    };
    for (const auto& c : cases) {
        const EntryReading r = ParseEntryValue(c.value, c.category, c.asked);
        EXPECT_EQ(r.kind, c.kind) << c.value;
        // Only a kFile reading carries a file; every other kind is checked by its kind alone.
        if (r.kind != Kind::kFile) continue;
        EXPECT_EQ(r.file.name, c.name) << c.value;
        EXPECT_EQ(r.file.size, c.size) << c.value;
        // The index equals the asked number, which in every kFile case is also the number the
        // reply carries.
        EXPECT_EQ(r.file.index, c.asked) << c.value;
    }
}

// Match compares the sent and received checksums of the line. The cases expect 0x4D2 to equal 1234
// and "1A2B" to equal "1a2b". A reply with no checksum line gives an empty optional.
TEST(FindChecksumLine, ComparesTheSentAndReceivedChecksums) {
    struct Case {
        const char* reply;
        bool found, match;
    } cases[] = {
        {"\r\nSDNDCRC = 1234 : RECEIVECRC = 1234 : BINSIZE = 300\r\n\r\nOK\r\n", true, true},
        {"\r\nSDNDCRC = 1234 : RECEIVECRC = 4321 : BINSIZE = 300\r\n\r\nOK\r\n", true, false},
        {"\r\nSDNDCRC = 0x4D2 : RECEIVECRC = 1234 : BINSIZE = 300\r\n", true, true},
        {"\r\nSDNDCRC = 1A2B : RECEIVECRC = 1a2b : BINSIZE = 300\r\n", true, true},
        {"\r\nOK\r\n", false, false},
    };
    for (const auto& c : cases) {
        const auto sums = FindChecksumLine(c.reply);
        // ASSERT stops at a wrong presence, so a mismatch in found is not followed by a misleading
        // Match failure.
        ASSERT_EQ(sums.has_value(), c.found) << c.reply;
        if (sums) {
            EXPECT_EQ(sums->Match(), c.match) << c.reply;
        }
    }
}

// The type follows the category and the extension, whatever the letter case. .mmf gives 4 only for
// melodies, .gif gives 2 and .jpg gives 11 for pictures. .mid, .jpeg, an extension in the wrong
// category or no extension give no type.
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
    // Uploads write to entry 0 with the name quoted. A melody carries its type, size and one more
    // number; a picture carries its type followed by fixed fields.
    EXPECT_EQ(UploadCommand(PhoneCategory::kMelodies, 4, "Tune", 300, 123456),
              "AT+MELW=0,\"Tune\",4,300,123456\r");
    EXPECT_EQ(UploadCommand(PhoneCategory::kPictures, 11, "Photo", 0, 0),
              "AT+IMGW=0,\"Photo\",11,0,0,0,0,100,0,0\r");
    // A delete writes to the entry's own number with an empty name. Its fixed fields differ from
    // the upload's, including the 1 that appears in both forms.
    EXPECT_EQ(DeleteCommand(PhoneCategory::kMelodies, 7), "AT+MELW=7,\"\",4,1,0\r");
    EXPECT_EQ(DeleteCommand(PhoneCategory::kPictures, 2), "AT+IMGW=2,\"\",11,0,0,0,0,100,1,0\r");
}

// The clock reply's quoted value has the comma between date and time turned into a space.
TEST(OnlineReplies, ClockAndSmsCentre) {
    EXPECT_EQ(ParseClockReply("+CCLK: \"05/01/31,12:00:09+00\""), "05/01/31 12:00:09+00");
    EXPECT_EQ(ParseClockReply(""), " ");  // no answer shows a single space
    std::tm t{};
    // tm_year 105 prints as "05", and tm_mon 0 prints as "01" because the month counts from zero.
    // Each field is padded to two digits.
    t.tm_year = 105, t.tm_mon = 0, t.tm_mday = 31, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7;
    EXPECT_EQ(ClockText(t), "05/01/31 09:05:07");
    EXPECT_EQ(ParseSmsCenterReply("+CSCA: \"+79168999100\",145"), "+79168999100");
    // The space after the colon is optional; only the quoted part is kept.
    EXPECT_EQ(ParseSmsCenterReply("+CSCA:\"+7916\",145"), "+7916");
    // A phone left in the UCS2 character set writes the number in hex.
    EXPECT_EQ(ParseSmsCenterReply("+CSCA: \"002B00390037003200350034003100320030003000330032\",145"),
              "+97254120032");
    EXPECT_EQ(ParseSmsCenterReply("+CSCA: \"\",129"), "");
    // "00310032" holds two 4-digit groups that decode to "1" and "2".
    EXPECT_EQ(DecodeUcs2Number("00310032"), "12");
    // Each of these would decode to something other than a phone number, or does not split into
    // whole groups, and each is returned unchanged.
    for (const char* plain : {"+79168999100", "0123", "12345678", "0041"})  // "0041" would be "A"
        EXPECT_EQ(DecodeUcs2Number(plain), plain);
    for (const char* good : {"+79168999100", "0123", "*100#"}) EXPECT_TRUE(ValidSmsCenter(good)) << good;
    // Rejected values: an empty one, one with a quote and CR in it, one with a plus that is not
    // first, and one with a space.
    for (const char* bad : {"", "+7\",129\r", "12+3", "7 916"}) EXPECT_FALSE(ValidSmsCenter(bad)) << bad;
    EXPECT_TRUE(IsKeypadKey('#'));
    EXPECT_FALSE(IsKeypadKey('\0'));
    EXPECT_FALSE(IsKeypadKey('x'));
}

}  // namespace
}  // namespace quillon
