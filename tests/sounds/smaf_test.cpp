#include "sounds/smaf.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "sounds/adpcm.h"
#include "support/smaf_builder.h"

namespace quillon {
namespace {

using support::SmafChunk;
using support::SmafFile;

Bytes Hex(const std::string& text) {
    std::string clean;
    for (char c : text)
        if (c != ' ' && c != '\n') clean += c;
    Bytes out;
    HexTextToBytes(clean, out);
    return out;
}

std::vector<std::tuple<uint64_t, PerfKind, int>> Notes(const Performance& p) {
    std::vector<std::tuple<uint64_t, PerfKind, int>> notes;
    for (const auto& e : p.events)
        if (e.kind == PerfKind::NoteOn || e.kind == PerfKind::NoteOff) notes.emplace_back(e.ms, e.kind, e.a);
    return notes;
}

const std::vector<std::tuple<uint64_t, PerfKind, int>> kThreeNotes = {
    {0, PerfKind::NoteOn, 60},     {500, PerfKind::NoteOff, 60}, {500, PerfKind::NoteOn, 64},
    {1000, PerfKind::NoteOff, 64}, {1000, PerfKind::NoteOn, 67}, {1500, PerfKind::NoteOff, 67}};

TEST(SmafCrc, MatchesTheCatalogueCheckValue) {
    const std::string digits = "123456789";
    EXPECT_EQ(SmafCrc(ByteView(reinterpret_cast<const uint8_t*>(digits.data()), digits.size())), 0xD64E);
}

// The builder and the fact sheet's byte-for-byte files must agree, CRC included.
TEST(SmafParse, TheMinimalFilesAreTheFactSheetsBytesAndPlayThreeNotes) {
    const Bytes hps =
        Hex("4D4D4D4400000035 434E5449000000050000000000 4D5452000000001E 00000202 0000 4D74737100000010"
            "001C7D 7D247D 7D277D 7DFF00 00000000 3EB6");
    const Bytes ms =
        Hex("4D4D4D4400000046 434E544900000005 0032010000 4D545205 0000002F 02000202"
            "00000000000000000000000000000000 4D74737100000013"
            "00903C647D 7D9040647D 7D9043647D 7DFF2F00 26C2");
    EXPECT_EQ(support::MinimalHpsMelody(), hps);
    EXPECT_EQ(support::MinimalMobileMelody(), ms);
    for (const Bytes& file : {hps, ms}) {
        SmafResult r = ParseSmaf(file);
        ASSERT_TRUE(r.ok) << r.error.Text();
        EXPECT_TRUE(r.melody.crcPresent);
        EXPECT_TRUE(r.melody.crcMatches);
        EXPECT_TRUE(r.melody.warnings.empty());
        EXPECT_EQ(r.melody.performance.durationMs, 1500u);
        EXPECT_EQ(Notes(r.melody.performance), kThreeNotes);
    }
    EXPECT_EQ(ParseSmaf(hps).melody.performance.events[0].b, 127);  // Handyphone notes at full velocity
    EXPECT_EQ(ParseSmaf(ms).melody.performance.events[0].b, 100);
}

TEST(SmafParse, CompressedSequenceDecodesLikeThePlainOne) {
    // The fact sheet's worked example: tree {00:"0", FF:"10", 2F:"11"} coding 00 FF 2F 00.
    const Bytes example = Hex("00000004802FF17AC0");
    const Bytes file = SmafFile({support::ContentsInfo(), SmafChunk("MTR", 5, [&] {
                                     Bytes body = {0x01, 0x00, 0x02, 0x02};
                                     body.resize(20, 0);
                                     Bytes seq = SmafChunk("Mtsq", example);
                                     body.insert(body.end(), seq.begin(), seq.end());
                                     return body;
                                 }())});
    SmafResult r = ParseSmaf(file);
    ASSERT_TRUE(r.ok) << r.error.Text();
    EXPECT_TRUE(r.melody.warnings.empty());
    EXPECT_EQ(r.melody.tracks.at(0).kind, SmafTrackKind::MobileCompressed);

    const std::vector<support::TuneNote> tune = {{60, 125}, {64, 125}, {67, 300}, {48, 1000}};
    SmafResult plain = ParseSmaf(SmafFile({support::ContentsInfo(), support::MobileTrack(tune, false)}));
    SmafResult packed = ParseSmaf(SmafFile({support::ContentsInfo(), support::MobileTrack(tune, true)}));
    ASSERT_TRUE(plain.ok && packed.ok) << packed.error.Text();
    EXPECT_EQ(Notes(plain.melody.performance), Notes(packed.melody.performance));
    EXPECT_EQ(packed.melody.performance.durationMs, 6200u);
}

TEST(SmafParse, HandyphoneControlsShiftOctavesAndPlayRhythmByProgram) {
    // Channel 1 is a rhythm channel by its status; its notes sound the program number as drum key.
    const Bytes seq =
        Hex("00 00 32 01"  // channel 0 octave shift +1
            "00 1C 10"     // C4 + one octave = 72
            "00 00 72 84"  // channel 1 octave shift -4 (ignored for rhythm)
            "00 00 70 26"  // channel 1 program 38 (snare)
            "00 5C 10"     // channel 1 note -> key 38
            "00 00 B7 64"  // channel 2 volume 100
            "10 FF 00 00 00 00 00");
    Bytes body = {0x00, 0x00, 0x02, 0x02, 0x03, 0x00};  // channel 1 type 3 (rhythm)
    Bytes chunk = SmafChunk("Mtsq", seq);
    body.insert(body.end(), chunk.begin(), chunk.end());
    SmafResult r = ParseSmaf(SmafFile({support::ContentsInfo(), SmafChunk("MTR", 1, body)}));
    ASSERT_TRUE(r.ok) << r.error.Text();
    std::vector<std::pair<int, int>> ons;  // channel, key
    bool drumOnChannel1 = false, volume = false;
    for (const auto& e : r.melody.performance.events) {
        if (e.kind == PerfKind::NoteOn) ons.emplace_back(e.channel, e.a);
        if (e.kind == PerfKind::Drum && e.channel == 1 && e.a == 1) drumOnChannel1 = true;
        if (e.kind == PerfKind::Control && e.channel == 2 && e.a == 7 && e.b == 100) volume = true;
    }
    EXPECT_EQ(ons, (std::vector<std::pair<int, int>>{{0, 72}, {1, 38}}));
    EXPECT_TRUE(drumOnChannel1);
    EXPECT_TRUE(volume);
    EXPECT_EQ(r.melody.performance.durationMs, 64u);
}

TEST(SmafParse, MobileBankSelectMakesDrumChannelsAndIsNotForwarded) {
    const Bytes seq =
        Hex("00 B0 00 7D 00 B0 20 00 00 C0 05 00 80 24 10 00 B0 00 7C 00 C0 05 00 80 24 10 10 FF 2F 00");
    SmafResult r =
        ParseSmaf(SmafFile({support::ContentsInfo(), support::MobileTrackWithSequence(seq, false)}));
    ASSERT_TRUE(r.ok) << r.error.Text();
    std::vector<std::string> kinds;
    for (const auto& e : r.melody.performance.events) {
        if (e.kind == PerfKind::Control) ADD_FAILURE() << "controller " << int(e.a) << " forwarded";
        if (e.kind == PerfKind::Drum) kinds.push_back(e.a ? "drum" : "melody");
        if (e.kind == PerfKind::Program) kinds.push_back("program");
        if (e.kind == PerfKind::NoteOn) kinds.push_back("note v" + std::to_string(e.b));
    }
    // The program change on the drum channel keeps the standard kit; notes reuse velocity 64.
    EXPECT_EQ(kinds, (std::vector<std::string>{"drum", "note v64", "melody", "program", "note v64"}));
}

TEST(SmafParse, AudioTrackDecodesItsWaveAndTimesItBySequence) {
    const auto tone = support::Sine(440.0, 8000, 4000);
    SmafResult r = ParseSmaf(SmafFile({support::ContentsInfo(), support::AdpcmTrack(tone, 1)}));
    ASSERT_TRUE(r.ok) << r.error.Text();
    ASSERT_EQ(r.melody.performance.clips.size(), 1u);
    const PcmClip& clip = r.melody.performance.clips[0];
    EXPECT_EQ(clip.rate, 8000u);
    ASSERT_TRUE(clip.samples);
    EXPECT_EQ(clip.samples->size(), 4000u);
    EXPECT_EQ(clip.startMs, 0u);
    EXPECT_EQ(clip.lengthMs, 500u);
    EXPECT_EQ(r.melody.performance.durationMs, 500u);
    // The encoder of the builder tracks the tone closely.
    double error = 0;
    for (size_t i = 0; i < tone.size(); ++i) error += std::abs(tone[i] - (*clip.samples)[i]);
    EXPECT_LT(error / static_cast<double>(tone.size()), 600.0);
}

TEST(YamahaAdpcm, DecodesTheReferenceVectorLowNibbleFirst) {
    EXPECT_EQ(DecodeYamahaAdpcm(Hex("077F880F"), false),
              (std::vector<int16_t>{238, 276, -235, 991, 795, 619, -1752, -1373}));
    // Stereo: low nibble left, high nibble right, each with its own state.
    auto stereo = DecodeYamahaAdpcm(Hex("77"), true);
    EXPECT_EQ(stereo, (std::vector<int16_t>{238, 238}));
}

TEST(SmafParse, ToleratesWhatWritersGetWrong) {
    const Bytes good = support::MinimalHpsMelody();
    struct Case {
        const char* name;
        Bytes file;
        const char* warning;
    };
    Bytes badCrc = good;
    badCrc.back() ^= 0xFF;
    Bytes noCrc = SmafFile({support::ContentsInfo(), support::HpsTrack({{60, 125}})}, false);
    Bytes trailing = good;
    trailing.insert(trailing.end(), {1, 2, 3, 4});
    Bytes noEos =
        SmafFile({support::ContentsInfo(), support::MobileTrackWithSequence(Hex("00903C647D"), false)});
    Bytes noCnti = SmafFile({support::HpsTrack({{60, 125}})});
    Bytes rawOpda = SmafFile({support::ContentsInfo(), SmafChunk("OPDA", ToBytes("VN:libavcodec,")),
                              support::HpsTrack({{60, 125}})});
    const Case cases[] = {
        {"CRC mismatch", badCrc, "CRC mismatch"},
        {"no CRC", noCrc, "no CRC"},
        {"bytes after the file chunk", trailing, nullptr},
        {"no end of sequence", noEos, "no end-of-sequence"},
        {"no contents info", noCnti, "CNTI"},
        {"optional data without Dch", rawOpda, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmafResult r = ParseSmaf(c.file);
        ASSERT_TRUE(r.ok) << r.error.Text();
        EXPECT_FALSE(r.melody.performance.events.empty());
        if (c.warning) {
            bool found = false;
            for (const auto& w : r.melody.warnings) found = found || w.find(c.warning) != std::string::npos;
            EXPECT_TRUE(found) << "no warning about " << c.warning;
        }
    }
    EXPECT_EQ(ParseSmaf(noEos).melody.performance.durationMs, 500u);
}

TEST(SmafParse, RejectsDamagedFilesNamingOffsetAndChunk) {
    const Bytes good = support::MinimalMobileMelody();
    auto with = [&](size_t offset, std::initializer_list<uint8_t> bytes) {
        Bytes f = good;
        std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<long>(offset));
        return f;
    };
    struct Case {
        const char* name;
        Bytes file;
        size_t offset;
        const char* chunk;
        const char* what;
    };
    const Case cases[] = {
        {"not SMAF", ToBytes(std::string("RIFF\0\0\0\0WAVE", 12)), 0, "MMMD", "does not begin"},
        {"too short", Bytes{'M', 'M', 'M'}, 0, "MMMD", "too short"},
        {"file chunk larger than the file", with(4, {0, 0, 1, 0}), 4, "MMMD", "announces"},
        {"track larger than the file chunk", with(25, {0, 0, 0, 0x60}), 21, "MMMD", "MTR5"},
        {"sequence larger than its track", with(53, {0, 0, 0, 0x40}), 49, "MTR5", "Mtsq"},
        {"reserved time base", with(31, {0x07}), 31, "MTR5", "TimeBase_D"},
        {"unknown score format", with(29, {0x07}), 29, "MTR5", "format type"},
        {"unknown event", with(58, {0xF5}), 58, "Mtsq", "unknown event 0xF5"},
        {"event cut off by the chunk end", with(72, {0x7D, 0x90, 0x43, 0x64}), 76, "Mtsq", "truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmafResult r = ParseSmaf(c.file);
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.error.offset, c.offset) << r.error.Text();
        EXPECT_EQ(r.error.chunk, c.chunk) << r.error.Text();
        EXPECT_NE(r.error.Text().find(c.what), std::string::npos) << r.error.Text();
    }
}

// A fault in a compressed sequence lies in bytes the file does not hold: the error names the
// sequence's place in the file and the position in the decoded bytes.
TEST(SmafParse, FaultInACompressedSequenceNamesThePlaceInTheFile) {
    // Found by fuzzing: a compressed Mtsq whose decoded bytes end inside an event.
    const Bytes file =
        Hex("4D4D4D4400000068434E54490000000500340100004D5452050000005101000202000000000000FF005B0000"
            "00000000004D74737100000035000000A9A9A9A9A9A9A9A9A9A9A9A9A9A9A9A9A9A9A9A9A9A9A9A9A9A9A9A9"
            "A9A9A9A9A9A9A9A9A9A9A9A9A9A9A9A9A9A9A951D2064B1A1A1A1A1AFF1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A"
            "1A1A1A1A1A1A1A1AEB1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1AE0C1");
    SmafResult r = ParseSmaf(file);
    ASSERT_FALSE(r.ok);
    EXPECT_LE(r.error.offset, file.size()) << r.error.Text();
    EXPECT_EQ(r.error.chunk, "Mtsq") << r.error.Text();
    EXPECT_NE(r.error.Text().find("of the decompressed sequence"), std::string::npos) << r.error.Text();
}

// Every prefix and every single-byte change of real melodies must give a result, never a crash.
TEST(SmafParse, SurvivesEveryTruncationAndByteFlip) {
    const auto tone = support::Sine(1000.0, 8000, 200);
    const Bytes files[] = {
        support::MinimalHpsMelody(),        support::MinimalMobileMelody(),
        support::LongMobileMelody(1, true), SmafFile({support::ContentsInfo(), support::AdpcmTrack(tone, 1)}),
        support::Format3ThreeNotes(),       support::StreamKeySelectsWave(),
        support::WaveDrumVoice(),           support::HpsRegisterTone()};
    for (const Bytes& file : files) {
        for (size_t n = 0; n < file.size(); ++n) {
            SmafResult r = ParseSmaf(ByteView(file).first(n));
            EXPECT_FALSE(r.ok && n < 8);
        }
        for (size_t i = 0; i < file.size(); ++i) {
            for (uint8_t flip : {0x01, 0x80, 0xFF}) {
                Bytes damaged = file;
                damaged[i] ^= flip;
                SmafResult r = ParseSmaf(damaged);
                if (!r.ok) {
                    EXPECT_FALSE(r.error.what.empty());
                }
            }
        }
    }
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

std::vector<std::tuple<uint64_t, PerfKind, int, int>> NotesWithChannels(const Performance& p) {
    std::vector<std::tuple<uint64_t, PerfKind, int, int>> notes;
    for (const auto& e : p.events)
        if (e.kind == PerfKind::NoteOn || e.kind == PerfKind::NoteOff)
            notes.emplace_back(e.ms, e.kind, e.a, e.channel);
    return notes;
}

TEST(SmafRealWorld, FormatType3PlaysThirtyTwoChannels) {
    const Bytes file = support::Format3ThreeNotes();
    EXPECT_EQ(file.size(), 94u);  // the fact sheet's recipe, byte for byte in size
    SmafResult r = ParseSmaf(file);
    ASSERT_TRUE(r.ok) << r.error.Text();
    EXPECT_TRUE(r.melody.warnings.empty());
    EXPECT_EQ(r.melody.tracks.at(0).kind, SmafTrackKind::MobileStandard32);
    EXPECT_EQ(r.melody.performance.durationMs, 1500u);
    EXPECT_EQ(NotesWithChannels(r.melody.performance),
              (std::vector<std::tuple<uint64_t, PerfKind, int, int>>{{0, PerfKind::NoteOn, 60, 0},
                                                                     {500, PerfKind::NoteOff, 60, 0},
                                                                     {500, PerfKind::NoteOn, 64, 16},
                                                                     {1000, PerfKind::NoteOff, 64, 16},
                                                                     {1000, PerfKind::NoteOn, 67, 0},
                                                                     {1500, PerfKind::NoteOff, 67, 0}}));
    // Group 0 with event type 7 has no meaning.
    Bytes bad = file;
    const size_t status = 94 - 2 - 19 + 1;
    ASSERT_EQ(bad[status], 0x10);
    bad[status] = 0x70;
    SmafResult refused = ParseSmaf(bad);
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.error.offset, status);
    EXPECT_NE(refused.error.what.find("unknown event 0x70"), std::string::npos) << refused.error.Text();
}

TEST(SmafRealWorld, StreamWaveIsChosenByKeyOnTheStreamBank) {
    const Bytes file = support::StreamKeySelectsWave();
    EXPECT_EQ(file.size(), 2542u);
    SmafResult r = ParseSmaf(file);
    ASSERT_TRUE(r.ok) << r.error.Text();
    const Performance& p = r.melody.performance;
    EXPECT_EQ(Notes(p).size(), 0u);  // no General MIDI drum notes
    ASSERT_EQ(p.clips.size(), 2u);
    // Key 1 on channel 5 plays "Mwa"2 (500 ms), key 0 on channel 10 "Mwa"1 (100 ms).
    EXPECT_EQ(p.clips[0].startMs, 0u);
    EXPECT_EQ(p.clips[0].samples->size(), 4000u);
    EXPECT_EQ(p.clips[1].startMs, 500u);
    EXPECT_EQ(p.clips[1].samples->size(), 800u);
    EXPECT_EQ(p.clips[1].lengthMs, 100u);
    EXPECT_EQ(p.durationMs, 1000u);
}

// Real files key stream waves in more ways than the stream bank with program 0; a key that names
// a wave plays it, and a key far below any instrument never becomes a General MIDI note.
TEST(SmafRealWorld, StreamWavesPlayOnDrumAndStreamChannelsWhateverTheProgram) {
    struct Case {
        const char* name;
        const char* selects;  // events before the notes, on channel 9
    };
    const Case cases[] = {
        {"channel 9 without a bank select", ""},
        {"channel 9 on bank MSB 0", "00 B9 00 00"},
        {"the stream bank with program 3", "00 B9 00 7D 00 B9 20 00 00 C9 03"},
        {"the stream bank with LSB 1", "00 B9 00 7D 00 B9 20 01 00 C9 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Key 1 ("Mwa"2), then key 0 ("Mwa"1), then key 5, for which the file has no wave.
        const Bytes seq =
            Hex(std::string(c.selects) + "00 99 01 7F 7D 7D 99 00 7F 19 00 99 05 7F 19 7D FF 2F 00");
        SmafResult r = ParseSmaf(support::StreamWavesWithSequence(seq));
        ASSERT_TRUE(r.ok) << r.error.Text();
        const Performance& p = r.melody.performance;
        EXPECT_EQ(Notes(p).size(), 0u);
        ASSERT_EQ(p.clips.size(), 2u);
        EXPECT_EQ(p.clips[0].samples->size(), 4000u);
        EXPECT_EQ(p.clips[1].startMs, 500u);
        EXPECT_EQ(p.clips[1].samples->size(), 800u);
    }
    // On a melody channel a wave is never keyed, and a key below every instrument is left out.
    SmafResult melodic =
        ParseSmaf(support::StreamWavesWithSequence(Hex("00 90 01 7F 7D 00 90 3C 7F 7D 7D FF 2F 00")));
    ASSERT_TRUE(melodic.ok) << melodic.error.Text();
    EXPECT_EQ(Notes(melodic.melody.performance).size(), 2u);  // key 60 on and off; key 1 is left out
}

TEST(SmafRealWorld, PhraseChunksAloneAreNamedAsWhyNothingPlays) {
    SmafResult r = ParseSmaf(SmafFile({support::ContentsInfo(0xF0), SmafChunk("MMMG", Hex("00 01 02 03"))}));
    ASSERT_TRUE(r.ok) << r.error.Text();
    EXPECT_FALSE(r.melody.performance.HasSound());
    ASSERT_FALSE(r.melody.warnings.empty());
    EXPECT_NE(r.melody.warnings.back().find("phrase chunks (MMMG)"), std::string::npos);
}

TEST(SmafRealWorld, UserPcmDrumVoicePlaysItsUnpackedWave) {
    const Bytes file = support::WaveDrumVoice();
    EXPECT_EQ(file.size(), 588u);
    SmafResult r = ParseSmaf(file);
    ASSERT_TRUE(r.ok) << r.error.Text();
    const Performance& p = r.melody.performance;
    EXPECT_EQ(Notes(p).size(), 0u);
    ASSERT_EQ(p.clips.size(), 1u);
    EXPECT_EQ(p.clips[0].startMs, 0u);
    EXPECT_EQ(p.clips[0].rate, 8000u);
    EXPECT_EQ(p.clips[0].lengthMs, 100u);
    Bytes square;
    for (int i = 0; i < 400; ++i) square.push_back(i % 2 ? 0xFF : 0x77);
    EXPECT_EQ(*p.clips[0].samples, DecodeYamahaAdpcm(square, false));
    EXPECT_EQ(p.durationMs, 500u);
    // The packing keeps the high bits: seven bytes with bit 7 set and one without.
    EXPECT_EQ(support::PackSevenInEight(Hex("80 81 FF 7F 80 80 80 01 FF")),
              Hex("77 00 01 7F 7F 00 00 00 20 01 7F"));
}

// The least certain reading of the format: tones keyed by register writes.
TEST(SmafRealWorld, HandyphoneRegisterExclusivesKeyATone) {
    const Bytes file = support::HpsRegisterTone();
    EXPECT_EQ(file.size(), 87u);
    SmafResult r = ParseSmaf(file);
    ASSERT_TRUE(r.ok) << r.error.Text();
    // F-number 0x1CB in block 5 is 696 Hz: F5, key 77.
    EXPECT_EQ(NotesWithChannels(r.melody.performance),
              (std::vector<std::tuple<uint64_t, PerfKind, int, int>>{{0, PerfKind::NoteOn, 77, 0},
                                                                     {500, PerfKind::NoteOff, 77, 0}}));
    EXPECT_EQ(r.melody.performance.durationMs, 500u);
}

TEST(SmafRealWorld, AFileWithoutNotesOrWavesHasNothingToPlay) {
    const Bytes textOnly =
        SmafFile({support::ContentsInfo(), SmafChunk("OPDA", SmafChunk("Dch", 1, Hex("53540002 4142")))});
    const Bytes controlsOnly =
        SmafFile({support::ContentsInfo(),
                  support::MobileTrackWithSequence(Hex("00 B0 07 64 00 C0 05 10 FF 2F 00"), false)});
    for (const Bytes& file : {textOnly, controlsOnly}) {
        SmafResult r = ParseSmaf(file);
        ASSERT_TRUE(r.ok) << r.error.Text();
        EXPECT_FALSE(r.melody.performance.HasSound());
    }
    EXPECT_TRUE(ParseSmaf(support::MinimalHpsMelody()).melody.performance.HasSound());
    EXPECT_TRUE(ParseSmaf(support::WaveDrumVoice()).melody.performance.HasSound());
}

// A track ends at its end of sequence: gates and waves that run on are cut there, but a note keyed
// at the very moment of the end (as short system sounds are written) sounds for its gate.
TEST(SmafRealWorld, NotesAndWavesEndWithTheirSequence) {
    // A note with a 5 s gate, a note of 64 ms at the end itself, and the end at 1 s.
    const Bytes longGate = Hex("00 90 3C 64 89 62 81 7A 90 40 64 10 00 FF 2F 00");
    SmafResult notes =
        ParseSmaf(SmafFile({support::ContentsInfo(), support::MobileTrackWithSequence(longGate, false)}));
    ASSERT_TRUE(notes.ok) << notes.error.Text();
    EXPECT_EQ(Notes(notes.melody.performance),
              (std::vector<std::tuple<uint64_t, PerfKind, int>>{{0, PerfKind::NoteOn, 60},
                                                                {1000, PerfKind::NoteOff, 60},
                                                                {1000, PerfKind::NoteOn, 64},
                                                                {1064, PerfKind::NoteOff, 64}}));
    EXPECT_EQ(notes.melody.performance.durationMs, 1000u);
    // A system sound: one note and the end of sequence at the same moment.
    SmafResult beep =
        ParseSmaf(SmafFile({support::ContentsInfo(),
                            support::MobileTrackWithSequence(Hex("00 90 48 64 32 00 FF 2F 00"), false)}));
    ASSERT_TRUE(beep.ok) << beep.error.Text();
    EXPECT_TRUE(beep.melody.performance.HasSound());
    EXPECT_EQ(Notes(beep.melody.performance), (std::vector<std::tuple<uint64_t, PerfKind, int>>{
                                                  {0, PerfKind::NoteOn, 72}, {200, PerfKind::NoteOff, 72}}));

    // A 1 s wave with a 5 s gate in an audio track that ends at 1 s.
    Bytes body = {0x00, 0x00, 0x11, 0x00, 0x02, 0x02};
    const Bytes atsq = Hex("00 00 37 7F 00 01 88 62 80 7A FF 00 00 00 00 00");
    const Bytes awa =
        support::SmafChunk("Awa", 1, support::EncodeYamahaAdpcm(support::Sine(440, 8000, 8000)));
    const Bytes atsqChunk = SmafChunk("Atsq", atsq);
    body.insert(body.end(), atsqChunk.begin(), atsqChunk.end());
    body.insert(body.end(), awa.begin(), awa.end());
    SmafResult wave = ParseSmaf(SmafFile({support::ContentsInfo(), SmafChunk("ATR", 0, body)}));
    ASSERT_TRUE(wave.ok);
    ASSERT_EQ(wave.melody.performance.clips.size(), 1u);
    EXPECT_EQ(wave.melody.performance.clips[0].lengthMs, 1000u);
}

TEST(SmafRealWorld, NoMoreNotesSoundAtOnceThanTheBound) {
    Bytes seq;
    for (int i = 0; i < 100; ++i)
        seq.insert(seq.end(), {0x00, 0x90, static_cast<uint8_t>(20 + i), 0x64, 0x7D});
    seq.insert(seq.end(), {0x7D, 0x90, 0x3C, 0x64, 0x10, 0x10, 0xFF, 0x2F, 0x00});
    SmafResult r =
        ParseSmaf(SmafFile({support::ContentsInfo(), support::MobileTrackWithSequence(seq, false)}));
    ASSERT_TRUE(r.ok) << r.error.Text();
    size_t ons = 0;
    for (const auto& e : r.melody.performance.events) ons += e.kind == PerfKind::NoteOn;
    // The first 64 sound; once they end, the next note sounds again.
    EXPECT_EQ(ons, kMaxSoundingNotes + 1);
    bool warned = false;
    for (const auto& w : r.melody.warnings)
        warned = warned || w.find("notes sound at once") != std::string::npos;
    EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace quillon
