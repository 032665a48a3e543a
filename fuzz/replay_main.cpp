// Runs a fuzz target's LLVMFuzzerTestOneInput once over every file of the folders it is given, so
// the normal build's tests find a target that no longer fits the code without building the fuzzers
// with clang. The first folder (the seeds) is always run whole; the others (what fuzzing found so
// far) only as long as the time budget of QUILLON_REPLAY_SECONDS (default 10) lasts, so that a large
// kept corpus cannot make the test run long. A failed check aborts, as under the fuzzer.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> FilesOf(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

void RunOne(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of exactly the input's size, so that a read past its end shows under the sanitizers.
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SEEDS [FOUND...]\n", argv[0]);
        return 2;
    }
    const char* budget = std::getenv("QUILLON_REPLAY_SECONDS");
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(budget ? std::atoi(budget) : 10);
    const std::vector<fs::path> seeds = FilesOf(argv[1]);
    if (seeds.empty()) {
        // Shown as skipped by ctest: a new target whose seeds make fuzz-corpus has not written yet.
        std::fprintf(stderr, "no seed in %s\n", argv[1]);
        return 77;
    }
    size_t runs = 0;
    for (const fs::path& file : seeds) {
        RunOne(file);
        ++runs;
    }
    for (int i = 2; i < argc; ++i) {
        for (const fs::path& file : FilesOf(argv[i])) {
            if (std::chrono::steady_clock::now() > deadline) break;
            RunOne(file);
            ++runs;
        }
    }
    std::error_code ec;
    fs::remove_all(quillon::fuzz::ScratchFolder(), ec);
    std::printf("%zu inputs run\n", runs);
    return 0;
}
