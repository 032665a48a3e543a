// Quillon's SMAF emulator library: the MaSound_* interface over the SMAF parser and the FluidSynth
// renderer. Built twice: QUILLON_EMU_NEWER 0 gives the older interface (MaSound_Initialize ...
// MaSound_End), 1 adds the emulator functions (MaSound_GetEmuInfo, MaSound_EmuInitialize,
// MaSound_DeviceControl, MaSound_Terminate, MaSound_EmuTerminate), which must then come first.
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "sounds/masound_api.h"
#include "sounds/smaf.h"
#include "sounds/synth.h"

#ifndef QUILLON_EMU_NEWER
// Defaults to the newer interface, in which MaSound_Initialize fails until MaSound_EmuInitialize
// has succeeded.
#define QUILLON_EMU_NEWER 1
#endif
#ifndef QUILLON_EMU_NAME
// Prefixed to every line Say writes to standard error.
#define QUILLON_EMU_NAME "M5_EmuSmw5.so"
#endif

// Gives C linkage and default visibility, so a loader can find each function by its plain name.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using quillon::LivePlayback;
using quillon::Performance;

// The negative failure answer; MaSound_Load instead answers 0 on failure.
constexpr int32_t kFailed = -1;
// The only function id MaSound_Load hands out; a call that passes any other id is rejected by
// Loaded.
constexpr int32_t kFunctionId = 1;

// Holds one handle's state. The flags follow the order Load, Open, Standby, Start: Standby needs
// opened and Start needs ready. Close clears opened and ready but keeps the performance.
struct Sound {
    int32_t kind = 1;
    bool loaded = false, opened = false, ready = false;
    Performance performance;
    MaSoundEventCallback callback = nullptr;
    // Kept so that a volume set by Control before Start is applied when playback starts.
    int32_t volume = 100;
    std::unique_ptr<LivePlayback> playback;
};

// The whole library's state; every field is read or written with mutex held. nextHandle starts at
// 1 and only grows, so handle 0 is never handed out and a deleted handle's number is not given
// again.
struct State {
    std::mutex mutex;
    bool emuInitialized = false;
    bool initialized = false;
    int32_t nextHandle = 1;
    std::map<int32_t, Sound> sounds;
};

// A function-local static, built on first use and shared by every export.
State& Lib() {
    static State state;
    return state;
}

// The last reason said, for QuillonEmu_LastError; the calls that fail run on the caller's thread.
thread_local std::string g_lastError;

// Keeps the reason for the calling thread and also echoes it to standard error.
void Say(const std::string& line) {
    g_lastError = line;
    std::fprintf(stderr, "%s: %s\n", QUILLON_EMU_NAME, line.c_str());
}

// The sound behind handle and id once loaded, or nullptr; called with the lock held.
Sound* Loaded(State& s, int32_t handle, int32_t id) {
    auto it = s.sounds.find(handle);
    // Fails when the handle is unknown, the id is not kFunctionId, or nothing is loaded, so Unload
    // makes every later call with that id fail.
    if (it == s.sounds.end() || id != kFunctionId || !it->second.loaded) return nullptr;
    return &it->second;
}

// Takes the playback out under the lock; it is ended outside it, because ending waits for the
// thread that may be calling back into this library right now.
std::unique_ptr<LivePlayback> TakePlayback(Sound& sound) { return std::move(sound.playback); }

// Takes every playback out under the lock and clears the sounds and initialized, so MaSound_Create
// fails until MaSound_Initialize runs again; emuInitialized is kept. The playbacks are destroyed
// after the lock is released.
void EndAll() {
    std::vector<std::unique_ptr<LivePlayback>> ending;
    {
        State& s = Lib();
        std::lock_guard<std::mutex> lock(s.mutex);
        for (auto& [handle, sound] : s.sounds) ending.push_back(TakePlayback(sound));
        s.sounds.clear();
        s.initialized = false;
    }
    ending.clear();
    LivePlayback::JoinFinishedThreads();
}

}  // namespace

EXPORT const char* QuillonEmu_LastError() { return g_lastError.c_str(); }

EXPORT int32_t MaSound_Initialize() {
    State& s = Lib();
    std::lock_guard<std::mutex> lock(s.mutex);
    // In the older build the first condition is constant false, so Initialize always succeeds.
    if (QUILLON_EMU_NEWER && !s.emuInitialized) return kFailed;
    s.initialized = true;
    return 0;
}

EXPORT int32_t MaSound_Create(int32_t kind) {
    State& s = Lib();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.initialized) return kFailed;
    const int32_t handle = s.nextHandle++;
    // operator[] creates the Sound with its defaults; the kind is checked later by MaSound_Load.
    s.sounds[handle].kind = kind;
    return handle;
}

EXPORT int32_t MaSound_Load(int32_t handle, uint8_t* data, uint32_t size, int32_t,
                            MaSoundEventCallback callback, void*) {
    State& s = Lib();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.sounds.find(handle);
    // Answers 0, which is the failure value for Load, rather than kFailed.
    if (it == s.sounds.end() || !data) return 0;
    Sound& sound = it->second;
    if (sound.kind != 1) {
        Say("only SMAF data (kind 1) can be played, not kind " + std::to_string(sound.kind));
        return 0;
    }
    auto parsed = quillon::ParseSmaf(quillon::ByteView(data, size));
    if (!parsed.ok) {
        Say("not a valid SMAF file: " + parsed.error.Text());
        return 0;
    }
    sound.performance = std::move(parsed.melody.performance);
    sound.callback = callback;
    // A failed parse returns before this point, so a sound that was already loaded keeps its
    // earlier performance and stays loaded.
    sound.loaded = true;
    return kFunctionId;
}

