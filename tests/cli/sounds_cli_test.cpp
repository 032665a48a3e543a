// quillon-cli sounds, sound-table, export-sounds and play, run as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli_run.h"
#include "core/lines.h"
#include "core/text.h"
#include "support/firmware_builder.h"
#include "support/smaf_builder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

using support::RunCli;

// Turns a byte buffer into a std::string so it compares directly with what ReadWholeFile returns.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

class SoundsCli : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = support::FreshTestFolder("cli");
        demo = (dir / "demo.bin").string();
        ASSERT_EQ(RunCli("make-demo " + demo).code, 0);
        fw = std::make_unique<support::FirmwareBuilder>(support::BuildDemo(support::ShippedModel("E720")));
    }
    void TearDown() override { fs::remove_all(dir); }
    // Formats one row the way the sound commands print it: the melody's address in the demo, a
    // space, and its length in bytes. For example, a 300-byte melody at 0x1000 gives "0x00001000
    // 300".
    std::string Line(const std::string& melody, const Bytes& bytes) const {
        return HexAddress(fw->Offset(melody)) + " " + std::to_string(bytes.size());
    }
    fs::path dir;
    std::string demo;
    std::unique_ptr<support::FirmwareBuilder> fw;
};

TEST_F(SoundsCli, SoundsListsEveryMelodyOfTheScan) {
    auto r = RunCli("sounds " + demo);
    ASSERT_EQ(r.code, 0) << r.err;
    // The scan lists each distinct melody once, in file order. The table's repeat of melody0 does
    // not appear here.
    EXPECT_EQ(r.out, Line("melody0", support::DemoHpsMelody()) + "\n" +
                         Line("melody1", support::DemoMobileMelody()) + "\n" +
                         Line("melody2", support::DemoCompressedMelody()) + "\n" +
                         Line("melody3", support::DemoAdpcmMelody()) + "\n");
    // 4096 bytes of 0xFF hold no melody, which is exit 1; a missing file is exit 2.
    WriteWholeFile((dir / "empty.bin").string(), std::string(4096, '\xFF'));
    EXPECT_EQ(RunCli("sounds " + (dir / "empty.bin").string()).code, 1);
    EXPECT_EQ(RunCli("sounds " + (dir / "missing.bin").string()).code, 2);
}

TEST_F(SoundsCli, SoundTableListsRecordsWithTheirOwnAddress) {
    auto r = RunCli("sound-table " + demo + " --find --model E720");
    ASSERT_EQ(r.code, 0) << r.err;
    const uint32_t table = fw->Offset("sound-table");
    std::string expected;
    // The five records of the demo's sound table; the last points at melody0 again.
    const std::pair<const char*, Bytes> rows[] = {{"melody0", support::DemoHpsMelody()},
                                                  {"melody1", support::DemoMobileMelody()},
                                                  {"melody2", support::DemoCompressedMelody()},
                                                  {"melody3", support::DemoAdpcmMelody()},
                                                  {"melody0", support::DemoHpsMelody()}};
    // Each row ends with the record's own address. E720 records are 16 bytes apart, so record 4
    // sits at table + 0x40.
    for (size_t i = 0; i < 5; ++i)
        expected += Line(rows[i].first, rows[i].second) + " " +
                    HexAddress(table + 16 * static_cast<uint32_t>(i)) + "\n";
    EXPECT_EQ(r.out, expected);
    // The stride follows the model: read as 20-byte records, the second record is misread.
    auto x480 = RunCli("sound-table " + demo + " --at " + HexAddress(table) + " --model X480");
    // Only the first line agrees: record 0 starts at the table address under either stride.
    EXPECT_EQ(x480.out.substr(0, x480.out.find('\n') + 1), expected.substr(0, expected.find('\n') + 1));
    EXPECT_NE(x480.out, expected);
    // An --at address past the end of the demo is exit 2. --find under D500 finds no table, which
    // is exit 1. Giving neither --find nor --at is exit 2.
    EXPECT_EQ(RunCli("sound-table " + demo + " --at 0x7FFFFFF").code, 2);
    EXPECT_EQ(RunCli("sound-table " + demo + " --find --model D500").code, 1);
    EXPECT_EQ(RunCli("sound-table " + demo).code, 2);
}

TEST_F(SoundsCli, ExportSoundsNumbersTheFilesAndNeverOverwrites) {
    // Files are numbered from 1 before the stem's extension: melody1.mmf, melody2.mmf and so on.
    const std::string stem = (dir / "melody.mmf").string();
    auto r = RunCli("export-sounds " + demo + " --scan --out " + stem);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadWholeFile((dir / "melody1.mmf").string()), Str(support::DemoHpsMelody()));
    EXPECT_EQ(ReadWholeFile((dir / "melody4.mmf").string()), Str(support::DemoAdpcmMelody()));
    // The scan found four melodies, so numbering stops at melody4.mmf.
    EXPECT_FALSE(fs::exists(dir / "melody5.mmf"));
    // A user's own file at a name the next export will reach.
    WriteWholeFile((dir / "melody2.mmf").string(), "mine");
    // Reading the table with --find yields five records, numbered melody1 to melody5.
    auto again = RunCli("export-sounds " + demo + " --find --model E720 --out " + stem);
    // The run exits 2 and names melody2.mmf, whose content is left alone. melody5.mmf, the table's
    // repeat of the first melody, is still written.
    EXPECT_EQ(again.code, 2);
    EXPECT_NE(again.err.find("melody2.mmf exists"), std::string::npos);
    EXPECT_EQ(ReadWholeFile((dir / "melody2.mmf").string()), "mine");
    EXPECT_EQ(ReadWholeFile((dir / "melody5.mmf").string()), Str(support::DemoHpsMelody()));
}

