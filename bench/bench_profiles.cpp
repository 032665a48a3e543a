// The Profile Creator's search: quillon-cli detect on a 64 MiB firmware with 200 melodies, as a
// whole process, and the sound table detection against the per-offset loop that compares every
// offset with every melody, on the same dump.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "bench_process.h"
#include "core/bytes.h"
#include "core/progress.h"
#include "core/search.h"
#include "profiles/detect.h"
#include "support/smaf_builder.h"

using namespace quillon;
namespace fs = std::filesystem;

namespace {
constexpr size_t kDumpSize = 64u << 20;
constexpr size_t kMelodies = 200;
constexpr uint32_t kSoundTable = 0x00100000;
constexpr uint32_t kFirstMelody = 0x00800000;
constexpr uint32_t kRecord = 16;

void Put(Bytes& d, size_t at, const std::string& s) {
    std::copy(s.begin(), s.end(), d.begin() + static_cast<long>(at));
}
void PutU32(Bytes& d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Filler bytes below 200 (no "MMMD", no zero words), a model marker and version text, an image
// table of 128 x 128 pictures, the E720 Java pattern, 200 melodies spread over the dump and a
// sound table listing them.
const Bytes& ProfileDump() {
    static const Bytes dump = [] {
        Bytes d(kDumpSize);
        std::mt19937 rng(12);
        for (auto& b : d) b = static_cast<uint8_t>(1 + rng() % 199);
        Put(d, 0x40, std::string("\0SGH-E720\0", 10));
        Put(d, 0x80, std::string("E720XXEC1 REV00\0", 16));
        PutU32(d, 0x10000, 0);
        PutU32(d, 0x10004, 0);
        for (uint32_t i = 0; i < 40; ++i) {
            PutU32(d, 0x10008 + 8 * i, 0x00800080);
            PutU32(d, 0x1000C + 8 * i, 0x00400000 + i * 0x8000);
        }
        Put(d, 0x20000, std::string("\0\0JAVTBL\x03", 9));
        const Bytes melody = support::MinimalMobileMelody();
        const uint32_t gap = static_cast<uint32_t>((kDumpSize - kFirstMelody) / kMelodies);
        for (uint32_t i = 0; i < kMelodies; ++i) {
            const uint32_t at = kFirstMelody + i * gap;
            std::copy(melody.begin(), melody.end(), d.begin() + at);
            PutU32(d, kSoundTable + i * kRecord, at);
            PutU32(d, kSoundTable + i * kRecord + 4, static_cast<uint32_t>(melody.size()));
        }
        return d;
    }();
    return dump;
}

std::vector<int64_t> Melodies(ByteView data) {
    std::vector<int64_t> m;
    for (int64_t from = 4;;) {
        NullProgress quiet;
        const int64_t hit =
            FindPatternInFile(data, from, ByteView(reinterpret_cast<const uint8_t*>("MMMD"), 4), quiet);
        if (hit < 0) break;
        const uint32_t chunk = ReadU32BE(data.data() + hit + 4);
        if (chunk >= 2 && chunk <= 524288) m.push_back(hit);
        from = hit + 4;
    }
    return m;
}

// The reference scan as the block-by-block algorithm does it: every offset compared with every
// melody. Only here, as the yardstick.
int64_t NaiveSoundTable(ByteView data, const std::vector<int64_t>& melodies, int64_t& length) {
    const size_t n = melodies.size();
    std::vector<int64_t> ref(n, 0), dist(n, 0);
    const uint8_t* d = data.data();
    for (int64_t o = 0; o + 4 <= static_cast<int64_t>(data.size()); ++o) {
        const uint32_t w = ReadU32(d + o);
        for (size_t k = 0; k < n; ++k) {
            if (static_cast<uint32_t>(melodies[k]) != w) continue;
            ref[k] = o;
            if (k > 0) dist[k - 1] = ref[k] - ref[k - 1];
        }
    }
    dist.back() = dist[n - 2];
    std::vector<int64_t> sorted = dist;
    std::sort(sorted.begin(), sorted.end());
    length = sorted[n / 2];
    int64_t table = static_cast<int64_t>(data.size());
    for (size_t k = 0; k < n; ++k)
        if (dist[k] >= 0 && dist[k] == length) table = std::min(table, ref[k]);
    return table;
}

void BM_DetectSoundTable64MiB(benchmark::State& state) {
    NullProgress quiet;
    ProfileDump();
    TableHit hit;
    for (auto _ : state) hit = DetectSoundTable(ProfileDump(), 0, quiet);
    if (hit.table != kSoundTable || hit.recordLength != kRecord) state.SkipWithError("wrong sound table");
    state.counters["melodies"] = kMelodies;
}
BENCHMARK(BM_DetectSoundTable64MiB)->Unit(benchmark::kMillisecond);

void BM_NaiveSoundTable64MiB(benchmark::State& state) {
    ProfileDump();
    const std::vector<int64_t> melodies = Melodies(ProfileDump());
    int64_t table = 0, length = 0;
    for (auto _ : state) table = NaiveSoundTable(ProfileDump(), melodies, length);
    if (table != kSoundTable || length != kRecord) state.SkipWithError("wrong sound table");
}
BENCHMARK(BM_NaiveSoundTable64MiB)->Iterations(1)->Unit(benchmark::kMillisecond);

// quillon-cli detect in a process of its own, from start to exit, beside cat reading the same
// file to /dev/null; the best of the runs for both, as the machine is shared.
void BM_DetectCli64MiB(benchmark::State& state) {
    const bench::ScratchFolder folder("profiles");
    const std::string firmware = (folder.path / "fw.bin").string();
    std::ofstream(firmware, std::ios::binary)
        .write(reinterpret_cast<const char*>(ProfileDump().data()), static_cast<std::streamsize>(kDumpSize));
    double detect = 1e30, cat = 1e30;
    const auto seconds = [](std::vector<std::string> words, bool& ok) {
        const auto t0 = std::chrono::steady_clock::now();
        ok = bench::Succeeded(bench::RunQuiet(std::move(words)));
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    };
    for (auto _ : state) {
        bool ok = false;
        detect = std::min(detect, seconds({bench::Cli(), "detect", firmware, "--model", "E720"}, ok));
        if (!ok) {
            state.SkipWithError("detect failed");
            break;
        }
        cat = std::min(cat, seconds({"cat", firmware}, ok));
    }
    state.counters["detect_ms"] = detect;
    state.counters["cat_ms"] = cat;
    state.counters["detect_vs_cat"] = detect / cat;  // goal: at most 8
}
BENCHMARK(BM_DetectCli64MiB)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
