// Pattern and link search over a 64 MiB dump, against the block-by-block reference loops.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "core/search.h"

using namespace quillon;

namespace {
const Bytes& Dump() {
    static const Bytes dump = [] {
        Bytes d(64u << 20);
        std::mt19937 rng(7);
        for (auto& b : d) b = static_cast<uint8_t>(rng() % 200);  // no 0xF0..0xFF: the pattern never matches
        return d;
    }();
    return dump;
}

void BM_FindPatternWholeDump(benchmark::State& state) {
    const uint8_t pattern[] = {0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6};
    NullProgress progress;
    Dump();  // built once, outside the timing
    for (auto _ : state) {
        int32_t cursor = 0;
        benchmark::DoNotOptimize(FindPattern(Dump(), cursor, pattern, true, progress));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Dump().size()));
}
BENCHMARK(BM_FindPatternWholeDump)->Unit(benchmark::kMillisecond);

void BM_FindLinksWholeDump(benchmark::State& state) {
    NullProgress progress;
    Dump();
    for (auto _ : state) benchmark::DoNotOptimize(FindLinks(Dump(), 0xF1F2F3F4u, 0, progress));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Dump().size()));
}
BENCHMARK(BM_FindLinksWholeDump)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
