// S-records written from binaries and read back into them.
#include "patches/srec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "core/lines.h"
#include "core/messages.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

// One decoded S3 data record, with its 32-bit load address and payload; the defaulted equality
// lets EXPECT_EQ compare whole records, address and bytes together.
struct Record {
    uint32_t address;
    Bytes data;
    bool operator==(const Record&) const = default;
};

// Returns an upper-cased copy; the cast to unsigned char keeps std::toupper defined for bytes
// above 0x7F.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// An independent reader for what the writer produced: data lines only, checksums verified.
std::vector<Record> DataRecords(const std::string& text) {
    std::vector<Record> out;
    // pos always points at the start of the next line; a tail without CR LF fails the expectation
    // and ends the loop, so its records are not returned.
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
        if (end == std::string::npos) break;
        std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        // rfind with position 0 is a prefix test: only lines starting "S3" are parsed, so header
        // and end records are skipped here.
        if (line.rfind("S3", 0) != 0) continue;
        // Reads the two hex digits at character i as one byte; std::stoul throws on a non-hex
        // pair, which fails the test.
        auto byte = [&](size_t i) {
            return static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16));
        };
        // The count covers everything after it: four address bytes, the data and the checksum. So
        // a line has four characters ("S3" and the count) plus two per counted byte, e.g. 16 data
        // bytes give count 0x15 = 21 and 4 + 42 = 46 characters.
        const int count = byte(2);
        EXPECT_EQ(line.size(), 4u + 2 * count) << line;
        unsigned sum = 0;
        // The sum takes the count byte itself and the count - 1 address and data bytes after it,
        // leaving out the checksum; the checksum must be 0xFF minus the low byte of that sum.
        for (int i = 0; i < count; ++i) sum += byte(2 + 2 * i);
        EXPECT_EQ(byte(2 + 2 * count), static_cast<uint8_t>(0xFF - (sum & 0xFF))) << line;
        // The address is the eight digits after the count; the data are the count - 5 bytes from
        // character 12 on.
        Record r{static_cast<uint32_t>(std::stoul(line.substr(4, 8), nullptr, 16)), {}};
        for (int i = 0; i < count - 5; ++i) r.data.push_back(byte(12 + 2 * i));
        out.push_back(r);
        // Checked after the record is stored, so a lower-case line is reported but still returned.
        EXPECT_EQ(line, Upper(line)) << "upper-case hex";
    }
    return out;
}

// Byte i is i * 7 + 3 cut to 8 bits; since 7 is odd, every value appears once in each 256 bytes,
// so a shifted, dropped or repeated byte changes a comparison.
Bytes Counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

// Each test works in its own temporary folder, named after the test, created empty in SetUp and
// removed in TearDown.
class SrecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("quillon-srec-" + std::string(info->name()));
        // Clears what an earlier run left behind if it ended before TearDown.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // Stores raw bytes through the text writer by viewing them as chars, and returns the full
    // path.
    std::string Write(const std::string& name, ByteView bytes) {
        WriteWholeFile(Path(name),
                       std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return Path(name);
    }
    std::string WriteText(const std::string& name, const std::string& text) {
        WriteWholeFile(Path(name), text);
        return Path(name);
    }
    // Converts a binary file to S-record text.
    std::string ToS3(ByteView bin, uint32_t start, std::optional<uint32_t> stop, bool framed = true,
                     const ExcludeList& excludes = {}, BinToS3Result* result = nullptr) {
        // Every call reuses in.bin and out.s3, so each call replaces the previous one's files.
        std::string in = Write("in.bin", bin);
        S3Target target;
        // Create must report no error; out.s3 gets the new text only at Close, which the
        // dropped-target test relies on.
        EXPECT_EQ(target.Create(Path("out.s3")), "");
        NullProgress progress;
        BinToS3Result r = BinToS3(in, target, start, stop, framed, excludes, progress);
        EXPECT_EQ(target.Close(), "");
        if (result) *result = r;
        // out.s3 must exist after Close even when the conversion was refused; the refused cases
        // expect it empty.
        return *ReadWholeFile(Path("out.s3"));
    }
    // The outcome of one S3ToBin call: its result, every issue in the order reported, and what the
    // target holds afterwards.
    struct Read {
        S3ToBinResult result;
        std::vector<S3Issue> issues;
        std::string bin;
    };
    // The target holds kOld before: a conversion that is refused must leave it so.
    static constexpr const char* kOld = "<old>";
    Read ToBin(const std::string& text, bool placeByAddress) {
        Read r;
        NullProgress progress;
        // The target is filled with kOld first, so an unchanged kOld shows that nothing was
        // written, and "<missing>" that the target vanished.
        WriteText("out.bin", kOld);
        r.result = S3ToBin(WriteText("in.s3", text), Path("out.bin"), placeByAddress, progress,
                           [&](const S3Issue& i) { r.issues.push_back(i); });
        r.bin = ReadWholeFile(Path("out.bin")).value_or("<missing>");
        return r;
    }
    fs::path dir;
};

