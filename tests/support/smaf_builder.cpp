#include "support/smaf_builder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <queue>
#include <stdexcept>

#include "sounds/smaf.h"

namespace quillon::support {

namespace {
void AppendBE32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void Append(Bytes& b, ByteView more) { b.insert(b.end(), more.begin(), more.end()); }

void HpsNumber(Bytes& b, int v) {
    if (v < 0 || v > 16511) throw std::invalid_argument("HPS number out of range");
    if (v < 128) {
        b.push_back(static_cast<uint8_t>(v));
    } else {
        b.push_back(static_cast<uint8_t>(0x80 | ((v - 128) >> 7)));
        b.push_back(static_cast<uint8_t>((v - 128) & 0x7F));
    }
}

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
    const int k = midi - 36;
    if (k < 1 || k > 48) throw std::invalid_argument("key outside the Handyphone Standard range");
    const int octave = (k - 1) / 12;
    return static_cast<uint8_t>((octave << 4) | (k - 12 * octave));
}
}  // namespace

Bytes SmafChunk(const std::string& id, ByteView body) {
    if (id.size() != 4) throw std::invalid_argument("chunk IDs have four bytes");
    Bytes b(id.begin(), id.end());
    AppendBE32(b, static_cast<uint32_t>(body.size()));
    Append(b, body);
    return b;
}

Bytes SmafChunk(const std::string& id3, uint8_t number, ByteView body) {
    return SmafChunk(id3 + static_cast<char>(number), body);
}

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

Bytes HpsTrack(const std::vector<TuneNote>& tune, int program) {
    Bytes seq;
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
    HpsNumber(seq, wait);
    seq.insert(seq.end(), {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00});
    Bytes body = {0x00, 0x00, 0x02, 0x02, 0x00, 0x00};
    Append(body, SmafChunk("Mtsq", seq));
    return SmafChunk("MTR", 0, body);
}

Bytes MobileTrackWithSequence(ByteView sequence, bool compressed, uint8_t format) {
    Bytes body = {compressed ? uint8_t{0x01} : format, 0x00, 0x02, 0x02};
    body.resize(body.size() + 16, 0x00);
    Append(body, SmafChunk("Mtsq",
                           compressed ? HuffmanCompress(sequence) : Bytes(sequence.begin(), sequence.end())));
    return SmafChunk("MTR", 5, body);
}

Bytes MobileTrack(const std::vector<TuneNote>& tune, bool compressed, int program, int velocity) {
    Bytes seq;
    if (program != 0) seq.insert(seq.end(), {0x00, 0xC0, static_cast<uint8_t>(program)});
    uint32_t wait = 0;
    for (const auto& n : tune) {
        Vlq(seq, wait);
        seq.insert(seq.end(), {0x90, static_cast<uint8_t>(n.key), static_cast<uint8_t>(velocity)});
        Vlq(seq, static_cast<uint32_t>(n.units));
        wait = static_cast<uint32_t>(n.units);
    }
    Vlq(seq, wait);
    seq.insert(seq.end(), {0xFF, 0x2F, 0x00});
    return MobileTrackWithSequence(seq, compressed);
}

