// quillon-cli as the user runs it: whole processes on a 64 MiB dump, each beside its peer or its
// limit measured in the same run (grep for find, a plain read of the file for links, cat for the
// "09" scan, the start of a process that does nothing for --help).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_process.h"

using quillon::bench::Cli;
namespace fs = std::filesystem;

namespace {

// 64 MiB of random bytes without 0xF0..0xFF, so the searched pattern never matches and every
// program reads the whole file.
const std::string& Dump() {
    static const quillon::bench::ScratchFolder folder("cli");
    static const std::string path = [] {
        const std::string p = (folder.path / "dump.bin").string();
        std::string bytes(64u << 20, '\0');
        std::mt19937 rng(7);
        for (char& b : bytes) b = static_cast<char>(rng() % 200);
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }();
    return path;
}

// Wall time of one process, its output thrown away; negative when it cannot be started.
double Run(std::vector<std::string> words) {
    const auto t0 = std::chrono::steady_clock::now();
    if (quillon::bench::RunQuiet(std::move(words)) < 0) return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double ReadOnceMs(const std::string& path) {
    const auto t0 = std::chrono::steady_clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::string buf(1 << 20, '\0');
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The shared machine is noisy: the best of the runs is the figure, for ours and the peer alike.
struct Best {
    double ms = 1e30;
    void Add(double v) { ms = std::min(ms, v); }
};

void BM_CliFindVsGrep(benchmark::State& state) {
    const std::string dump = Dump(), cli = Cli();
    Best ours, grep;
    for (auto _ : state) {
        ours.Add(Run({cli, "find", dump, "F1F2F3F4F5F6"}));
        grep.Add(Run({"grep", "-c", "-F", "-a", "\xF1\xF2\xF3\xF4\xF5\xF6", dump}));
    }
    state.counters["find_ms"] = ours.ms;
    state.counters["grep_ms"] = grep.ms;
    state.counters["find_vs_grep"] = ours.ms / grep.ms;  // goal: at most 1
}
BENCHMARK(BM_CliFindVsGrep)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CliLinks(benchmark::State& state) {
    const std::string dump = Dump(), cli = Cli();
    Best ours, read;
    for (auto _ : state) {
        ours.Add(Run({cli, "links", dump, "0xF1F2F3F4"}));
        read.Add(ReadOnceMs(dump));
    }
    const double gb = static_cast<double>(fs::file_size(dump)) / 1e9;
    state.counters["links_ms"] = ours.ms;
    state.counters["links_GBps"] = gb / (ours.ms / 1000);  // goal: at least 2
    state.counters["read_ms"] = read.ms;
    state.counters["read_GBps"] = gb / (read.ms / 1000);
}
BENCHMARK(BM_CliLinks)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

// A read-only command that reads the whole dump once, beside cat reading it to /dev/null.
void BM_CliScan09VsCat(benchmark::State& state) {
    const std::string dump = Dump(), cli = Cli();
    Best ours, cat;
    for (auto _ : state) {
        ours.Add(Run({cli, "scan09", dump}));
        cat.Add(Run({"cat", dump}));
    }
    state.counters["scan09_ms"] = ours.ms;
    state.counters["cat_ms"] = cat.ms;
    state.counters["scan09_vs_cat"] = ours.ms / cat.ms;  // goal: at most 4
}
BENCHMARK(BM_CliScan09VsCat)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CliHelp(benchmark::State& state) {
    const std::string cli = Cli();
    Best ours, nothing;
    for (auto _ : state) {
        ours.Add(Run({cli, "--help"}));
        nothing.Add(Run({"true"}));
    }
    state.counters["help_ms"] = ours.ms;  // goal: below 5
    state.counters["true_ms"] = nothing.ms;
}
BENCHMARK(BM_CliHelp)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