// Sixteen bytes 0 to 15 fill exactly one record, so the data record has count 0x15 and address
// 0x100; framing only adds the header before it and the end record after it.
TEST_F(SrecTest, SixteenBytesAtStart0x100GiveOneFramedRecord) {
    Bytes b(16);
    std::iota(b.begin(), b.end(), 0);
    EXPECT_EQ(ToS3(b, 0x100, std::nullopt),
              "S00600004844521B\r\n"
              "S31500000100000102030405060708090A0B0C0D0E0F71\r\n"
              "S705A002000058\r\n");
    // Not framed: the data record alone.
    EXPECT_EQ(ToS3(b, 0x100, std::nullopt, false), "S31500000100000102030405060708090A0B0C0D0E0F71\r\n");
}

// A record holds at most 16 data bytes, so the 17th byte gets its own record at address 16.
TEST_F(SrecTest, SeventeenBytesGiveAFullAndAOneByteRecord) {
    Bytes b = Counting(17);
    std::string text = ToS3(b, 0, std::nullopt);
    auto records = DataRecords(text);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (Record{0, Bytes(b.begin(), b.begin() + 16)}));
    EXPECT_EQ(records[1], (Record{16, Bytes{b[16]}}));
    // Pins the second record's start: the previous line end, type S3, count 06 (four address
    // bytes, one data byte, the checksum) and address 0x10.
    EXPECT_NE(text.find("\r\nS30600000010"), std::string::npos) << "count 06 for one byte";
}

// With a stop, start and stop are file offsets and each record's address equals its offset: bytes
// 0x10 to 0x1F give one 16-byte record at 0x10.
TEST_F(SrecTest, PartModeWritesOffsetsAsAddressesUpToStop) {
    Bytes b = Counting(0x30);
    auto records = DataRecords(ToS3(b, 0x10, 0x20));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (Record{0x10, Bytes(b.begin() + 0x10, b.begin() + 0x20)}));
    // A stop beyond the end is lowered to the file's size.
    records = DataRecords(ToS3(b, 0x28, 0x1000));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (Record{0x28, Bytes(b.begin() + 0x28, b.end())}));
}

// Each case must give kWrongAddress and an empty out.s3. In the last one, 0x30 bytes from
// 0xFFFFFFF8 would need addresses up to 0xFFFFFFF8 + 0x2F, beyond 32 bits.
TEST_F(SrecTest, WrongAddressesWriteNothing) {
    struct Case {
        const char* what;
        uint32_t start;
        std::optional<uint32_t> stop;
    } cases[] = {
        {"start = stop", 0x10, 0x10},
        {"start above stop", 0x20, 0x10},
        {"start beyond the end", 0x30, 0x40},
        {"part stop 0", 0x0, 0x0},
        {"whole file past the 32-bit addresses", 0xFFFFFFF8, std::nullopt},
    };
    for (const Case& c : cases) {
        BinToS3Result r;
        // A fresh 0x30-byte source for each case.
        std::string text = ToS3(Counting(0x30), c.start, c.stop, true, {}, &r);
        EXPECT_EQ(r.status, S3Status::kWrongAddress) << c.what;
        EXPECT_EQ(text, "") << c.what;
    }
}

