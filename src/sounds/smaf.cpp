#include "sounds/smaf.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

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
};

void Emit(TrackOut& out, uint64_t ms, PerfKind kind, int channel, int a, int b = 0, int bend = 8192) {
    PerfEvent e;
    e.ms = ms;
    e.kind = kind;
    e.channel = static_cast<uint8_t>(channel & 15);
    e.a = static_cast<uint8_t>(std::clamp(a, 0, 127));
    e.b = static_cast<uint8_t>(std::clamp(b, 0, 127));
    e.bend = static_cast<uint16_t>(std::clamp(bend, 0, 16383));
    out.events.push_back(e);
}

void EmitNote(TrackOut& out, uint64_t ms, uint64_t gateMs, int channel, int key, int velocity) {
    Emit(out, ms, PerfKind::NoteOn, channel, key, velocity);
    Emit(out, ms + gateMs, PerfKind::NoteOff, channel, key);
}

struct Warnings {
    std::vector<std::string>& list;
    void Add(const std::string& w) {
        if (std::find(list.begin(), list.end(), w) == list.end()) list.push_back(w);
    }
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
                r.Skip(r.U8("exclusive length"), "exclusive");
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
    out.endMs = t;
}

struct StreamWave {
    uint32_t rate = 0;
    int channels = 1;
    std::shared_ptr<const std::vector<int16_t>> samples;
};

