#include "sounds/synth.h"

#include <dlfcn.h>
#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

#include "core/atomic_file.h"

namespace quillon {

namespace {
// Every FluidSynth function used here, bound by name at run time.
#define QUILLON_FLUID_FUNCTIONS(X)                                                                       \
    X(delete_fluid_audio_driver)                                                                         \
    X(delete_fluid_settings)                                                                             \
    X(delete_fluid_synth)                                                                                \
    X(fluid_set_log_function) X(fluid_settings_setint) X(fluid_settings_setnum) X(fluid_settings_setstr) \
        X(fluid_synth_bank_select) X(fluid_synth_cc) X(fluid_synth_get_active_voice_count)               \
            X(fluid_synth_noteoff) X(fluid_synth_noteon) X(fluid_synth_pitch_bend)                       \
                X(fluid_synth_program_change) X(fluid_synth_set_channel_type)                            \
                    X(fluid_synth_set_interp_method) X(fluid_synth_sfload) X(fluid_synth_write_float)    \
                        X(new_fluid_audio_driver2) X(new_fluid_settings) X(new_fluid_synth)

// FluidSynth and the many libraries under it load only when a melody is played or rendered, so
// programs that never sound a note start without them.
struct FluidApi {
#define QUILLON_FLUID_FUNCTION(name) decltype(&::name) name = nullptr;
    QUILLON_FLUID_FUNCTIONS(QUILLON_FLUID_FUNCTION)
#undef QUILLON_FLUID_FUNCTION
    std::string error;
};

const FluidApi& Fl() {
    static FluidApi api;
    static std::once_flag once;
    std::call_once(once, [] {
        // Global, so that ALSA's error handler beneath it can be found by name.
        void* library =
            ::dlopen("libfluidsynth.so." QUILLON_FLUID_SOVERSION, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
        if (!library) {
            const char* why = ::dlerror();
            api.error = "FluidSynth cannot be loaded: " + std::string(why ? why : "unknown error");
            return;
        }
#define QUILLON_FLUID_FUNCTION(name)                                         \
    api.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
    if (!api.name && api.error.empty()) api.error = "FluidSynth lacks " #name;
        QUILLON_FLUID_FUNCTIONS(QUILLON_FLUID_FUNCTION)
#undef QUILLON_FLUID_FUNCTION
    });
    return api;
}

// Why FluidSynth cannot be used, or an empty text.
const std::string& FluidMissing() { return Fl().error; }

std::mutex g_logMutex;
std::string g_lastFluidError;

// FluidSynth's warnings (missing presets and the like) are noise for a ringtone; its errors are
// kept to say why a device could not be opened.
void KeepError(int, const char* message, void*) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_lastFluidError = message ? message : "";
}

void QuietFluidLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        Fl().fluid_set_log_function(FLUID_PANIC, KeepError, nullptr);
        Fl().fluid_set_log_function(FLUID_ERR, KeepError, nullptr);
        Fl().fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        Fl().fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        Fl().fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

// ALSA prints its own complaints about a machine without a sound card on stderr, on top of the one
// line we print; its handler is reached through FluidSynth's copy of the library, when there is one.
void SilentAlsaHandler(const char*, int, const char*, int, const char*, ...) {}
void QuietAlsa() {
    using Setter = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));
    if (auto set = reinterpret_cast<Setter>(::dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")))
        set(SilentAlsaHandler);
}

std::string TakeFluidError() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return std::exchange(g_lastFluidError, {});
}

constexpr double kSynthGain = 2.8;

uint64_t MsToFrames(uint64_t ms, int rate) { return ms * static_cast<uint64_t>(rate) / 1000; }

// What sounds until the end of sequence is released there and may ring on for kMaxReleaseMs; a
// release that began long before the end needs no tail.
uint64_t ReleaseTailMs(const Performance& performance) {
    if (!performance.HasSound()) return 0;
    uint64_t lastSoundMs = 0;
    for (const auto& e : performance.events)
        if (e.kind == PerfKind::NoteOff) lastSoundMs = std::max(lastSoundMs, e.ms);
    for (const auto& c : performance.clips) lastSoundMs = std::max(lastSoundMs, c.startMs + c.lengthMs);
    if (lastSoundMs + kMaxReleaseMs <= performance.durationMs) return 0;
    return lastSoundMs + kMaxReleaseMs - performance.durationMs;
}

std::string TooLong(const Performance& performance) {
    if (performance.durationMs <= kMaxMelodyMs) return {};
    return "the melody would last " + std::to_string(performance.durationMs / 60000) +
           " minutes; more than an hour is not rendered";
}
}  // namespace