// The conversion is pointed at a file never written, and must name the problem in detail as well
// as status.
TEST_F(SrecTest, MissingSourceIsReported) {
    S3Target target;
    ASSERT_EQ(target.Create(Path("out.s3")), "");
    NullProgress progress;
    BinToS3Result r = BinToS3(Path("nothing.bin"), target, 0, std::nullopt, true, {}, progress);
    EXPECT_EQ(r.status, S3Status::kSourceMissing);
    EXPECT_FALSE(r.detail.empty());
}

TEST_F(SrecTest, ExcludedRangesLeaveExactGaps) {
    Bytes b = Counting(0x10000);
    // Exclude ranges are inclusive: 0x2000 to 0x3FFF removes exactly 0x2000 bytes, so every record
    // must lie wholly below 0x2000 or start at 0x4000 or later.
    auto records = DataRecords(ToS3(b, 0, std::nullopt, true, {{0x2000, 0x3FFF}}));
    Bytes back;
    uint32_t lastEnd = 0;
    for (const Record& r : records) {
        EXPECT_TRUE(r.address + r.data.size() <= 0x2000 || r.address >= 0x4000) << r.address;
        // The record before the gap must end exactly at 0x2000, so no byte next to the gap is lost
        // or doubled.
        if (r.address == 0x4000) {
            EXPECT_EQ(lastEnd, 0x2000u) << "the record before the gap ends at 0x1FFF";
        }
        lastEnd = r.address + static_cast<uint32_t>(r.data.size());
        back.insert(back.end(), r.data.begin(), r.data.end());
    }
    // The payloads joined in order must equal the file without the excluded bytes.
    Bytes expected(b.begin(), b.begin() + 0x2000);
    expected.insert(expected.end(), b.begin() + 0x4000, b.end());
    EXPECT_EQ(back, expected);
    EXPECT_EQ(records.front().address, 0u);
    EXPECT_EQ(lastEnd, 0x10000u);

    // A range that starts before the part and ends inside it: the first record follows its stop.
    records = DataRecords(ToS3(b, 0x100, 0x200, true, {{0x80, 0x17E}}));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().address, 0x17Fu);
    EXPECT_EQ(records.front().data.size(), 16u);

    // Overlapping ranges given in any order cut like their union; the base shifts the addresses.
    const Bytes small = Counting(0x40);
    // Without a stop, addresses are base 0x1000 plus offset. The ranges join to 0x1008 to 0x1020
    // and 0x1030 to 0x1FFF, which leaves offsets 0 to 7 (8 bytes) and 0x21 to 0x2F (15 bytes) of
    // the 0x40-byte file.
    records = DataRecords(
        ToS3(small, 0x1000, std::nullopt, false, {{0x1030, 0x1FFF}, {0x1008, 0x1010}, {0x100C, 0x1020}}));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (Record{0x1000, Bytes(small.begin(), small.begin() + 8)}));
    EXPECT_EQ(records[1], (Record{0x1021, Bytes(small.begin() + 0x21, small.begin() + 0x30)}));
}

TEST_F(SrecTest, FramedFileReadsBackWithoutIssues) {
    // The header and end records are understood, not ignored.
    Bytes b = Counting(1000);
    // 1000 bytes make 62 full records and one of 8 bytes, framed, placed by address from 0.
    Read r = ToBin(ToS3(b, 0, std::nullopt), true);
    EXPECT_EQ(r.result.status, S3Status::kOk);
    EXPECT_EQ(r.bin, ToString(b));
    EXPECT_TRUE(r.issues.empty());
}

