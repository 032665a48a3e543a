// quillon-cli diff and carry as the user runs them, whole processes on 64 MiB demo firmwares: the
// diff of two versions with their tables read, and the carry of a mod of 20 resources and 1,000
// byte ranges onto a version whose bytes the maker moved.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_process.h"
#include "core/bytes.h"
#include "sounds/sound_table.h"
#include "support/firmware_builder.h"
#include "support/smaf_builder.h"

using quillon::bench::Cli;
namespace fs = std::filesystem;
using namespace quillon;

namespace {

constexpr size_t kSize = 64u << 20;
// Random bytes fill the dump between here and the free memory at its end, so that every byte
// range has bytes around it that say where it belongs.
constexpr uint32_t kFilledFrom = 4u << 20, kFilledTo = kSize - (256u << 10);

struct Files {
    std::string older, modded, newer;
};

void Write(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const Files& Versions() {
    static const bench::ScratchFolder folder("diff");
    static const Files files = [] {
        support::FirmwareBuilder demo = support::BuildDemo(support::ShippedModel("E720"), kSize);
        Bytes older = demo.Data();
        std::mt19937 rng(11);
        for (uint32_t i = kFilledFrom; i < kFilledTo; ++i) older[i] = static_cast<uint8_t>(rng());

        // The mod: six pictures redrawn, three melodies replaced, eleven strings, 1,000 byte ranges.
        Bytes modded = older;
        for (int p = 0; p < 6; ++p)
            for (int i = 8; i < 40; ++i) modded[demo.Offset("image" + std::to_string(p)) + i] ^= 0x21;
        const Bytes song = support::DemoHpsMelody();
        const uint32_t stride = SoundTableStride(demo.Model().soundTblLen);
        for (int m = 1; m <= 3; ++m) {
            std::copy(song.begin(), song.end(), modded.begin() + demo.Offset("melody" + std::to_string(m)));
            const uint32_t record = demo.Offset("sound-table") + m * stride;
            Bytes size;
            AppendU32(size, static_cast<uint32_t>(song.size()));
            std::copy(size.begin(), size.end(), modded.begin() + record + 4);
        }
        const uint32_t list = demo.Offset("strings-list0");
        for (uint32_t k = 10; k < 21; ++k) modded[ReadU32(&older[list + 4 * k])] = 'X';
        for (uint32_t r = 0; r < 1000; ++r) {
            const uint32_t at = kFilledFrom + 0x1000 + r * ((kFilledTo - kFilledFrom - 0x2000) / 1000);
            for (uint32_t i = 0; i < 4; ++i) modded[at + i] = static_cast<uint8_t>(~older[at + i]);
        }

        // The new version: 4 KiB inserted after the resources and as many taken out before the
        // free memory, so every byte range lies elsewhere.
        Bytes newer(older.begin(), older.begin() + (3u << 20));
        newer.insert(newer.end(), 0x1000, 0x5A);
        newer.insert(newer.end(), older.begin() + (3u << 20), older.begin() + kFilledTo);
        newer.insert(newer.end(), older.begin() + kFilledTo + 0x1000, older.end());

        Files f{(folder.path / "old.bin").string(), (folder.path / "mod.bin").string(),
                (folder.path / "new.bin").string()};
        Write(f.older, older);
        Write(f.modded, modded);
        Write(f.newer, newer);
        return f;
    }();
    return files;
}

// Wall time of one process in ms, and whether it ended with the exit code expected.
double Run(std::vector<std::string> words, int expected, bool& ok) {
    const auto t0 = std::chrono::steady_clock::now();
    const int status = bench::RunQuiet(std::move(words));
    ok = ok && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == expected;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_CliDiffCarry64MiB(benchmark::State& state) {
    const Files& f = Versions();
    const std::string cli = Cli(), out = f.newer + ".carried";
    double diff = 1e30, carry = 1e30;
    bool ok = true;
    for (auto _ : state) {
        diff = std::min(diff, Run({cli, "diff", f.older, f.newer, "--model", "E720"}, 1, ok));
        carry = std::min(
            carry, Run({cli, "carry", f.older, f.modded, f.newer, "--model", "E720", "--out", out}, 0, ok));
    }
    if (!ok) state.SkipWithError("diff or carry did not end as expected");
    state.counters["diff_ms"] = diff;    // goal: under 1000
    state.counters["carry_ms"] = carry;  // goal: under 3000
}
BENCHMARK(BM_CliDiffCarry64MiB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