EXPORT int32_t MaSound_Open(int32_t handle, int32_t id, int32_t, void*) {
    State& s = Lib();
    std::lock_guard<std::mutex> lock(s.mutex);
    Sound* sound = Loaded(s, handle, id);
    if (!sound) return kFailed;
    sound->opened = true;
    return 0;
}

EXPORT int32_t MaSound_Standby(int32_t handle, int32_t id, void*) {
    State& s = Lib();
    std::lock_guard<std::mutex> lock(s.mutex);
    Sound* sound = Loaded(s, handle, id);
    if (!sound || !sound->opened) return kFailed;
    sound->ready = true;
    return 0;
}

EXPORT int32_t MaSound_Control(int32_t handle, int32_t id, int32_t control, void* value, void*) {
    State& s = Lib();
    std::lock_guard<std::mutex> lock(s.mutex);
    Sound* sound = Loaded(s, handle, id);
    if (!sound) return kFailed;
    // Only control 0 with a non-null value does anything; other controls succeed without effect. A
    // running playback gets the new volume at once.
    if (control == 0 && value) {
        sound->volume = *static_cast<int32_t*>(value);
        if (sound->playback) sound->playback->SetVolume(sound->volume);
    }
    return 0;
}

EXPORT int32_t MaSound_Start(int32_t handle, int32_t id, int32_t, void*) {
    State& s = Lib();
    // Declared before the lock guard, so the old playback is destroyed after the lock is released,
    // as TakePlayback requires.
    std::unique_ptr<LivePlayback> previous;
    std::lock_guard<std::mutex> lock(s.mutex);
    Sound* sound = Loaded(s, handle, id);
    if (!sound || !sound->ready) return kFailed;
    previous = TakePlayback(*sound);
    // Copied so that the playback thread's end notice uses neither the Sound nor the lock.
    MaSoundEventCallback callback = sound->callback;
    std::string error;
    sound->playback = LivePlayback::Start(
        sound->performance,
        [callback] {
            if (callback) callback(1);
        },
        error);
    // The old playback has already been taken, so after a failed start this sound has nothing
    // playing.
    if (!sound->playback) {
        Say("cannot play: " + error);
        return kFailed;
    }
    sound->playback->SetVolume(sound->volume);
    return 0;
}

EXPORT int32_t MaSound_Seek(int32_t handle, int32_t id, uint32_t, int32_t, void*) {
    State& s = Lib();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only checks the handle and id; the position is ignored.
    return Loaded(s, handle, id) ? 0 : kFailed;
}

EXPORT int32_t MaSound_Stop(int32_t handle, int32_t id, void*) {
    std::unique_ptr<LivePlayback> ending;
    {
        State& s = Lib();
        std::lock_guard<std::mutex> lock(s.mutex);
        Sound* sound = Loaded(s, handle, id);
        if (!sound) return kFailed;
        // ending lives past the locked block and is destroyed at return, outside the lock.
        ending = TakePlayback(*sound);
    }
    return 0;
}

EXPORT int32_t MaSound_Close(int32_t handle, int32_t id, void*) {
    State& s = Lib();
    std::lock_guard<std::mutex> lock(s.mutex);
    Sound* sound = Loaded(s, handle, id);
    if (!sound) return kFailed;
    // loaded stays set, so Open can follow again without a new Load.
    sound->opened = sound->ready = false;
    return 0;
}

EXPORT int32_t MaSound_Unload(int32_t handle, int32_t id, void*) {
    // Declared before the lock guard, so the playback is ended after the mutex is released.
    std::unique_ptr<LivePlayback> ending;
    State& s = Lib();
    std::lock_guard<std::mutex> lock(s.mutex);
    Sound* sound = Loaded(s, handle, id);
    if (!sound) return kFailed;
    ending = TakePlayback(*sound);
    sound->loaded = sound->opened = sound->ready = false;
    sound->performance = {};
    return 0;
}

EXPORT int32_t MaSound_Delete(int32_t handle) {
    std::unique_ptr<LivePlayback> ending;
    State& s = Lib();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.sounds.find(handle);
    if (it == s.sounds.end()) return kFailed;
    ending = TakePlayback(it->second);
    // The erased handle's number is not reused, because nextHandle only grows.
    s.sounds.erase(it);
    return 0;
}

EXPORT int32_t MaSound_End() {
    EndAll();
    return 0;
}

#if QUILLON_EMU_NEWER
// Answers 8, which is bit 3: it tells the binding that MaSound_EmuInitialize must be called first.
EXPORT int32_t MaSound_GetEmuInfo(int32_t) { return 8; }

EXPORT int32_t MaSound_EmuInitialize(int32_t rate, int32_t, int32_t, int32_t* out) {
    State& s = Lib();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only the rate is checked, and it must be positive; the other two arguments are ignored and
    // *out is set to 0.
    if (rate <= 0) return kFailed;
    s.emuInitialized = true;
    if (out) *out = 0;
    return 0;
}

EXPORT int32_t MaSound_DeviceControl(int32_t command, int32_t, int32_t, int32_t) {
    State& s = Lib();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Succeeds only after MaSound_Initialize, and only for commands 0 to 15.
    return s.initialized && command >= 0 && command < 16 ? 0 : kFailed;
}

EXPORT int32_t MaSound_Terminate() {
    EndAll();
    return 0;
}

// Clears only the emulator flag; sounds are ended by MaSound_Terminate. After this,
// MaSound_Initialize fails until MaSound_EmuInitialize runs again.
EXPORT int32_t MaSound_EmuTerminate() {
    State& s = Lib();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.emuInitialized = false;
    return 0;
}
#endif
