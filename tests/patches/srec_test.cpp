// S-records written from binaries and read back into them.
#include "patches/srec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "core/lines.h"
#include "core/messages.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

struct Record {
    uint32_t address;
    Bytes data;
    bool operator==(const Record&) const = default;
};

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// An independent reader for what the writer produced: data lines only, checksums verified.
std::vector<Record> DataRecords(const std::string& text) {
    std::vector<Record> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
        if (end == std::string::npos) break;
        std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        if (line.rfind("S3", 0) != 0) continue;
        auto byte = [&](size_t i) {
            return static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16));
        };
        const int count = byte(2);
        EXPECT_EQ(line.size(), 4u + 2 * count) << line;
        unsigned sum = 0;
        for (int i = 0; i < count; ++i) sum += byte(2 + 2 * i);
        EXPECT_EQ(byte(2 + 2 * count), static_cast<uint8_t>(0xFF - (sum & 0xFF))) << line;
        Record r{static_cast<uint32_t>(std::stoul(line.substr(4, 8), nullptr, 16)), {}};
        for (int i = 0; i < count - 5; ++i) r.data.push_back(byte(12 + 2 * i));
        out.push_back(r);
        EXPECT_EQ(line, Upper(line)) << "upper-case hex";
    }
    return out;
}

Bytes Counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

class SrecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("quillon-srec-" + std::string(info->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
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
        std::string in = Write("in.bin", bin);
        S3Target target;
        EXPECT_EQ(target.Create(Path("out.s3")), "");
        NullProgress progress;
        BinToS3Result r = BinToS3(in, target, start, stop, framed, excludes, progress);
        EXPECT_EQ(target.Close(), "");
        if (result) *result = r;
        return *ReadWholeFile(Path("out.s3"));
    }
    struct Read {
        S3ToBinResult result;
        std::vector<S3Issue> issues;
        std::string bin;
    };
    Read ToBin(const std::string& text, bool placeByAddress) {
        Read r;
        NullProgress progress;
        r.result = S3ToBin(WriteText("in.s3", text), Path("out.bin"), placeByAddress, progress,
                           [&](const S3Issue& i) { r.issues.push_back(i); });
        r.bin = ReadWholeFile(Path("out.bin")).value_or("<missing>");
        return r;
    }
    fs::path dir;
};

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

TEST_F(SrecTest, SeventeenBytesGiveAFullAndAOneByteRecord) {
    Bytes b = Counting(17);
    std::string text = ToS3(b, 0, std::nullopt);
    auto records = DataRecords(text);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (Record{0, Bytes(b.begin(), b.begin() + 16)}));
    EXPECT_EQ(records[1], (Record{16, Bytes{b[16]}}));
    EXPECT_NE(text.find("\r\nS30600000010"), std::string::npos) << "count 06 for one byte";
}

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
        std::string text = ToS3(Counting(0x30), c.start, c.stop, true, {}, &r);
        EXPECT_EQ(r.status, S3Status::kWrongAddress) << c.what;
        EXPECT_EQ(text, "") << c.what;
    }
}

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
    auto records = DataRecords(ToS3(b, 0, std::nullopt, true, {{0x2000, 0x3FFF}}));
    Bytes back;
    uint32_t lastEnd = 0;
    for (const Record& r : records) {
        EXPECT_TRUE(r.address + r.data.size() <= 0x2000 || r.address >= 0x4000) << r.address;
        if (r.address == 0x4000) {
            EXPECT_EQ(lastEnd, 0x2000u) << "the record before the gap ends at 0x1FFF";
        }
        lastEnd = r.address + static_cast<uint32_t>(r.data.size());
        back.insert(back.end(), r.data.begin(), r.data.end());
    }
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
    records = DataRecords(
        ToS3(small, 0x1000, std::nullopt, false, {{0x1030, 0x1FFF}, {0x1008, 0x1010}, {0x100C, 0x1020}}));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (Record{0x1000, Bytes(small.begin(), small.begin() + 8)}));
    EXPECT_EQ(records[1], (Record{0x1021, Bytes(small.begin() + 0x21, small.begin() + 0x30)}));
}

