// sounds, sound-table, export-sounds, play.
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "cli/cli.h"
#include "core/lines.h"
#include "core/text.h"
#include "sounds/smaf.h"
#include "sounds/sound_table.h"
#include "sounds/synth.h"

namespace quillon::cli {
namespace {

// Callers must check that --at is present first, because the option is dereferenced
// unconditionally.
std::optional<int64_t> TableAddress(const Args& args, int64_t size) {
    auto v = ParseOffset(*args.Get("--at"));
    if (!v) {
        // The error is printed here and nullopt tells the caller to return kUsage.
        Fail("--at must be an offset");
        return std::nullopt;
    }
    // The offset must lie inside the file; with a 0x100000-byte file, --at 0x100000 is rejected
    // and 0xFFFFF is accepted.
    if (*v >= size) {
        Fail("--at " + HexAddress(static_cast<uint32_t>(*v)) + " lies beyond the end of the file");
        return std::nullopt;
    }
    return v;
}

// The melodies as the "Sounds" page lists them: from the scan, the table at --at, or the table
// the model's pattern finds. Returns an exit code other than kOk when there is nothing to list.
int ListSounds(Workspace& ws, const Args& args, bool allowScan, std::vector<SoundLocation>& out) {
    // Each present option adds 1, so exactly one source must be chosen. With allowScan false,
    // --scan is not counted; --at plus --find gives 2 and fails.
    const int ways = (allowScan && args.Has("--scan")) + args.Has("--at") + args.Has("--find");
    if (ways != 1)
        return Fail(allowScan ? "give one of --scan, --at ADDR or --find --model NAME"
                              : "give either --at ADDR or --find --model NAME");
    // A model is selected even for --at, because the record count below comes from the model's
    // soundTblLen.
    if (!SelectWindowModel(ws, args)) return kUsage;
    TerminalProgress progress;
    if (args.Has("--scan")) {
        out = ScanSounds(ws.Data(), ws.searchCursor, ws.model.startAddr, progress);
        return kOk;
    }
    int64_t table;
    if (args.Has("--at")) {
        auto at = TableAddress(args, ws.FirmwareSize());
        if (!at) return kUsage;
        table = *at;
    } else {
        // A negative result means the model's pattern was not found from StartAddr onward.
        table = FindSoundTable(ws.Data(), ws.searchCursor, ws.model.sounds, ws.model.startAddr, progress);
        if (table < 0) {
            std::cerr << "quillon-cli: the sound table of " << ws.model.name << " is not in the file\n";
            return kNothing;
        }
    }
    out = ReadSoundTable(ws.Data(), table, ws.model.soundTblLen);
    return kOk;
}

int Sounds(const Args& args) {
    if (args.Positional().size() != 1) return Fail("usage: sounds FILE [--model NAME]");
    Workspace ws;
    if (!OpenFirmware(ws, args.Positional()[0])) return kUsage;
    if (!SelectWindowModel(ws, args)) return kUsage;
    TerminalProgress progress;
    auto found = ScanSounds(ws.Data(), ws.searchCursor, ws.model.startAddr, progress);
    // Addresses are printed as 8-digit hex and sizes in decimal.
    for (const auto& s : found) std::printf("0x%08X %u\n", s.address, s.size);
    return found.empty() ? kNothing : kOk;
}

int SoundTableCommand(const Args& args) {
    if (args.Positional().size() != 1)
        return Fail("usage: sound-table FILE (--at ADDR | --find --model NAME) [--model NAME]");
    Workspace ws;
    if (!OpenFirmware(ws, args.Positional()[0])) return kUsage;
    std::vector<SoundLocation> records;
    if (int rc = ListSounds(ws, args, false, records); rc != kOk) return rc;
    for (const auto& r : records) std::printf("0x%08X %u 0x%08X\n", r.address, r.size, r.record);
    // An empty table is reported as kNothing even though the listing itself succeeded.
    return records.empty() ? kNothing : kOk;
}

int ExportSounds(const Args& args) {
    if (args.Positional().size() != 1 || !args.Has("--out"))
        return Fail("usage: export-sounds FILE (--scan | --at ADDR | --find --model NAME) --out STEM.mmf");
    const std::string out = *args.Get("--out");
    Workspace ws;
    if (!OpenFirmware(ws, args.Positional()[0])) return kUsage;
    std::vector<SoundLocation> list;
    if (int rc = ListSounds(ws, args, true, list); rc != kOk) return rc;
    int written = 0, failed = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& s = list[i];
        // Melodies with a size outside 1..kMaxSoundSize are skipped with a note, but they do not
        // count as failures.
        if (s.size < 1 || s.size > kMaxSoundSize) {
            std::cerr << "quillon-cli: melody " << i + 1 << " has a size of " << s.size
                      << " bytes; skipped\n";
            continue;
        }
        // The sum is made in int64_t so that a large 32-bit address plus a size cannot wrap around
        // and pass the check.
        if (static_cast<int64_t>(s.address) + s.size > ws.FirmwareSize()) {
            std::cerr << "quillon-cli: melody " << i + 1 << " runs past the end of the file; skipped\n";
            continue;
        }
        // The number is the melody's position in the list, so a skipped melody leaves its number
        // unused among the written files.
        const std::string path = ExportAllName(out, i + 1);
        std::error_code ec;
        // Existing files are never overwritten, and each one counts as a failure.
        if (std::filesystem::exists(path, ec)) {
            std::cerr << "quillon-cli: " << path << " exists; not replaced\n";
            ++failed;
            continue;
        }
        // The subspan stays within the data because the bounds check above has already passed.
        ByteView bytes = ws.Data().subspan(s.address, s.size);
        std::string why =
            WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!why.empty()) {
            std::cerr << "quillon-cli: cannot write " << path << ": " << why << "\n";
            ++failed;
            continue;
        }
        std::cout << path << "\n";
        ++written;
    }
    // Any write failure or existing file makes the whole command return kUsage, even when other
    // melodies were written.
    if (failed) return kUsage;
    return written ? kOk : kNothing;
}

