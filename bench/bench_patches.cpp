// Patch files: indexing a 100 MB patch of 10,000 sections against reading the file once, the peak
// memory of quillon-cli apply-patch with one 4 MiB section, and making, applying and relocating a
// patch of 10,000 sections.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "bench_process.h"
#include "patches/spf_file.h"

using namespace quillon;
namespace fs = std::filesystem;

namespace {

fs::path Folder() {
    static const bench::ScratchFolder folder("patches");
    return folder.path;
}

Bytes Random(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

std::string NewPatch(const std::string& name, const TSPFtitle& title) {
    const std::string path = (Folder() / name).string();
    fs::remove(path);
    TSPFfile f;
    NullProgress quiet;
    if (!OpenSpf(f, path, quiet).Ok() || !WriteSpfTitle(f, title).empty()) std::abort();
    return path;
}

// 10,000 sections of 2,500-byte From and To: about 100 MB of hex text.
std::string HundredMegabytePatch() {
    static std::string made;
    if (!made.empty()) return made;
    const std::string path = NewPatch("big.spf", {"Quillon", "bench", "1", "big", "", "E720", "1"});
    TSPFfile f;
    NullProgress quiet;
    if (!OpenSpf(f, path, quiet).Ok()) std::abort();
    const Bytes from = Random(2500, 1), to = Random(2500, 2), id = Random(16, 3);
    for (int i = 0; i < 10000; ++i)
        if (!AppendSpfData(f, 0, 0x1000 + static_cast<uint32_t>(i) * 4096, "section", from, to, id, 16)
                 .empty())
            std::abort();
    return made = path;
}

double ReadOnce(const std::string& path) {
    auto t0 = std::chrono::steady_clock::now();
    int fd = ::open(path.c_str(), O_RDONLY);
    std::string buf(1 << 20, '\0');
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_OpenSpf100MB(benchmark::State& state) {
    const std::string path = HundredMegabytePatch();
    double index = 0, read = 0;
    int sections = 0;
    for (auto _ : state) {
        read += ReadOnce(path);
        auto t0 = std::chrono::steady_clock::now();
        TSPFfile f;
        NullProgress quiet;
        if (!OpenSpf(f, path, quiet).Ok()) std::abort();
        sections = f.DataCount();
        index += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
    state.counters["sections"] = sections;
    state.counters["index_s"] = index / n;
    state.counters["read_once_s"] = read / n;
    state.counters["index_vs_read"] = index / read;  // goal: at most 2
}
BENCHMARK(BM_OpenSpf100MB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// quillon-cli apply-patch in a process of its own, started by GNU time, which reports its peak
// memory: a child started straight from this benchmark would be charged the benchmark's own peak
// too (the kernel keeps the larger of the two when the child starts its program).
void BM_ApplyPatch4MiBSectionMemory(benchmark::State& state) {
    constexpr size_t kFirmware = 16 << 20, kSection = 4 << 20, kAt = 1 << 20;
    const std::string firmware = (Folder() / "fw.bin").string();
    const Bytes dump = Random(kFirmware, 4);
    std::ofstream(firmware, std::ios::binary).write(reinterpret_cast<const char*>(dump.data()), kFirmware);
    const std::string patch = NewPatch("4mib.spf", {"Quillon", "bench", "1", "4mib", "", "E720", "1"});
    {
        TSPFfile f;
        NullProgress quiet;
        if (!OpenSpf(f, patch, quiet).Ok()) std::abort();
        ByteView from(dump.data() + kAt, kSection);
        if (!AppendSpfData(f, 0, kAt, "", from, Random(kSection, 5), ByteView(dump.data() + kAt - 16, 16), 16)
                 .empty())
            std::abort();
    }
    const std::string out = (Folder() / "out.bin").string(), peak = (Folder() / "peak.txt").string();
    if (!fs::exists("/usr/bin/time")) {
        state.SkipWithError("GNU time is not installed");
        return;
    }
    double peakMiB = 0;
    for (auto _ : state) {
        if (!bench::Succeeded(bench::RunQuiet({"/usr/bin/time", "-f", "%M", "-o", peak, bench::Cli(),
                                               "apply-patch", firmware, patch, "--out", out}))) {
            state.SkipWithError("apply-patch failed");
            return;
        }
        double kib = 0;
        std::ifstream(peak) >> kib;
        peakMiB = std::max(peakMiB, kib / 1024.0);
    }
    state.counters["firmware_MiB"] = kFirmware >> 20;
    state.counters["peak_MiB"] = peakMiB;
    state.counters["over_firmware_MiB"] = peakMiB - static_cast<double>(kFirmware >> 20);  // goal: below 64
}
BENCHMARK(BM_ApplyPatch4MiBSectionMemory)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

double Seconds(const std::vector<std::string>& words) {
    auto t0 = std::chrono::steady_clock::now();
    if (!bench::Succeeded(bench::RunQuiet(words))) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Save(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The porting goal, whole processes: on a 16 MiB dump, a patch of 10,000 one-byte sections made
// with make-patch, applied with apply-patch (at most 3x the making) and applied with --relocate
// onto a version where everything moved (at most 5x).
void BM_TenThousandSectionsMakeApplyRelocate(benchmark::State& state) {
    constexpr size_t kFirmware = 16 << 20, kSections = 10000, kShift = 0x1000;
    const Bytes old = Random(kFirmware, 6);
    Bytes neu = old;
    const size_t step = (kFirmware - 0x20000) / kSections;
    for (size_t i = 0; i < kSections; ++i) neu[0x10000 + i * step] ^= 0x5A;
    Bytes moved(old.begin(), old.begin() + 0x100);
    moved.resize(0x100 + kShift, 0x11);
    moved.insert(moved.end(), old.begin() + 0x100, old.end() - kShift);
    const std::string oldPath = (Folder() / "old16.bin").string(),
                      newPath = (Folder() / "new16.bin").string(),
                      movedPath = (Folder() / "moved16.bin").string(),
                      patch = (Folder() / "10k.spf").string(), out = (Folder() / "out16.bin").string();
    Save(oldPath, old);
    Save(newPath, neu);
    Save(movedPath, moved);
    double make = 0, apply = 0, relocate = 0;
    for (auto _ : state) {
        const double m = Seconds({bench::Cli(), "make-patch", oldPath, newPath, "--out", patch});
        const double a = Seconds({bench::Cli(), "apply-patch", oldPath, patch, "--out", out});
        const double r = Seconds({bench::Cli(), "apply-patch", movedPath, patch, "--out", out, "--relocate"});
        if (m < 0 || a < 0 || r < 0) {
            state.SkipWithError("a command failed");
            return;
        }
        make += m;
        apply += a;
        relocate += r;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["make_s"] = make / n;
    state.counters["apply_s"] = apply / n;
    state.counters["relocate_s"] = relocate / n;
    state.counters["apply_vs_make"] = apply / make;        // goal: at most 3
    state.counters["relocate_vs_make"] = relocate / make;  // goal: at most 5
}
BENCHMARK(BM_TenThousandSectionsMakeApplyRelocate)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
