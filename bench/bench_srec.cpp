// Binary to S-records and back on dumps of 16 and 64 MiB, and the same conversions by quillon-cli
// and by srec_cat.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <vector>

#include "bench_process.h"
#include "patches/srec.h"

using namespace quillon;
namespace fs = std::filesystem;

namespace {

// The dumps take a few hundred MiB; they go when the program ends.
struct ScratchFolder {
    fs::path path = fs::temp_directory_path() / "quillon-bench-srec";
    ScratchFolder() { fs::create_directories(path); }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

fs::path Folder() {
    static const ScratchFolder folder;
    return folder.path;
}

// A dump of mib MiB written in pieces, so the benchmark's own memory stays small.
std::string Dump(int mib) {
    static std::map<int, std::string> made;
    if (auto it = made.find(mib); it != made.end()) return it->second;
    std::string path = (Folder() / ("dump" + std::to_string(mib) + ".bin")).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937 rng(static_cast<unsigned>(mib));
    std::string block(1 << 20, '\0');
    for (int i = 0; i < mib; ++i) {
        for (char& c : block) c = static_cast<char>(rng());
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return made[mib] = path;
}

std::string S3Of(int mib) {
    std::string path = (Folder() / ("dump" + std::to_string(mib) + ".s3")).string();
    if (!fs::exists(path)) {
        S3Target target;
        target.Create(path);
        NullProgress progress;
        BinToS3(Dump(mib), target, 0, std::nullopt, true, {}, progress);
        target.Close();
    }
    return path;
}

double MaxRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void ToS3(const std::string& in, const std::string& out) {
    S3Target target;
    target.Create(out);
    NullProgress progress;
    BinToS3(in, target, 0, std::nullopt, true, {}, progress);
    target.Close();
}

void ToBin(const std::string& in, const std::string& out) {
    NullProgress progress;
    S3ToBin(in, out, true, progress);
}

void BM_BinToS3(benchmark::State& state) {
    const std::string in = Dump(static_cast<int>(state.range(0)));
    const std::string out = (Folder() / "out.s3").string();
    for (auto _ : state) ToS3(in, out);
    state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
    // The high-water mark of the whole process: it must not grow with the file.
    state.counters["max_rss_MiB"] = MaxRssMiB();
}
BENCHMARK(BM_BinToS3)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_S3ToBin(benchmark::State& state) {
    const std::string in = S3Of(static_cast<int>(state.range(0)));
    const std::string out = (Folder() / "out.bin").string();
    for (auto _ : state) ToBin(in, out);
    state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
    state.counters["max_rss_MiB"] = MaxRssMiB();
}
BENCHMARK(BM_S3ToBin)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both directions by quillon-cli and by srec_cat on the same 64 MiB dump, whole processes, the best
// of three runs each; the counters are how many times longer srec_cat takes.
void BM_SrecCatRatio(benchmark::State& state) {
    if (std::system("command -v srec_cat >/dev/null 2>&1") != 0) {
        state.SkipWithError("srec_cat is not installed");
        return;
    }
    const std::string bin = Dump(64), s3 = S3Of(64), cli = quillon::bench::Cli();
    const std::string out = (Folder() / "peer.out").string();
    using Clock = std::chrono::steady_clock;
    // Each run writes a new file and starts with nothing left to write back, so the pages one
    // program left dirty are not flushed on the other's clock.
    auto seconds = [&](auto convert) {
        fs::remove(out);
        ::sync();
        const auto t0 = Clock::now();
        if (!convert()) state.SkipWithError("a conversion failed");
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    double oursToS3 = 1e30, peerToS3 = 1e30, oursToBin = 1e30, peerToBin = 1e30, diskS3 = 1e30;
    const auto run = [](std::vector<std::string> words) {
        return quillon::bench::Succeeded(quillon::bench::RunQuiet(std::move(words)));
    };
    const auto shell = [](const std::string& command) { return std::system(command.c_str()) == 0; };
    for (auto _ : state) {
        oursToS3 = std::min(oursToS3, seconds([&] { return run({cli, "bin-to-s3", bin, out}); }));
        peerToS3 = std::min(peerToS3, seconds([&] {
                                return shell("srec_cat " + bin + " -binary -o " + out +
                                             " -motorola -address-length=4 -obs=16");
                            }));
        // The floor under bin-to-s3: the same 192 MiB of text copied and pushed to the disk, which
        // our output must reach before it takes its name (srec_cat does not wait for the disk).
        diskS3 =
            std::min(diskS3, seconds([&] {
                         return run({"dd", "if=" + s3, "of=" + out, "bs=4M", "conv=fsync", "status=none"});
                     }));
        oursToBin = std::min(oursToBin, seconds([&] { return run({cli, "s3-to-bin", s3, out, "--quiet"}); }));
        peerToBin =
            std::min(peerToBin, seconds([&] {
                         return shell("srec_cat " + s3 + " -motorola -o " + out + " -binary 2>/dev/null");
                     }));
    }
    state.counters["to_s3_ours_s"] = oursToS3;
    state.counters["to_s3_srec_cat_s"] = peerToS3;
    state.counters["to_s3_ratio"] = peerToS3 / oursToS3;  // goal: at least 20
    state.counters["to_s3_disk_s"] = diskS3;
    state.counters["to_bin_ours_s"] = oursToBin;
    state.counters["to_bin_srec_cat_s"] = peerToBin;
    state.counters["to_bin_ratio"] = peerToBin / oursToBin;  // goal: at least 20
}
BENCHMARK(BM_SrecCatRatio)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
