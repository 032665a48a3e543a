#include "sounds/smaf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <queue>

#include "sounds/adpcm.h"

namespace quillon {

std::string SmafError::Text() const {
    char at[48];
    std::snprintf(at, sizeof at, "offset %zu (0x%zX)", offset, offset);
    return std::string(at) + " in chunk " + chunk + ": " + what;
}

uint16_t SmafCrc(ByteView bytes) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= static_cast<uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return static_cast<uint16_t>(~crc);
}

bool Performance::HasSound() const {
    return !clips.empty() || std::any_of(events.begin(), events.end(),
                                         [](const PerfEvent& e) { return e.kind == PerfKind::NoteOn; });
}

int TimeBaseMs(uint8_t code) {
    switch (code) {
        case 0x00:
            return 1;
        case 0x01:
            return 2;
        case 0x02:
            return 4;
        case 0x03:
            return 5;
        case 0x10:
            return 10;
        case 0x11:
            return 20;
        case 0x12:
            return 40;
        case 0x13:
            return 50;
        default:
            return 0;
    }
}

namespace {

// Thrown inside the parser and turned into SmafError at the top.
struct Failure {
    SmafError error;
};

std::string Hex2(unsigned v) {
    char s[8];
    std::snprintf(s, sizeof s, "0x%02X", v & 0xFF);
    return s;
}

// "MTR" and the track number when the 4th byte is not a letter.
std::string ChunkName(const uint8_t* id) {
    std::string name(reinterpret_cast<const char*>(id), 3);
    for (char& c : name)
        if (c < 0x20 || c > 0x7E) c = '?';
    if (id[3] >= 0x20 && id[3] <= 0x7E) return name + static_cast<char>(id[3]);
    return name + std::to_string(id[3]);
}

// Reads big-endian values from [pos, end) of the file; every read outside fails with the offset.
class Reader {
  public:
    Reader(ByteView file, size_t begin, size_t end, std::string chunk)
        : file_(file), pos_(begin), end_(end), chunk_(std::move(chunk)) {}

    size_t Pos() const { return pos_; }
    size_t End() const { return end_; }
    bool AtEnd() const { return pos_ >= end_; }
    size_t Left() const { return end_ - pos_; }
    const std::string& Chunk() const { return chunk_; }

    [[noreturn]] void Fail(const std::string& what, std::optional<size_t> at = std::nullopt) const {
        throw Failure{{at.value_or(pos_), chunk_, what}};
    }
    void Need(size_t n, const char* what) const {
        if (Left() < n)
            Fail(std::string("truncated ") + what + " (" + std::to_string(n) + " bytes needed, " +
                 std::to_string(Left()) + " left)");
    }
    uint8_t U8(const char* what = "data") {
        Need(1, what);
        return file_[pos_++];
    }
    uint8_t Peek() const { return AtEnd() ? 0 : file_[pos_]; }
    uint16_t U16(const char* what = "data") {
        Need(2, what);
        uint16_t v = static_cast<uint16_t>((file_[pos_] << 8) | file_[pos_ + 1]);
        pos_ += 2;
        return v;
    }
    uint32_t U32(const char* what = "data") {
        Need(4, what);
        uint32_t v = ReadU32BE(&file_[pos_]);
        pos_ += 4;
        return v;
    }
    ByteView Take(size_t n, const char* what) {
        Need(n, what);
        ByteView v = file_.subspan(pos_, n);
        pos_ += n;
        return v;
    }
    void Skip(size_t n, const char* what) { Take(n, what); }

    // Handyphone Standard numbers: one byte below 0x80, else two.
    uint32_t HpsNumber(const char* what) {
        const uint8_t b0 = U8(what);
        if (b0 < 0x80) return b0;
        const uint8_t b1 = U8(what);
        if (b1 >= 0x80) Fail(std::string("bad second byte of a ") + what + " " + Hex2(b1), pos_ - 1);
        return ((b0 & 0x7Fu) + 1) * 128 + b1;
    }
    // MIDI variable-length quantity of at most four bytes.
    uint32_t Vlq(const char* what) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t b = U8(what);
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80)) return v;
        }
        Fail(std::string("a ") + what + " longer than four bytes", pos_ - 4);
    }

    // The sub-chunk at the current position; its body is [body, body + size).
    struct Sub {
        uint8_t id[4];
        std::string name;
        size_t header = 0, body = 0, size = 0;
    };
    Sub NextChunk() {
        Sub s;
        s.header = pos_;
        Need(8, "chunk header");
        std::copy_n(&file_[pos_], 4, s.id);
        s.name = ChunkName(s.id);
        pos_ += 4;
        s.size = U32();
        s.body = pos_;
        if (s.size > Left())
            Fail("chunk " + s.name + " announces " + std::to_string(s.size) + " bytes but only " +
                     std::to_string(Left()) + " remain",
                 s.header);
        pos_ += s.size;
        return s;
    }
    Reader Inside(const Sub& s) const { return Reader(file_, s.body, s.body + s.size, s.name); }

  private:
    ByteView file_;
    size_t pos_, end_;
    std::string chunk_;
};

bool Is(const Reader::Sub& s, const char* id3) { return std::equal(id3, id3 + 3, s.id); }
bool Is4(const Reader::Sub& s, const char* id4) { return std::equal(id4, id4 + 4, s.id); }

constexpr uint8_t kShortExpression[16] = {0,    0x00, 0x1F, 0x27, 0x2F, 0x37, 0x3F, 0x47,
                                          0x4F, 0x57, 0x5F, 0x67, 0x6F, 0x77, 0x7F, 0};
constexpr uint8_t kShortModulation[16] = {0,    0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30,
                                          0x38, 0x40, 0x48, 0x50, 0x60, 0x70, 0x7F, 0};

