#pragma once
// The binding to a SMAF emulator library: loaded at run time, every MaSound_* function bound by
// name, driven in the one call sequence the libraries accept. One instance for the program.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "sounds/masound_api.h"

namespace quillon {

// The items of "Play MMF with": their tags.
enum class PlayerChoice { Ma3 = 1, M5 = 2, External = 3 };

// "ma3smwemu_gsm.so" or "M5_EmuSmw5.so"; empty for the external player.
std::string EmulatorLibraryName(PlayerChoice choice);

// Kind code for MaSound_Create by the file's extension, compared in lower case: ".saf" 4, ".mid" 5,
// ".hvs" 9, ".wav" 11, anything else 1.
int32_t SoundKindCode(const std::filesystem::path& file);

// The two lines shown when a library does not load.
std::string LibraryLoadFailureText(const std::string& libraryName);

class SoundPlayer {
  public:
    SoundPlayer();
    ~SoundPlayer();  // unloads
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    enum class LoadResult { Loaded, Missing, Failed };
    // Unloads the current library, then loads and initialises the one at path. Failed means the file
    // is there but does not load (LastError() holds the loader's reason).
    LoadResult Load(const std::filesystem::path& library);
    // The chosen emulator from the first folder that holds its file; Missing when none does (and
    // for the external player), which leaves no library loaded.
    LoadResult LoadEmulator(PlayerChoice choice, const std::vector<std::filesystem::path>& folders);
    void Unload();

    bool Loaded() const { return library_ != nullptr; }
    bool EmulatorInterface() const { return fn_.emuInitialize != nullptr; }
    const std::filesystem::path& LibraryPath() const { return path_; }
    // Why the last Load or Play failed.
    const std::string& LastError() const { return lastError_; }

    // Plays the file, stopping what plays first; finished runs when this playback stops (also
    // when it is stopped by another Play). Answers false, with nothing playing and finished not
    // run, when the file cannot be read, no library is loaded, the library refuses the data, or
    // playback cannot start.
    bool Play(const std::filesystem::path& file, std::function<void()> finished);
    // Ends playback when one is running: runs the finish notification, then releases the sound.
    void Stop();
    bool Playing() const { return playing_; }

    // The library may report the end of playback from a thread of its own. post hands the stop to
    // the thread that owns this player (the app queues it to the user-interface thread); without
    // one, the stop runs on the library's thread. A report that arrives after its playback was
    // already stopped or replaced is dropped.
    void SetEventPoster(std::function<void(std::function<void()>)> post) { post_ = std::move(post); }

  private:
    struct Functions {
        MaSound_Initialize_t initialize = nullptr;
        MaSound_Create_t create = nullptr;
        MaSound_Load_t load = nullptr;
        MaSound_Open_t open = nullptr;
        MaSound_Standby_t standby = nullptr;
        MaSound_Start_t start = nullptr;
        MaSound_Seek_t seek = nullptr;
        MaSound_Control_t control = nullptr;
        MaSound_Stop_t stop = nullptr;
        MaSound_Close_t close = nullptr;
        MaSound_Unload_t unload = nullptr;
        MaSound_End_t end = nullptr;
        MaSound_Delete_t del = nullptr;
        MaSound_GetEmuInfo_t getEmuInfo = nullptr;
        MaSound_EmuInitialize_t emuInitialize = nullptr;
        MaSound_DeviceControl_t deviceControl = nullptr;
        MaSound_Terminate_t terminate = nullptr;
        MaSound_EmuTerminate_t emuTerminate = nullptr;
        QuillonEmu_LastError_t lastError = nullptr;
    };
    // Keeps why playback did not start: the library's own reason when it gives one, else fallback.
    void PlayFailed(const char* fallback);
    void Initialise();
    void Release();
    static int32_t EventCallback(int32_t event);
    void OnEvent();

    void* library_ = nullptr;
    std::filesystem::path path_;
    std::string lastError_;
    Functions fn_;
    int32_t emuOut_ = 0;
    Bytes buffer_;
    int32_t handle_ = 0;
    int32_t id_ = 0;
    bool playing_ = false;
    bool loaded_ = false;  // MaSound_Load succeeded and the sound is not yet released
    std::function<void()> finished_;
    std::function<void(std::function<void()>)> post_;
    std::atomic<uint64_t> generation_{0};
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Plays a melody of the firmware as the "Sounds" page does: stops what plays, writes the bytes to
// tempFolder / PlayScratchName(name) and plays that file; the scratch file is deleted when this
// playback stops, and then finished runs. Answers false (scratch file deleted) when it cannot play.
bool PlayMelody(SoundPlayer& player, ByteView bytes, const std::filesystem::path& tempFolder,
                const std::string& name, std::function<void()> finished);

}  // namespace quillon