// Set only from the SIGINT handler and read by the wait loop in Play.
std::atomic<bool> g_interrupted{false};
void OnInterrupt(int) { g_interrupted = true; }

int Play(const Args& args) {
    if (args.Positional().size() != 1) return Fail("usage: play FILE.mmf [--wav OUT.wav]");
    const std::string file = args.Positional()[0];
    auto bytes = ReadWholeFile(file);
    if (!bytes) return Fail("cannot read " + file);
    auto parsed = ParseSmaf(ByteView(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
    // Warnings from a successful parse go to stderr, but they do not stop playback.
    if (!parsed.ok) return Fail(file + " is not valid SMAF: " + parsed.error.Text());
    for (const auto& w : parsed.melody.warnings) std::cerr << "quillon-cli: warning: " << w << "\n";
    const Performance& performance = parsed.melody.performance;
    // Graphics or text alone are not an error, but there is no sound to make and no WAV to write.
    if (!performance.HasSound()) {
        std::cerr << "quillon-cli: " << file << ": nothing to play\n";
        return kOk;
    }
    std::string error;
    if (auto wav = args.Get("--wav")) {
        // --wav renders at 44100 Hz to the file instead of playing, and the duration is printed
        // only after the render succeeds.
        if (!RenderToWav(performance, 44100, *wav, error)) return Fail("cannot render " + *wav + ": " + error);
        std::printf("duration_ms=%llu\n", static_cast<unsigned long long>(performance.durationMs));
        return kOk;
    }
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    // The end callback sets done under the mutex and wakes the waiter, so the wait below cannot
    // miss the end of playback.
    auto playback = LivePlayback::Start(
        performance,
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            ended.notify_all();
        },
        error);
    if (!playback) return Fail("cannot play " + file + ": " + error + " (--wav OUT.wav renders to a file)");
    std::printf("duration_ms=%llu\n", static_cast<unsigned long long>(performance.durationMs));
    // The duration line is flushed before the blocking wait so that a reader of stdout sees it
    // immediately.
    std::fflush(stdout);
    // Installing a handler makes Ctrl+C set the flag instead of ending the process, so playback is
    // stopped through the normal reset below.
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, nullptr);
    std::unique_lock<std::mutex> lock(mutex);
    while (!done && !g_interrupted) ended.wait_for(lock, std::chrono::milliseconds(50));
    // The lock is released before playback is reset, so an end callback that runs during teardown
    // can take the mutex.
    lock.unlock();
    playback.reset();
    return kOk;
}

Registration sounds({"sounds",
                     "FILE [--model NAME]",
                     "lists the SMAF melodies (\"MMMD\") from the model's StartAddr: address size",
                     {},
                     Sounds});
Registration soundTable({"sound-table",
                         "FILE (--at ADDR | --find --model NAME) [--model NAME]",
                         "lists the sound table: address size record-address",
                         {"--find"},
                         SoundTableCommand});
Registration exportSounds({"export-sounds",
                           "FILE (--scan | --at ADDR | --find --model NAME) --out STEM.mmf",
                           "writes every melody as STEM1.mmf, STEM2.mmf ...",
                           {"--scan", "--find"},
                           ExportSounds});
Registration play(
    {"play",
     "FILE.mmf [--wav OUT.wav]",
     "plays a melody to its end (Ctrl+C stops it) or renders it to a 16-bit stereo 44.1 kHz WAV; "
     "prints duration_ms=N",
     {},
     Play});

}  // namespace
}  // namespace quillon::cli