// Collects one track's events and where it ends.
struct TrackOut {
    std::vector<PerfEvent> events;
    std::vector<PcmClip> clips;
    uint64_t endMs = 0;
    bool ended = false;
    size_t count = 0;
    // When the notes and clips that sound now end, earliest first.
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> sounding;
    bool crowded = false;   // a note was left out for want of a voice
    size_t belowRange = 0;  // notes left out: keyed below every General MIDI instrument's range
};

// The lowest key the General MIDI drum kit sounds, and the lowest key of the piano, the melodic
// instrument with the widest range.
constexpr int kLowestDrumKey = 27;
constexpr int kLowestMelodyKey = 21;

void Emit(TrackOut& out, uint64_t ms, PerfKind kind, int channel, int a, int b = 0, int bend = 8192) {
    PerfEvent e;
    e.ms = ms;
    e.kind = kind;
    e.channel = static_cast<uint8_t>(channel & 31);
    e.a = static_cast<uint8_t>(std::clamp(a, 0, 127));
    e.b = static_cast<uint8_t>(std::clamp(b, 0, 127));
    e.bend = static_cast<uint16_t>(std::clamp(bend, 0, 16383));
    out.events.push_back(e);
}

// Takes a voice for a sound from start to end, or answers false when every voice is busy. Sounds
// start in time order within a track.
bool TakeVoice(TrackOut& out, uint64_t start, uint64_t end) {
    while (!out.sounding.empty() && out.sounding.top() <= start) out.sounding.pop();
    if (out.sounding.size() >= kMaxSoundingNotes) {
        out.crowded = true;
        return false;
    }
    out.sounding.push(end);
    return true;
}

void EmitNote(TrackOut& out, uint64_t ms, uint64_t gateMs, int channel, int key, int velocity) {
    if (!TakeVoice(out, ms, ms + gateMs)) return;
    Emit(out, ms, PerfKind::NoteOn, channel, key, velocity);
    Emit(out, ms + gateMs, PerfKind::NoteOff, channel, key);
}

// Decoded audio of the melody's own: an audio track's wave, a stream wave or a user PCM voice's.
struct Wave {
    uint32_t rate = 0;
    int channels = 1;
    size_t frames = 0;  // what plays; a voice may end before its wave data does
    std::shared_ptr<const std::vector<int16_t>> samples;
    uint64_t LengthMs() const { return rate ? (frames * 1000 + rate - 1) / rate : 0; }
};

void EmitClip(TrackOut& out, uint64_t ms, uint64_t lengthMs, const Wave& wave, float gain) {
    if (!wave.samples || wave.frames == 0 || lengthMs == 0) return;
    if (!TakeVoice(out, ms, ms + std::min(lengthMs, wave.LengthMs()))) return;
    PcmClip clip;
    clip.startMs = ms;
    clip.lengthMs = lengthMs;
    clip.rate = wave.rate;
    clip.channels = wave.channels;
    clip.samples = wave.samples;
    clip.gain = gain;
    out.clips.push_back(std::move(clip));
}

struct Warnings {
    std::vector<std::string>& list;
    void Add(const std::string& w) {
        if (std::find(list.begin(), list.end(), w) == list.end()) list.push_back(w);
    }
};

// A track ends at its end of sequence: what still sounds then is released there, and what would
// start at or after it is left out. Without an end of sequence, it ends where its last sound does.
void CloseTrack(TrackOut& out, uint64_t lastEventMs, Warnings& warn) {
    if (!out.ended) {
        warn.Add("a sequence has no end-of-sequence event");
        out.endMs = lastEventMs;
        for (const auto& e : out.events) out.endMs = std::max(out.endMs, e.ms);
        for (const auto& c : out.clips) {
            const uint64_t natural =
                c.rate ? c.samples->size() / static_cast<size_t>(c.channels) * 1000 / c.rate : 0;
            out.endMs = std::max(out.endMs, c.startMs + std::min(c.lengthMs, natural));
        }
    }
    const uint64_t end = out.endMs;
    // A note's on and off lie next to each other, as EmitNote writes them. Every note here came
    // before the end of sequence in the stream; one that starts at the very moment of the end (a
    // short system sound is often a single note with the end right after it) sounds for its gate,
    // the others are released at the end.
    for (size_t i = 0; i < out.events.size(); ++i) {
        PerfEvent& e = out.events[i];
        if (e.kind == PerfKind::NoteOn && e.ms >= end) {
            PerfEvent* off = i + 1 < out.events.size() ? &out.events[i + 1] : nullptr;
            if (off && off->kind == PerfKind::NoteOff && off->channel == e.channel && off->a == e.a) ++i;
            continue;
        }
        e.ms = std::min(e.ms, end);
    }
    for (auto& c : out.clips)
        if (c.startMs < end) c.lengthMs = std::min(c.lengthMs, end - c.startMs);
    if (out.belowRange > 0)
        warn.Add(
            "notes keyed below the instrument's range, with no wave of the file's own to play, were left "
            "out");
    if (out.crowded)
        warn.Add("more than " + std::to_string(kMaxSoundingNotes) +
                 " notes sound at once in a track; the notes beyond were left out");
}