TEST_F(SrecTest, FramedFileReadsBackWithIgnoredFirstAndLastLine) {
    Bytes b = Counting(1000);
    std::string text = ToS3(b, 0, std::nullopt);
    const int64_t lines = std::count(text.begin(), text.end(), '\n');
    Read r = ToBin(text, true);
    EXPECT_EQ(r.result.status, S3Status::kOk);
    EXPECT_EQ(r.bin, ToString(b));
    ASSERT_EQ(r.issues.size(), 2u);
    EXPECT_EQ(r.issues[0].kind, S3Issue::kIgnoredLine);
    EXPECT_EQ(r.issues[0].line, 0);
    EXPECT_EQ(r.issues[1].kind, S3Issue::kIgnoredLine);
    EXPECT_EQ(r.issues[1].line, lines - 1);
    EXPECT_FALSE(r.result.Rejected());
    Messages m;
    EXPECT_EQ(S3IssueText(m, r.issues[1]), m[21] + std::to_string(lines - 1));
}

TEST_F(SrecTest, ChecksumErrorSkipsOnlyItsLine) {
    std::string text =
        "S30900000000112233444C\r\n"
        "S309000000045566778839\r\n"  // the checksum is 0x38
        "S30900000008AABBCCDDE0\r\n";
    Read r = ToBin(text, false);
    EXPECT_EQ(r.result.status, S3Status::kOk);
    ASSERT_EQ(r.issues.size(), 1u);
    EXPECT_EQ(r.issues[0].kind, S3Issue::kChecksum);
    EXPECT_EQ(r.issues[0].line, 1);
    EXPECT_EQ(r.bin, "\x11\x22\x33\x44\xAA\xBB\xCC\xDD");
    EXPECT_TRUE(r.result.Rejected());
}

TEST_F(SrecTest, LineEndsOfEveryKindReadAlike) {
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
        ASSERT_EQ(r.issues.size(), 2u) << c.name;  // S0 and the lower-case "s3"
        EXPECT_EQ(r.issues[0].line, 0) << c.name;
        EXPECT_EQ(r.issues[1].line, 2) << c.name;
    }
    // The last line needs no line end.
    EXPECT_EQ(ToBin("S30900000000112233444C", true).bin, "\x11\x22\x33\x44");
}

TEST_F(SrecTest, EmptyLineEndsTheFile) {
    Read r = ToBin("S30900000000112233444C\r\n\r\nS30900000004AABBCCDDE4\r\n", false);
    EXPECT_EQ(r.result.status, S3Status::kOk);
    EXPECT_EQ(r.bin, "\x11\x22\x33\x44");
    EXPECT_TRUE(r.issues.empty());
}