uint64_t RenderedFrames(const Performance& performance, int sampleRate) {
    return MsToFrames(performance.durationMs + ReleaseTailMs(performance), sampleRate);
}

std::filesystem::path FindSoundfont() {
    if (const char* env = std::getenv("QUILLON_SOUNDFONT"); env && *env) return env;
    for (const char* p : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                          "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3"}) {
        std::error_code ec;
        if (std::filesystem::exists(p, ec)) return p;
    }
    return {};
}

struct MelodySynth::Fluid {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    ~Fluid() {
        if (synth) Fl().delete_fluid_synth(synth);
        if (settings) Fl().delete_fluid_settings(settings);
    }
};

std::unique_ptr<MelodySynth> MelodySynth::Create(const Performance& performance, int sampleRate,
                                                 std::string& error) {
    if (error = TooLong(performance); !error.empty()) return nullptr;
    if (!FluidMissing().empty()) {
        error = FluidMissing();
        return nullptr;
    }
    QuietFluidLog();
    const auto font = FindSoundfont();
    if (font.empty()) {
        error = "no General MIDI soundfont found (install timgm6mb-soundfont or set QUILLON_SOUNDFONT)";
        return nullptr;
    }
    std::unique_ptr<MelodySynth> s(new MelodySynth());
    s->fluid_ = std::make_unique<Fluid>();
    s->rate_ = sampleRate;
    Fluid& f = *s->fluid_;
    f.settings = Fl().new_fluid_settings();
    if (!f.settings) {
        error = "FluidSynth could not be set up";
        return nullptr;
    }
    Fl().fluid_settings_setnum(f.settings, "synth.sample-rate", sampleRate);
    // Ringtones are written to be loud: at this gain a typical melody of the General MIDI soundfont
    // peaks a few decibels below full scale, and the limiter in Render takes the louder chords.
    Fl().fluid_settings_setnum(f.settings, "synth.gain", kSynthGain);
    Fl().fluid_settings_setint(f.settings, "synth.chorus.active", 0);
    // Reverb and high-order interpolation cost more than a phone's ringer ever gave.
    Fl().fluid_settings_setint(f.settings, "synth.reverb.active", 0);
    // As many voices as the chips of the later phones had; releasing notes take voices too, and
    // the voices bound what a hostile file of many short notes costs to render.
    Fl().fluid_settings_setint(f.settings, "synth.polyphony", 64);
    // Format 0x03 melodies use 32 channels.
    Fl().fluid_settings_setint(f.settings, "synth.midi-channels", 32);
    // Only one thread at a time drives a synthesizer here.
    Fl().fluid_settings_setint(f.settings, "synth.threadsafe-api", 0);
    f.synth = Fl().new_fluid_synth(f.settings);
    if (!f.synth) {
        error = "FluidSynth could not be set up: " + TakeFluidError();
        return nullptr;
    }
    Fl().fluid_synth_set_interp_method(f.synth, -1, FLUID_INTERP_LINEAR);
    if (Fl().fluid_synth_sfload(f.synth, font.c_str(), 1) == FLUID_FAILED) {
        error = "the soundfont " + font.string() + " could not be loaded";
        return nullptr;
    }
    for (int ch = 0; ch < 32; ++ch) {
        Fl().fluid_synth_set_channel_type(f.synth, ch, CHANNEL_TYPE_MELODIC);
        Fl().fluid_synth_bank_select(f.synth, ch, 0);
        Fl().fluid_synth_program_change(f.synth, ch, 0);
    }
    s->performance_ = &performance;
    s->endFrame_ = MsToFrames(performance.durationMs, sampleRate);
    s->totalFrame_ = MsToFrames(performance.durationMs + ReleaseTailMs(performance), sampleRate);
    s->fadeFrames_ = std::min(s->totalFrame_ - s->endFrame_, MsToFrames(250, sampleRate));
    constexpr double kDcCutoffHz = 20.0;
    s->dcPole_ = static_cast<float>(1.0 - 2.0 * M_PI * kDcCutoffHz / sampleRate);
    return s;
}