// Handyphone Standard exclusives "43 03 90 rr vv" that key tones without any note event, as some
// real ringtones do. This is the least certain reading of the format: it rests on two real files
// and no public description. It takes them as writes of vv to the sound chip's register rr, laid
// out as on the OPL chips but 0x10 higher: "Bn" holds channel n's F-number low byte, "Cn" its
// key-on (bit 5), block (bits 4-2) and F-number high bits (1-0); the pitch follows the OPL formula.
// Kept apart from the note decoding, so that a better reading replaces this class alone.
class HpsRegisterTones {
  public:
    void Exclusive(ByteView data, uint64_t t, int base, TrackOut& out) {
        if (data.size() < 5 || data[0] != 0x43 || data[1] != 0x03 || data[2] != 0x90) return;
        const uint8_t reg = data[3], value = data[4];
        const int n = reg & 0x0F;
        if (n >= 4) return;  // a track has four channels
        Channel& c = channels_[n];
        if ((reg & 0xF0) == 0xB0) {
            c.low = value;
        } else if ((reg & 0xF0) == 0xC0) {
            const bool wasOn = c.high & 0x20, on = value & 0x20;
            c.high = value;
            if (wasOn && !on) Release(n, t, base, out);
            if (!wasOn && on) KeyOn(n, t, base, out);
        }
    }
    void End(uint64_t t, int base, TrackOut& out) {
        for (int n = 0; n < 4; ++n) Release(n, t, base, out);
    }

  private:
    struct Channel {
        uint8_t low = 0, high = 0;
        int key = -1;  // the MIDI key sounding, or -1
    };
    void KeyOn(int n, uint64_t t, int base, TrackOut& out) {
        Channel& c = channels_[n];
        const int fnumber = ((c.high & 3) << 8) | c.low, block = (c.high >> 2) & 7;
        const double hz = fnumber * std::ldexp(49716.0, block - 20);
        if (hz < 8.0) return;
        c.key = std::clamp(static_cast<int>(std::lround(69 + 12 * std::log2(hz / 440.0))), 0, 127);
        Emit(out, t, PerfKind::NoteOn, base + n, c.key, 127);
    }
    void Release(int n, uint64_t t, int base, TrackOut& out) {
        Channel& c = channels_[n];
        if (c.key < 0) return;
        Emit(out, t, PerfKind::NoteOff, base + n, c.key);
        c.key = -1;
    }
    Channel channels_[4];
};

// Handyphone Standard sequence: 4 channels mapped to MIDI channels base..base+3.
void DecodeHps(Reader r, int d, int g, int base, const bool drumType[4], TrackOut& out, Warnings& warn) {
    int octaveShift[4] = {0, 0, 0, 0};
    int program[4] = {0, 0, 0, 0};
    bool drum[4];
    for (int c = 0; c < 4; ++c) {
        drum[c] = drumType[c];
        if (drum[c]) Emit(out, 0, PerfKind::Drum, base + c, 1);
    }
    HpsRegisterTones tones;
    uint64_t t = 0;
    while (!r.AtEnd()) {
        t += static_cast<uint64_t>(r.HpsNumber("duration")) * d;
        const size_t at = r.Pos();
        const uint8_t e = r.U8("event");
        ++out.count;
        if (e == 0x00) {
            const uint8_t cc = r.U8("control");
            const int ch = cc >> 6, index = cc & 0x0F;
            if (cc == 0x00) {
                if (r.U8("end of sequence") == 0x00) {
                    out.ended = true;
                    out.endMs = t;
                    tones.End(t, base, out);
                    return;
                }
                continue;  // unassigned 3-byte form
            }
            switch ((cc >> 4) & 3) {
                case 0:
                    if (index != 0 && index != 15)
                        Emit(out, t, PerfKind::Control, base + ch, 11, kShortExpression[index]);
                    break;
                case 1:
                    if (index != 0 && index != 15)
                        Emit(out, t, PerfKind::PitchBend, base + ch, 0, 0, index * 8 * 128);
                    break;
                case 2:
                    if (index != 0 && index != 15)
                        Emit(out, t, PerfKind::Control, base + ch, 1, kShortModulation[index]);
                    break;
                default: {
                    const uint8_t v = r.U8("control value");
                    switch (index) {
                        case 0:
                            program[ch] = v & 0x7F;
                            if (!drum[ch]) Emit(out, t, PerfKind::Program, base + ch, program[ch]);
                            break;
                        case 1: {
                            const bool rhythm = (v & 0x80) != 0;
                            if (rhythm != drum[ch]) {
                                drum[ch] = rhythm;
                                Emit(out, t, PerfKind::Drum, base + ch, rhythm ? 1 : 0);
                                if (!rhythm) Emit(out, t, PerfKind::Program, base + ch, program[ch]);
                            }
                            break;
                        }
                        case 2:
                            if (v == 0)
                                octaveShift[ch] = 0;
                            else if (v >= 1 && v <= 4)
                                octaveShift[ch] = v;
                            else if (v >= 0x81 && v <= 0x84)
                                octaveShift[ch] = -(v & 0x0F);
                            break;
                        case 3:
                            Emit(out, t, PerfKind::Control, base + ch, 1, v);
                            break;
                        case 4:
                            Emit(out, t, PerfKind::PitchBend, base + ch, 0, 0, (v & 0x7F) * 128);
                            break;
                        case 6:
                        case 0xB:
                            Emit(out, t, PerfKind::Control, base + ch, 11, v);
                            break;
                        case 7:
                            Emit(out, t, PerfKind::Control, base + ch, 7, v);
                            break;
                        case 0xA:
                            Emit(out, t, PerfKind::Control, base + ch, 10, v);
                            break;
                        default:
                            break;
                    }
                }
            }
        } else if (e == 0xFF) {
            const uint8_t x = r.U8("event");
            if (x == 0xF0) {
                tones.Exclusive(r.Take(r.U8("exclusive length"), "exclusive"), t, base, out);
            } else if (x != 0x00) {
                r.Fail("unknown event FF " + Hex2(x), at);
            }
        } else {
            const int ch = e >> 6, octave = (e >> 4) & 3, key = e & 0x0F;
            const uint32_t gate = r.HpsNumber("gate time");
            if (gate == 0) {
                warn.Add("a note with gate time 0 was skipped");
                continue;
            }
            int midi;
            if (drum[ch]) {
                midi = program[ch];
            } else {
                if (key < 1 || key > 12) {
                    warn.Add("a note with an undefined key was skipped");
                    continue;
                }
                midi = 36 + 12 * (octave + octaveShift[ch]) + key;
                if (midi < 0 || midi > 127) continue;
            }
            EmitNote(out, t, static_cast<uint64_t>(gate) * g, base + ch, midi, 127);
        }
    }
    tones.End(t, base, out);
    out.endMs = t;
}