Bytes HuffmanCompress(ByteView plain) {
    struct Node {
        int symbol = -1;
        std::unique_ptr<Node> left, right;
    };
    std::map<int, size_t> counts;
    for (uint8_t b : plain) ++counts[b];
    if (counts.empty()) counts[0] = 1;
    using Item = std::pair<size_t, Node*>;
    auto later = [](const Item& a, const Item& b) { return a.first > b.first; };
    std::priority_queue<Item, std::vector<Item>, decltype(later)> queue(later);
    std::vector<std::unique_ptr<Node>> owned;
    for (auto [symbol, count] : counts) {
        owned.push_back(std::make_unique<Node>());
        owned.back()->symbol = symbol;
        queue.push({count, owned.back().get()});
    }
    std::unique_ptr<Node> root;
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
    for (auto& o : owned)
        if (o) root = std::move(o);

    std::vector<bool> bits;
    std::map<int, std::vector<bool>> codes;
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
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t byte = 0;
        for (size_t k = 0; k < 8; ++k)
            byte = static_cast<uint8_t>((byte << 1) | (i + k < bits.size() && bits[i + k]));
        out.push_back(byte);
    }
    return out;
}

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
        step = std::clamp((step * kScale[m]) >> 8, 127, 24576);
        return nibble;
    };
    Bytes out;
    for (size_t i = 0; i < samples.size(); i += 2) {
        const int low = encode(samples[i]);
        const int high = i + 1 < samples.size() ? encode(samples[i + 1]) : encode(0);
        out.push_back(static_cast<uint8_t>(low | (high << 4)));
    }
    return out;
}

Bytes AdpcmTrack(const std::vector<int16_t>& samples, int rateCode) {
    static constexpr int kRates[] = {4000, 8000, 11025, 22050, 44100};
    const Bytes wave = EncodeYamahaAdpcm(samples);
    const int ms = static_cast<int>(2000LL * static_cast<long long>(wave.size()) / kRates[rateCode]);
    const int units = (ms + 3) / 4;
    Bytes seq = {0x00, 0x00, 0x37, 0x7F, 0x00, 0x01};
    HpsNumber(seq, units);
    HpsNumber(seq, units);
    seq.insert(seq.end(), {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00});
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

Bytes MinimalHpsMelody() { return SmafFile({ContentsInfo(), HpsTrack({{60, 125}, {64, 125}, {67, 125}})}); }

Bytes MinimalMobileMelody() {
    return SmafFile({ContentsInfo(0x32, 0x01), MobileTrack({{60, 125}, {64, 125}, {67, 125}}, false)});
}

namespace {
// A short phrase of the demo: a rising and falling line.
std::vector<TuneNote> DemoTune(int shift) {
    std::vector<TuneNote> t;
    for (int k : {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62, 60}) t.push_back({k + shift, 50});
    t.back().units = 150;
    return t;
}
}  // namespace

Bytes DemoHpsMelody() { return SmafFile({ContentsInfo(), HpsTrack(DemoTune(0), 10)}); }
Bytes DemoMobileMelody() { return SmafFile({ContentsInfo(0x32, 0x01), MobileTrack(DemoTune(0), false, 73)}); }
Bytes DemoCompressedMelody() {
    return SmafFile({ContentsInfo(0x34, 0x01), MobileTrack(DemoTune(-12), true, 0)});
}
Bytes DemoAdpcmMelody() {
    return SmafFile({ContentsInfo(0x32, 0x01), MobileTrack({{72, 100}, {76, 100}}, false, 11),
                     AdpcmTrack(Sine(440.0, 8000, 6400), 1)});
}

Bytes LongMobileMelody(int seconds, bool compressed) {
    Bytes seq = {0x00, 0xC0, 0x00, 0x00, 0xC1, 0x30, 0x00, 0xC2, 0x21};
    const int steps = seconds * 4;  // a chord every 250 ms
    static constexpr int kRoots[] = {60, 65, 67, 64, 62, 69};
    for (int i = 0; i < steps; ++i) {
        const int root = kRoots[i % 6];
        Vlq(seq, i == 0 ? 0 : 62);  // 62.5 units of 4 ms, rounded
        seq.insert(seq.end(), {0x90, static_cast<uint8_t>(root), 90, 60});
        seq.insert(seq.end(), {0x00, 0x91, static_cast<uint8_t>(root + 4), 70, 60});
        seq.insert(seq.end(), {0x00, 0x92, static_cast<uint8_t>(root - 12), 80, 60});
    }
    seq.insert(seq.end(), {62, 0xFF, 0x2F, 0x00});
    return SmafFile({ContentsInfo(0x32, 0x01), MobileTrackWithSequence(seq, compressed)});
}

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