TEST_F(SoundsCli, PlayRendersAWavAndReportsTheSequenceLength) {
    const std::string mmf = (dir / "min.mmf").string(), wav = (dir / "min.wav").string();
    // The minimal melody is written as a .mmf file and rendered to a WAV.
    WriteWholeFile(mmf, Str(support::MinimalMobileMelody()));
    auto r = RunCli("play " + mmf + " --wav " + wav);
    ASSERT_EQ(r.code, 0) << r.err;
    // The minimal melody's sequence lasts 1.5 s.
    EXPECT_EQ(r.out, "duration_ms=1500\n");
    auto bytes = ReadWholeFile(wav);
    ASSERT_TRUE(bytes && bytes->size() > 44);
    // These are fields of the 44-byte RIFF/WAVE header, read little-endian at their standard
    // offsets.
    const auto* h = reinterpret_cast<const uint8_t*>(bytes->data());
    EXPECT_EQ(bytes->substr(0, 4), "RIFF");
    EXPECT_EQ(ReadU16(h + 22), 2);       // stereo
    EXPECT_EQ(ReadU32(h + 24), 44100u);  // rate
    EXPECT_EQ(ReadU16(h + 34), 16);      // bits
    // The data size at offset 40 must equal everything after the 44-byte header.
    EXPECT_EQ(ReadU32(h + 40), bytes->size() - 44);
    // At least 1.5 s of 16-bit stereo at 44100 Hz: 4 bytes per frame × 44100 × 3 / 2 = 264600
    // bytes.
    EXPECT_GE(bytes->size() - 44, 4u * 44100 * 3 / 2);
}

TEST_F(SoundsCli, PlaySaysWhenAMelodyHasNothingToPlay) {
    // Contents info and text only: valid, and silent by nature.
    const std::string mmf = (dir / "text.mmf").string(), wav = (dir / "text.wav").string();
    // The Dch chunk carries text only, so the file parses but has no note to render.
    const Bytes opda =
        support::SmafChunk("OPDA", support::SmafChunk("Dch", 1, Bytes{'S', 'T', 0x00, 0x02, 'a', 'b'}));
    WriteWholeFile(mmf, Str(support::SmafFile({support::ContentsInfo(), opda})));
    // The melody is played once without and once with --wav. Both runs must exit 0, print nothing
    // on stdout and give the notice on stderr.
    for (const std::string& extra : {std::string(), " --wav " + wav}) {
        auto r = RunCli("play " + mmf + extra);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.err.find("nothing to play"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // No WAV is created for a melody with nothing to play.
    EXPECT_FALSE(fs::exists(wav));
}

TEST_F(SoundsCli, PlayRefusesAMelodyOfMoreThanAnHour) {
    // One note, then a wait of an hour and 40 ms before the end.
    const Bytes seq = {0x00, 0x90, 0x3C, 0x64, 0x10, 0xB6, 0xF7, 0x2A, 0xFF, 0x2F, 0x00};
    const std::string mmf = (dir / "long.mmf").string(), wav = (dir / "long.wav").string();
    WriteWholeFile(
        mmf, Str(support::SmafFile({support::ContentsInfo(), support::MobileTrackWithSequence(seq, false)})));
    auto r = RunCli("play " + mmf + " --wav " + wav);
    // An over-long melody is exit 2, and the WAV is never started.
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("more than an hour is not rendered"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(wav));
}

TEST_F(SoundsCli, PlayRefusesWhatIsNotSmaf) {
    const std::string bad = (dir / "bad.mmf").string();
    Bytes damaged = support::MinimalMobileMelody();
    // Byte 58 lies in the Mtsq chunk, per the expected message, and 0xF5 there is an event the
    // parser does not know.
    damaged[58] = 0xF5;
    WriteWholeFile(bad, Str(damaged));
    auto r = RunCli("play " + bad + " --wav " + (dir / "x.wav").string());
    EXPECT_EQ(r.code, 2);
    // The error gives the offset in decimal and in hex, together with the chunk it lies in.
    EXPECT_NE(r.err.find("offset 58 (0x3A) in chunk Mtsq: unknown event 0xF5"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
    EXPECT_EQ(RunCli("play " + (dir / "missing.mmf").string()).code, 2);
}

}  // namespace
}  // namespace quillon