// What a Mobile Standard track's set-up data and stream-PCM chunk give its notes to play.
struct MobileSetup {
    std::map<int, Wave> streamWaves;  // by the number of their "Mwa" chunk
    // User PCM drum voices by bank MSB, bank LSB, program and the key they answer to.
    std::map<uint32_t, Wave> drumVoices;
    static uint32_t VoiceKey(int msb, int lsb, int program, int key) {
        return static_cast<uint32_t>((msb << 24) | (lsb << 16) | (program << 8) | key);
    }
};

// Mobile Standard sequence: 16 channels and MIDI-like status bytes; with wide (format type 0x03)
// 32 channels, and status bytes that carry the channel group in bit 7 and the event type less 8
// in bits 6-4.
void DecodeMobile(ByteView seq, size_t seqOffset, const std::string& chunk, int d, int g, bool wide,
                  const bool drumType[32], const MobileSetup& setup, TrackOut& out) {
    Reader r(seq, 0, seq.size(), chunk);
    struct Channel {
        int velocity = 64, volume = 100, expression = 127;
        int bankMsb = 0x7C, bankLsb = 0, program = 0;
        bool drum = false;
    };
    Channel channels[32];
    for (int c = 0; c < 32; ++c) {
        channels[c].drum = drumType[c];
        if (channels[c].drum) {
            channels[c].bankMsb = 0x7D;
            Emit(out, 0, PerfKind::Drum, c, 1);
        }
    }
    uint64_t t = 0;
    try {
        while (!r.AtEnd()) {
            t += static_cast<uint64_t>(r.Vlq("duration")) * d;
            const size_t at = r.Pos();
            const uint8_t status = r.U8("event");
            int type = status >> 4, ch = status & 0x0F;
            if (wide && status != 0xF0 && status != 0xFF) {
                if (((status >> 4) & 7) == 7) r.Fail("unknown event " + Hex2(status), at);
                type = 8 + ((status >> 4) & 7);
                ch |= (status & 0x80) ? 16 : 0;
            }
            Channel& c = channels[ch];
            ++out.count;
            switch (type) {
                case 0x8:
                case 0x9: {
                    const int key = r.U8("key") & 0x7F;
                    if (type == 0x9) c.velocity = r.U8("velocity") & 0x7F;
                    const uint64_t gate = static_cast<uint64_t>(r.Vlq("gate time")) * g;
                    if (gate == 0) break;
                    // On a drum or stream channel a key may name a wave of the melody's own: a
                    // user PCM drum voice of the channel's bank and program, or the stream wave
                    // "Mwa" key + 1. Real files key stream waves on the drum bank with any program
                    // and on channel 9 with or without a bank select. Waves sound to their end
                    // whatever the gate.
                    const Wave* wave = nullptr;
                    const bool drumBank = c.drum || c.bankMsb == 0x7D;
                    if (drumBank || ch == 9) {
                        auto voice = setup.drumVoices.find(
                            MobileSetup::VoiceKey(c.bankMsb, c.bankLsb, c.program, key));
                        if (voice != setup.drumVoices.end()) wave = &voice->second;
                        if (!wave) {
                            auto stream = setup.streamWaves.find(key + 1);
                            if (stream != setup.streamWaves.end()) wave = &stream->second;
                        }
                    }
                    if (wave) {
                        const float gain = static_cast<float>(c.velocity * c.volume * c.expression) /
                                           (127.0f * 127.0f * 127.0f);
                        EmitClip(out, t, wave->LengthMs(), *wave, gain);
                    } else if (key < (drumBank ? kLowestDrumKey : kLowestMelodyKey)) {
                        // Keys this low name a wave the file does not hold; a General MIDI
                        // instrument would only rumble far below its range.
                        ++out.belowRange;
                    } else {
                        EmitNote(out, t, gate, ch, key, c.velocity);
                    }
                    break;
                }
                case 0xA:
                    r.Skip(2, "reserved event");
                    break;
                case 0xB: {
                    const uint8_t cc = r.U8("controller") & 0x7F, v = r.U8("controller value") & 0x7F;
                    if (cc == 0x00) {
                        // Bank 0x7D is the drum bank, 0x7C the melody bank; other values keep the role.
                        c.bankMsb = v;
                        const bool rhythm = v == 0x7D ? true : v == 0x7C ? false : c.drum;
                        if (rhythm != c.drum) {
                            c.drum = rhythm;
                            Emit(out, t, PerfKind::Drum, ch, rhythm ? 1 : 0);
                        }
                    } else if (cc == 0x20) {
                        c.bankLsb = v;
                    } else {
                        if (cc == 0x07) c.volume = v;
                        if (cc == 0x0B) c.expression = v;
                        Emit(out, t, PerfKind::Control, ch, cc, v);
                    }
                    break;
                }
                case 0xC: {
                    c.program = r.U8("program") & 0x7F;
                    if (!c.drum) Emit(out, t, PerfKind::Program, ch, c.program);
                    break;
                }
                case 0xD:
                    r.Skip(1, "reserved event");
                    break;
                case 0xE: {
                    const uint8_t lsb = r.U8("pitch bend"), msb = r.U8("pitch bend");
                    Emit(out, t, PerfKind::PitchBend, ch, 0, 0, ((msb & 0x7F) << 7) | (lsb & 0x7F));
                    break;
                }
                case 0xF:
                    if (status == 0xF0) {
                        r.Skip(r.Vlq("exclusive length"), "exclusive");
                    } else if (status == 0xFF) {
                        const uint8_t x = r.U8("event");
                        if (x == 0x2F) {
                            if (r.U8("end of sequence") != 0x00) r.Fail("bad end of sequence", at);
                            out.ended = true;
                            out.endMs = t;
                            return;
                        }
                        if (x != 0x00) r.Fail("unknown event FF " + Hex2(x), at);
                    } else {
                        r.Fail("unknown event " + Hex2(status), at);
                    }
                    break;
                default:
                    r.Fail("unknown event " + Hex2(status), at);
            }
        }
    } catch (Failure& f) {
        f.error.offset += seqOffset;
        throw;
    }
    out.endMs = t;
}