TEST_F(SrecTest, RecordsAt0And0x1000PlacedOrAppended) {
    Bytes a = Counting(16), b(16, 0xEE);
    std::string text = ToS3(a, 0, std::nullopt, false);
    text += ToS3(b, 0x1000, std::nullopt, false);
    Read all = ToBin(text, true);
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

TEST_F(SrecTest, RecordsOutsideTheReadersLimits) {
    struct Case {
        const char* what;
        std::string line;
        S3Issue::Kind kind;
        bool stops;
    } cases[] = {
        {"count below 5", "S304000000FB", S3Issue::kIgnoredLine, false},
        {"more than 32 data bytes", "S326" + std::string(8 + 66 + 2, '0'), S3Issue::kIgnoredLine, false},
        {"non-hex address", "S3090000G0001122334446", S3Issue::kBadRecord, true},
        {"non-hex checksum", "S30900000000112233444Z", S3Issue::kBadRecord, true},
        {"non-hex count", "S3X900000000112233444C", S3Issue::kBadRecord, true},
        {"cut short", "S3090000000011", S3Issue::kBadRecord, true},
    };
    for (const Case& c : cases) {
        Read r = ToBin("S30900000000AABBCCDDE8\r\n" + c.line + "\r\nS30900000004AABBCCDDE4\r\n", false);
        ASSERT_EQ(r.issues.size(), 1u) << c.what;
        EXPECT_EQ(r.issues[0].kind, c.kind) << c.what;
        EXPECT_EQ(r.issues[0].line, 1) << c.what;
        if (c.stops) {
            EXPECT_EQ(r.result.status, S3Status::kBadRecord) << c.what;
            EXPECT_EQ(r.result.badLine, 1) << c.what;
            EXPECT_EQ(r.bin, "\xAA\xBB\xCC\xDD") << c.what << ": nothing after the bad line";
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
    good.resize(good.size() - 2);  // without its CR LF
    ASSERT_EQ(good.size(), 46u);
    const std::string bytes = ToString(Counting(16));
    std::string lower = good;
    for (size_t i = 2; i < lower.size(); ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
    EXPECT_EQ(ToBin(lower + "\n", false).bin, bytes) << "lower-case digits";

    // Characters next to the digits and letters in ASCII, and one above 0x7F.
    const char notDigits[] = {'/', ':', '@', 'G', '`', 'g', ' ', '\xB0'};
    for (size_t at = 4; at < good.size(); ++at) {
        std::string line = good;
        line[at] = notDigits[at % sizeof notDigits];
        Read r = ToBin("S30900000000AABBCCDDE8\r\n" + line + "\r\n", false);
        EXPECT_EQ(r.result.status, S3Status::kBadRecord) << "digit " << at;
        EXPECT_EQ(r.bin, "\xAA\xBB\xCC\xDD") << "digit " << at;
    }

    // Any other digit in a data or address place breaks the checksum and only that line.
    std::string text;
    for (size_t at = 4; at < good.size() - 2; ++at) {
        std::string line = good;
        line[at] = line[at] == '7' ? '8' : '7';
        text += line + "\r\n";
    }
    Read r = ToBin(text + good + "\r\n", false);
    EXPECT_EQ(r.result.status, S3Status::kOk);
    EXPECT_EQ(r.result.checksumErrors, static_cast<int64_t>(good.size() - 6));
    EXPECT_EQ(r.bin, bytes);
}

TEST_F(SrecTest, RecordBeyond2GiBIsRefusedNotGrown) {
    // Four bytes at 0x7FFFFFFC would make the file exactly 2 GiB long.
    std::string text = "S3097FFFFFFC11223344D3\r\nS30900000010556677882C\r\n";
    Read r = ToBin(text, true);
    EXPECT_EQ(r.result.status, S3Status::kOk);
    ASSERT_EQ(r.issues.size(), 1u);
    EXPECT_EQ(r.issues[0].kind, S3Issue::kAddressTooLarge);
    EXPECT_EQ(r.issues[0].line, 0);
    EXPECT_EQ(r.bin.size(), 0x14u);
    EXPECT_TRUE(r.result.Rejected());
    // Appended one after another the address does not matter.
    EXPECT_EQ(ToBin(text, false).bin, "\x11\x22\x33\x44\x55\x66\x77\x88");
}

TEST_F(SrecTest, SourceAndTargetProblems) {
    NullProgress progress;
    EXPECT_EQ(S3ToBin(Path("none.s3"), Path("out.bin"), true, progress).status, S3Status::kSourceMissing);
    std::string in = WriteText("same.s3", "S30900000000112233444C\r\n");
    EXPECT_EQ(S3ToBin(in, in, true, progress).status, S3Status::kSameFile);
    EXPECT_EQ(*ReadWholeFile(in), "S30900000000112233444C\r\n") << "the source is untouched";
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
    stop.stopAfter = 0;
    S3Target target;
    ASSERT_EQ(target.Create(Path("out.s3")), "");
    BinToS3Result r = BinToS3(Write("in.bin", Counting(3 << 20)), target, 0, std::nullopt, true, {}, stop);
    EXPECT_EQ(r.status, S3Status::kStopped);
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
    target.Discard();
    EXPECT_EQ(target.Close(), "");
    EXPECT_EQ(*ReadWholeFile(oldS3), "S30900000000112233444C\r\n");

    const std::string s3 = WriteText("in.s3", ToS3(Counting(3 << 20), 0, std::nullopt));
    CountingProgress stopToo;
    stopToo.stopAfter = 0;
    EXPECT_EQ(S3ToBin(s3, oldBin, true, stopToo).status, S3Status::kStopped);
    EXPECT_EQ(*ReadWholeFile(oldBin), "earlier");
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

}  // namespace
}  // namespace quillon