MelodySynth::~MelodySynth() = default;

void MelodySynth::SetVolume(int percent) { volume_.store(std::clamp(percent, 0, 400)); }

void MelodySynth::Apply(const PerfEvent& e) {
    fluid_synth_t* synth = fluid_->synth;
    switch (e.kind) {
        case PerfKind::NoteOn:
            Fl().fluid_synth_noteon(synth, e.channel, e.a, e.b);
            break;
        case PerfKind::NoteOff:
            Fl().fluid_synth_noteoff(synth, e.channel, e.a);
            break;
        case PerfKind::Program:
            program_[e.channel] = e.a;
            Fl().fluid_synth_program_change(synth, e.channel, e.a);
            break;
        case PerfKind::Control:
            Fl().fluid_synth_cc(synth, e.channel, e.a, e.b);
            break;
        case PerfKind::PitchBend:
            Fl().fluid_synth_pitch_bend(synth, e.channel, e.bend);
            break;
        case PerfKind::Drum:
            // Drum channels play the standard kit whatever program they were given.
            Fl().fluid_synth_set_channel_type(synth, e.channel,
                                              e.a ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
            Fl().fluid_synth_bank_select(synth, e.channel, e.a ? 128 : 0);
            Fl().fluid_synth_program_change(synth, e.channel, e.a ? 0 : program_[e.channel]);
            break;
    }
}

void MelodySynth::MixClips(float* left, float* right, int frames) {
    const auto& clips = performance_->clips;
    const uint64_t from = position_, to = position_ + static_cast<uint64_t>(frames);
    // Clips come ordered by start; only those that sound now are looked at. A file cannot make more
    // than this many sound at once.
    constexpr size_t kMaxSoundingClips = 64;
    for (; nextClip_ < clips.size() && MsToFrames(clips[nextClip_].startMs, rate_) < to; ++nextClip_)
        if (sounding_.size() < kMaxSoundingClips) sounding_.push_back(nextClip_);
    for (size_t k = 0; k < sounding_.size();) {
        const PcmClip& c = clips[sounding_[k]];
        const uint64_t start = MsToFrames(c.startMs, rate_);
        uint64_t length = 0;
        size_t clipFrames = 0;
        if (c.samples && c.rate != 0 && c.channels > 0) {
            clipFrames = c.samples->size() / static_cast<size_t>(c.channels);
            const uint64_t natural = clipFrames * static_cast<uint64_t>(rate_) / c.rate;
            length = std::min(natural, MsToFrames(c.lengthMs, rate_));
        }
        if (start + length <= from || clipFrames == 0) {
            sounding_[k] = sounding_.back();
            sounding_.pop_back();
            continue;
        }
        ++k;
        const std::vector<int16_t>& samples = *c.samples;
        const double step = static_cast<double>(c.rate) / rate_;
        const float gain = c.gain / 32768.0f * 0.8f;
        const size_t channels = static_cast<size_t>(c.channels);
        const size_t rc = channels > 1 ? 1 : 0;
        const uint64_t last = std::min(to, start + length);
        for (uint64_t f = std::max(from, start); f < last; ++f) {
            const double src = static_cast<double>(f - start) * step;
            const size_t i = static_cast<size_t>(src);
            const float frac = static_cast<float>(src - static_cast<double>(i));
            const size_t j = std::min(i + 1, clipFrames - 1);
            const float l0 = samples[i * channels], l1 = samples[j * channels];
            const float r0 = samples[i * channels + rc], r1 = samples[j * channels + rc];
            left[f - from] += (l0 + (l1 - l0) * frac) * gain;
            right[f - from] += (r0 + (r1 - r0) * frac) * gain;
        }
    }
}

bool MelodySynth::Render(float* left, float* right, int frames) {
    const auto& events = performance_->events;
    int done = 0;
    while (done < frames) {
        while (next_ < events.size() && MsToFrames(events[next_].ms, rate_) <= position_)
            Apply(events[next_++]);
        int chunk = frames - done;
        if (next_ < events.size())
            chunk = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(chunk),
                                                        MsToFrames(events[next_].ms, rate_) - position_));
        if (position_ < endFrame_)
            chunk = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(chunk), endFrame_ - position_));
        if (position_ >= totalFrame_) {
            std::fill(left + done, left + frames, 0.0f);
            std::fill(right + done, right + frames, 0.0f);
            position_ += static_cast<uint64_t>(frames - done);
            break;
        }
        chunk = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(chunk), totalFrame_ - position_));
        Fl().fluid_synth_write_float(fluid_->synth, chunk, left, done, 1, right, done, 1);
        MixClips(left + done, right + done, chunk);
        RemoveDc(left + done, right + done, chunk);
        // The release is cut at the end of the tail; it fades out before that instead of clicking.
        if (fadeFrames_ > 0 && position_ + static_cast<uint64_t>(chunk) > totalFrame_ - fadeFrames_) {
            for (int i = 0; i < chunk; ++i) {
                const uint64_t f = position_ + static_cast<uint64_t>(i);
                if (f + fadeFrames_ < totalFrame_) continue;
                const float g = static_cast<float>(totalFrame_ - f) / static_cast<float>(fadeFrames_);
                left[done + i] *= g;
                right[done + i] *= g;
            }
        }
        done += chunk;
        position_ += static_cast<uint64_t>(chunk);
    }
    const float g = static_cast<float>(volume_.load()) / 100.0f * outputGain_;
    if (g != 1.0f) {
        for (int i = 0; i < frames; ++i) {
            left[i] *= g;
            right[i] *= g;
        }
    }
    if (limit_) Limit(left, right, frames);
    if (position_ < endFrame_) return true;
    if (position_ >= totalFrame_) return false;
    // Past the end of sequence only the release sounds: over once it has died away.
    return !sounding_.empty() || nextClip_ < performance_->clips.size() ||
           Fl().fluid_synth_get_active_voice_count(fluid_->synth) > 0;
}