// System exclusive data bytes carry 7 bits: wave data comes in groups of eight bytes, the first of
// which holds bit 7 of the next seven (bit 6 for the first of them ... bit 0 for the seventh).
Bytes UnpackSevenInEight(ByteView packed) {
    Bytes out;
    out.reserve(packed.size() * 7 / 8 + 7);
    for (size_t i = 0; i < packed.size(); i += 8) {
        const uint8_t high = packed[i];
        for (size_t k = 1; k < 8 && i + k < packed.size(); ++k)
            out.push_back(static_cast<uint8_t>((packed[i + k] & 0x7F) | (((high >> (7 - k)) & 1) << 7)));
    }
    return out;
}

// The user PCM drum voices that a Mobile Standard track's set-up data ("Mtsu") defines, with their
// waves. Voices are "43 79 0v 7F 01" exclusives (v 6 for MA-3; 7, MA-5, is taken to be alike),
// waves "43 79 0v 7F 03 ww 00" followed by Yamaha ADPCM packed seven bits in eight. Anything else
// in the set-up (FM voices, effects) is for the chip and left to the General MIDI fallback.
void ReadUserDrumVoices(Reader r, MobileSetup& setup, Warnings& warn) {
    struct Voice {
        uint32_t key = 0;
        uint32_t rate = 0;
        size_t frames = 0;
        int wave = 0;
    };
    std::vector<Voice> voices;
    std::map<int, std::shared_ptr<const std::vector<int16_t>>> waves;
    try {
        while (!r.AtEnd()) {
            if (r.U8("exclusive") != 0xF0) r.Fail("set-up data that is not an exclusive", r.Pos() - 1);
            ByteView x = r.Take(r.Vlq("exclusive length"), "exclusive");
            if (x.size() < 7 || x[0] != 0x43 || x[1] != 0x79 || (x[2] != 0x06 && x[2] != 0x07) ||
                x[3] != 0x7F)
                continue;
            if (x[4] == 0x01 && x.size() >= 0x1D && x[9] == 0x01) {
                Voice v;
                v.key = MobileSetup::VoiceKey(x[5] & 0x7F, x[6] & 0x7F, x[7] & 0x7F, x[8] & 0x7F);
                v.rate = ((x[0x0A] >> 6) & 1u) << 15 | (x[0x0B] & 0x7Fu) << 8 | ((x[0x0A] >> 5) & 1u) << 7 |
                         (x[0x0C] & 0x7Fu);
                v.frames = (static_cast<size_t>(x[0x19] & 0x7F) << 8 | ((x[0x1A] >> 6) & 1u) << 7 |
                            (x[0x1B] & 0x7Fu)) +
                           1;
                v.wave = x[0x1C] & 0x7F;
                if (v.rate > 0) voices.push_back(v);
            } else if (x[4] == 0x03) {
                ByteView packed = x.subspan(7);
                if (!packed.empty() && packed.back() == 0xF7) packed = packed.first(packed.size() - 1);
                waves[x[5]] = std::make_shared<const std::vector<int16_t>>(
                    DecodeYamahaAdpcm(UnpackSevenInEight(packed), false));
            }
        }
    } catch (const Failure&) {
        warn.Add("the set-up data (Mtsu) could not be read to its end");
    }
    for (const Voice& v : voices) {
        auto wave = waves.find(v.wave);
        if (wave == waves.end()) continue;
        Wave w;
        w.rate = v.rate;
        w.samples = wave->second;
        w.frames = std::min(v.frames, wave->second->size());
        setup.drumVoices[v.key] = std::move(w);
    }
}

// A stream wave ("Mwa" n inside "Mtsp"): channels, coding and rate, then the samples.
void ReadStreamWaves(Reader inner, MobileSetup& setup, Warnings& warn) {
    while (!inner.AtEnd()) {
        Reader::Sub w = inner.NextChunk();
        if (!Is(w, "Mwa")) continue;
        Reader wr = inner.Inside(w);
        const uint8_t type = wr.U8("wave header");
        Wave wave;
        wave.rate = wr.U16("wave header");
        wave.channels = (type & 0x80) ? 2 : 1;
        const int coding = (type >> 4) & 7, bits = type & 0x0F;
        ByteView data = wr.Take(wr.Left(), "wave data");
        std::vector<int16_t> samples;
        if (coding == 2 && bits == 0) {
            samples = DecodeYamahaAdpcm(data, wave.channels == 2);
        } else if ((coding == 0 || coding == 1) && bits == 1) {
            const int offset = coding == 1 ? 128 : 0;  // offset binary or two's complement
            samples.reserve(data.size());
            for (uint8_t b : data)
                samples.push_back(
                    static_cast<int16_t>(static_cast<int8_t>(static_cast<uint8_t>(b - offset)) * 256));
        } else if (coding == 0 && bits == 3) {
            samples.reserve(data.size() / 2);
            for (size_t i = 0; i + 1 < data.size(); i += 2)
                samples.push_back(static_cast<int16_t>((data[i] << 8) | data[i + 1]));
        } else {
            warn.Add("a stream wave in a coding other than ADPCM or 8/16-bit PCM was left out");
            continue;
        }
        if (wave.rate == 0 || samples.empty()) continue;
        wave.frames = samples.size() / static_cast<size_t>(wave.channels);
        wave.samples = std::make_shared<const std::vector<int16_t>>(std::move(samples));
        setup.streamWaves[w.id[3]] = std::move(wave);
    }
}

