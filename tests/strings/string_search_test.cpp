// "Find String": where a string ends in both code pages, and how successive searches walk.
#include "strings/string_search.h"

#include <gtest/gtest.h>

#include "core/codepage.h"

namespace quillon {
namespace {

Bytes B(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return b;
}

TEST(StringLengthTest, EndsWhereEachCodePageSaysTheStringEnds) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool utf8;
        size_t length;
    } cases[] = {
        {"cp1251 ends before a zero", B({'a', 'b', 0, 'c'}), false, 2},
        {"cp1251 ends before any control byte", B({'a', 0x0A, 'b'}), false, 1},
        {"cp1251 keeps high letters", B({0xCF, 0xF0, 0xE8, 0x80, 0xFF, 0x1F}), false, 5},
        {"cp1251 without an end is all of it", B({'a', 'b', 'c'}), false, 3},
        {"utf8 two-byte Cyrillic", B({0xD0, 0x9C, 0xD0, 0xB5, 0}), true, 4},
        {"utf8 takes 0x80 as one character", B({'a', 0x80, 'b', 0}), true, 3},
        {"utf8 stray continuation byte ends it", B({'a', 0x81, 'b'}), true, 1},
        {"utf8 0xFE and 0xFF end it", B({'a', 0xFE}), true, 1},
        {"utf8 lead without continuation ends before the lead's follower", B({'a', 0xD0, 'b'}), true, 2},
        // Only two-byte sequences: the third byte of a three-byte one is a character of its own.
        {"utf8 three-byte sequence ends before its third byte", B({'x', 0xE0, 0xA0, 0xB0, 'y'}), true, 3},
        {"utf8 three-byte sequence whose third byte is 0x80 goes on", B({'x', 0xE0, 0xA0, 0x80, 'y', 0}),
         true, 5},
        {"utf8 lead as the last byte read is kept", B({'a', 0xD0}), true, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(StringLength(c.bytes, c.utf8), c.length) << c.what;
}

TEST(ReadStringAtTest, StopsAt255BytesAndAtTheEndOfTheDump) {
    Bytes data(400, 'L');
    EXPECT_EQ(ReadStringAt(data, 0, false).size(), 255u);
    EXPECT_EQ(ReadStringAt(data, 0, true).size(), 255u);
    EXPECT_EQ(ReadStringAt(data, 390, false).size(), 10u);
    EXPECT_EQ(ReadStringAt(data, 400, false), "");
}

// "abcd" at 100 and 200 of a 1000-byte dump.
class FindStringTest : public ::testing::Test {
  protected:
    void SetUp() override {
        data.assign(1000, 0);
        for (int at : {100, 200}) std::copy_n("abcd", 4, data.begin() + at);
        data[204] = 'e';  // the second string runs on: "abcde"
    }
    FoundString Find(StringQuery& q) { return FindString(data, cursor, q, progress); }
    Bytes data;
    int32_t cursor = 0;
    NullProgress progress;
};

TEST_F(FindStringTest, SuccessiveFindsWalkOnThenStartAgain) {
    StringQuery q{"bc", false, false, 0};
    auto first = Find(q);
    EXPECT_EQ(first.address, 101);
    EXPECT_EQ(first.bytes, "bcd");
    EXPECT_EQ(cursor, 102);
    auto second = Find(q);
    EXPECT_EQ(second.address, 201);
    EXPECT_EQ(second.bytes, "bcde");
    EXPECT_EQ(Find(q).address, -1);
    EXPECT_EQ(cursor, 0);
    EXPECT_EQ(Find(q).address, 101);
}

TEST_F(FindStringTest, AOneByteTextWalksOnInsteadOfReportingTheSameMatchAgain) {
    StringQuery q{"d", false, false, 0};
    EXPECT_EQ(Find(q).address, 103);
    EXPECT_EQ(Find(q).address, 203);
    EXPECT_EQ(Find(q).address, -1);
    EXPECT_EQ(cursor, 0);
    // A match on the last byte of the dump ends the walk there.
    data.back() = 'd';
    cursor = 900;
    EXPECT_EQ(Find(q).address, 999);
    EXPECT_EQ(Find(q).address, -1);
}

TEST_F(FindStringTest, FromBeginWithoutStartAddrStaysSetAndFindsTheFirstAgain) {
    StringQuery q{"bc", false, true, 0};
    EXPECT_EQ(Find(q).address, 101);
    EXPECT_TRUE(q.fromBegin);
    EXPECT_EQ(Find(q).address, 101);
}

TEST_F(FindStringTest, FromBeginWithStartAddrStartsThereOnceAndIsCleared) {
    cursor = 500;
    StringQuery q{"bc", false, true, 150};
    EXPECT_EQ(Find(q).address, 201);
    EXPECT_FALSE(q.fromBegin);
    EXPECT_EQ(Find(q).address, -1);
    // The cursor went back to 0 with the miss; without "From begin" the next search starts there.
    EXPECT_EQ(Find(q).address, 101);
}

TEST_F(FindStringTest, StartAddrIsIgnoredWithoutFromBegin) {
    cursor = 150;
    StringQuery q{"bc", false, false, 0x300};
    EXPECT_EQ(Find(q).address, 201);
}

TEST_F(FindStringTest, Utf8SearchLooksForThePhonesFormOfTheText) {
    std::string utf8 = CyrToUtf8(Utf8ToCp1251("Меню"));
    std::copy(utf8.begin(), utf8.end(), data.begin() + 300);
    StringQuery q{Utf8ToCp1251("ню"), true, true, 0};
    auto found = Find(q);
    EXPECT_EQ(found.address, 304);
    EXPECT_EQ(found.bytes, utf8.substr(4));
    // A UTF-8 pattern over 64 bytes is refused by the search: nothing found.
    StringQuery tooLong{std::string(33, '\xC0'), true, true, 0};
    EXPECT_EQ(Find(tooLong).address, -1);
}

}  // namespace
}  // namespace quillon
