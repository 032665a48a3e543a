/*
 * Loads an emulator library with dlopen and binds each MaSound_* function by name; a missing
 * function stays null. It then initialises the library along one of two paths, depending on
 * whether MaSound_EmuInitialize exists. Play reads the whole file into buffer_ and runs Create,
 * Load, Open, Standby, Control and Start; Release undoes this with Stop, Close, Unload and Delete.
 * End-of-playback events come through a static callback that finds the player through g_active. By
 * way of the optional poster, the callback stops the player only while the playback's generation
 * is unchanged. Unload ends the library with Terminate and EmuTerminate, or with End, before
 * dlclose.
 */
#include "sounds/player.h"

#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "core/lines.h"
#include "sounds/sound_table.h"

namespace quillon {

namespace {
// The library's event callback carries no pointer of ours, so it finds the player that started the
// playback here; only one plays at a time.
std::atomic<SoundPlayer*> g_active{nullptr};

// dlsym answers null for a missing symbol, so every pointer must be tested before it is called.
template <typename F>
void Bind(void* library, const char* name, F& f) {
    f = reinterpret_cast<F>(::dlsym(library, name));
}

// Lowercases ASCII letters only: ".MMF" becomes ".mmf", and other bytes are unchanged.
std::string LowerExtension(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return ext;
}
}  // namespace

std::string EmulatorLibraryName(PlayerChoice choice) {
    switch (choice) {
        case PlayerChoice::Ma3:
            return "ma3smwemu_gsm.so";
        case PlayerChoice::M5:
            return "M5_EmuSmw5.so";
        default:
            return {};
    }
}

int32_t SoundKindCode(const std::filesystem::path& file) {
    const std::string ext = LowerExtension(file);
    if (ext == ".saf") return 4;
    if (ext == ".mid") return 5;
    if (ext == ".hvs") return 9;
    if (ext == ".wav") return 11;
    // Kind 1 is SMAF, so ".mmf", an unknown extension or no extension all give 1.
    return 1;
}

std::string LibraryLoadFailureText(const std::string& libraryName) {
    return "Error load library - " + libraryName + "\r\nSMAF file not playing.";
}

SoundPlayer::SoundPlayer() = default;

SoundPlayer::~SoundPlayer() {
    Unload();
    SoundPlayer* self = this;
    // Clears g_active only if it still points at this player, so another player's registration is
    // left alone.
    g_active.compare_exchange_strong(self, nullptr);
}

SoundPlayer::LoadResult SoundPlayer::Load(const std::filesystem::path& library) {
    // Every per-library field is reset so that nothing from the previous library, including an old
    // error, carries over.
    Unload();
    fn_ = {};
    handle_ = 0;
    id_ = 0;
    buffer_.clear();
    playing_ = false;
    loaded_ = false;
    lastError_.clear();
    // RTLD_NOW resolves all symbols at open, so unresolved dependencies fail here; RTLD_LOCAL
    // keeps the library's symbols out of the global namespace.
    library_ = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        const char* why = ::dlerror();
        lastError_ = why ? why : "the library could not be loaded";
        return LoadResult::Failed;
    }
    path_ = library;
    Bind(library_, "MaSound_Initialize", fn_.initialize);
    Bind(library_, "MaSound_Create", fn_.create);
    Bind(library_, "MaSound_Load", fn_.load);
    Bind(library_, "MaSound_Open", fn_.open);
    Bind(library_, "MaSound_Standby", fn_.standby);
    Bind(library_, "MaSound_Start", fn_.start);
    Bind(library_, "MaSound_Seek", fn_.seek);
    Bind(library_, "MaSound_Control", fn_.control);
    Bind(library_, "MaSound_Stop", fn_.stop);
    Bind(library_, "MaSound_Close", fn_.close);
    Bind(library_, "MaSound_Unload", fn_.unload);
    Bind(library_, "MaSound_End", fn_.end);
    Bind(library_, "MaSound_Delete", fn_.del);
    Bind(library_, "MaSound_GetEmuInfo", fn_.getEmuInfo);
    Bind(library_, "MaSound_EmuInitialize", fn_.emuInitialize);
    Bind(library_, "MaSound_DeviceControl", fn_.deviceControl);
    Bind(library_, "MaSound_Terminate", fn_.terminate);
    Bind(library_, "MaSound_EmuTerminate", fn_.emuTerminate);
    Bind(library_, "QuillonEmu_LastError", fn_.lastError);
    // Answers Loaded even when Initialise stops early; only a dlopen failure gives Failed.
    Initialise();
    return LoadResult::Loaded;
}

