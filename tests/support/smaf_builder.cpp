/*
 * Builds SMAF files byte by byte for tests. Small encoders write big-endian sizes, Handyphone
 * Standard numbers and note bytes, variable-length quantities, Huffman codes and Yamaha ADPCM, and
 * they feed track builders. The track builders wrap their sequences in chunks, which SmafFile
 * joins under an MMMD header, with a CRC by default. A timed sequence is written as a wait before
 * each event, counted from the previous event, and then a last wait and the end bytes. The
 * RealWorld helpers first build an arrangement of notes, turn it into timed events, sort them
 * stably and only then encode the waits, so events given at one time keep the order they were
 * pushed in.
 */
#include "support/smaf_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <queue>
#include <stdexcept>

#include "sounds/smaf.h"

namespace quillon::support {

namespace {
// Writes v most significant byte first; e.g. 0x0102 gives 00 00 01 02.
void AppendBE32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void Append(Bytes& b, ByteView more) { b.insert(b.end(), more.begin(), more.end()); }

// Values 0..127 take one byte. Values 128..16511 take two: the first has bit 7 set and holds the
// high bits of v-128, the second holds its low seven bits. E.g. 125 gives 7D and 200 gives 80 48.
// 16511 = 128 + 127*128 + 127 is the largest value that fits.
void HpsNumber(Bytes& b, int v) {
    if (v < 0 || v > 16511) throw std::invalid_argument("HPS number out of range");
    if (v < 128) {
        b.push_back(static_cast<uint8_t>(v));
    } else {
        b.push_back(static_cast<uint8_t>(0x80 | ((v - 128) >> 7)));
        b.push_back(static_cast<uint8_t>((v - 128) & 0x7F));
    }
}

// Writes seven bits per byte, most significant group first, with bit 7 set on every byte but the
// last. tmp holds the groups in reverse order, and five groups cover 32 bits. E.g. 200 gives 81
// 48, and 0 gives a single 00.
void Vlq(Bytes& b, uint32_t v) {
    uint8_t tmp[5];
    int n = 0;
    do {
        tmp[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v);
    while (n--) b.push_back(static_cast<uint8_t>(tmp[n] | (n ? 0x80 : 0)));
}

// Note byte of the Handyphone Standard: channel 0, octave and key 1..12 (C sharp .. C).
uint8_t HpsNote(int midi) {
    // k runs 1..48, so only MIDI keys 37..84 pass. The octave goes in the high nibble and 1..12 in
    // the low one. E.g. key 60: k = 24, octave 1, byte 0x1C; key 37 gives 0x01.
    const int k = midi - 36;
    if (k < 1 || k > 48) throw std::invalid_argument("key outside the Handyphone Standard range");
    const int octave = (k - 1) / 12;
    return static_cast<uint8_t>((octave << 4) | (k - 12 * octave));
}
}  // namespace

// Writes the ID, then the body length as a 32-bit big-endian value, then the body; the size leaves
// out the eight header bytes.
Bytes SmafChunk(const std::string& id, ByteView body) {
    if (id.size() != 4) throw std::invalid_argument("chunk IDs have four bytes");
    Bytes b(id.begin(), id.end());
    AppendBE32(b, static_cast<uint32_t>(body.size()));
    Append(b, body);
    return b;
}

// The number is appended as a raw byte, so "MTR" with 5 gives the four-byte ID MTR followed by
// 0x05.
Bytes SmafChunk(const std::string& id3, uint8_t number, ByteView body) {
    return SmafChunk(id3 + static_cast<char>(number), body);
}

// The size written after MMMD counts the chunks plus the two CRC bytes. It must be in place before
// SmafCrc runs, because the CRC is taken over the whole file built so far, header included. The
// CRC then follows, high byte first.
Bytes SmafFile(const std::vector<Bytes>& chunks, bool withCrc) {
    Bytes body;
    for (const auto& c : chunks) Append(body, c);
    Bytes file = {'M', 'M', 'M', 'D'};
    AppendBE32(file, static_cast<uint32_t>(body.size() + (withCrc ? 2 : 0)));
    Append(file, body);
    if (withCrc) {
        const uint16_t crc = SmafCrc(file);
        file.push_back(static_cast<uint8_t>(crc >> 8));
        file.push_back(static_cast<uint8_t>(crc));
    }
    return file;
}

Bytes ContentsInfo(uint8_t type, uint8_t codeType) {
    const Bytes body = {0x00, type, codeType, 0x00, 0x00};
    return SmafChunk("CNTI", body);
}

// Each note's wait is the previous note's length, so notes follow one another without gaps, and
// the first note waits 0. E.g. {{60,125},{64,125}} gives 00 1C 7D, 7D 24 7D, then a wait of 7D
// before the end bytes. Lengths above 16511 units or keys outside 37..84 throw.
Bytes HpsTrack(const std::vector<TuneNote>& tune, int program) {
    Bytes seq;
    // A program event is written only for a non-zero program, at wait 0, ahead of the first note.
    if (program != 0) {
        seq.insert(seq.end(), {0x00, 0x00, 0x30, static_cast<uint8_t>(program)});
    }
    int wait = 0;
    for (const auto& n : tune) {
        HpsNumber(seq, wait);
        seq.push_back(HpsNote(n.key));
        HpsNumber(seq, n.units);
        wait = n.units;
    }
    // This last wait lets the final note run its whole length before the end bytes.
    HpsNumber(seq, wait);
    seq.insert(seq.end(), {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00});
    // A fixed six-byte track header comes first, then the sequence as an Mtsq sub-chunk, all
    // inside track 0.
    Bytes body = {0x00, 0x00, 0x02, 0x02, 0x00, 0x00};
    Append(body, SmafChunk("Mtsq", seq));
    return SmafChunk("MTR", 0, body);
}

// The first header byte is 0x01 for a compressed sequence, overriding format. Sixteen zero bytes
// follow the four-byte header, and the track number is 5.
Bytes MobileTrackWithSequence(ByteView sequence, bool compressed, uint8_t format) {
    Bytes body = {compressed ? uint8_t{0x01} : format, 0x00, 0x02, 0x02};
    body.resize(body.size() + 16, 0x00);
    Append(body, SmafChunk("Mtsq",
                           compressed ? HuffmanCompress(sequence) : Bytes(sequence.begin(), sequence.end())));
    return SmafChunk("MTR", 5, body);
}

// Timing is the same as in HpsTrack, but waits and lengths are variable-length quantities, so
// there is no 16511 limit. Each note is status 0x90 for channel 0, then the key, the velocity and
// its length. Keys and velocities are cast to bytes as they are.
Bytes MobileTrack(const std::vector<TuneNote>& tune, bool compressed, int program, int velocity) {
    Bytes seq;
    // A program change for channel 0 at wait 0, written only for a non-zero program.
    if (program != 0) seq.insert(seq.end(), {0x00, 0xC0, static_cast<uint8_t>(program)});
    uint32_t wait = 0;
    for (const auto& n : tune) {
        Vlq(seq, wait);
        seq.insert(seq.end(), {0x90, static_cast<uint8_t>(n.key), static_cast<uint8_t>(velocity)});
        Vlq(seq, static_cast<uint32_t>(n.units));
        wait = static_cast<uint32_t>(n.units);
    }
    Vlq(seq, wait);
    // FF 2F 00 ends the sequence, as in Standard MIDI Files.
    seq.insert(seq.end(), {0xFF, 0x2F, 0x00});
    return MobileTrackWithSequence(seq, compressed);
}

// Output: the input length as a big-endian u32; then the tree in preorder, with 1 for an inner
// node and 0 plus the symbol's eight bits for a leaf; then each input byte's code, 0 for left and
// 1 for right. Bits are packed most significant first, with zero bits padding the last byte. E.g.
// {7, 7, 3}: tree bits 1, 0 00000011, 0 00000111, then codes 1 1 0, giving 22 bits in 3 bytes and
// 7 bytes in all.
Bytes HuffmanCompress(ByteView plain) {
    struct Node {
        int symbol = -1;
        std::unique_ptr<Node> left, right;
    };
    std::map<int, size_t> counts;
    for (uint8_t b : plain) ++counts[b];
    // Empty input still gets a one-leaf tree, so the walk below has a root; that tree is written
    // with no code bits after it.
    if (counts.empty()) counts[0] = 1;
    using Item = std::pair<size_t, Node*>;
    // The greater-than comparison puts the smallest count at the queue's top.
    auto later = [](const Item& a, const Item& b) { return a.first > b.first; };
    std::priority_queue<Item, std::vector<Item>, decltype(later)> queue(later);
    // owned keeps every node alive until it is moved under a parent. take finds the node by a
    // linear search and leaves a null slot behind.
    std::vector<std::unique_ptr<Node>> owned;
    for (auto [symbol, count] : counts) {
        owned.push_back(std::make_unique<Node>());
        owned.back()->symbol = symbol;
        queue.push({count, owned.back().get()});
    }
    std::unique_ptr<Node> root;
    // Merges the two rarest nodes, the first popped going left, until one node remains. A single
    // symbol never enters the loop, so it becomes a leaf root with an empty code.
    while (queue.size() > 1) {
        auto a = queue.top();
        queue.pop();
        auto b = queue.top();
        queue.pop();
        auto parent = std::make_unique<Node>();
        auto take = [&](Node* n) {
            for (auto& o : owned)
                if (o.get() == n) return std::move(o);
            throw std::logic_error("lost a Huffman node");
        };
        parent->left = take(a.second);
        parent->right = take(b.second);
        owned.push_back(std::move(parent));
        queue.push({a.first + b.first, owned.back().get()});
    }
    // Exactly one entry is still non-null after the merges, and that entry is the root.
    for (auto& o : owned)
        if (o) root = std::move(o);

    std::vector<bool> bits;
    std::map<int, std::vector<bool>> codes;
    // Writes the tree bits and, at each leaf, stores the path taken to it as that symbol's code.
    // path grows before each descent and shrinks after it, so it always matches the current depth.
    auto walk = [&](auto&& self, const Node* n, std::vector<bool>& path) -> void {
        if (!n->left) {
            bits.push_back(false);
            for (int i = 7; i >= 0; --i) bits.push_back((n->symbol >> i) & 1);
            codes[n->symbol] = path;
            return;
        }
        bits.push_back(true);
        path.push_back(false);
        self(self, n->left.get(), path);
        path.back() = true;
        self(self, n->right.get(), path);
        path.pop_back();
    };
    std::vector<bool> path;
    walk(walk, root.get(), path);
    for (uint8_t b : plain)
        for (bool bit : codes[b]) bits.push_back(bit);
    Bytes out;
    AppendBE32(out, static_cast<uint32_t>(plain.size()));
    // Packs the bits eight at a time; positions past the end read as 0, which pads the final byte.
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t byte = 0;
        for (size_t k = 0; k < 8; ++k)
            byte = static_cast<uint8_t>((byte << 1) | (i + k < bits.size() && bits[i + k]));
        out.push_back(byte);
    }
    return out;
}

// The state is the predictor and the step. For each sample, a 3-bit magnitude m is chosen so that
// step*(2m+1)/8 lies nearest |diff|, and the sign is added as bit 3. The predictor is then updated
// with that rebuilt value, not with the input. E.g. first sample 1000: 8*1000/127 is about 63, so
// m clamps to 7; d = 127*15>>3 = 238, the predictor becomes 238 and the step 127*614>>8 = 304.
Bytes EncodeYamahaAdpcm(const std::vector<int16_t>& samples) {
    static constexpr int kScale[8] = {230, 230, 230, 230, 307, 409, 512, 614};
    int predictor = 0, step = 127;
    auto encode = [&](int x) {
        const int diff = x - predictor;
        const int magnitude = std::abs(diff);
        int m = static_cast<int>(std::lround((8.0 * magnitude / step - 1.0) / 2.0));
        m = std::clamp(m, 0, 7);
        const int nibble = (diff < 0 ? 8 : 0) | m;
        const int d = (step * (2 * m + 1)) >> 3;
        predictor = std::clamp(diff < 0 ? predictor - d : predictor + d, -32768, 32767);
        // The step is scaled by kScale[m]/256 and kept within 127..24576, so small m shrink it by
        // 230/256.
        step = std::clamp((step * kScale[m]) >> 8, 127, 24576);
        return nibble;
    };
    Bytes out;
    // Two samples go in each byte, the earlier in the low nibble. An odd count pads with a zero
    // sample, which still moves the state on.
    for (size_t i = 0; i < samples.size(); i += 2) {
        const int low = encode(samples[i]);
        const int high = i + 1 < samples.size() ? encode(samples[i + 1]) : encode(0);
        out.push_back(static_cast<uint8_t>(low | (high << 4)));
    }
    return out;
}

// rateCode must be 0..4, since it indexes kRates.
Bytes AdpcmTrack(const std::vector<int16_t>& samples, int rateCode) {
    static constexpr int kRates[] = {4000, 8000, 11025, 22050, 44100};
    const Bytes wave = EncodeYamahaAdpcm(samples);
    // Each byte holds two samples, so the wave lasts 2000*bytes/rate ms, rounded down, then
    // rounded up to whole 4 ms units. E.g. 6400 samples at 8000 Hz give 3200 bytes, 800 ms and 200
    // units. Waves past 16511 units, about 66 s, make HpsNumber throw.
    const int ms = static_cast<int>(2000LL * static_cast<long long>(wave.size()) / kRates[rateCode]);
    const int units = (ms + 3) / 4;
    // The length in units is written twice after these fixed event bytes, and the same end bytes
    // as in HpsTrack close the sequence.
    Bytes seq = {0x00, 0x00, 0x37, 0x7F, 0x00, 0x01};
    HpsNumber(seq, units);
    HpsNumber(seq, units);
    seq.insert(seq.end(), {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00});
    // The third byte puts rateCode in the low nibble beside 0x10, e.g. 0x11 for 8000 Hz. Wave 1
    // goes in an Awa chunk after the Atsq sequence, inside audio track 0.
    Bytes body = {0x00, 0x00, static_cast<uint8_t>(0x10 | rateCode), 0x00, 0x02, 0x02};
    Append(body, SmafChunk("Atsq", seq));
    Append(body, SmafChunk("Awa", 1, wave));
    return SmafChunk("ATR", 0, body);
}

std::vector<int16_t> Sine(double hz, int rate, int samples, int amplitude) {
    std::vector<int16_t> out(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        out[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    return out;
}

// 125 units of 4 ms give the 500 ms per note. The HPS file uses the default CNTI and program 0, so
// it has no program event.
Bytes MinimalHpsMelody() { return SmafFile({ContentsInfo(), HpsTrack({{60, 125}, {64, 125}, {67, 125}})}); }

Bytes MinimalMobileMelody() {
    return SmafFile({ContentsInfo(0x32, 0x01), MobileTrack({{60, 125}, {64, 125}, {67, 125}}, false)});
}

namespace {
// A short phrase of the demo: a rising and falling line.
std::vector<TuneNote> DemoTune(int shift) {
    // Fifteen notes of 50 units (200 ms) each, the last stretched to 150. shift moves every key,
    // and the compressed demo's -12 keeps it within the ranges above.
    std::vector<TuneNote> t;
    for (int k : {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62, 60}) t.push_back({k + shift, 50});
    t.back().units = 150;
    return t;
}
}  // namespace

Bytes DemoHpsMelody() { return SmafFile({ContentsInfo(), HpsTrack(DemoTune(0), 10)}); }
Bytes DemoMobileMelody() { return SmafFile({ContentsInfo(0x32, 0x01), MobileTrack(DemoTune(0), false, 73)}); }
// Type 0x34 content info goes with the compressed Mobile track; program 0 writes no program event.
Bytes DemoCompressedMelody() {
    return SmafFile({ContentsInfo(0x34, 0x01), MobileTrack(DemoTune(-12), true, 0)});
}
// Two 400 ms notes sound beside the 800 ms ADPCM sine traced at AdpcmTrack.
Bytes DemoAdpcmMelody() {
    return SmafFile({ContentsInfo(0x32, 0x01), MobileTrack({{72, 100}, {76, 100}}, false, 11),
                     AdpcmTrack(Sine(440.0, 8000, 6400), 1)});
}

Bytes LongMobileMelody(int seconds, bool compressed) {
    // Program changes for channels 0, 1 and 2, each at wait 0.
    Bytes seq = {0x00, 0xC0, 0x00, 0x00, 0xC1, 0x30, 0x00, 0xC2, 0x21};
    const int steps = seconds * 4;  // a chord every 250 ms
    static constexpr int kRoots[] = {60, 65, 67, 64, 62, 69};
    for (int i = 0; i < steps; ++i) {
        const int root = kRoots[i % 6];
        // Each chord starts 62 units (248 ms) after the previous one. So 10 seconds give 40 chords
        // lasting 40*62 = 2480 units, which is 9.92 s.
        Vlq(seq, i == 0 ? 0 : 62);  // 62.5 units of 4 ms, rounded
        // Each chord is three notes on channels 0, 1 and 2: the root, the root plus 4 and the root
        // an octave down. Each note has a velocity and a one-byte length of 60, and the second and
        // third notes wait 0.
        seq.insert(seq.end(), {0x90, static_cast<uint8_t>(root), 90, 60});
        seq.insert(seq.end(), {0x00, 0x91, static_cast<uint8_t>(root + 4), 70, 60});
        seq.insert(seq.end(), {0x00, 0x92, static_cast<uint8_t>(root - 12), 80, 60});
    }
    // 62 is below 128, so it stands alone as a one-byte wait before the end bytes.
    seq.insert(seq.end(), {62, 0xFF, 0x2F, 0x00});
    return SmafFile({ContentsInfo(0x32, 0x01), MobileTrackWithSequence(seq, compressed)});
}

// Each record takes at least 8 bytes even when the stride is smaller: the address and the size are
// written by WriteU32, and the rest is 0xEE. The closing zero record has the same length. E.g. two
// records at stride 16 give 48 bytes.
Bytes SoundTableBytes(const std::vector<std::pair<uint32_t, uint32_t>>& records, uint32_t stride) {
    Bytes out;
    for (const auto& [address, size] : records) {
        Bytes record(stride < 8 ? 8 : stride, 0xEE);
        WriteU32(record.data(), address);
        WriteU32(record.data() + 4, size);
        Append(out, record);
    }
    out.resize(out.size() + (stride < 8 ? 8 : stride), 0x00);
    return out;
}

}  // namespace quillon::support

namespace quillon::support {

// Each group of up to seven bytes becomes a lead byte holding their top bits, the first byte's at
// bit 6, followed by their low seven bits, so no output byte has bit 7 set. A short last group of
// n bytes yields n+1 bytes. E.g. 400 bytes: 57 full groups and one group of 1 give 57*8+2 = 458
// bytes.
Bytes PackSevenInEight(ByteView bytes) {
    Bytes out;
    for (size_t i = 0; i < bytes.size(); i += 7) {
        const size_t n = std::min<size_t>(7, bytes.size() - i);
        uint8_t high = 0;
        for (size_t k = 0; k < n; ++k) high |= static_cast<uint8_t>((bytes[i + k] >> 7) << (6 - k));
        out.push_back(high);
        for (size_t k = 0; k < n; ++k) out.push_back(bytes[i + k] & 0x7F);
    }
    return out;
}

namespace {
// Parses pairs of hex digits and skips spaces. Pairs need no space between them, so string
// literals joined without one still parse.
Bytes Hex(const char* text) {
    Bytes out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) Append(out, p);
    return out;
}

// A Mobile Standard score track body: header, channel status, then the sub-chunks.
Bytes MobileBody(uint8_t format, ByteView subChunks) {
    // Four header bytes come first, then zeroed channel status: 32 bytes for format 0x03, 16 for
    // any other.
    Bytes body = {format, 0x00, 0x02, 0x02};
    body.resize(body.size() + (format == 0x03 ? 32 : 16), 0x00);
    Append(body, subChunks);
    return body;
}

// An "Mwa" wave: mono Yamaha ADPCM at 8 kHz.
Bytes StreamWave(int number, ByteView adpcm) {
    // Three fixed bytes come before the ADPCM data, and number becomes the chunk ID's fourth byte.
    Bytes body = {0x20, 0x1F, 0x40};
    Append(body, adpcm);
    return SmafChunk("Mwa", static_cast<uint8_t>(number), body);
}

// Writes 0xF0, the data length as a variable-length quantity, then the data. Callers end the data
// with 0xF7 themselves, so the length counts it.
Bytes Exclusive(ByteView data) {
    Bytes out = {0xF0};
    Vlq(out, static_cast<uint32_t>(data.size()));
    Append(out, data);
    return out;
}

// The fact sheet's PCM drum voice (envelope copied from a real voice): bank 0x7D/0, the program,
// the key, 8 kHz, end point `end`, the wave number.
Bytes DrumVoice(int program, int key, int end, int wave) {
    // Template bytes 7 and 8 take the program and the key, and 0x1C takes the wave number. Bytes
    // 0x19..0x1B split the end point into bits 8..14, bit 7 (moved to bit 6) and bits 0..6. E.g.
    // end 1200 gives 0x04, 0x40, 0x30.
    Bytes v =
        Hex("43 79 06 7F 01 7D 00 03 0E 01 01 1F 40 79 00 48 55 2A 00 00 00 00 00 00 00 03 00 20 00 F7");
    v[7] = static_cast<uint8_t>(program);
    v[8] = static_cast<uint8_t>(key);
    v[0x19] = static_cast<uint8_t>((end >> 8) & 0x7F);
    v[0x1A] = static_cast<uint8_t>(((end >> 7) & 1) << 6);
    v[0x1B] = static_cast<uint8_t>(end & 0x7F);
    v[0x1C] = static_cast<uint8_t>(wave);
    return Exclusive(v);
}

// A fixed prefix, the wave number and a zero byte come first. The data follows packed seven in
// eight, so it stays below 0x80, then the closing 0xF7, all inside Exclusive.
Bytes DrumWave(int number, ByteView adpcm) {
    Bytes data = {0x43, 0x79, 0x06, 0x7F, 0x03, static_cast<uint8_t>(number), 0x00};
    Append(data, PackSevenInEight(adpcm));
    data.push_back(0xF7);
    return Exclusive(data);
}

// Alternating 0x77 and 0xFF bytes, starting with 0x77. Each byte holds two ADPCM samples, so 400
// bytes make 800 samples.
Bytes SquareAdpcm(size_t bytes) {
    Bytes out;
    for (size_t i = 0; i < bytes; ++i) out.push_back(i % 2 ? 0xFF : 0x77);
    return out;
}
}  // namespace

// Track 7 with a format 0x03 body, so its channel status takes 32 bytes.
Bytes Format3ThreeNotes() {
    const Bytes seq = Hex("00 10 3C 64 7D 7D 90 40 64 7D 7D 10 43 64 7D 7D FF 2F 00");
    return SmafFile(
        {ContentsInfo(0x32, 0x01), SmafChunk("MTR", 7, MobileBody(0x03, SmafChunk("Mtsq", seq)))});
}

Bytes StreamKeySelectsWave() {
    return StreamWavesWithSequence(
        Hex("00 B5 00 7D 00 B5 20 00 00 C5 00 00 BA 00 7D 00 BA 20 00 00 CA 00"
            "00 95 01 7F 7D 7D 9A 00 7F 19 7D FF 2F 00"));
}

// Set-up, sequence and waves go in that order, as Mtsu, Mtsq and Mtsp. Waves 1 and 2 hold 400 and
// 2000 ADPCM bytes, which are 800 and 4000 samples.
Bytes StreamWavesWithSequence(ByteView seq) {
    const Bytes setup = Hex("F0 07 43 79 06 7F 07 01 F7");
    const Bytes waves = Cat({StreamWave(1, SquareAdpcm(400)), StreamWave(2, SquareAdpcm(2000))});
    return SmafFile({ContentsInfo(0x32, 0x01),
                     SmafChunk("MTR", 5,
                               MobileBody(0x02, Cat({SmafChunk("Mtsu", setup), SmafChunk("Mtsq", seq),
                                                     SmafChunk("Mtsp", waves)})))});
}

Bytes WaveDrumVoice() {
    // The voice (program 3, key 14, end 800) names wave 0. Wave 0's 400 ADPCM bytes hold 800
    // samples, matching the end point.
    const Bytes setup = Cat({DrumVoice(3, 14, 800, 0), DrumWave(0, SquareAdpcm(400))});
    const Bytes seq = Hex("00 B0 00 7D 00 B0 20 00 00 C0 03 00 90 0E 7F 19 7D FF 2F 00");
    return SmafFile(
        {ContentsInfo(0x32, 0x01),
         SmafChunk("MTR", 5, MobileBody(0x02, Cat({SmafChunk("Mtsu", setup), SmafChunk("Mtsq", seq)})))});
}

Bytes HpsRegisterTone() {
    const Bytes seq =
        Hex("00 00 31 02 00 00 30 00 00 FF F0 06 43 03 90 B0 CB F7 00 FF F0 06 43 03 90 C0 35 F7"
            "7D FF F0 06 43 03 90 C0 15 F7 00 00 00 00");
    Bytes body = Hex("00 00 02 02 AA AA");
    Append(body, SmafChunk("Mtsq", seq));
    // Track number 1 with a hand-written six-byte header, and the default CNTI.
    return SmafFile({ContentsInfo(), SmafChunk("MTR", 1, body)});
}

namespace {
// One event of a tune being written, at a time in 4 ms units.
struct TimedEvent {
    uint32_t at;
    Bytes bytes;
};

// The stable sort keeps the push order of events at the same time, which puts set-up ahead of
// notes and a drum's program ahead of its hit. The waits are unsigned, so endAt must not lie
// before the last event. HPS waits throw past 16511 units.
Bytes Sequence(std::vector<TimedEvent> events, uint32_t endAt, bool hps) {
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.at < b.at; });
    Bytes out;
    uint32_t now = 0;
    for (const auto& e : events) {
        if (hps)
            HpsNumber(out, static_cast<int>(e.at - now));
        else
            Vlq(out, e.at - now);
        Append(out, e.bytes);
        now = e.at;
    }
    if (hps) {
        HpsNumber(out, static_cast<int>(endAt - now));
        out.insert(out.end(), {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00});
    } else {
        Vlq(out, endAt - now);
        out.insert(out.end(), {0xFF, 0x2F, 0x00});
    }
    return out;
}

// What plays: channel 0 a melody in eighths, 1 a bass in halves, 2 three-note chords, 3 drums
// (kick, snare, hi-hat). Keys of drums are General MIDI ones unless `drumKeys` names others.
struct Note {
    uint32_t at, gate;
    int channel, key, velocity;
};
// Each bar is 500 units (2 s), and bars = max(1, seconds/2), so 1 second still yields one bar and
// odd seconds round down. A bar has 8 melody notes 62 units apart, bass and three-note chords at 0
// and 250, kicks at steps 0 and 4, snares at 2 and 6, and a hi-hat on every step. That is 28 notes
// per bar, 14 a second.
std::vector<Note> Arrangement(int seconds, const int drumKeys[3]) {
    static constexpr int kScale[] = {0, 2, 4, 5, 7, 9, 11, 12};
    static constexpr int kRoots[] = {0, 5, 7, 3};
    std::vector<Note> notes;
    const int bars = std::max(1, seconds / 2);
    for (int bar = 0; bar < bars; ++bar) {
        const uint32_t t0 = static_cast<uint32_t>(bar) * 500;
        const int root = 60 + kRoots[bar % 4];
        // The key is the root plus a scale step picked by (i*3+bar)%8, with the +12 and -12
        // cancelling; e.g. bar 0, i = 1 picks step 3, giving key 65.
        for (int i = 0; i < 8; ++i)
            notes.push_back({t0 + 62u * i, 55, 0, root + 12 + kScale[(i * 3 + bar) % 8] - 12, 100});
        for (int h = 0; h < 2; ++h) {
            const uint32_t t = t0 + 250u * h;
            notes.push_back({t, 240, 1, root - 12, 110});
            for (int k : {0, 4, 7}) notes.push_back({t, 240, 2, root + k, 70});
        }
        for (int i = 0; i < 8; ++i) {
            const uint32_t t = t0 + 62u * i;
            if (i % 4 == 0) notes.push_back({t, 30, 3, drumKeys[0], 120});
            if (i % 4 == 2) notes.push_back({t, 30, 3, drumKeys[1], 110});
            notes.push_back({t, 15, 3, drumKeys[2], 80});
        }
    }
    return notes;
}

// Narrow: the type fills the high nibble and the channel, 0..15, the low one. Wide: bit 7 marks
// channels 16..31, type-8 fills bits 4..6, and the channel's low four bits stay. E.g. type 0x9
// gives 0x91 on channel 17 and 0x11 on channel 1.
Bytes MobileStatus(int type, int channel, bool wide) {
    if (!wide) return {static_cast<uint8_t>((type << 4) | channel)};
    return {static_cast<uint8_t>((channel & 16 ? 0x80 : 0) | ((type - 8) << 4) | (channel & 15))};
}

// Builds timed events for all four parts, echoed in wide mode, then lets Sequence sort and encode
// them, ending 10 units after the last note stops.
Bytes RealWorldMobileSequence(int seconds, bool wide, const int drumKeys[3], int drumProgram) {
    std::vector<TimedEvent> events;
    auto at = [&](uint32_t t, int type, int ch, std::initializer_list<uint8_t> data) {
        Bytes b = MobileStatus(type, ch, wide);
        b.insert(b.end(), data);
        events.push_back({t, std::move(b)});
    };
    const int echo = wide ? 16 : -1;  // format 0x03 files echo their parts on channels 16 and up
    for (int ch : {0, 1, 2, 3}) {
        // In narrow mode the echo slot is -1 and is skipped, so each channel is set up once. In
        // wide mode, channel ch+16 is set up as well, at volume 60 instead of 100.
        for (int c : {ch, echo < 0 ? -1 : ch + echo}) {
            if (c < 0) continue;
            // Controller 0 (bank) is set to 0x7D for the drum part and 0x7C for the others, then
            // controller 32 is set to 0, then the program, then controller 7 (volume).
            at(0, 0xB, c, {0x00, static_cast<uint8_t>(ch == 3 ? 0x7D : 0x7C)});
            at(0, 0xB, c, {0x20, 0x00});
            at(0, 0xC, c, {static_cast<uint8_t>(ch == 3 ? drumProgram : std::array{73, 33, 0}[ch])});
            at(0, 0xB, c, {0x07, static_cast<uint8_t>(c == ch ? 100 : 60)});
        }
    }
    const auto notes = Arrangement(seconds, drumKeys);
    uint32_t end = 0;
    for (const Note& n : notes) {
        for (int c : {n.channel, echo < 0 ? -1 : n.channel + echo}) {
            if (c < 0) continue;
            // Echo notes come 14 units (56 ms) late, and end follows the latest time any note
            // stops.
            const uint32_t t = n.at + (c == n.channel ? 0 : 14);
            Bytes b = MobileStatus(0x9, c, wide);
            b.push_back(static_cast<uint8_t>(n.key));
            b.push_back(static_cast<uint8_t>(n.velocity));
            Vlq(b, n.gate);
            events.push_back({t, std::move(b)});
            end = std::max(end, t + n.gate);
        }
    }
    // Pitch-bend events on channel 0 every 125 units, with data 0x40 at multiples of 250 and 0x42
    // in between (e.g. 0x40 at 0 and 250, 0x42 at 125).
    for (uint32_t t = 0; t < end; t += 125)
        at(t, 0xE, 0, {0x00, static_cast<uint8_t>(t % 250 ? 0x42 : 0x40)});
    return Sequence(std::move(events), end + 10, false);
}

// The time-0 set-up events are pushed first, so the stable sort keeps them ahead of the notes at
// 0.
Bytes RealWorldHpsSequence(int seconds) {
    std::vector<TimedEvent> events;
    events.push_back({0, {0x00, 0x30, 73}});   // channel 0 program
    events.push_back({0, {0x00, 0x70, 33}});   // channel 1
    events.push_back({0, {0x00, 0xB0, 0}});    // channel 2
    events.push_back({0, {0x00, 0xF7, 100}});  // channel 3 volume
    static constexpr int kDrums[3] = {36, 38, 42};
    uint32_t end = 0;
    for (const Note& n : Arrangement(seconds, kDrums)) {
        Bytes b;
        if (n.channel == 3) {
            // A rhythm channel plays its program as the drum key.
            events.push_back({n.at, {0x00, 0xF0, static_cast<uint8_t>(n.key)}});
            // Every drum hit uses this one byte (channel 3 in the top bits, octave 1, key 1); the
            // sound comes from the program event pushed just before it.
            b.push_back(static_cast<uint8_t>((3 << 6) | (1 << 4) | 1));
        } else {
            // Keys are clamped into 37..84 and laid out as in HpsNote, with the channel in the top
            // two bits; e.g. channel 1, key 48: k = 12, octave 0, byte 0x4C.
            const int k = std::clamp(n.key, 37, 84) - 36, octave = (k - 1) / 12;
            b.push_back(static_cast<uint8_t>((n.channel << 6) | (octave << 4) | (k - 12 * octave)));
        }
        HpsNumber(b, static_cast<int>(n.gate));
        events.push_back({n.at, std::move(b)});
        end = std::max(end, n.at + n.gate);
    }
    return Sequence(std::move(events), end + 10, true);
}
}  // namespace

