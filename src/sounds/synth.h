#pragma once
// Renders a SMAF performance as General MIDI through FluidSynth with a GM soundfont, with the
// audio tracks' samples mixed in: offline into memory, or live on the sound device.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sounds/smaf.h"

namespace quillon {

// QUILLON_SOUNDFONT when set, else the first GM soundfont that Debian installs; empty when none.
std::filesystem::path FindSoundfont();

// No melody is rendered or played for longer than this: no ringtone lasts an hour, and a damaged or
// hostile file can claim days.
constexpr uint64_t kMaxMelodyMs = 3600 * 1000;
// After the end of sequence, the release of the last notes sounds for at most this long, fading out.
constexpr uint64_t kMaxReleaseMs = 1500;

// How many frames a render of the performance gives at most: its end of sequence and the release
// tail (a render to a file stops earlier once the sound has died away).
uint64_t RenderedFrames(const Performance& performance, int sampleRate);

// One performance on one synthesizer. Not thread-safe except SetVolume.
class MelodySynth {
  public:
    // nullptr with error set when FluidSynth or the soundfont cannot be set up, or when the melody
    // lasts more than kMaxMelodyMs.
    static std::unique_ptr<MelodySynth> Create(const Performance& performance, int sampleRate,
                                               std::string& error);
    ~MelodySynth();
    MelodySynth(const MelodySynth&) = delete;
    MelodySynth& operator=(const MelodySynth&) = delete;

    // Writes frames of stereo audio (overwriting the buffers). Answers false once the melody, its
    // waves and the release of its last notes are over; the frames written then are silence.
    bool Render(float* left, float* right, int frames);
    // Volume in percent (100 = as rendered).
    void SetVolume(int percent);
    // A gain on top of the volume, fixed before the first frame (a render to a file chooses it from
    // the melody's own peak), and whether the limiter guards the output.
    void SetOutputGain(float gain) { outputGain_ = gain; }
    void SetLimiter(bool on) { limit_ = on; }
    int SampleRate() const { return rate_; }
    // The end of sequence plus the release of the notes that sound until then, fixed before a
    // frame is rendered: Render answers false at the latest here.
    uint64_t TotalFrames() const { return totalFrame_; }

  private:
    MelodySynth() = default;
    void Apply(const PerfEvent& e);
    void MixClips(float* left, float* right, int frames);
    void Limit(float* left, float* right, int frames);
    void RemoveDc(float* left, float* right, int frames);

    struct Fluid;
    std::unique_ptr<Fluid> fluid_;
    const Performance* performance_ = nullptr;
    int rate_ = 44100;
    size_t next_ = 0;
    size_t nextClip_ = 0;
    std::vector<size_t> sounding_;  // the clips that have started and not ended
    uint64_t position_ = 0;         // frames rendered
    uint64_t endFrame_ = 0;         // the end of sequence
    uint64_t totalFrame_ = 0;
    uint64_t fadeFrames_ = 0;  // the release fades out over the last of these before totalFrame_
    std::atomic<int> volume_{100};
    float outputGain_ = 1.0f;
    bool limit_ = true;
    float limiterGain_ = 1.0f;
    // The soundfont's samples carry a DC offset that a mix only adds up: a high-pass far below
    // any note takes it out (last input and output per side).
    float dcIn_[2] = {}, dcOut_[2] = {};
    float dcPole_ = 1.0f;
    int program_[32] = {};
};

// Renders as fast as the machine allows, a block of interleaved 16-bit stereo frames at a time,
// handing each to sink. The melody is measured before the first block goes out: its gain is chosen
// so that its peak comes to about -1 dBFS with the limiter idle, and the render stops once the sound
// after the end of sequence has died below -60 dBFS. Up to three minutes are rendered into memory
// for that; longer melodies are rendered twice, so that memory stays small. False with error set when the
// synthesizer cannot be set up or the melody is too long.
using FrameSink = std::function<void(const int16_t* interleaved, size_t frames)>;
bool RenderStream(const Performance& performance, int sampleRate, const FrameSink& sink, std::string& error);

struct RenderedMelody {
    int sampleRate = 44100;
    std::vector<int16_t> samples;  // interleaved stereo
    uint64_t durationMs = 0;       // the sequence's length, without the release of the last notes
};

// The whole render in memory, for short melodies.
bool RenderOffline(const Performance& performance, int sampleRate, RenderedMelody& out, std::string& error);

// Renders straight into a 16-bit stereo PCM WAV file, block by block: memory stays small whatever
// the length. False with error set when it cannot be rendered or written; the file is then left
// as it was.
bool RenderToWav(const Performance& performance, int sampleRate, const std::string& path, std::string& error);

// 16-bit stereo PCM WAV; an empty string or why it could not be written.
std::string WriteWav(const std::string& path, const std::vector<int16_t>& interleaved, int sampleRate);

// Plays a performance on the sound device from threads of its own. onEnd runs once, on a thread of
// the playback's own, when the melody has played to its end (not when it is stopped). The output is
// FluidSynth's PulseAudio or ALSA driver, or the one named by QUILLON_AUDIO_DRIVER; "null" renders
// in real time to nowhere (for machines without sound).
class LivePlayback {
  public:
    // nullptr with error set when there is no sound device or the synthesizer cannot be set up.
    static std::unique_ptr<LivePlayback> Start(const Performance& performance, std::function<void()> onEnd,
                                               std::string& error);
    // Stops; may be called from within onEnd.
    ~LivePlayback();
    void SetVolume(int percent);

    // Joins the threads of playbacks that were ended from within their own onEnd. Call before
    // unloading the code that runs them.
    static void JoinFinishedThreads();

    struct Shared;

  private:
    LivePlayback() = default;
    std::shared_ptr<Shared> shared_;
};

}  // namespace quillon