// A record of any type with its count and checksum worked out here.
std::string Record(char type, uint64_t address, int addressBytes, const std::string& data) {
    // The address goes first, most significant byte first, in addressBytes bytes; the char cast
    // keeps the low 8 bits of each shift.
    std::string body;
    for (int i = addressBytes - 1; i >= 0; --i) body += static_cast<char>(address >> (8 * i));
    body += data;
    // The count is the body plus the checksum byte: e.g. a 2-byte address with 252 data bytes
    // gives 255, the largest count a byte holds.
    const uint8_t count = static_cast<uint8_t>(body.size() + 1);
    // The sum starts from the count because the checksum covers count, address and data, by the
    // same rule DataRecords checks.
    unsigned sum = count;
    std::string line = std::string("S") + type + HexPair(count);
    for (char c : body) {
        sum += static_cast<uint8_t>(c);
        line += HexPair(static_cast<uint8_t>(c));
    }
    return line + HexPair(static_cast<uint8_t>(0xFF - (sum & 0xFF))) + "\r\n";
}

TEST_F(SrecTest, DataRecordsOfEveryAddressSizeAndLengthReadAlike) {
    const std::string bytes = ToString(Counting(252));
    struct Case {
        const char* what;
        std::string text;
        std::string placed;  // the bytes placed by address
    } cases[] = {
        {"S1, 16-bit address", Record('1', 0x10, 2, "ab") + Record('9', 0, 2, ""),
         std::string(0x10, '\0') + "ab"},
        {"S2, 24-bit address", Record('2', 0x10003, 3, "cd") + Record('8', 0, 3, ""),
         std::string(0x10003, '\0') + "cd"},
        {"S3 of 64 bytes", Record('3', 0, 4, bytes.substr(0, 64)), bytes.substr(0, 64)},
        {"S1 of the longest record, 252 bytes", Record('1', 0, 2, bytes), bytes},
        {"S3 of 17 bytes: one past the sixteen read at once", Record('3', 1, 4, bytes.substr(0, 17)),
         '\0' + bytes.substr(0, 17)},
        {"mixed types, later wins", Record('1', 0, 2, "xxxx") + Record('3', 2, 4, "yy"), "xxyy"},
    };
    for (const Case& c : cases) {
        // Each case gets a header record first, which must raise no issue.
        Read r = ToBin(Record('0', 0, 2, "HDR") + c.text, true);
        EXPECT_EQ(r.result.status, S3Status::kOk) << c.what;
        EXPECT_TRUE(r.bin == c.placed) << c.what;
        EXPECT_TRUE(r.issues.empty()) << c.what;
    }
    // Appended, the addresses do not matter.
    EXPECT_EQ(ToBin(Record('2', 0x500000, 3, "ab") + Record('1', 0, 2, "cd"), false).bin, "abcd");
}

TEST_F(SrecTest, BlankLinesAndBlanksAroundARecordAreSkipped) {
    // Two 4-byte records, at addresses 0 and 4, read in appended mode; every text must give the
    // same eight bytes and no issue.
    const std::string a = "S30900000000112233444C", b = "S30900000004AABBCCDDE4";
    const std::string texts[] = {
        a + "\r\n\r\n" + b + "\r\n",          // one blank line, CR LF
        a + "\n\n\n" + b + "\n",              // LF LF takes one line end: two blank lines give one
        a + "\r\n  \t\r\n" + b + "\r\n\r\n",  // blanks only, and a blank line at the end
        "  " + a + "\r\n\t" + b + "  \r\n",   // indented, and blanks after the checksum
    };
    for (const std::string& text : texts) {
        Read r = ToBin(text, false);
        EXPECT_EQ(r.result.status, S3Status::kOk) << text;
        EXPECT_EQ(r.bin, "\x11\x22\x33\x44\xAA\xBB\xCC\xDD") << text;
        EXPECT_TRUE(r.issues.empty()) << text;
    }
}