// Mobile Standard compressed sequence: u32 decoded length, then a Huffman tree and the codes.
Bytes Decompress(Reader r) {
    const size_t start = r.Pos();
    const uint32_t n = r.U32("decoded length");
    constexpr uint32_t kMaxDecoded = 8u << 20;
    if (n > kMaxDecoded) r.Fail("compressed sequence announces " + std::to_string(n) + " bytes", start);
    ByteView bits = r.Take(r.Left(), "bit stream");
    size_t bit = 0;
    const size_t totalBits = bits.size() * 8;
    auto next = [&]() -> int {
        if (bit >= totalBits) r.Fail("compressed sequence ends inside its codes", r.End());
        const int v = (bits[bit / 8] >> (7 - bit % 8)) & 1;
        ++bit;
        return v;
    };
    // Nodes: value for leaves, children for internal ones.
    struct Node {
        int left = -1, right = -1;
        uint8_t value = 0;
    };
    std::vector<Node> nodes;
    int internal = 0;
    // Pre-order tree reading without recursion: a stack of parents waiting for a child.
    std::vector<std::pair<int, int>> stack;  // node, children already read
    int root = -1;
    do {
        const int id = static_cast<int>(nodes.size());
        nodes.push_back({});
        if (next()) {
            if (++internal > 255) r.Fail("compressed sequence has more than 255 internal tree nodes", start);
        } else {
            int v = 0;
            for (int i = 0; i < 8; ++i) v = (v << 1) | next();
            nodes[id].value = static_cast<uint8_t>(v);
            nodes[id].left = nodes[id].right = -2;  // leaf
        }
        if (root < 0) {
            root = id;
        } else {
            auto& parent = stack.back();
            (parent.second == 0 ? nodes[parent.first].left : nodes[parent.first].right) = id;
            ++parent.second;
        }
        if (nodes[id].left != -2) stack.push_back({id, 0});
        while (!stack.empty() && stack.back().second == 2) stack.pop_back();
    } while (!stack.empty());

    Bytes decoded;
    decoded.reserve(n);
    if (nodes[root].left == -2) {
        decoded.assign(n, nodes[root].value);
        return decoded;
    }
    while (decoded.size() < n) {
        int node = root;
        while (nodes[node].left != -2) node = next() ? nodes[node].right : nodes[node].left;
        decoded.push_back(nodes[node].value);
    }
    return decoded;
}

void ParseScoreTrack(const Reader::Sub& chunk, Reader r, int& hpsTracks, SmafMelody& m, TrackOut& out,
                     Warnings& warn) {
    const uint8_t format = r.U8("track header");
    r.U8("track header");  // sequence type: the whole sequence plays either way
    const uint8_t dCode = r.U8("track header"), gCode = r.U8("track header");
    const int d = TimeBaseMs(dCode), g = TimeBaseMs(gCode);
    if (d == 0) r.Fail("reserved TimeBase_D code " + Hex2(dCode), r.Pos() - 2);
    if (g == 0) r.Fail("reserved TimeBase_G code " + Hex2(gCode), r.Pos() - 1);
    SmafTrackInfo info;
    info.number = chunk.id[3];
    info.offset = chunk.header;
    bool drum[32] = {};
    if (format == 0x00) {
        info.kind = SmafTrackKind::HandyphoneStandard;
        ByteView status = r.Take(2, "channel status");
        for (int c = 0; c < 4; ++c) drum[c] = (((status[c / 2] >> (c % 2 ? 0 : 4)) & 3) == 3);
    } else if (format <= 0x03) {
        info.kind = format == 0x01   ? SmafTrackKind::MobileCompressed
                    : format == 0x02 ? SmafTrackKind::MobileStandard
                                     : SmafTrackKind::MobileStandard32;
        const size_t channels = format == 0x03 ? 32 : 16;
        ByteView status = r.Take(channels, "channel status");
        for (size_t c = 0; c < channels; ++c) drum[c] = (status[c] & 3) == 3;
    } else {
        r.Fail("score track format type " + Hex2(format) + " is not supported", chunk.body);
    }

    std::optional<Reader::Sub> sequence;
    std::optional<Reader::Sub> setupData;
    MobileSetup setup;
    while (!r.AtEnd()) {
        Reader::Sub sub = r.NextChunk();
        if (Is4(sub, "Mtsq")) {
            sequence = sub;
        } else if (Is4(sub, "Mtsu")) {
            setupData = sub;
        } else if (Is4(sub, "Mtsp")) {
            ReadStreamWaves(r.Inside(sub), setup, warn);
        }
    }
    if (!sequence) r.Fail("score track has no Mtsq sequence", chunk.header);
    if (setupData && info.kind != SmafTrackKind::HandyphoneStandard)
        ReadUserDrumVoices(r.Inside(*setupData), setup, warn);
    Reader seq = r.Inside(*sequence);
    if (info.kind == SmafTrackKind::HandyphoneStandard) {
        DecodeHps(seq, d, g, (hpsTracks++ * 4) % 16, drum, out, warn);
    } else if (info.kind != SmafTrackKind::MobileCompressed) {
        DecodeMobile(seq.Take(seq.Left(), "sequence"), sequence->body, sequence->name, d, g,
                     info.kind == SmafTrackKind::MobileStandard32, drum, setup, out);
    } else {
        const Bytes plain = Decompress(seq);
        try {
            DecodeMobile(plain, 0, sequence->name, d, g, false, drum, setup, out);
        } catch (Failure& f) {
            // The decoded bytes are not in the file: the error names the compressed sequence's
            // place, and where in the decoded bytes the fault lies.
            f.error.what = "at byte " + std::to_string(f.error.offset) +
                           " of the decompressed sequence: " + f.error.what;
            f.error.offset = sequence->body;
            throw;
        }
    }
    CloseTrack(out, out.endMs, warn);
    info.events = out.count;
    info.endMs = out.endMs;
    m.tracks.push_back(info);
}

