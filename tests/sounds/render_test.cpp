// Offline rendering heard through a Goertzel filter, and ADPCM decoding checked against FFmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/lines.h"
#include "sounds/smaf.h"
#include "sounds/synth.h"
#include "support/fresh_folder.h"
#include "support/smaf_builder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

double NoteHz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// Power of one frequency in a window of the left+right mix.
double Goertzel(const std::vector<int16_t>& stereo, int rate, double fromMs, double toMs, double hz) {
    const size_t from = static_cast<size_t>(fromMs * rate / 1000),
                 to = static_cast<size_t>(toMs * rate / 1000);
    const double coeff = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < to && 2 * i + 1 < stereo.size(); ++i) {
        const double x = (stereo[2 * i] + stereo[2 * i + 1]) / 65536.0;
        const double s = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

TEST(RenderOffline, TheMinimalFilesPlayTheirThreeNotesForFifteenHundredMilliseconds) {
    for (const Bytes& file : {support::MinimalHpsMelody(), support::MinimalMobileMelody()}) {
        SmafResult parsed = ParseSmaf(file);
        ASSERT_TRUE(parsed.ok);
        RenderedMelody out;
        std::string error;
        ASSERT_TRUE(RenderOffline(parsed.melody.performance, 44100, out, error)) << error;
        EXPECT_EQ(out.durationMs, 1500u);
        EXPECT_GE(out.samples.size(), 2u * 44100 * 3 / 2);
        EXPECT_LE(out.samples.size(), 2u * 44100 * 4);
        const int keys[] = {60, 64, 67};
        for (int w = 0; w < 3; ++w) {
            SCOPED_TRACE("window " + std::to_string(w));
            const double from = 500.0 * w + 60, to = 500.0 * (w + 1) - 20;
            const double expected = Goertzel(out.samples, 44100, from, to, NoteHz(keys[w]));
            EXPECT_GT(expected, 1.0);  // not silence
            for (int other : keys)
                if (other != keys[w]) {
                    EXPECT_GT(expected, 4 * Goertzel(out.samples, 44100, from, to, NoteHz(other)));
                }
        }
    }
}

TEST(RenderOffline, MixesTheAudioTrackIn) {
    SmafResult parsed = ParseSmaf(
        support::SmafFile({support::ContentsInfo(), support::AdpcmTrack(support::Sine(440, 8000, 8000), 1)}));
    ASSERT_TRUE(parsed.ok) << parsed.error.Text();
    RenderedMelody out;
    std::string error;
    ASSERT_TRUE(RenderOffline(parsed.melody.performance, 44100, out, error)) << error;
    EXPECT_EQ(out.durationMs, 1000u);
    const double a = Goertzel(out.samples, 44100, 100, 900, 440),
                 c = Goertzel(out.samples, 44100, 100, 900, 523.25);
    EXPECT_GT(a, 100 * c);
    // After the wave: silence.
    EXPECT_LT(Goertzel(out.samples, 44100, 1010, 1100, 440), a / 10000);
}

TEST(RenderOffline, RefusesAMelodyThatClaimsDays) {
    // One NOP after the longest wait a duration can hold: about 12 days of silence.
    const Bytes seq = {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    SmafResult parsed =
        ParseSmaf(support::SmafFile({support::ContentsInfo(), support::MobileTrackWithSequence(seq, false)}));
    ASSERT_TRUE(parsed.ok) << parsed.error.Text();
    RenderedMelody out;
    std::string error;
    EXPECT_FALSE(RenderOffline(parsed.melody.performance, 44100, out, error));
    EXPECT_NE(error.find("more than an hour"), std::string::npos) << error;
}

double Rms(const std::vector<int16_t>& stereo, int rate, double fromMs, double toMs) {
    const size_t from = static_cast<size_t>(fromMs * rate / 1000),
                 to = static_cast<size_t>(toMs * rate / 1000);
    double sum = 0;
    size_t n = 0;
    for (size_t i = 2 * from; i < 2 * to && i < stereo.size(); ++i, ++n) sum += double(stereo[i]) * stereo[i];
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

RenderedMelody Render(const Bytes& file) {
    SmafResult parsed = ParseSmaf(file);
    EXPECT_TRUE(parsed.ok) << parsed.error.Text();
    RenderedMelody out;
    std::string error;
    EXPECT_TRUE(RenderOffline(parsed.melody.performance, 44100, out, error)) << error;
    return out;
}

// Each way real ringtones hold sound that used to render as silence: sound where the file holds
// it, silence where it does not.
TEST(RenderOffline, RealWorldMelodiesSoundWhereTheyHoldSound) {
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::pair<double, double>> sound, silence;
    };
    const Case cases[] = {
        {"format type 0x03", support::Format3ThreeNotes(), {{50, 450}, {550, 950}, {1050, 1450}}, {}},
        {"stream waves chosen by key",
         support::StreamKeySelectsWave(),
         {{20, 480}, {520, 580}},
         {{650, 1000}}},
        {"user PCM drum voice", support::WaveDrumVoice(), {{10, 90}}, {{150, 500}}},
        {"Handyphone register tone", support::HpsRegisterTone(), {{50, 450}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderedMelody out = Render(c.file);
        for (auto [from, to] : c.sound)
            EXPECT_GT(Rms(out.samples, 44100, from, to), 300.0) << from << ".." << to;
        for (auto [from, to] : c.silence)
            EXPECT_LT(Rms(out.samples, 44100, from, to), 3.0) << from << ".." << to;
    }
    // The register tone sounds near 696 Hz (F5), not at another note of the scale.
    const RenderedMelody tone = Render(support::HpsRegisterTone());
    EXPECT_GT(Goertzel(tone.samples, 44100, 50, 450, NoteHz(77)),
              10 * Goertzel(tone.samples, 44100, 50, 450, NoteHz(72)));
}

// Playback and the WAV end at the end of sequence and the release of the last notes.
TEST(RenderOffline, EndsWithTheSequenceAndTheReleaseOfItsLastNotes) {
    // A note with a 5 s gate, and with a gate of 65 s, in sequences that end after 1 s.
    const Bytes gate5s = {0x00, 0x90, 0x3C, 0x64, 0x89, 0x62, 0x81, 0x7A, 0xFF, 0x2F, 0x00};
    const Bytes gate65s = {0x00, 0x90, 0x3C, 0x64, 0xFF, 0x7F, 0x81, 0x7A, 0xFF, 0x2F, 0x00};
    for (const Bytes& seq : {gate5s, gate65s}) {
        const RenderedMelody out = Render(
            support::SmafFile({support::ContentsInfo(), support::MobileTrackWithSequence(seq, false)}));
        EXPECT_EQ(out.durationMs, 1000u);
        const double seconds = static_cast<double>(out.samples.size()) / 2 / 44100;
        EXPECT_GE(seconds, 1.0);
        EXPECT_LT(seconds, 1.0 + static_cast<double>(kMaxReleaseMs) / 1000 + 0.01);
        EXPECT_GT(Rms(out.samples, 44100, 100, 900), 300.0);
        // The release fades out: the last frames are silent, with no click at the cut.
        EXPECT_LT(Rms(out.samples, 44100, seconds * 1000 - 5, seconds * 1000), 50.0);
    }
    // A melody whose notes ended long before its end needs no tail.
    const Bytes early = {0x00, 0x90, 0x3C, 0x64, 0x19, 0x83, 0x74, 0xFF, 0x2F, 0x00};
    const RenderedMelody out =
        Render(support::SmafFile({support::ContentsInfo(), support::MobileTrackWithSequence(early, false)}));
    EXPECT_EQ(out.samples.size(), 2u * 44100 * out.durationMs / 1000);
}

double PeakDbfs(const std::vector<int16_t>& samples) {
    int peak = 1;
    for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return 20 * std::log10(peak / 32768.0);
}

TEST(RenderOffline, TypicalMelodiesPeakJustBelowFullScaleAndLoudChordsDoNotClip) {
    for (const Bytes& file : {support::DemoHpsMelody(), support::DemoMobileMelody(),
                              support::DemoCompressedMelody(), support::DemoAdpcmMelody()}) {
        const double peak = PeakDbfs(Render(file).samples);
        EXPECT_GE(peak, -6.0);
        EXPECT_LE(peak, -1.0);
    }
    // Six notes at full velocity on the loudest programs at once.
    for (int program : {0, 10, 19, 73}) {
        SCOPED_TRACE("program " + std::to_string(program));
        Bytes seq = {0x00, 0xC0, static_cast<uint8_t>(program)};
        for (int key : {48, 55, 60, 64, 67, 72})
            seq.insert(seq.end(), {0x00, 0x90, uint8_t(key), 0x7F, 0x81, 0x7A});
        seq.insert(seq.end(), {0x81, 0x7A, 0xFF, 0x2F, 0x00});
        const double peak = PeakDbfs(
            Render(support::SmafFile({support::ContentsInfo(), support::MobileTrackWithSequence(seq, false)}))
                .samples);
        EXPECT_GE(peak, -6.0);
        EXPECT_LE(peak, -1.0);
    }
}

// A file is rendered at the melody's own loudness: its peak just under full scale whether it was
// written quietly or loudly, its sound without an offset, and no silence after the sound has died.
TEST(RenderOffline, ChoosesTheGainFromTheMelodyRemovesDcAndStopsWhenTheSoundHasDied) {
    for (int velocity : {20, 127}) {
        SCOPED_TRACE("velocity " + std::to_string(velocity));
        const double peak = PeakDbfs(
            Render(support::SmafFile({support::ContentsInfo(),
                                      support::MobileTrack({{60, 100}, {64, 100}}, false, 0, velocity)}))
                .samples);
        EXPECT_GE(peak, -1.5);
        EXPECT_LE(peak, -1.0);
    }
    std::vector<int16_t> offset = support::Sine(440, 8000, 8000);
    for (auto& v : offset) v = static_cast<int16_t>(v / 4 + 12000);
    const RenderedMelody dc =
        Render(support::SmafFile({support::ContentsInfo(), support::AdpcmTrack(offset, 1)}));
    // The wave sits on an offset of a third of full scale; what is heard has none.
    for (int w = 1; w < 9; ++w) {
        double sum = 0;
        const size_t from = 2 * 4410 * static_cast<size_t>(w);
        for (size_t i = from; i < from + 2 * 4410 && i < dc.samples.size(); ++i) sum += dc.samples[i];
        EXPECT_LT(std::fabs(sum / (2 * 4410)), 30.0) << "100 ms window " << w;
    }
    // A short organ note ending 100 ms before an end of sequence at 1 s: the release tail may last
    // 1.4 s, but the organ falls silent long before that.
    const Bytes seq = {0x00, 0xC0, 0x10, 0x00, 0x90, 0x3C, 0x64, 0x81, 0x61, 0x81, 0x7A, 0xFF, 0x2F, 0x00};
    const RenderedMelody organ =
        Render(support::SmafFile({support::ContentsInfo(), support::MobileTrackWithSequence(seq, false)}));
    const double seconds = static_cast<double>(organ.samples.size()) / 2 / 44100;
    EXPECT_GE(seconds, 1.0);
    EXPECT_LT(seconds, 1.9);
    // A system sound whose one note starts with its end of sequence still sounds.
    const RenderedMelody beep = Render(support::SmafFile(
        {support::ContentsInfo(), support::MobileTrackWithSequence(
                                      Bytes{0x00, 0x90, 0x48, 0x64, 0x32, 0x00, 0xFF, 0x2F, 0x00}, false)}));
    EXPECT_GT(Rms(beep.samples, 44100, 20, 180), 300.0);
}

TEST(RenderToWav, StreamsTheSameFramesAsTheRenderInMemory) {
    const fs::path dir = support::FreshTestFolder("sounds");
    SmafResult parsed = ParseSmaf(support::DemoAdpcmMelody());
    ASSERT_TRUE(parsed.ok);
    const Performance& p = parsed.melody.performance;
    std::string error;
    ASSERT_TRUE(RenderToWav(p, 44100, (dir / "out.wav").string(), error)) << error;
    RenderedMelody memory;
    ASSERT_TRUE(RenderOffline(p, 44100, memory, error));
    auto wav = ReadWholeFile((dir / "out.wav").string());
    ASSERT_TRUE(wav);
    const auto* h = reinterpret_cast<const uint8_t*>(wav->data());
    EXPECT_EQ(ReadU32(h + 4), wav->size() - 8);
    EXPECT_EQ(ReadU32(h + 40), wav->size() - 44);
    EXPECT_EQ(wav->size() - 44, memory.samples.size() * 2);
    EXPECT_LE(memory.samples.size() / 2, RenderedFrames(p, 44100));
    EXPECT_EQ(std::memcmp(wav->data() + 44, memory.samples.data(), memory.samples.size() * 2), 0);

    // More than an hour is refused before anything is written.
    const Bytes hourAndMore = {0x00, 0x90, 0x3C, 0x64, 0x10, 0xB6, 0xF7, 0x2A, 0xFF, 0x2F, 0x00};
    SmafResult longer = ParseSmaf(
        support::SmafFile({support::ContentsInfo(), support::MobileTrackWithSequence(hourAndMore, false)}));
    ASSERT_TRUE(longer.ok) << longer.error.Text();
    EXPECT_GT(longer.melody.performance.durationMs, kMaxMelodyMs);
    EXPECT_FALSE(RenderToWav(longer.melody.performance, 44100, (dir / "long.wav").string(), error));
    EXPECT_NE(error.find("more than an hour"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir / "long.wav"));
    fs::remove_all(dir);
}

class FfmpegOracle : public ::testing::TestWithParam<int> {
  protected:
    // Removed however the test ends, a failed assertion included.
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// FFmpeg writes SMAF with an ADPCM audio track and decodes it again; ours must hear the same samples.
TEST_P(FfmpegOracle, DecodesAdpcmSampleForSample) {
    ASSERT_EQ(std::system("ffmpeg -version >/dev/null 2>&1"), 0)
        << "ffmpeg (Debian package ffmpeg) is needed";
    const int rate = GetParam();
    dir = support::FreshTestFolder("sounds");
    // A chirp with some noise exercises every step size.
    std::vector<int16_t> stereo;
    for (int i = 0; i < rate; ++i) {
        const double t = static_cast<double>(i) / rate;
        const int16_t v =
            static_cast<int16_t>(9000 * std::sin(2 * M_PI * (200 + 1500 * t) * t) + (i * 7919 % 601) - 300);
        stereo.push_back(v);
        stereo.push_back(v);
    }
    ASSERT_EQ(WriteWav((dir / "tone.wav").string(), stereo, rate), "");
    const std::string d = dir.string();
    ASSERT_EQ(std::system(("ffmpeg -y -loglevel error -i " + d + "/tone.wav -ar " + std::to_string(rate) +
                           " -ac 1 -c:a adpcm_yamaha " + d + "/tone.mmf")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("ffmpeg -y -loglevel error -i " + d + "/tone.mmf -f s16le -ac 1 -c:a pcm_s16le " +
                           d + "/theirs.raw")
                              .c_str()),
              0);
    auto mmf = ReadWholeFile(d + "/tone.mmf");
    auto theirsRaw = ReadWholeFile(d + "/theirs.raw");
    ASSERT_TRUE(mmf && theirsRaw);
    SmafResult parsed = ParseSmaf(ByteView(reinterpret_cast<const uint8_t*>(mmf->data()), mmf->size()));
    ASSERT_TRUE(parsed.ok) << parsed.error.Text();
    ASSERT_EQ(parsed.melody.performance.clips.size(), 1u);
    const PcmClip& ours = parsed.melody.performance.clips[0];
    EXPECT_EQ(ours.rate, static_cast<uint32_t>(rate));
    std::vector<int16_t> theirs(theirsRaw->size() / 2);
    for (size_t i = 0; i < theirs.size(); ++i)
        theirs[i] = static_cast<int16_t>(static_cast<uint8_t>((*theirsRaw)[2 * i]) |
                                         (static_cast<uint8_t>((*theirsRaw)[2 * i + 1]) << 8));
    ASSERT_EQ(ours.samples->size(), theirs.size());
    size_t differing = 0;
    for (size_t i = 0; i < theirs.size(); ++i) {
        ASSERT_LE(std::abs((*ours.samples)[i] - theirs[i]), 1) << "sample " << i;
        differing += (*ours.samples)[i] != theirs[i];
    }
    EXPECT_EQ(differing, 0u);
    // The sequence times the wave by its length, which FFmpeg rounds up to whole frames.
    EXPECT_GE(parsed.melody.performance.durationMs, 1000u);
    EXPECT_LE(parsed.melody.performance.durationMs, 1040u);
}

INSTANTIATE_TEST_SUITE_P(Rates, FfmpegOracle, ::testing::Values(8000, 22050));

}  // namespace
}  // namespace quillon
