// Melodies like real ringtones of every kind, rendered offline: how many times faster than real
// time, in CPU time. The goal is at least 50 for each.
#include <benchmark/benchmark.h>

#include "sounds/smaf.h"
#include "sounds/synth.h"
#include "support/smaf_builder.h"

using namespace quillon;

namespace {
void BM_RenderRealWorldLike(benchmark::State& state) {
    // DenseRange registers one run for every kind from Handyphone through StreamPcm inclusive.
    const auto kind = static_cast<support::RealWorldKind>(state.range(0));
    // Built once; each iteration both parses and renders, so both are timed.
    const Bytes file = support::RealWorldLikeMelody(kind, 30);
    double seconds = 0;
    size_t notes = 0, waves = 0;
    for (auto _ : state) {
        SmafResult parsed = ParseSmaf(file);
        std::string error;
        size_t frames = 0;
        // The callback counts the frames, and DoNotOptimize keeps the rendered samples from being
        // dropped.
        if (!parsed.ok || !RenderStream(
                              parsed.melody.performance, 44100,
                              [&](const int16_t* interleaved, size_t n) {
                                  benchmark::DoNotOptimize(interleaved);
                                  frames += n;
                              },
                              error)) {
            // Reports the render error when parsing succeeded, and the parse error otherwise.
            state.SkipWithError(parsed.ok ? error.c_str() : parsed.error.Text().c_str());
            return;
        }
        // Taken from the last iteration; every iteration parses the same file.
        seconds = static_cast<double>(parsed.melody.performance.durationMs) / 1000.0;
        notes = 0;
        // Each NoteOn event adds one.
        for (const auto& e : parsed.melody.performance.events) notes += e.kind == PerfKind::NoteOn;
        waves = parsed.melody.performance.clips.size();
    }
    state.counters["notes"] = static_cast<double>(notes);
    state.counters["waves"] = static_cast<double>(waves);
    // Seconds of melody per second of CPU time.
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderRealWorldLike)
    ->ArgName("kind")
    ->DenseRange(static_cast<int>(support::RealWorldKind::Handyphone),
                 static_cast<int>(support::RealWorldKind::StreamPcm))
    ->Unit(benchmark::kMillisecond);
}  // namespace