void ParseAudioTrack(const Reader::Sub& chunk, Reader r, SmafMelody& m, TrackOut& out, Warnings& warn) {
    const uint8_t format = r.U8("track header");
    if (format != 0x00) r.Fail("audio track format type " + Hex2(format) + " is not supported", chunk.body);
    r.U8("track header");
    const uint16_t waveType = r.U16("track header");
    const uint8_t dCode = r.U8("track header"), gCode = r.U8("track header");
    const int d = TimeBaseMs(dCode), g = TimeBaseMs(gCode);
    if (d == 0) r.Fail("reserved TimeBase_D code " + Hex2(dCode), r.Pos() - 2);
    if (g == 0) r.Fail("reserved TimeBase_G code " + Hex2(gCode), r.Pos() - 1);
    const int channels = (waveType & 0x8000) ? 2 : 1;
    const int coding = (waveType >> 12) & 7;
    const int rateCode = (waveType >> 8) & 0x0F;
    const int baseBits = (waveType >> 4) & 0x0F;
    static constexpr uint32_t kRates[] = {4000, 8000, 11025, 22050, 44100};
    if (rateCode > 4)
        r.Fail("audio track sampling rate code " + std::to_string(rateCode) + " is reserved", chunk.body + 2);
    const uint32_t rate = kRates[rateCode];

    std::optional<Reader::Sub> sequence;
    std::map<int, Wave> waves;
    while (!r.AtEnd()) {
        Reader::Sub sub = r.NextChunk();
        if (Is4(sub, "Atsq")) {
            sequence = sub;
        } else if (Is(sub, "Awa")) {
            ByteView data = r.Inside(sub).Take(sub.size, "wave data");
            std::vector<int16_t> samples;
            if (coding == 1 && baseBits == 0) {
                samples = DecodeYamahaAdpcm(data, channels == 2);
            } else if (coding == 0 && baseBits == 1) {
                for (uint8_t b : data) samples.push_back(static_cast<int16_t>(static_cast<int8_t>(b) * 256));
            } else if (coding == 0 && baseBits == 3) {
                for (size_t i = 0; i + 1 < data.size(); i += 2)
                    samples.push_back(static_cast<int16_t>((data[i] << 8) | data[i + 1]));
            } else {
                warn.Add("an audio track in a coding other than ADPCM or 8/16-bit PCM was left out");
                continue;
            }
            Wave& wave = waves[sub.id[3]];
            wave.rate = rate;
            wave.channels = channels;
            wave.frames = samples.size() / static_cast<size_t>(channels);
            wave.samples = std::make_shared<const std::vector<int16_t>>(std::move(samples));
        }
    }
    if (!sequence) r.Fail("audio track has no Atsq sequence", chunk.header);

    SmafTrackInfo info;
    info.kind = SmafTrackKind::Audio;
    info.number = chunk.id[3];
    info.offset = chunk.header;
    Reader s = r.Inside(*sequence);
    int volume[4] = {127, 127, 127, 127}, expression[4] = {127, 127, 127, 127};
    uint64_t t = 0;
    while (!s.AtEnd()) {
        t += static_cast<uint64_t>(s.HpsNumber("duration")) * d;
        const size_t at = s.Pos();
        const uint8_t e = s.U8("event");
        ++out.count;
        if (e == 0x00) {
            const uint8_t cc = s.U8("control");
            if (cc == 0x00) {
                if (s.U8("end of sequence") == 0x00) {
                    out.ended = true;
                    out.endMs = t;
                    break;
                }
                continue;
            }
            const int ch = cc >> 6, index = cc & 0x0F;
            if (((cc >> 4) & 3) == 3) {
                const uint8_t v = s.U8("control value");
                if (index == 7) volume[ch] = v & 0x7F;
                if (index == 0xB) expression[ch] = v & 0x7F;
            } else if (((cc >> 4) & 3) == 0 && index != 0 && index != 15) {
                expression[ch] = kShortExpression[index];
            }
        } else if (e == 0xFF) {
            const uint8_t x = s.U8("event");
            if (x == 0xF0)
                s.Skip(s.U8("exclusive length"), "exclusive");
            else if (x != 0x00)
                s.Fail("unknown event FF " + Hex2(x), at);
        } else {
            const int ch = e >> 6, number = e & 0x3F;
            const uint32_t gate = s.HpsNumber("gate time");
            auto wave = waves.find(number);
            if (wave == waves.end()) {
                warn.Add("an audio event names a wave the track does not hold");
                continue;
            }
            EmitClip(out, t, static_cast<uint64_t>(gate) * g, wave->second,
                     static_cast<float>(volume[ch] * expression[ch]) / (127.0f * 127.0f));
        }
    }
    if (!out.ended) out.endMs = t;
    CloseTrack(out, out.endMs, warn);
    info.events = out.count;
    info.endMs = out.endMs;
    m.tracks.push_back(info);
}