// Mobile, Format3, Adpcm and StreamPcm all reuse RealWorldMobileSequence; they differ in wide
// status bytes, drum keys and the tracks around the sequence.
Bytes RealWorldLikeMelody(RealWorldKind kind, int seconds) {
    static constexpr int kGmDrums[3] = {36, 38, 42};
    switch (kind) {
        case RealWorldKind::Handyphone: {
            Bytes body = {0x00, 0x00, 0x02, 0x02, 0x00, 0x03};  // channel 3 is a rhythm channel
            Append(body, SmafChunk("Mtsq", RealWorldHpsSequence(seconds)));
            return SmafFile({ContentsInfo(), SmafChunk("MTR", 1, body)});
        }
        case RealWorldKind::Mobile:
        case RealWorldKind::MobileCompressed:
            // The same sequence, written plain or Huffman-coded depending on kind.
            return SmafFile({ContentsInfo(0x32, 0x01),
                             MobileTrackWithSequence(RealWorldMobileSequence(seconds, false, kGmDrums, 0),
                                                     kind == RealWorldKind::MobileCompressed)});
        case RealWorldKind::Format3:
            // Wide status bytes with echo parts on channels 16 and up, in track 7 with the 32-byte
            // channel status of format 0x03.
            return SmafFile(
                {ContentsInfo(0x34, 0x01),
                 SmafChunk("MTR", 7,
                           MobileBody(0x03, SmafChunk("Mtsq", RealWorldMobileSequence(seconds, true, kGmDrums,
                                                                                      0))))});
        case RealWorldKind::Adpcm: {
            std::vector<int16_t> voice;
            // A sine whose frequency term swings between 100 and 500, at 8000 samples a second for
            // rate code 1. The audio track therefore lasts seconds*250 units, and past 66 seconds
            // HpsNumber throws.
            for (int i = 0; i < seconds * 8000; ++i)
                voice.push_back(static_cast<int16_t>(
                    8000 * std::sin(2 * M_PI * (300 + 200 * std::sin(i / 4000.0)) * i / 8000.0)));
            return SmafFile(
                {ContentsInfo(0x32, 0x01),
                 MobileTrackWithSequence(RealWorldMobileSequence(seconds, false, kGmDrums, 0), false),
                 AdpcmTrack(voice, 1)});
        }
        case RealWorldKind::StreamPcm: {
            // On the drum channel (bank 0x7D/0, program 0), kick and snare are stream waves (keys 0
            // and 1) and the hi-hat a user PCM drum voice answering to key 14.
            auto hit = [](double hz, int samples) {
                // A hit starts at amplitude 12000 and decays by a factor of e every 600 samples.
                std::vector<int16_t> s;
                for (int i = 0; i < samples; ++i)
                    s.push_back(static_cast<int16_t>(12000 * std::exp(-i / 600.0) *
                                                     std::sin(2 * M_PI * hz * i / 8000)));
                return EncodeYamahaAdpcm(s);
            };
            // Keys 0 and 1 play kick and snare, and 14 plays the hi-hat, matching the voice set up
            // below.
            static constexpr int kKeys[3] = {0, 1, 14};
            // The set-up holds the stream exclusive, the drum voice on key 14 with end 1200, and
            // wave 3 with 1200 samples (600 ADPCM bytes).
            const Bytes setup = Cat(
                {Hex("F0 07 43 79 06 7F 07 01 F7"), DrumVoice(0, 14, 1200, 3), DrumWave(3, hit(3000, 1200))});
            // Stream waves 1 and 2 hold 2400 and 2000 samples, which are 300 and 250 ms at 8 kHz.
            const Bytes waves = Cat({StreamWave(1, hit(60, 2400)), StreamWave(2, hit(200, 2000))});
            return SmafFile({ContentsInfo(0x32, 0x01),
                             SmafChunk("MTR", 5,
                                       MobileBody(0x02, Cat({SmafChunk("Mtsu", setup),
                                                             SmafChunk("Mtsq", RealWorldMobileSequence(
                                                                                   seconds, false, kKeys, 0)),
                                                             SmafChunk("Mtsp", waves)})))});
        }
    }
    // Reached only for a value outside the enumerators, and gives an empty file.
    return {};
}

}  // namespace quillon::support