// Mobile Standard sequence: 16 channels, MIDI-like status bytes.
void DecodeMobile(ByteView seq, size_t seqOffset, const std::string& chunk, int d, int g,
                  const bool drumType[16], const std::map<int, StreamWave>& waves, TrackOut& out) {
    Reader r(seq, 0, seq.size(), chunk);
    int velocity[16];
    bool drum[16];
    std::fill(velocity, velocity + 16, 64);
    for (int c = 0; c < 16; ++c) {
        drum[c] = drumType[c];
        if (drum[c]) Emit(out, 0, PerfKind::Drum, c, 1);
    }
    uint64_t t = 0;
    try {
        while (!r.AtEnd()) {
            t += static_cast<uint64_t>(r.Vlq("duration")) * d;
            const size_t at = r.Pos();
            const uint8_t status = r.U8("event");
            const int ch = status & 0x0F;
            ++out.count;
            switch (status >> 4) {
                case 0x8:
                case 0x9: {
                    const uint8_t key = r.U8("key");
                    if (status >= 0x90) velocity[ch] = r.U8("velocity") & 0x7F;
                    const uint64_t gate = static_cast<uint64_t>(r.Vlq("gate time")) * g;
                    auto wave = waves.find(ch + 1);
                    if (key == 0 && wave != waves.end()) {
                        // A stream wave is started by key 0 on the channel that names it.
                        PcmClip clip;
                        clip.startMs = t;
                        clip.rate = wave->second.rate;
                        clip.channels = wave->second.channels;
                        clip.samples = wave->second.samples;
                        clip.lengthMs = clip.samples->size() * 1000ull / (clip.rate * clip.channels);
                        out.clips.push_back(std::move(clip));
                    } else if (gate > 0) {
                        EmitNote(out, t, gate, ch, key & 0x7F, velocity[ch]);
                    }
                    break;
                }
                case 0xA:
                    r.Skip(2, "reserved event");
                    break;
                case 0xB: {
                    const uint8_t cc = r.U8("controller"), v = r.U8("controller value");
                    if (cc == 0x00) {
                        // Bank 0x7D is the drum bank, 0x7C the melody bank; other values keep the role.
                        const bool rhythm = v == 0x7D ? true : v == 0x7C ? false : drum[ch];
                        if (rhythm != drum[ch]) {
                            drum[ch] = rhythm;
                            Emit(out, t, PerfKind::Drum, ch, rhythm ? 1 : 0);
                        }
                    } else if (cc != 0x20) {
                        Emit(out, t, PerfKind::Control, ch, cc & 0x7F, v);
                    }
                    break;
                }
                case 0xC: {
                    const uint8_t p = r.U8("program");
                    if (!drum[ch]) Emit(out, t, PerfKind::Program, ch, p & 0x7F);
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
    bool drum[16] = {};
    if (format == 0x00) {
        info.kind = SmafTrackKind::HandyphoneStandard;
        ByteView status = r.Take(2, "channel status");
        for (int c = 0; c < 4; ++c) drum[c] = (((status[c / 2] >> (c % 2 ? 0 : 4)) & 3) == 3);
    } else if (format == 0x01 || format == 0x02) {
        info.kind = format == 0x01 ? SmafTrackKind::MobileCompressed : SmafTrackKind::MobileStandard;
        ByteView status = r.Take(16, "channel status");
        for (int c = 0; c < 16; ++c) drum[c] = (status[c] & 3) == 3;
    } else {
        r.Fail("score track format type " + Hex2(format) + " is not supported", chunk.body);
    }

    std::optional<Reader::Sub> sequence;
    std::map<int, StreamWave> waves;
    while (!r.AtEnd()) {
        Reader::Sub sub = r.NextChunk();
        if (Is4(sub, "Mtsq")) {
            sequence = sub;
        } else if (Is4(sub, "Mtsp")) {
            Reader inner = r.Inside(sub);
            while (!inner.AtEnd()) {
                Reader::Sub w = inner.NextChunk();
                if (!Is(w, "Mwa")) continue;
                Reader wr = inner.Inside(w);
                const uint8_t type = wr.U8("wave header");
                StreamWave wave;
                wave.rate = wr.U16("wave header");
                wave.channels = (type & 0x80) ? 2 : 1;
                const int fmt = (type >> 4) & 7;
                ByteView data = wr.Take(wr.Left(), "wave data");
                if (fmt != 2 || (type & 0x0F) != 0 || wave.rate == 0) {
                    warn.Add("a stream wave in a format other than 4-bit ADPCM was left out");
                    continue;
                }
                wave.samples =
                    std::make_shared<const std::vector<int16_t>>(DecodeYamahaAdpcm(data, wave.channels == 2));
                waves[w.id[3]] = std::move(wave);
            }
        }
    }
    if (!sequence) r.Fail("score track has no Mtsq sequence", chunk.header);
    Reader seq = r.Inside(*sequence);
    if (info.kind == SmafTrackKind::HandyphoneStandard) {
        DecodeHps(seq, d, g, (hpsTracks++ * 4) % 16, drum, out, warn);
    } else if (info.kind == SmafTrackKind::MobileStandard) {
        DecodeMobile(seq.Take(seq.Left(), "sequence"), sequence->body, sequence->name, d, g, drum, waves,
                     out);
    } else {
        const Bytes plain = Decompress(seq);
        try {
            DecodeMobile(plain, 0, sequence->name, d, g, drum, waves, out);
        } catch (Failure& f) {
            // The decoded bytes are not in the file: the error names the compressed sequence's
            // place, and where in the decoded bytes the fault lies.
            f.error.what = "at byte " + std::to_string(f.error.offset) + " of the decompressed sequence: " +
                           f.error.what;
            f.error.offset = sequence->body;
            throw;
        }
    }
    if (!out.ended) {
        warn.Add("a sequence has no end-of-sequence event");
        for (const auto& e : out.events) out.endMs = std::max(out.endMs, e.ms);
    }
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
    std::map<int, std::shared_ptr<const std::vector<int16_t>>> waves;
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
            waves[sub.id[3]] = std::make_shared<const std::vector<int16_t>>(std::move(samples));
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
            PcmClip clip;
            clip.startMs = t;
            clip.lengthMs = static_cast<uint64_t>(gate) * g;
            clip.rate = rate;
            clip.channels = channels;
            clip.samples = wave->second;
            clip.gain = static_cast<float>(volume[ch] * expression[ch]) / (127.0f * 127.0f);
            out.clips.push_back(std::move(clip));
        }
    }
    if (!out.ended) {
        warn.Add("a sequence has no end-of-sequence event");
        out.endMs = t;
    }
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
            }
        }
        if (outs.empty()) warn.Add("the file has no score or audio track");

        Performance& p = m.performance;
        for (auto& o : outs) {
            p.events.insert(p.events.end(), o.events.begin(), o.events.end());
            for (auto& c : o.clips) p.clips.push_back(std::move(c));
            p.durationMs = std::max(p.durationMs, o.endMs);
        }
        std::stable_sort(p.events.begin(), p.events.end(), [](const PerfEvent& a, const PerfEvent& b) {
            if (a.ms != b.ms) return a.ms < b.ms;
            return (a.kind == PerfKind::NoteOff) > (b.kind == PerfKind::NoteOff);
        });
        result.ok = true;
    } catch (const Failure& f) {
        result.ok = false;
        result.error = f.error;
    }
    return result;
}

}  // namespace quillon
