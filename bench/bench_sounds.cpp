// The offline render of a 30-second Mobile Standard melody, and the "MMMD" scan of a 64 MiB dump
// against the pattern search over the same dump.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

#include "core/search.h"
#include "sounds/smaf.h"
#include "sounds/sound_table.h"
#include "sounds/synth.h"
#include "support/smaf_builder.h"

using namespace quillon;

namespace {
const Bytes& MelodyDump() {
    static const Bytes dump = [] {
        Bytes d(64u << 20);
        std::mt19937 rng(11);
        for (auto& b : d) b = static_cast<uint8_t>(rng() % 200);
        // 64 melodies spread over the dump.
        const Bytes melody = support::MinimalMobileMelody();
        for (size_t i = 0; i < 64; ++i)
            std::copy(melody.begin(), melody.end(), d.begin() + static_cast<long>(i << 20));
        return d;
    }();
    return dump;
}

void BM_ScanSounds64MiB(benchmark::State& state) {
    NullProgress progress;
    MelodyDump();
    size_t found = 0;
    for (auto _ : state) {
        int32_t cursor = 0;
        found = ScanSounds(MelodyDump(), cursor, 0, progress).size();
    }
    state.counters["melodies"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(MelodyDump().size()));
}
BENCHMARK(BM_ScanSounds64MiB)->Unit(benchmark::kMillisecond);

// The same dump searched once for a pattern that is not there: the scan's yardstick.
void BM_FindPatternSameDump(benchmark::State& state) {
    const uint8_t pattern[] = {0xF1, 0xF2, 0xF3, 0xF4};
    NullProgress progress;
    MelodyDump();
    for (auto _ : state) {
        int32_t cursor = 0;
        benchmark::DoNotOptimize(FindPattern(MelodyDump(), cursor, pattern, true, progress));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(MelodyDump().size()));
}
BENCHMARK(BM_FindPatternSameDump)->Unit(benchmark::kMillisecond);

void BM_RenderOffline30s(benchmark::State& state) {
    const Bytes file = support::LongMobileMelody(30, state.range(0) != 0);
    double seconds = 0;
    for (auto _ : state) {
        SmafResult parsed = ParseSmaf(file);
        RenderedMelody out;
        std::string error;
        if (!parsed.ok || !RenderOffline(parsed.melody.performance, 44100, out, error)) {
            state.SkipWithError(parsed.ok ? error.c_str() : parsed.error.Text().c_str());
            return;
        }
        seconds = static_cast<double>(parsed.melody.performance.durationMs) / 1000.0;
    }
    // How many times faster than real time.
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderOffline30s)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}  // namespace