void MelodySynth::RemoveDc(float* left, float* right, int frames) {
    float* sides[2] = {left, right};
    for (int k = 0; k < 2; ++k) {
        float* x = sides[k];
        for (int i = 0; i < frames; ++i) {
            const float in = x[i];
            dcOut_[k] = in - dcIn_[k] + dcPole_ * dcOut_[k];
            dcIn_[k] = in;
            x[i] = dcOut_[k];
        }
    }
}

void MelodySynth::Limit(float* left, float* right, int frames) {
    // Peaks above -1.1 dBFS are turned down at once, and the gain comes back within about a tenth
    // of a second: chords of many loud notes never clip, and a quiet melody is left as it is.
    constexpr float kCeiling = 0.88f;
    const float recover = 1.0f / (0.1f * static_cast<float>(rate_));
    for (int i = 0; i < frames; ++i) {
        const float peak = std::max(std::fabs(left[i]), std::fabs(right[i]));
        limiterGain_ = std::min(limiterGain_ + (1.0f - limiterGain_) * recover, 1.0f);
        if (peak * limiterGain_ > kCeiling) limiterGain_ = kCeiling / peak;
        left[i] *= limiterGain_;
        right[i] *= limiterGain_;
    }
}

namespace {
// What a render to a file hears: the gain that brings the melody's peak to just under the limiter's
// ceiling (so that it stays idle), and the frames up to where the sound has died after the end of
// sequence.
struct RenderPlan {
    float gain = 1.0f;
    uint64_t frames = 0;
};

// Measures the melody in blocks of 10 ms; peaks holds each block's peak, unscaled.
class PlanMeter {
  public:
    explicit PlanMeter(int sampleRate) : block_(static_cast<size_t>(std::max(1, sampleRate / 100))) {}
    size_t Block() const { return block_; }
    void Add(const float* left, const float* right, size_t n) {
        float p = 0;
        for (size_t i = 0; i < n; ++i) p = std::max({p, std::fabs(left[i]), std::fabs(right[i])});
        peaks_.push_back(p);
        peak_ = std::max(peak_, p);
    }
    RenderPlan Plan(const Performance& performance, int sampleRate, uint64_t totalFrames) const {
        // A nearly silent melody is not raised into its own noise.
        constexpr float kTargetPeak = 0.875f, kMaxGain = 256.0f, kSilence = 0.001f;  // -60 dBFS
        RenderPlan plan;
        plan.gain = peak_ > 0 ? std::min(kTargetPeak / peak_, kMaxGain) : 1.0f;
        uint64_t heard = 0;
        for (size_t b = peaks_.size(); b > 0; --b)
            if (peaks_[b - 1] * plan.gain > kSilence) {
                heard = static_cast<uint64_t>(b) * block_;
                break;
            }
        plan.frames = std::min(totalFrames, std::max(MsToFrames(performance.durationMs, sampleRate), heard));
        return plan;
    }