TEST_F(SrecTest, CountRecordsMustMatchTheDataRecords) {
    // S5 and S6 carry a data-record count in their 16- or 24-bit address field. The accepted cases
    // count from the last header, or from the start when none came before, and an end record alone
    // does not restart the count.
    const std::string two = Record('1', 0, 2, "ab") + Record('1', 2, 2, "cd");
    struct Case {
        const char* what;
        std::string text;
        bool ok;
    } cases[] = {
        {"S5 right", two + Record('5', 2, 2, ""), true},
        {"S6 right", two + Record('6', 2, 3, ""), true},
        {"S5 says 3", two + Record('5', 3, 2, ""), false},
        {"joined files each counting from their header",
         Record('0', 0, 2, "") + two + Record('5', 2, 2, "") + Record('9', 0, 2, "") + Record('0', 0, 2, "") +
             Record('1', 4, 2, "ef") + Record('5', 1, 2, "") + Record('9', 0, 2, ""),
         true},
        {"joined files counting from the start",
         two + Record('9', 0, 2, "") + Record('1', 4, 2, "ef") + Record('5', 3, 2, ""), true},
    };
    for (const Case& c : cases) {
        Read r = ToBin(c.text, false);
        if (c.ok) {
            EXPECT_EQ(r.result.status, S3Status::kOk) << c.what;
            EXPECT_EQ(r.bin.substr(0, 4), "abcd") << c.what;
        } else {
            EXPECT_EQ(r.result.status, S3Status::kDamaged) << c.what;
            EXPECT_EQ(r.bin, kOld) << c.what;
            ASSERT_EQ(r.issues.size(), 1u) << c.what;
            EXPECT_EQ(r.issues[0].kind, S3Issue::kCountMismatch);
            EXPECT_EQ(r.issues[0].line, 2);
            Messages m;
            // The literal is split because a hex escape takes every hex digit after it; written as
            // one, the 2 would join the escape.
            EXPECT_EQ(S3IssueText(m, r.issues[0]),
                      "The record count says 3 data records, but 2 were read. \xB9"
                      "2");
        }
    }
}

TEST_F(SrecTest, ChecksumErrorsAreNamedAndNothingIsWritten) {
    std::string text =
        "S30900000000112233444C\r\n"
        "S309000000045566778839\r\n"  // the checksum is 0x38
        "S30900000008AABBCCDDE0\r\n"
        "S0030000FD\r\n";  // a header is checked too
    Read r = ToBin(text, false);
    EXPECT_EQ(r.result.status, S3Status::kDamaged);
    ASSERT_EQ(r.issues.size(), 2u);
    EXPECT_EQ(r.issues[0].kind, S3Issue::kChecksum);
    EXPECT_EQ(r.issues[0].line, 1);
    EXPECT_EQ(r.issues[1].line, 3);
    EXPECT_EQ(r.bin, kOld);
}