SoundPlayer::LoadResult SoundPlayer::LoadEmulator(PlayerChoice choice,
                                                  const std::vector<std::filesystem::path>& folders) {
    Unload();
    const std::string name = EmulatorLibraryName(choice);
    if (name.empty()) return LoadResult::Missing;
    for (const auto& folder : folders) {
        std::error_code ec;
        const auto candidate = folder / name;
        // An unreadable folder counts as not holding the file. The first match is loaded, and if
        // that Load fails, later folders are not tried.
        if (std::filesystem::is_regular_file(candidate, ec)) return Load(candidate);
    }
    return LoadResult::Missing;
}

void SoundPlayer::Initialise() {
    // Results are only checked where a failure must keep the next step from running.
    if (!fn_.initialize) return;
    if (!fn_.emuInitialize) {
        fn_.initialize();
        return;
    }
    // A negative answer counts as 0; without bit 3 the library is left uninitialised.
    int32_t info = fn_.getEmuInfo ? fn_.getEmuInfo(2) : 0;
    if (info < 0) info = 0;
    if (!(info & 8)) return;
    emuOut_ = 0;
    // Each step runs only if the one before did not answer negative; the device controls are sent
    // only after initialize succeeded, and their results are ignored.
    if (fn_.emuInitialize(48000, 3, 129, &emuOut_) < 0) return;
    if (fn_.initialize() < 0) return;
    if (!fn_.deviceControl) return;
    static const int32_t kDeviceControls[8][4] = {{13, 0, 0, 0}, {2, 31, 0, 0}, {3, 0, 31, 31}, {4, 31, 0, 0},
                                                  {5, 2, 0, 0},  {6, 0, 0, 0},  {8, 2, 0, 0},   {9, 0, 0, 0}};
    for (const auto& c : kDeviceControls) fn_.deviceControl(c[0], c[1], c[2], c[3]);
}

void SoundPlayer::Unload() {
    if (!library_) return;
    // Stopping first runs finished and releases the sound while the library's functions are still
    // bound.
    if (playing_) Stop();
    Release();
    if (fn_.emuInitialize) {
        if (fn_.terminate) fn_.terminate();
        if (fn_.emuTerminate) fn_.emuTerminate();
    } else if (fn_.end) {
        fn_.end();
    }
    ::dlclose(library_);
    library_ = nullptr;
    // Cleared after dlclose so that no pointer into unloaded code stays.
    fn_ = {};
    path_.clear();
}