  private:
    size_t block_;
    std::vector<float> peaks_;
    float peak_ = 0;
};

void ToInt16(const float* left, const float* right, size_t n, std::vector<int16_t>& interleaved) {
    interleaved.resize(2 * n);
    for (size_t i = 0; i < n; ++i) {
        interleaved[2 * i] = static_cast<int16_t>(std::lrint(std::clamp(left[i], -1.0f, 1.0f) * 32767.0f));
        interleaved[2 * i + 1] =
            static_cast<int16_t>(std::lrint(std::clamp(right[i], -1.0f, 1.0f) * 32767.0f));
    }
}

// Melodies up to this long are rendered once into memory and then measured; longer ones are
// rendered twice (deterministically), once to measure and once for the sink, so that memory stays
// small whatever the length.
constexpr uint64_t kRenderInMemoryMs = 3 * 60 * 1000;

// Renders for a file: begin learns the frame count before the first block reaches the sink.
bool RenderForFile(const Performance& performance, int sampleRate, const std::function<void(uint64_t)>& begin,
                   const FrameSink& sink, std::string& error) {
    auto synth = MelodySynth::Create(performance, sampleRate, error);
    if (!synth) return false;
    synth->SetLimiter(false);
    const uint64_t total = synth->TotalFrames();
    PlanMeter meter(sampleRate);
    const size_t block = meter.Block();
    std::vector<int16_t> interleaved;
    if (total <= MsToFrames(kRenderInMemoryMs, sampleRate)) {
        std::vector<float> left(total), right(total);
        for (uint64_t at = 0; at < total; at += block) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(block, total - at));
            synth->Render(left.data() + at, right.data() + at, static_cast<int>(n));
            meter.Add(left.data() + at, right.data() + at, n);
        }
        const RenderPlan plan = meter.Plan(performance, sampleRate, total);
        if (begin) begin(plan.frames);
        constexpr size_t kOut = 4096;
        for (uint64_t at = 0; at < plan.frames; at += kOut) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(kOut, plan.frames - at));
            for (size_t i = 0; i < n; ++i) {
                left[at + i] *= plan.gain;
                right[at + i] *= plan.gain;
            }
            ToInt16(left.data() + at, right.data() + at, n, interleaved);
            sink(interleaved.data(), n);
        }
        return true;
    }
    std::vector<float> left(block), right(block);
    for (uint64_t at = 0; at < total; at += block) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(block, total - at));
        synth->Render(left.data(), right.data(), static_cast<int>(n));
        meter.Add(left.data(), right.data(), n);
    }
    const RenderPlan plan = meter.Plan(performance, sampleRate, total);
    synth = MelodySynth::Create(performance, sampleRate, error);
    if (!synth) return false;
    synth->SetOutputGain(plan.gain);
    if (begin) begin(plan.frames);
    constexpr int kBlock = 4096;
    left.resize(kBlock);
    right.resize(kBlock);
    for (uint64_t at = 0; at < plan.frames; at += kBlock) {
        const int n = static_cast<int>(std::min<uint64_t>(kBlock, plan.frames - at));
        synth->Render(left.data(), right.data(), n);
        ToInt16(left.data(), right.data(), static_cast<size_t>(n), interleaved);
        sink(interleaved.data(), static_cast<size_t>(n));
    }
    return true;
}
}  // namespace