TEST_F(SrecTest, LineEndsOfEveryKindReadAlike) {
    // The lower-case "s3" line is ignored, while lower-case hex digits after an upper-case S are
    // read; both of these lines hold the same bytes at address 4, so the output does not depend on
    // which one is used.
    const std::string lines[] = {"S0030000FC", "S30900000000112233444C", "s30900000004aabbccdde4",
                                 "S30900000004aabbccdde4"};
    struct Case {
        const char* name;
        const char* end;
    } cases[] = {{"CR LF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}, {"LF CR", "\n\r"}, {"LF LF", "\n\n"}};
    for (const Case& c : cases) {
        std::string text;
        for (const auto& l : lines) text += l + c.end;
        Read r = ToBin(text, true);
        EXPECT_EQ(r.bin, std::string("\x11\x22\x33\x44\xAA\xBB\xCC\xDD")) << c.name;
        ASSERT_EQ(r.issues.size(), 1u) << c.name;  // the lower-case "s3"
        EXPECT_EQ(r.issues[0].kind, S3Issue::kIgnoredLine) << c.name;
        // The ignored line keeps the same index under every kind of line end.
        EXPECT_EQ(r.issues[0].line, 2) << c.name;
    }
    // The last line needs no line end.
    EXPECT_EQ(ToBin("S30900000000112233444C", true).bin, "\x11\x22\x33\x44");
}

TEST_F(SrecTest, RecordsAt0And0x1000PlacedOrAppended) {
    // Two unframed texts joined: 16 counted bytes at 0 and 16 bytes of 0xEE at 0x1000.
    Bytes a = Counting(16), b(16, 0xEE);
    std::string text = ToS3(a, 0, std::nullopt, false);
    text += ToS3(b, 0x1000, std::nullopt, false);
    Read all = ToBin(text, true);
    // Placed by address the output is 0x1010 bytes, zero between 16 and 0x1000; appended, it is
    // just the 32 bytes.
    ASSERT_EQ(all.bin.size(), 0x1010u);
    EXPECT_EQ(all.bin.substr(0, 16), ToString(a));
    EXPECT_EQ(all.bin.substr(16, 0x1000 - 16), std::string(0x1000 - 16, '\0'));
    EXPECT_EQ(all.bin.substr(0x1000), ToString(b));
    Read part = ToBin(text, false);
    EXPECT_EQ(part.bin, ToString(a) + ToString(b));

    // Placed by address, a later record wins where two overlap, also across the output buffer.
    Read over = ToBin(text + ToS3(Bytes(4, 0x55), 0x1002, std::nullopt, false), true);
    EXPECT_EQ(over.bin.substr(0x1000, 8), "\xEE\xEE\x55\x55\x55\x55\xEE\xEE");
}

TEST_F(SrecTest, LinesThatAreNoRecordOrABadOne) {
    struct Case {
        const char* what;
        std::string line;
        bool stops;  // a bad record: the conversion ends and nothing is written
    } cases[] = {
        {"text", "hello", false},
        {"the unused type S4", "S4030000FC", false},
        {"count below the address and checksum", "S304000000FB", true},
        {"S1 count below 3", "S1020000FD", true},
        {"non-hex address", "S3090000G0001122334446", true},
        {"non-hex checksum", "S30900000000112233444Z", true},
        {"non-hex count", "S3X900000000112233444C", true},
        {"cut short", "S3090000000011", true},
        {"more than the count says", "S30900000000112233444C00", true},
        {"a header cut short", "S0030000", true},
    };
    for (const Case& c : cases) {
        Read r = ToBin("S30900000000AABBCCDDE8\r\n" + c.line + "\r\nS30900000004AABBCCDDE4\r\n", false);
        ASSERT_EQ(r.issues.size(), 1u) << c.what;
        EXPECT_EQ(r.issues[0].kind, c.stops ? S3Issue::kBadRecord : S3Issue::kIgnoredLine) << c.what;
        EXPECT_EQ(r.issues[0].line, 1) << c.what;
        if (c.stops) {
            EXPECT_EQ(r.result.status, S3Status::kBadRecord) << c.what;
            EXPECT_EQ(r.result.badLine, 1) << c.what;
            EXPECT_EQ(r.bin, kOld) << c.what;
        } else {
            EXPECT_EQ(r.result.status, S3Status::kOk) << c.what;
            EXPECT_EQ(r.bin, "\xAA\xBB\xCC\xDD\xAA\xBB\xCC\xDD") << c.what;
        }
    }
    Messages m;
    std::string text = S3IssueText(m, {S3Issue::kBadRecord, 7});
    EXPECT_EQ(text.substr(text.size() - 2),
              "\xB9"
              "7")
        << "names the line";
}

TEST_F(SrecTest, EveryDigitOfASixteenByteRecordIsChecked) {
    // The usual record is read many digits at a time; no digit may slip through whatever its place.
    std::string good = ToS3(Counting(16), 0x20, std::nullopt, false);
    // An unframed 16-byte record at 0x20 is 46 characters without its line end.
    good.resize(good.size() - 2);  // without its CR LF
    ASSERT_EQ(good.size(), 46u);
    const std::string bytes = ToString(Counting(16));
    std::string lower = good;
    // The "S3" is left upper-case, since a lower-case type is ignored rather than read.
    for (size_t i = 2; i < lower.size(); ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
    EXPECT_EQ(ToBin(lower + "\n", false).bin, bytes) << "lower-case digits";

    // Characters next to the digits and letters in ASCII, and one above 0x7F.
    const char notDigits[] = {'/', ':', '@', 'G', '`', 'g', '\x01', '\xB0'};
    // Every place from the address to the checksum gets a non-hex character, cycling through the
    // list, and each must make the record bad.
    for (size_t at = 4; at < good.size(); ++at) {
        std::string line = good;
        line[at] = notDigits[at % sizeof notDigits];
        Read r = ToBin("S30900000000AABBCCDDE8\r\n" + line + "\r\n", false);
        EXPECT_EQ(r.result.status, S3Status::kBadRecord) << "digit " << at;
    }

    // Any other digit in a data or address place breaks the checksum, and each such line is named.
    std::string text;
    // The loop stops before the checksum's two digits: 40 address and data digits. Swapping one of
    // them between '7' and '8' keeps it hex but changes a byte, so only the checksum fails, and 46
    // - 6 = 40 errors are counted.
    for (size_t at = 4; at < good.size() - 2; ++at) {
        std::string line = good;
        line[at] = line[at] == '7' ? '8' : '7';
        text += line + "\r\n";
    }
    Read r = ToBin(text + good + "\r\n", false);
    EXPECT_EQ(r.result.status, S3Status::kDamaged);
    EXPECT_EQ(r.result.checksumErrors, static_cast<int64_t>(good.size() - 6));
}

TEST_F(SrecTest, RefusedFilesLeaveTheOldTarget) {
    // Four bytes at 0x7FFFFFFC would make the file exactly 2 GiB long.
    const std::string high =
        Record('3', 0x90000000, 4, "abcd") + "S3097FFFFFFC11223344D3\r\nS30900000010556677882C\r\n";
    // Both the record at 0x90000000 and the one at 0x7FFFFFFC are too high; the one at 0x10 is
    // fine.
    Read r = ToBin(high, true);
    EXPECT_EQ(r.result.status, S3Status::kTooHigh);
    EXPECT_EQ(r.result.lowestTooHigh, 0x7FFFFFFCu) << "the lowest, not the first";
    EXPECT_TRUE(r.issues.empty()) << "refused once, not line by line";
    EXPECT_EQ(r.bin, kOld);
    // Appended one after another the address does not matter.
    EXPECT_EQ(ToBin(high, false).result.status, S3Status::kOk);

    // No data at all: header, count and end only; a record whose count leaves no data bytes; an
    // empty text; one blank line.
    for (const std::string& none : {std::string("S00600004844521B\r\nS5030000FC\r\nS9030000FC\r\n"),
                                    std::string("S30500000000FA\r\n"), std::string(), std::string("\r\n")}) {
        r = ToBin(none, true);
        EXPECT_EQ(r.result.status, S3Status::kNoData) << none;
        EXPECT_EQ(r.bin, kOld) << none;
    }
}

TEST_F(SrecTest, DataAfterAnEndRecordIsRead) {
    // An end record does not stop reading; the data after it is still placed.
    Read r = ToBin(Record('1', 0, 2, "ab") + Record('9', 0, 2, "") + Record('1', 2, 2, "cd"), true);
    EXPECT_EQ(r.result.status, S3Status::kOk);
    EXPECT_EQ(r.bin, "abcd");
}

TEST_F(SrecTest, SourceAndTargetProblems) {
    NullProgress progress;
    EXPECT_EQ(S3ToBin(Path("none.s3"), Path("out.bin"), true, progress).status, S3Status::kSourceMissing);
    // Source and target the same file must be refused before anything is written, so the source
    // keeps its text.
    std::string in = WriteText("same.s3", "S30900000000112233444C\r\n");
    EXPECT_EQ(S3ToBin(in, in, true, progress).status, S3Status::kSameFile);
    EXPECT_EQ(*ReadWholeFile(in), "S30900000000112233444C\r\n") << "the source is untouched";
    // A target in a missing folder is reported with the kSourceMissing status too.
    EXPECT_EQ(S3ToBin(in, Path("no/such/dir/out.bin"), true, progress).status, S3Status::kSourceMissing);
}

TEST_F(SrecTest, LargeFileRoundTripsAcrossBufferBoundaries) {
    // Several output blocks and an odd size, so runs and lines cross every internal boundary.
    Bytes b = Counting((3 << 20) + 13);
    std::string text = ToS3(b, 0, std::nullopt);
    Read r = ToBin(text, true);
    EXPECT_EQ(r.result.status, S3Status::kOk);
    EXPECT_TRUE(r.bin == ToString(b));
    EXPECT_EQ(r.result.records, static_cast<int64_t>((b.size() + 15) / 16));
}

TEST_F(SrecTest, StopRequestEndsTheConversion) {
    CountingProgress stop;
    // A progress that asks to stop at once must end the conversion with kStopped.
    stop.stopAfter = 0;
    S3Target target;
    ASSERT_EQ(target.Create(Path("out.s3")), "");
    BinToS3Result r = BinToS3(Write("in.bin", Counting(3 << 20)), target, 0, std::nullopt, true, {}, stop);
    EXPECT_EQ(r.status, S3Status::kStopped);
}

TEST_F(SrecTest, ATargetDroppedWithoutCloseKeepsTheOldFile) {
    // An early return or an exception between Create and Close must not publish a half-made file.
    const std::string old = WriteText("old.s3", "before");
    {
        // The target is destroyed after Create and one Append without Close.
        S3Target target;
        ASSERT_EQ(target.Create(old), "");
        target.Append(kS3HeaderRecord);
    }
    EXPECT_EQ(*ReadWholeFile(old), "before");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Only the old file may remain in the folder.
    EXPECT_EQ(names, std::vector<std::string>{"old.s3"}) << "no temporary is left";
}

TEST_F(SrecTest, AStoppedConversionKeepsTheOldTarget) {
    // Both directions: the earlier file stays whole and no partial one appears in its place.
    const std::string oldS3 = WriteText("old.s3", "S30900000000112233444C\r\n");
    const std::string oldBin = WriteText("old.bin", "earlier");
    const std::string bin = Write("in.bin", Counting(3 << 20));
    S3Target target;
    ASSERT_EQ(target.Create(oldS3), "");
    CountingProgress stop;
    stop.stopAfter = 0;
    ASSERT_EQ(BinToS3(bin, target, 0, std::nullopt, true, {}, stop).status, S3Status::kStopped);
    // Discard before Close keeps the old S3 file, and Close still reports no error.
    target.Discard();
    EXPECT_EQ(target.Close(), "");
    EXPECT_EQ(*ReadWholeFile(oldS3), "S30900000000112233444C\r\n");

    // A 3 MiB S3 file, so the reverse conversion is also stopped well before it ends.
    const std::string s3 = WriteText("in.s3", ToS3(Counting(3 << 20), 0, std::nullopt));
    CountingProgress stopToo;
    stopToo.stopAfter = 0;
    EXPECT_EQ(S3ToBin(s3, oldBin, true, stopToo).status, S3Status::kStopped);
    EXPECT_EQ(*ReadWholeFile(oldBin), "earlier");
    // No ".tmp" file may remain after either stopped conversion.
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

}  // namespace
}  // namespace quillon