bool SoundPlayer::Play(const std::filesystem::path& file, std::function<void()> finished) {
    std::error_code ec;
    lastError_.clear();
    if (!library_) {
        lastError_ = "no emulator library is loaded";
        return false;
    }
    if (!std::filesystem::is_regular_file(file, ec)) {
        lastError_ = file.string() + " is not there";
        return false;
    }
    // The previous playback's finished runs here, before the new file is read.
    if (playing_) Stop();
    Release();
    {
        std::ifstream in(file, std::ios::binary);
        const bool opened = static_cast<bool>(in);
        if (opened) buffer_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!opened || in.bad()) {
            lastError_ = file.string() + " cannot be read";
            return false;
        }
    }
    // With no create the handle is -1; with no load the id is -1, which is not 0, so it passes the
    // check below and is caught by the missing-function check.
    handle_ = fn_.create ? fn_.create(SoundKindCode(file)) : -1;
    id_ = fn_.load ? fn_.load(handle_, buffer_.data(), static_cast<uint32_t>(buffer_.size()), 1,
                              &SoundPlayer::EventCallback, nullptr)
                   : -1;
    if (id_ == 0) {
        // The handle is released too, so that a library with few handles keeps working.
        if (fn_.create && fn_.del) fn_.del(handle_);
        buffer_.clear();
        PlayFailed("the library does not take this melody");
        return false;
    }
    loaded_ = true;
    // Without the functions that start playback nothing would play; saying so is better than a
    // "Stop Playing" that never ends.
    if (!fn_.open || !fn_.standby || !fn_.start || !fn_.control) {
        Release();
        lastError_ = path_.filename().string() + " cannot start playback";
        return false;
    }
    // Setting g_active and raising the generation before Start means an event left over from an
    // earlier playback carries an old generation and is dropped.
    g_active.store(this);
    ++generation_;
    fn_.open(handle_, id_, 0, nullptr);
    fn_.standby(handle_, id_, nullptr);
    fn_.control(handle_, id_, 5, nullptr, nullptr);
    int32_t volume = 100;
    fn_.control(handle_, id_, 0, &volume, nullptr);
    // Set before Start, so an end event that arrives during Start sees the playback as running.
    playing_ = true;
    if (fn_.start(handle_, id_, 1, nullptr) < 0) {
        // No sound device, for one.
        playing_ = false;
        // Raising the generation again drops any end event this failed start may have posted.
        ++generation_;
        PlayFailed("playback could not start");
        Release();
        return false;
    }
    // Stored only on success, so a failed Play never runs finished.
    finished_ = std::move(finished);
    return true;
}

void SoundPlayer::PlayFailed(const char* fallback) {
    const char* why = fn_.lastError ? fn_.lastError() : nullptr;
    lastError_ = why && *why ? why : fallback;
}

void SoundPlayer::Stop() {
    if (!playing_) return;
    ++generation_;
    playing_ = false;
    // playing_ is already false and finished_ already emptied, so a finished that calls Stop
    // returns at once and each notification runs at most once.
    auto finished = std::move(finished_);
    finished_ = nullptr;
    if (finished) finished();
    Release();
}

void SoundPlayer::Release() {
    if (loaded_) {
        // Cleared first, so a second Release skips the library calls. Stop, Close and Unload run
        // only when all three are bound, and the buffer's memory is freed as well.
        loaded_ = false;
        if (fn_.stop && fn_.close && fn_.unload) {
            fn_.stop(handle_, id_, nullptr);
            fn_.close(handle_, id_, nullptr);
            fn_.unload(handle_, id_, nullptr);
            if (fn_.del) fn_.del(handle_);
        }
    }
    buffer_.clear();
    buffer_.shrink_to_fit();
}

// The event code is ignored; any event is treated as the end of playback.
int32_t SoundPlayer::EventCallback(int32_t) {
    if (SoundPlayer* player = g_active.load()) player->OnEvent();
    return 0;
}

void SoundPlayer::OnEvent() {
    // For example, the generation is 4 when the event arrives; if the user presses Play before the
    // posted stop runs, the generation becomes 5, so 5 is not 4 and nothing stops. alive expires
    // once the player is destroyed.
    const uint64_t generation = generation_.load();
    std::weak_ptr<int> alive = alive_;
    auto stop = [this, generation, alive] {
        if (alive.expired()) return;  // posted to a player that is gone
        if (generation_.load() == generation && playing_) Stop();
    };
    if (post_)
        post_(stop);
    else
        stop();
}

bool PlayMelody(SoundPlayer& player, ByteView bytes, const std::filesystem::path& tempFolder,
                const std::string& name, std::function<void()> finished) {
    // The previous playback's finished, which deletes its scratch file, runs before the new file
    // is written.
    player.Stop();
    std::error_code ec;
    std::filesystem::create_directories(tempFolder, ec);
    const std::filesystem::path scratch = tempFolder / PlayScratchName(name);
    // A non-empty answer from WriteWholeFile is treated as failure.
    if (!WriteWholeFile(scratch.string(),
                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
             .empty())
        return false;
    const bool ok = player.Play(scratch, [scratch, finished] {
        std::error_code ignored;
        std::filesystem::remove(scratch, ignored);
        if (finished) finished();
    });
    // A failed Play never ran finished, so the scratch file is removed here.
    if (!ok) std::filesystem::remove(scratch, ec);
    return ok;
}

}  // namespace quillon