bool RenderStream(const Performance& performance, int sampleRate, const FrameSink& sink, std::string& error) {
    return RenderForFile(performance, sampleRate, nullptr, sink, error);
}

bool RenderOffline(const Performance& performance, int sampleRate, RenderedMelody& out, std::string& error) {
    out.sampleRate = sampleRate;
    out.durationMs = performance.durationMs;
    out.samples.clear();
    return RenderStream(
        performance, sampleRate,
        [&](const int16_t* interleaved, size_t frames) {
            out.samples.insert(out.samples.end(), interleaved, interleaved + 2 * frames);
        },
        error);
}

namespace {
Bytes WavHeader(uint64_t frames, int sampleRate) {
    Bytes header;
    auto u32 = [&](uint32_t v) { AppendU32(header, v); };
    auto u16 = [&](uint16_t v) { AppendU16(header, v); };
    const uint32_t dataBytes = static_cast<uint32_t>(frames * 4);
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    u32(36 + dataBytes);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);  // PCM
    u16(2);
    u32(static_cast<uint32_t>(sampleRate));
    u32(static_cast<uint32_t>(sampleRate) * 4);
    u16(4);
    u16(16);
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    u32(dataBytes);
    return header;
}

void AppendSamples(Bytes& out, const int16_t* samples, size_t n) {
    for (size_t i = 0; i < n; ++i) AppendU16(out, static_cast<uint16_t>(samples[i]));
}
}  // namespace

bool RenderToWav(const Performance& performance, int sampleRate, const std::string& path,
                 std::string& error) {
    if (error = TooLong(performance); !error.empty()) return false;
    AtomicFile f;
    if (std::string why = f.Open(path); !why.empty()) {
        error = why;
        return false;
    }
    Bytes block;
    // Should the synthesizer fail, the file is dropped and the old one stays.
    if (!RenderForFile(
            performance, sampleRate,
            // The header is written first and whole, so that the file can also go to a pipe.
            [&](uint64_t frames) { f.Write(WavHeader(frames, sampleRate)); },
            [&](const int16_t* interleaved, size_t n) {
                block.clear();
                AppendSamples(block, interleaved, 2 * n);
                f.Write(block);
            },
            error))
        return false;
    error = f.Commit();
    return error.empty();
}

std::string WriteWav(const std::string& path, const std::vector<int16_t>& interleaved, int sampleRate) {
    Bytes data = WavHeader(interleaved.size() / 2, sampleRate);
    AppendSamples(data, interleaved.data(), interleaved.size());
    return WriteFileAtomically(path, data);
}

// What the playback's threads share; it outlives the LivePlayback when that is destroyed from
// within onEnd.
struct LivePlayback::Shared {
    Performance performance;
    std::unique_ptr<MelodySynth> synth;
    std::function<void()> onEnd;
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;  // the melody played to its end
    bool stopping = false;
    fluid_settings_t* settings = nullptr;
    fluid_audio_driver_t* driver = nullptr;
    std::thread output;   // the silent real-time output
    std::thread watcher;  // reports the end

    void Finish() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        changed.notify_all();
    }
};

namespace {
std::mutex g_graveMutex;
std::vector<std::thread> g_grave;

int DriverCallback(void* data, int len, int, float*[], int nout, float* out[]) {
    auto* shared = static_cast<LivePlayback::Shared*>(data);
    if (nout < 2) return FLUID_FAILED;
    bool finishedBefore;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        finishedBefore = shared->finished;
    }
    if (finishedBefore) {
        std::memset(out[0], 0, sizeof(float) * static_cast<size_t>(len));
        std::memset(out[1], 0, sizeof(float) * static_cast<size_t>(len));
        return FLUID_OK;
    }
    if (!shared->synth->Render(out[0], out[1], len)) shared->Finish();
    return FLUID_OK;
}

