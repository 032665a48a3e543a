// The "09" candidate scan over a large dump, decoding a full-screen "09" picture, and a dump-view redraw.
#include <benchmark/benchmark.h>

#include <random>

#include "images/codecs.h"
#include "images/image_table.h"
#include "images/viewer.h"

namespace quillon {
namespace {

// Flash-like data: erased runs, code-like noise, and some 0x09 bytes with palette counts.
Bytes Dump(size_t size) {
    Bytes data(size);
    std::mt19937 rng(3);
    // Every fourth 64 KiB block is all 0xFF and the rest are bytes from a fixed seed, so each run
    // scans the same data; for example, offset 0x10000 falls in block 1 and is random, while
    // 0x40000 falls in block 4 and is 0xFF.
    for (size_t i = 0; i < size; ++i) data[i] = (i / 65536) % 4 == 0 ? 0xFF : static_cast<uint8_t>(rng());
    return data;
}

Bitmap Photo(int w, int h) {
    Bitmap b;
    // The bitmap is two pixels wider and taller than the drawn area, and colours start at (1, 1),
    // so a one-pixel border stays as PreparePicture left it.
    PreparePicture(b, w + 2, h + 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetColor(x + 1, y + 1,
                       {static_cast<uint8_t>(x * 255 / w), static_cast<uint8_t>(y * 255 / h),
                        static_cast<uint8_t>((x / 16 + y / 16) % 2 ? 200 : 40)});
    return b;
}

void BM_Scan09_64MiB(benchmark::State& state) {
    // Static, so the 64 MiB dump is built once rather than on every run.
    static const Bytes data = Dump(64u << 20);
    NullProgress progress;
    for (auto _ : state) {
        auto r = Scan09(data, 0, progress);
        benchmark::DoNotOptimize(r.accepted.data());
    }
    // Reports throughput as the bytes of every full pass over the dump.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Scan09_64MiB)->Unit(benchmark::kMillisecond);

void BM_Decode09_320x240(benchmark::State& state) {
    // Encoded once outside the loop, so each iteration times only Decode09 into the same target.
    const Bytes pic = Encode09(Photo(320, 240), 320, 240, 0, false, 0xFF00FF);
    Bitmap target;
    PreparePicture(target, 321, 241);
    for (auto _ : state) benchmark::DoNotOptimize(Decode09(pic, 320, 240, target));
    // Gives the size of the encoded picture beside its decode time.
    state.counters["bytes"] = static_cast<double>(pic.size());
}
BENCHMARK(BM_Decode09_320x240)->Unit(benchmark::kMicrosecond);

void BM_DumpRedraw_320(benchmark::State& state) {
    static const Bytes data = Dump(1u << 20);
    Bitmap dump;
    // The bitmap is prepared once, and every iteration redraws over it.
    PreparePicture(dump, kDumpPictureSize, kDumpPictureSize);
    for (auto _ : state) {
        DrawDump(data, 4096, 320, dump);
        benchmark::DoNotOptimize(dump.Pixels().data());
    }
}
BENCHMARK(BM_DumpRedraw_320)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillon
