// Porting patches between versions of a firmware, and make-patch on dumps that look like real ones.
//
// The porting benchmark builds pairs of versions the way a maker's rebuild looks: a dump A with
// code, tables (some repeated), copied blocks, text and 0xFF padding; A2, A with a hundred small
// mods; and B, A rebuilt with blocks inserted and removed before and between the mods, padding
// shortened, table bytes and bytes near the mods changed, and copies of modded areas whose
// original lost its id. `make-patch A A2`, then `apply-patch B P.spf --relocate`; every section
// written is checked against where its bytes truly went. Goal: no section at a wrong place, at most
// 5 % of the portable sections skipped, a section being portable when its place follows from the
// bytes around it (Determinable). QUILLON_BENCH_SKIPS=1 prints every portable section skipped, and
// why; QUILLON_BENCH_PAIR=N runs pair N alone and keeps its files in the temporary folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_process.h"
#include "patches/spf_file.h"

using namespace quillon;
namespace fs = std::filesystem;

namespace {

fs::path Folder() {
    static const bench::ScratchFolder folder("porting");
    return folder.path;
}

void Save(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs words with stdout into a file and returns what it printed (empty when it could not start).
std::string RunCapture(std::vector<std::string> words, int* status) {
    const std::string out = (Folder() / "stdout.txt").string();
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    *status = -1;
    const int spawned = posix_spawnp(&pid, words[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    ::waitpid(pid, status, 0);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A dump that looks like a real one: code of words from a small vocabulary, tables of records
// with rising pointers (some tables repeated), text, 0xFF padding and copies of earlier blocks.
// pads receives the padding runs.
Bytes RealisticDump(size_t size, unsigned seed, std::vector<std::pair<size_t, size_t>>* pads = nullptr,
                    double padShare = 0.2) {
    std::mt19937 rng(seed);
    auto pick = [&](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
    std::vector<uint32_t> vocabulary(4096);
    for (uint32_t& w : vocabulary) w = static_cast<uint32_t>(rng());
    std::vector<std::pair<size_t, size_t>> tables;
    Bytes d;
    d.reserve(size);
    const char* words[] = {"Messages", "Settings", "Call",    "Contacts", "Phone",  "Tone",
                           "Menu",     "OK",       "Back",    "Options",  "Delete", "Edit",
                           "Alarm",    "Clock",    "Profile", "Silent",   "Games"};
    while (d.size() < size) {
        const double kind = std::uniform_real_distribution<double>(0, 1)(rng);
        const size_t start = d.size();
        if (kind < 0.45 - padShare / 2) {  // code
            const size_t n = pick(512, 16384);
            for (size_t i = 0; i < n; i += 4) {
                // Low words are common: a Zipf-like choice.
                const size_t r = pick(0, 4095);
                const uint32_t w = vocabulary[(r * r) / 4096];
                for (int b = 0; b < 4; ++b) d.push_back(static_cast<uint8_t>(w >> (8 * b)));
            }
        } else if (kind < 0.60 - padShare / 2) {  // a table, or a table repeated
            if (!tables.empty() && pick(0, 3) == 0) {
                const auto [at, n] = tables[pick(0, tables.size() - 1)];
                d.insert(d.end(), d.begin() + static_cast<std::ptrdiff_t>(at),
                         d.begin() + static_cast<std::ptrdiff_t>(at + n));
            } else {
                uint32_t pointer = static_cast<uint32_t>(pick(0x100000, 0xF00000));
                const size_t records = pick(16, 512);
                for (size_t i = 0; i < records; ++i) {
                    pointer += static_cast<uint32_t>(pick(1, 64)) * 4;
                    for (int b = 0; b < 4; ++b) d.push_back(static_cast<uint8_t>(pointer >> (8 * b)));
                    const uint32_t info = static_cast<uint32_t>(pick(0, 7) << 16 | pick(0, 255));
                    for (int b = 0; b < 4; ++b) d.push_back(static_cast<uint8_t>(info >> (8 * b)));
                }
                tables.emplace_back(start, d.size() - start);
            }
        } else if (kind < 0.70 - padShare / 2) {  // text
            const size_t n = pick(64, 2048);
            while (d.size() - start < n) {
                const char* w = words[pick(0, std::size(words) - 1)];
                d.insert(d.end(), w, w + std::char_traits<char>::length(w));
                d.push_back(0);
            }
        } else if (kind < 0.80 - padShare / 2) {  // a copy of an earlier block
            if (d.size() > 65536) {
                const size_t n = pick(1024, 32768), from = pick(0, d.size() - n);
                d.insert(d.end(), d.begin() + static_cast<std::ptrdiff_t>(from),
                         d.begin() + static_cast<std::ptrdiff_t>(from + n));
            }
        } else if (kind < 0.80 + padShare / 2) {  // padding
            const size_t n = pick(256, 65536);
            d.insert(d.end(), n, 0xFF);
            if (pads) pads->emplace_back(start, n);
        } else {
            d.insert(d.end(), pick(16, 1024), 0x00);
        }
    }
    d.resize(size);
    if (pads) std::erase_if(*pads, [&](const auto& p) { return p.first + p.second > size; });
    return d;
}

// B as pieces of A (or new bytes), in B's order; primary pieces are where A's bytes went, copies
// are not.
struct Piece {
    int64_t aStart = -1;  // -1: bytes of B's own
    size_t length = 0;
    bool primary = true;
    Bytes own;
};

struct Version {
    Bytes bytes;
    std::vector<bool> dirty;  // B bytes changed after the pieces were laid
    struct Span {
        int64_t aStart, bStart;
        size_t length;
    };
    std::vector<Span> primary;  // sorted by aStart
    // Where A's byte a went in B when the bytes [a - before, a + length) came over together and
    // unchanged; -1 otherwise.
    int64_t Place(int64_t a, size_t length, size_t before) const {
        auto it = std::upper_bound(primary.begin(), primary.end(), a,
                                   [](int64_t x, const Span& s) { return x < s.aStart; });
        if (it == primary.begin()) return -1;
        --it;
        if (a - static_cast<int64_t>(before) < it->aStart ||
            a + static_cast<int64_t>(length) > it->aStart + static_cast<int64_t>(it->length))
            return -1;
        const int64_t b = it->bStart + (a - it->aStart);
        for (int64_t i = b - static_cast<int64_t>(before); i < b + static_cast<int64_t>(length); ++i)
            if (dirty[static_cast<size_t>(i)]) return -1;
        return b;
    }
    // -1 when [a, a + length) did not come over in one piece, else how many of its bytes changed.
    int64_t Changed(int64_t a, int64_t length) const {
        auto it = std::upper_bound(primary.begin(), primary.end(), a,
                                   [](int64_t x, const Span& s) { return x < s.aStart; });
        if (it == primary.begin()) return -1;
        --it;
        if (a + length > it->aStart + static_cast<int64_t>(it->length)) return -1;
        const int64_t b = it->bStart + (a - it->aStart);
        int64_t n = 0;
        for (int64_t i = b; i < b + length; ++i) n += dirty[static_cast<size_t>(i)];
        return n;
    }
};

struct Mod {
    size_t at, length;
};

// A rebuilt version of a: blocks inserted and removed, padding shortened, copies of modded areas
// whose original's id changed, and scattered byte edits, some near the mods.
Version Rebuild(const Bytes& a, const std::vector<Mod>& mods,
                const std::vector<std::pair<size_t, size_t>>& pads, unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
    // Cuts of A: at each, something is inserted or A's bytes up to a point are left out.
    struct Cut {
        size_t at;
        size_t remove = 0;
        Bytes insert = {};
        bool copyOf = false;
        size_t copyFrom = 0, copyLength = 0;
    };
    std::vector<Cut> cuts;
    for (int i = 0; i < 6; ++i) {
        Cut c{pick(0x100, a.size() - 1)};
        c.insert.resize(pick(16, 8192));
        for (uint8_t& x : c.insert) x = static_cast<uint8_t>(rng());
        cuts.push_back(std::move(c));
    }
    for (int i = 0; i < 4; ++i) cuts.push_back({pick(0x100, a.size() - 8192), pick(16, 4096)});
    for (int i = 0; i < 6 && !pads.empty(); ++i) {
        const auto [start, n] = pads[pick(0, pads.size() - 1)];
        if (n < 64) continue;
        cuts.push_back({start + pick(0, n - 32), pick(1, 16)});
    }
    std::vector<size_t> damaged;  // mods whose original id the maker changed
    for (int i = 0; i < 3 && !mods.empty(); ++i) {
        const Mod& m = mods[pick(0, mods.size() - 1)];
        if (m.at < 4096 || m.at + 4096 > a.size()) continue;
        Cut c{pick(0x100, a.size() - 1)};
        c.copyOf = true;
        c.copyFrom = m.at - 2048;
        c.copyLength = 4096;
        cuts.push_back(std::move(c));
        damaged.push_back(m.at);
    }
    std::sort(cuts.begin(), cuts.end(), [](const Cut& x, const Cut& y) { return x.at < y.at; });

    Version v;
    std::vector<Piece> pieces;
    size_t at = 0;
    for (const Cut& c : cuts) {
        if (c.at < at) continue;
        pieces.push_back({static_cast<int64_t>(at), c.at - at, true, {}});
        at = c.at;
        if (c.copyOf)
            pieces.push_back({static_cast<int64_t>(c.copyFrom), c.copyLength, false, {}});
        else if (!c.insert.empty())
            pieces.push_back({-1, c.insert.size(), true, c.insert});
        at = std::min(a.size(), at + c.remove);
    }
    pieces.push_back({static_cast<int64_t>(at), a.size() - at, true, {}});
    for (const Piece& p : pieces) {
        if (p.aStart >= 0 && p.primary && p.length > 0)
            v.primary.push_back({p.aStart, static_cast<int64_t>(v.bytes.size()), p.length});
        if (p.aStart >= 0)
            v.bytes.insert(v.bytes.end(), a.begin() + p.aStart,
                           a.begin() + p.aStart + static_cast<int64_t>(p.length));
        else
            v.bytes.insert(v.bytes.end(), p.own.begin(), p.own.end());
    }
    v.dirty.assign(v.bytes.size(), false);
    auto edit = [&](int64_t b) {
        if (b < 0 || b >= static_cast<int64_t>(v.bytes.size())) return;
        v.bytes[static_cast<size_t>(b)] ^= static_cast<uint8_t>(pick(1, 255));
        v.dirty[static_cast<size_t>(b)] = true;
    };
    // The original of each copied area loses its id: bytes just before the mod change.
    for (size_t m : damaged)
        for (int k = 0; k < 8; ++k) {
            const int64_t b = v.Place(static_cast<int64_t>(m) - 1 - static_cast<int64_t>(pick(0, 40)), 1, 0);
            if (b >= 0) edit(b);
        }
    // Table and code edits anywhere, and some bytes near the mods.
    for (int i = 0; i < 200; ++i) edit(static_cast<int64_t>(pick(0x100, v.bytes.size() - 1)));
    for (int i = 0; i < 20 && !mods.empty(); ++i) {
        const Mod& m = mods[pick(0, mods.size() - 1)];
        const int64_t b = v.Place(static_cast<int64_t>(m.at), 1, 0);
        if (b >= 0) edit(b + static_cast<int64_t>(pick(0, 200)) - 100);
    }
    return v;
}

// The windows of one length of a dump: each start's rolling hash, and how often each occurs.
class Windows {
  public:
    Windows(const Bytes& d, size_t length)
        : length_(length), hashes_(d.size() >= length ? d.size() - length + 1 : 0) {
        uint64_t power = 1, h = 0;
        for (size_t i = 0; i < length; ++i) power *= kBase;
        for (size_t i = 0; i < d.size(); ++i) {
            h = h * kBase + d[i];
            if (i >= length) h -= power * d[i - length];
            if (i + 1 >= length) hashes_[i + 1 - length] = h;
        }
        sorted_ = hashes_;
        std::sort(sorted_.begin(), sorted_.end());
    }
    size_t Length() const { return length_; }
    size_t Starts() const { return hashes_.size(); }
    uint64_t At(size_t start) const { return hashes_[start]; }
    size_t Count(uint64_t h) const {
        const auto [lo, hi] = std::equal_range(sorted_.begin(), sorted_.end(), h);
        return static_cast<size_t>(hi - lo);
    }

  private:
    static constexpr uint64_t kBase = 0x100000001B3ull;
    size_t length_;
    std::vector<uint64_t> hashes_, sorted_;
};

// Whether the place of a change of A at [at, at + length) in B follows from the bytes around it:
// the change came over intact, and on one side of it the nearest window (of 16 or of 64 bytes, as
// ids are) that occurs once in A and once in B came over unchanged, with every byte from it to
// the change (and through the run of one byte value the change sits in) in the same piece, so that
// no byte was inserted or removed between them. Edits in place on the way are allowed.
bool Determinable(const Bytes& a, const Version& b, const std::vector<std::pair<Windows, Windows>>& windows,
                  int64_t at, int64_t length) {
    if (b.Place(at, static_cast<size_t>(length), 0) < 0) return false;
    // The run of one value the change sits in, when the 64 bytes before it are one.
    int64_t runStart = at, runEnd = at + length;
    if (at >= 64 &&
        std::all_of(a.begin() + at - 64, a.begin() + at, [&](uint8_t x) { return x == a[at - 1]; })) {
        while (runStart > 0 && a[runStart - 1] == a[at - 1]) --runStart;
        while (runEnd < static_cast<int64_t>(a.size()) && a[runEnd] == a[at - 1]) ++runEnd;
        runStart = std::max<int64_t>(0, runStart - 1);
        runEnd = std::min<int64_t>(static_cast<int64_t>(a.size()), runEnd + 1);
    }
    for (const auto& [wa, wb] : windows) {
        const int64_t w = static_cast<int64_t>(wa.Length());
        auto anchor = [&](int64_t start) {
            const uint64_t h = wa.At(static_cast<size_t>(start));
            return wa.Count(h) == 1 && b.Place(start, static_cast<size_t>(w), 0) >= 0 && wb.Count(h) == 1;
        };
        for (int64_t s = std::min(at, runStart) - w; s >= 0; --s) {
            if (!anchor(s)) continue;
            if (b.Changed(s, std::max(at + length, runEnd) - s) >= 0) return true;
            break;
        }
        for (int64_t s = std::max(at + length, runEnd); s < static_cast<int64_t>(wa.Starts()); ++s) {
            if (!anchor(s)) continue;
            const int64_t from = std::min(at, runStart);
            if (b.Changed(from, s + w - from) >= 0) return true;
            break;
        }
    }
    return false;
}

struct Tally {
    int sections = 0, written = 0, wrong = 0, portable = 0, portableSkipped = 0, failures = 0;
    // Why portable sections were skipped: not unique, bytes between differ, uncertain, not found.
    int ambiguous = 0, between = 0, uncertain = 0, notFound = 0;
};

// One pair: make-patch A A2, apply-patch B --relocate, every written section checked.
void PortOnePair(unsigned seed, size_t size, size_t modCount, Tally& t) {
    std::vector<std::pair<size_t, size_t>> pads;
    const Bytes a = RealisticDump(size, seed, &pads);
    std::mt19937 rng(seed * 7 + 1);
    auto pick = [&](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
    Bytes a2 = a;
    std::vector<Mod> mods;
    for (size_t i = 0; i < modCount; ++i) {
        Mod m{pick(0x200, size - 0x200), pick(1, 4)};
        // A fifth of the mods go into free memory.
        if (!pads.empty() && pick(0, 4) == 0) {
            const auto [start, n] = pads[pick(0, pads.size() - 1)];
            m.at = start + pick(0, n - 8);
        }
        for (size_t k = 0; k < m.length; ++k) a2[m.at + k] ^= static_cast<uint8_t>(pick(1, 255));
        mods.push_back(m);
    }
    const Version b = Rebuild(a, mods, pads, seed * 13 + 5);
    std::vector<std::pair<Windows, Windows>> windows;
    for (size_t w : {16, 64}) windows.emplace_back(Windows(a, w), Windows(b.bytes, w));
    const std::string aPath = (Folder() / "a.bin").string(), a2Path = (Folder() / "a2.bin").string(),
                      bPath = (Folder() / "b.bin").string(), patch = (Folder() / "p.spf").string(),
                      out = (Folder() / "out.bin").string();
    Save(aPath, a);
    Save(a2Path, a2);
    Save(bPath, b.bytes);
    int status = 0;
    RunCapture({bench::Cli(), "make-patch", aPath, a2Path, "--out", patch}, &status);
    if (!bench::Succeeded(status)) {
        ++t.failures;
        return;
    }
    const std::string report =
        RunCapture({bench::Cli(), "apply-patch", bPath, patch, "--out", out, "--relocate"}, &status);
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        ++t.failures;
        return;
    }
    TSPFfile file;
    NullProgress quiet;
    if (!OpenSpf(file, patch, quiet).Ok()) {
        ++t.failures;
        return;
    }
    std::vector<SpfSectionLayout> sections(static_cast<size_t>(file.DataCount()));
    for (int i = 1; i <= file.DataCount(); ++i) ReadSpfLayout(file, i, sections[static_cast<size_t>(i - 1)]);
    std::vector<int64_t> written(sections.size(), -1);
    std::vector<std::string> why(sections.size());
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        int n = 0;
        unsigned x = 0, y = 0;
        if (std::sscanf(line.c_str(), "section %d: skipped", &n) == 1 && n >= 1 &&
            n <= static_cast<int>(why.size()))
            why[static_cast<size_t>(n - 1)] = line;
        if (std::sscanf(line.c_str(), "section %d: relocated 0x%X -> 0x%X", &n, &x, &y) == 3 ||
            (std::sscanf(line.c_str(), "section %d: applied 0x%X", &n, &y) == 2)) {
            if (n >= 1 && n <= static_cast<int>(written.size())) written[static_cast<size_t>(n - 1)] = y;
        }
    }
    for (size_t i = 0; i < sections.size(); ++i) {
        const SpfSectionLayout& s = sections[i];
        const size_t length = static_cast<size_t>(s.from.bytes);
        const int64_t truth = b.Place(s.address, length, 0);
        const bool portable = Determinable(a, b, windows, s.address, static_cast<int64_t>(length));
        ++t.sections;
        t.portable += portable;
        if (written[i] < 0) {
            t.portableSkipped += portable;
            if (portable && std::getenv("QUILLON_BENCH_SKIPS")) {
                // The stretch the section's checks cover: from its id through the change and the
                // After bytes beyond it; -1 when it did not come over in one piece.
                const int64_t beyond = std::abs(s.after), at = s.address;
                const int64_t from = s.bytesAfterId > 0 ? at - s.bytesAfterId : at - beyond;
                const int64_t to = s.bytesAfterId > 0 ? at + static_cast<int64_t>(length) + beyond
                                                      : at - s.bytesAfterId + s.id.bytes;
                const int64_t way = b.Changed(from, to - from);
                std::fprintf(stderr, "skip: pair %u at 0x%X after-id %d between %d after %lld way %lld: %s\n",
                             seed, s.address, s.bytesAfterId, s.between ? 1 : 0,
                             static_cast<long long>(s.after), static_cast<long long>(way), why[i].c_str());
            }
            if (portable) {
                const std::string& w = why[i];
                t.ambiguous += w.find("not unique") != std::string::npos;
                t.between += w.find("bytes between") != std::string::npos;
                t.uncertain += w.find("uncertain") != std::string::npos;
                t.notFound += w.find("cannot be Applied") != std::string::npos;
            }
            continue;
        }
        ++t.written;
        if (!portable && std::getenv("QUILLON_BENCH_SKIPS"))
            std::fprintf(stderr, "written but not determinable: pair %u at 0x%X after-id %d\n", seed,
                         s.address, s.bytesAfterId);
        if (written[i] != truth) {
            ++t.wrong;
            if (std::getenv("QUILLON_BENCH_VERBOSE"))
                std::fprintf(
                    stderr, "wrong: pair %u section %zu at 0x%X written at 0x%llX, belongs at %lld\n", seed,
                    i + 1, s.address, static_cast<long long>(written[i]), static_cast<long long>(truth));
        }
    }
}

void BM_PortingAcrossRebuiltVersions(benchmark::State& state) {
    const size_t pairs = static_cast<size_t>(state.range(0));
    Tally t;
    for (auto _ : state) {
        t = Tally{};
        // QUILLON_BENCH_PAIR=N runs pair N alone and keeps its files, to look at a failure.
        if (const char* only = std::getenv("QUILLON_BENCH_PAIR")) {
            PortOnePair(static_cast<unsigned>(std::atoi(only)), 1 << 20, 100, t);
            for (const char* f : {"a.bin", "a2.bin", "b.bin", "p.spf", "stdout.txt"})
                fs::copy_file(Folder() / f, fs::temp_directory_path() / (std::string("pair-") + f),
                              fs::copy_options::overwrite_existing);
            continue;
        }
        // QUILLON_BENCH_SEED=N takes other pairs than the usual ones, to look for wrong places.
        const char* seed = std::getenv("QUILLON_BENCH_SEED");
        const unsigned first = seed ? static_cast<unsigned>(std::atoi(seed)) : 1000;
        for (unsigned p = 0; p < pairs; ++p) PortOnePair(first + p, 1 << 20, 100, t);
    }
    if (t.failures > 0) state.SkipWithError("a command failed");
    state.counters["sections"] = t.sections;
    state.counters["written"] = t.written;
    state.counters["wrong_places"] = t.wrong;  // goal: 0
    state.counters["portable"] = t.portable;
    state.counters["portable_skipped"] = t.portableSkipped;
    state.counters["skipped_ambiguous"] = t.ambiguous;
    state.counters["skipped_between"] = t.between;
    state.counters["skipped_uncertain"] = t.uncertain;
    state.counters["skipped_not_found"] = t.notFound;
    state.counters["portable_skipped_pct"] =
        t.portable > 0 ? 100.0 * t.portableSkipped / t.portable : 0;  // goal: at most 5
}
BENCHMARK(BM_PortingAcrossRebuiltVersions)
    ->Arg(100)
    ->Arg(5)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

double Seconds(const std::vector<std::string>& words, double* peakMiB = nullptr) {
    std::vector<std::string> run = words;
    const std::string peak = (Folder() / "peak.txt").string();
    if (peakMiB) run.insert(run.begin(), {"/usr/bin/time", "-f", "%M", "-o", peak});
    auto t0 = std::chrono::steady_clock::now();
    if (!bench::Succeeded(bench::RunQuiet(run))) return -1;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (peakMiB) {
        double kib = 0;
        std::ifstream(peak) >> kib;
        *peakMiB = kib / 1024.0;
    }
    return s;
}

// make-patch with 10,000 one-byte changes on a realistic 16 MiB dump: its time and peak memory.
void BM_MakePatchRealistic16MiB(benchmark::State& state) {
    constexpr size_t kSize = 16 << 20, kChanges = 10000;
    if (!fs::exists("/usr/bin/time")) {
        state.SkipWithError("GNU time is not installed");
        return;
    }
    const Bytes old = RealisticDump(kSize, 77);
    Bytes neu = old;
    std::mt19937 rng(78);
    for (size_t i = 0; i < kChanges; ++i)
        neu[std::uniform_int_distribution<size_t>(0x100, kSize - 1)(rng)] ^= 0x5A;
    const std::string oldPath = (Folder() / "old16.bin").string(),
                      newPath = (Folder() / "new16.bin").string(), patch = (Folder() / "real16.spf").string();
    Save(oldPath, old);
    Save(newPath, neu);
    double best = 1e9, peak = 0;
    for (auto _ : state) {
        double p = 0;
        const double s = Seconds({bench::Cli(), "make-patch", oldPath, newPath, "--out", patch}, &p);
        if (s < 0) {
            state.SkipWithError("make-patch failed");
            return;
        }
        best = std::min(best, s);
        peak = std::max(peak, p);
    }
    state.counters["make_s"] = best;  // goal: under 2
    state.counters["peak_MiB"] = peak;
    state.counters["over_dumps_MiB"] = peak - 2.0 * (kSize >> 20);  // goal: under 64
}
BENCHMARK(BM_MakePatchRealistic16MiB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// make-patch with 1,000 and with 50,000 one-byte changes in the 0xFF areas of a 16 MiB dump: the
// search for ids must not grow with the square of the changes.
void BM_MakePatchChangesInPadding(benchmark::State& state) {
    constexpr size_t kSize = 16 << 20;
    std::vector<std::pair<size_t, size_t>> pads;
    const Bytes old = RealisticDump(kSize, 91, &pads, 0.6);
    std::vector<size_t> places;
    for (const auto& [start, n] : pads)
        for (size_t at = start + 4; at + 4 < start + n; at += 9) places.push_back(at);
    std::mt19937 rng(92);
    std::shuffle(places.begin(), places.end(), rng);
    const std::string oldPath = (Folder() / "oldff.bin").string(), patch = (Folder() / "ff.spf").string();
    Save(oldPath, old);
    auto timeFor = [&](size_t count) {
        Bytes neu = old;
        for (size_t i = 0; i < std::min(count, places.size()); ++i) neu[places[i]] = static_cast<uint8_t>(i);
        const std::string newPath = (Folder() / "newff.bin").string();
        Save(newPath, neu);
        double best = 1e9;
        for (int run = 0; run < 2; ++run)
            best = std::min(best, Seconds({bench::Cli(), "make-patch", oldPath, newPath, "--out", patch}));
        return best;
    };
    double few = 0, many = 0;
    for (auto _ : state) {
        few = timeFor(1000);
        many = timeFor(50000);
    }
    if (few < 0 || many < 0 || places.size() < 50000) {
        state.SkipWithError("make-patch failed or too little padding");
        return;
    }
    state.counters["make_1000_s"] = few;
    state.counters["make_50000_s"] = many;
    state.counters["ratio"] = many / few;  // goal: at most 10
}
BENCHMARK(BM_MakePatchChangesInPadding)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole-dump patch: two different 64 MiB dumps give one section of 64 MiB (a 256 MiB .spf);
// applying it may take at most twice its making.
void BM_WholeDumpPatch64MiB(benchmark::State& state) {
    constexpr size_t kSize = 64 << 20;
    std::mt19937 rng(55);
    Bytes old(kSize), neu(kSize);
    for (uint8_t& x : old) x = static_cast<uint8_t>(rng());
    for (size_t i = 0; i < kSize; ++i) neu[i] = static_cast<uint8_t>(old[i] ^ (1 + (rng() % 255)));
    neu[0] = old[0];
    neu[1] = old[1];
    const std::string oldPath = (Folder() / "old64.bin").string(),
                      newPath = (Folder() / "new64.bin").string(), patch = (Folder() / "whole.spf").string(),
                      out = (Folder() / "out64.bin").string();
    Save(oldPath, old);
    Save(newPath, neu);
    old.clear();
    old.shrink_to_fit();
    neu.clear();
    neu.shrink_to_fit();
    double make = 1e9, apply = 1e9;
    for (auto _ : state) {
        const double m = Seconds({bench::Cli(), "make-patch", oldPath, newPath, "--out", patch});
        const double a = Seconds({bench::Cli(), "apply-patch", oldPath, patch, "--out", out});
        if (m < 0 || a < 0) {
            state.SkipWithError("a command failed");
            return;
        }
        make = std::min(make, m);
        apply = std::min(apply, a);
    }
    fs::remove(patch);
    fs::remove(out);
    state.counters["make_s"] = make;
    state.counters["apply_s"] = apply;
    state.counters["apply_vs_make"] = apply / make;  // goal: at most 2
}
BENCHMARK(BM_WholeDumpPatch64MiB)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