void ParseContentsInfo(Reader r, SmafMelody& m) {
    ByteView head = r.Take(5, "contents info");
    m.contentsClass = head[0];
    m.contentsType = head[1];
    m.codeType = head[2];
    m.copyStatus = head[3];
    m.copyCount = head[4];
    ByteView text = r.Take(r.Left(), "contents info");
    m.contentsText.assign(text.begin(), text.end());
}

// Optional data never stops playback: what cannot be read is only reported.
void ParseOptionalData(Reader r, SmafMelody& m, Warnings& warn) {
    try {
        while (!r.AtEnd()) {
            Reader::Sub sub = r.NextChunk();
            if (!Is(sub, "Dch")) continue;
            Reader tags = r.Inside(sub);
            while (!tags.AtEnd()) {
                ByteView tag = tags.Take(2, "tag");
                const uint16_t len = tags.U16("tag length");
                ByteView value = tags.Take(len, "tag data");
                m.tags.emplace_back(std::string(tag.begin(), tag.end()),
                                    std::string(value.begin(), value.end()));
            }
        }
    } catch (const Failure&) {
        warn.Add("the optional data (OPDA) could not be read and was ignored");
    }
}

}  // namespace

SmafResult ParseSmaf(ByteView file) {
    SmafResult result;
    SmafMelody& m = result.melody;
    Warnings warn{m.warnings};
    try {
        Reader top(file, 0, file.size(), "MMMD");
        if (file.size() < 8) top.Fail("the file is too short for a SMAF header");
        if (!std::equal(file.begin(), file.begin() + 4, "MMMD"))
            top.Fail("the file does not begin with \"MMMD\"", 0);
        const uint64_t s = ReadU32BE(&file[4]);
        if (s + 8 > file.size())
            top.Fail("the header announces " + std::to_string(s + 8) + " bytes but the file has " +
                         std::to_string(file.size()),
                     4);
        if (s < 2) top.Fail("the file chunk is too small to hold a CRC", 4);
        // Chunks end 2 bytes before the end of the file chunk, where the CRC lies; writers without
        // a CRC let the last chunk run to the end instead.
        size_t end = 8 + s - 2;
        {
            Reader walk(file, 8, 8 + s, "MMMD");
            size_t pos = 8;
            while (pos < end) {
                Reader::Sub sub = walk.NextChunk();
                pos = sub.body + sub.size;
            }
            if (pos == 8 + s && end != pos) {
                end = pos;
            } else if (pos != end) {
                top.Fail("the last chunk runs into the CRC", end);
            }
        }
        m.crcPresent = end == 8 + s - 2;
        if (m.crcPresent) {
            const uint16_t stored = static_cast<uint16_t>((file[end] << 8) | file[end + 1]);
            const uint16_t computed = SmafCrc(file.first(end));
            m.crcMatches = stored == computed;
            if (!m.crcMatches) {
                char w[96];
                std::snprintf(w, sizeof w, "CRC mismatch: stored 0x%04X, computed 0x%04X", stored, computed);
                warn.Add(w);
            }
        } else {
            warn.Add("the file has no CRC");
        }

        Reader chunks(file, 8, end, "MMMD");
        std::vector<TrackOut> outs;
        bool phrases = false;
        int hpsTracks = 0;
        bool first = true;
        while (!chunks.AtEnd()) {
            Reader::Sub sub = chunks.NextChunk();
            Reader body = chunks.Inside(sub);
            if (Is4(sub, "CNTI")) {
                ParseContentsInfo(body, m);
            } else if (first) {
                warn.Add("the file does not begin with contents info (CNTI)");
            }
            first = false;
            if (Is4(sub, "OPDA")) {
                ParseOptionalData(body, m, warn);
            } else if (Is(sub, "MTR")) {
                outs.emplace_back();
                ParseScoreTrack(sub, body, hpsTracks, m, outs.back(), warn);
            } else if (Is(sub, "ATR")) {
                outs.emplace_back();
                ParseAudioTrack(sub, body, m, outs.back(), warn);
            } else if (Is4(sub, "MMMG")) {
                phrases = true;
            }
        }
        // Phrase containers hold voices and sequences keyed by tone exclusives whose layout no
        // public description gives and no decoding here has confirmed: guessing it would play noise.
        if (outs.empty())
            warn.Add(phrases ? "the file holds only phrase chunks (MMMG), whose layout is not known; "
                               "they are not played"
                             : "the file has no score or audio track");

        Performance& p = m.performance;
        for (auto& o : outs) {
            p.events.insert(p.events.end(), o.events.begin(), o.events.end());
            std::vector<PerfEvent>().swap(o.events);
            for (auto& c : o.clips) p.clips.push_back(std::move(c));
            p.durationMs = std::max(p.durationMs, o.endMs);
        }
        std::stable_sort(p.events.begin(), p.events.end(), [](const PerfEvent& a, const PerfEvent& b) {
            if (a.ms != b.ms) return a.ms < b.ms;
            return (a.kind == PerfKind::NoteOff) > (b.kind == PerfKind::NoteOff);
        });
        std::stable_sort(p.clips.begin(), p.clips.end(),
                         [](const PcmClip& a, const PcmClip& b) { return a.startMs < b.startMs; });
        result.ok = true;
    } catch (const Failure& f) {
        result.ok = false;
        result.error = f.error;
    }
    return result;
}

}  // namespace quillon