void SilentOutput(LivePlayback::Shared* shared) {
    constexpr int kBlock = 1024;
    float left[kBlock], right[kBlock];
    const auto blockTime = std::chrono::microseconds(1000000LL * kBlock / shared->synth->SampleRate());
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        const bool more = shared->synth->Render(left, right, kBlock);
        if (!more) {
            shared->Finish();
            return;
        }
        next += blockTime;
        std::unique_lock<std::mutex> lock(shared->mutex);
        if (shared->changed.wait_until(lock, next, [&] { return shared->stopping; })) return;
    }
}
}  // namespace

std::unique_ptr<LivePlayback> LivePlayback::Start(const Performance& performance, std::function<void()> onEnd,
                                                  std::string& error) {
    JoinFinishedThreads();
    auto shared = std::make_shared<Shared>();
    shared->performance = performance;
    shared->onEnd = std::move(onEnd);
    constexpr int kRate = 44100;
    shared->synth = MelodySynth::Create(shared->performance, kRate, error);
    if (!shared->synth) return nullptr;

    std::vector<std::string> drivers;
    if (const char* env = std::getenv("QUILLON_AUDIO_DRIVER"); env && *env)
        drivers.push_back(env);
    else
        drivers = {"pulseaudio", "alsa"};
    QuietAlsa();
    if (drivers.front() == "null") {
        shared->output = std::thread(SilentOutput, shared.get());
    } else {
        std::string why;
        for (const auto& name : drivers) {
            shared->settings = Fl().new_fluid_settings();
            Fl().fluid_settings_setstr(shared->settings, "audio.driver", name.c_str());
            Fl().fluid_settings_setnum(shared->settings, "synth.sample-rate", kRate);
            Fl().fluid_settings_setint(shared->settings, "audio.period-size", 1024);
            TakeFluidError();
            shared->driver = Fl().new_fluid_audio_driver2(shared->settings, DriverCallback, shared.get());
            if (shared->driver) break;
            const std::string fluidWhy = TakeFluidError();
            why += (why.empty() ? "" : "; ") + name + (fluidWhy.empty() ? "" : ": " + fluidWhy);
            Fl().delete_fluid_settings(shared->settings);
            shared->settings = nullptr;
        }
        if (!shared->driver) {
            error = "no sound device could be opened (" + why + ")";
            return nullptr;
        }
    }
    shared->watcher = std::thread([s = shared.get()] {
        std::unique_lock<std::mutex> lock(s->mutex);
        s->changed.wait(lock, [&] { return s->finished || s->stopping; });
        const bool report = s->finished && !s->stopping;
        // A copy: onEnd may end the playback, which frees what s points to.
        std::function<void()> onEnd = report ? s->onEnd : nullptr;
        lock.unlock();
        if (onEnd) onEnd();
    });
    std::unique_ptr<LivePlayback> playback(new LivePlayback());
    playback->shared_ = std::move(shared);
    return playback;
}

LivePlayback::~LivePlayback() {
    Shared& s = *shared_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
    }
    s.changed.notify_all();
    if (s.driver) Fl().delete_fluid_audio_driver(s.driver);
    if (s.settings) Fl().delete_fluid_settings(s.settings);
    if (s.output.joinable()) s.output.join();
    if (s.watcher.get_id() == std::this_thread::get_id()) {
        // Stopped from within onEnd: the watcher touches nothing of ours after onEnd returns, but
        // it still has to be joined, later and from another thread.
        std::lock_guard<std::mutex> lock(g_graveMutex);
        g_grave.push_back(std::move(s.watcher));
    } else if (s.watcher.joinable()) {
        s.watcher.join();
    }
}

void LivePlayback::SetVolume(int percent) { shared_->synth->SetVolume(percent); }

void LivePlayback::JoinFinishedThreads() {
    std::vector<std::thread> grave;
    {
        std::lock_guard<std::mutex> lock(g_graveMutex);
        for (auto it = g_grave.begin(); it != g_grave.end();) {
            if (it->get_id() == std::this_thread::get_id()) {
                ++it;
                continue;
            }
            grave.push_back(std::move(*it));
            it = g_grave.erase(it);
        }
    }
    for (auto& t : grave) t.join();
}

}  // namespace quillon
