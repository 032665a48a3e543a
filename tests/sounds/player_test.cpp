// The emulator binding driven against recording stand-in libraries and against Quillon's own two.
#include "sounds/player.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/lines.h"
#include "support/fresh_folder.h"
#include "support/smaf_builder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

// Builds the path of a test library from its bare name inside QUILLON_STUB_DIR; for example,
// "stub_new" gives QUILLON_STUB_DIR/stub_new.so.
fs::path Stub(const std::string& name) { return fs::path(QUILLON_STUB_DIR) / (name + ".so"); }

// Opens the stub a second time to read what it recorded; keeps it loaded after the binding lets go.
class StubLog {
  public:
    // Opening the same path the player loads gives this object a handle to the same library state.
    // Holding that handle keeps the records readable after the player has closed its own handle,
    // as the check after the player's destruction needs.
    explicit StubLog(const fs::path& path) : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        // When the open fails, all three function pointers stay null and Ok() answers false, so
        // every test asserts Ok() before reading the log.
        if (!handle_) return;
        log_ = reinterpret_cast<const char* (*)()>(::dlsym(handle_, "StubLog"));
        clear_ = reinterpret_cast<void (*)()>(::dlsym(handle_, "StubClear"));
        fire_ = reinterpret_cast<void (*)(int32_t)>(::dlsym(handle_, "StubFire"));
        // Each log starts empty, so records left from earlier use of the same loaded library never
        // reach a comparison.
        clear_();
    }
    ~StubLog() {
        if (handle_) ::dlclose(handle_);
    }
    // True only when the library opened and all three exported functions were found.
    bool Ok() const { return handle_ && log_ && clear_ && fire_; }
    // Copies the library's current record text at the moment of the call; later calls do not
    // change the returned string.
    std::string Text() const { return log_(); }
    void Clear() const { clear_(); }
    // Makes the library raise its event as if it came from its own playback.
    void Fire(int32_t event) const { fire_(event); }

  private:
    // Null when the open failed; the destructor then skips dlclose.
    void* handle_;
    const char* (*log_)() = nullptr;
    void (*clear_)() = nullptr;
    void (*fire_)(int32_t) = nullptr;
};

// Joins the entries with a newline after each, so {"a", "b"} gives "a\nb\n", the shape of a log
// with one call per line.
std::string Lines(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\n";
    return s;
}

// The exact calls the newer interface makes while loading: the emulator query and set-up, then
// Initialize, then the device controls in this order.
const std::string kNewerInit = Lines(
    {"MaSound_GetEmuInfo(2)", "MaSound_EmuInitialize(48000,3,129,&0)", "MaSound_Initialize()",
     "MaSound_DeviceControl(13,0,0,0)", "MaSound_DeviceControl(2,31,0,0)", "MaSound_DeviceControl(3,0,31,31)",
     "MaSound_DeviceControl(4,31,0,0)", "MaSound_DeviceControl(5,2,0,0)", "MaSound_DeviceControl(6,0,0,0)",
     "MaSound_DeviceControl(8,2,0,0)", "MaSound_DeviceControl(9,0,0,0)"});
// The calls made by one Play of tune.mmf. 7 is the handle the library hands out, and 61 is the
// melody's length in bytes: an 8-byte header plus the 0x35 = 53 bytes it announces.
const std::string kStart =
    Lines({"MaSound_Create(1)", "MaSound_Load(7,MMMD,61,1,cb,null)", "MaSound_Open(7,3,0,null)",
           "MaSound_Standby(7,3,null)", "MaSound_Control(7,3,5,null,null)",
           "MaSound_Control(7,3,0,&100,null)", "MaSound_Start(7,3,1,null)"});
// Release undoes the start steps in reverse: stop, close, unload, then delete the handle.
const std::string kRelease = Lines(
    {"MaSound_Stop(7,3,null)", "MaSound_Close(7,3,null)", "MaSound_Unload(7,3,null)", "MaSound_Delete(7)"});

// Gives each test a fresh folder holding tune.mmf, the minimal Handyphone melody, and removes the
// folder afterwards.
class Binding : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = support::FreshTestFolder("sounds");
        melody = dir / "tune.mmf";
        const Bytes bytes = support::MinimalHpsMelody();
        // The temporary stream is closed at the end of the statement, so the whole file is on disk
        // before any test plays it.
        std::ofstream(melody, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir, melody;
};

TEST_F(Binding, NewerInterfaceFollowsTheCallSequence) {
    StubLog log(Stub("stub_new"));
    ASSERT_TRUE(log.Ok());
    int finished = 0;
    {
        SoundPlayer player;
        ASSERT_EQ(player.Load(Stub("stub_new")), SoundPlayer::LoadResult::Loaded);
        EXPECT_TRUE(player.EmulatorInterface());
        EXPECT_EQ(log.Text(), kNewerInit);
        log.Clear();
        ASSERT_TRUE(player.Play(melody, [&] { ++finished; }));
        EXPECT_TRUE(player.Playing());
        EXPECT_EQ(log.Text(), kStart);
        log.Clear();
        // Stop runs the finish callback at once, on this thread, and only once.
        player.Stop();
        EXPECT_EQ(finished, 1);
        EXPECT_FALSE(player.Playing());
        player.Stop();  // nothing plays: nothing happens
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(log.Text(), kRelease);
        log.Clear();
    }
    // Destruction ends the library in the reverse order of loading: Terminate, then EmuTerminate.
    EXPECT_EQ(log.Text(), Lines({"MaSound_Terminate()", "MaSound_EmuTerminate()"}));
}

TEST_F(Binding, OlderInterfaceInitialisesAndEndsWithoutTheEmulatorFunctions) {
    StubLog log(Stub("stub_old"));
    ASSERT_TRUE(log.Ok());
    SoundPlayer player;
    ASSERT_EQ(player.Load(Stub("stub_old")), SoundPlayer::LoadResult::Loaded);
    EXPECT_FALSE(player.EmulatorInterface());
    // A null callback is accepted; nothing is called when playback ends.
    ASSERT_TRUE(player.Play(melody, nullptr));
    player.Unload();  // stops first
    EXPECT_FALSE(player.Loaded());
    // The older interface records only Initialize at load and End at unload, around the same start
    // and release calls.
    EXPECT_EQ(log.Text(), Lines({"MaSound_Initialize()"}) + kStart + kRelease + Lines({"MaSound_End()"}));
}

TEST_F(Binding, WhatTheLibraryLacksOrRefusesIsSkippedOrReported) {
    struct Case {
        const char* stub;
        bool plays;
        std::string log;  // after the initialisation
    };
    const std::string created = Lines({"MaSound_Create(1)", "MaSound_Load(7,MMMD,61,1,cb,null)"});
    const Case cases[] = {
        // MaSound_Load answering 0: nothing plays; the handle is given back.
        {"stub_load0", false, created + Lines({"MaSound_Delete(7)"})},
        // Without MaSound_Open playback cannot start: the loaded sound is released.
        {"stub_no_open", false, created + kRelease},
        // MaSound_Start failing (no sound device): the same.
        {"stub_start_fails", false, kStart + kRelease},
        // Without MaSound_Stop the release is skipped.
        {"stub_no_stop", true, kStart},
    };
    // Each case has its own log and player, both destroyed at the end of the iteration, so no case
    // sees another's records.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stub);
        StubLog log(Stub(c.stub));
        ASSERT_TRUE(log.Ok());
        SoundPlayer player;
        ASSERT_EQ(player.Load(Stub(c.stub)), SoundPlayer::LoadResult::Loaded);
        // Cleared after Load, so each expected log covers only Play and Stop.
        log.Clear();
        int finished = 0;
        EXPECT_EQ(player.Play(melody, [&] { ++finished; }), c.plays);
        EXPECT_EQ(player.Playing(), c.plays);
        player.Stop();
        // The finish callback runs only for a playback that actually started.
        EXPECT_EQ(finished, c.plays ? 1 : 0);
        EXPECT_EQ(log.Text(), c.log);
    }
}

TEST_F(Binding, EmulatorWithoutItsInfoBitIsNotInitialised) {
    StubLog log(Stub("stub_no_emuinfo"));
    ASSERT_TRUE(log.Ok());
    SoundPlayer player;
    ASSERT_EQ(player.Load(Stub("stub_no_emuinfo")), SoundPlayer::LoadResult::Loaded);
    // Loading still succeeds, but nothing follows the emulator query, not even Initialize.
    EXPECT_EQ(log.Text(), Lines({"MaSound_GetEmuInfo(2)"}));
}

TEST_F(Binding, MissingAndBrokenLibraries) {
    SoundPlayer player;
    // An empty folder holds no library of that choice.
    EXPECT_EQ(player.LoadEmulator(PlayerChoice::Ma3, {dir}), SoundPlayer::LoadResult::Missing);
    EXPECT_FALSE(player.Loaded());
    EXPECT_FALSE(player.Play(melody, nullptr));

    // A library found in the second folder; choosing one that is absent unloads it.
    fs::copy_file(Stub("stub_new"), dir / "M5_EmuSmw5.so");
    const fs::path empty = dir / "empty";
    fs::create_directories(empty);
    // Folders are searched in the order given; the first is empty, so the copy in the second is
    // taken.
    EXPECT_EQ(player.LoadEmulator(PlayerChoice::M5, {empty, dir}), SoundPlayer::LoadResult::Loaded);
    EXPECT_EQ(player.LibraryPath(), dir / "M5_EmuSmw5.so");
    // The search fails, and the previously loaded library is unloaded, not kept.
    EXPECT_EQ(player.LoadEmulator(PlayerChoice::Ma3, {empty, dir}), SoundPlayer::LoadResult::Missing);
    EXPECT_FALSE(player.Loaded());
    EXPECT_EQ(player.LoadEmulator(PlayerChoice::External, {dir}), SoundPlayer::LoadResult::Missing);

    // A file with the right name that is not a library gives Failed, not Missing, and leaves an
    // error text.
    std::ofstream(dir / "ma3smwemu_gsm.so") << "not a library";
    EXPECT_EQ(player.LoadEmulator(PlayerChoice::Ma3, {dir}), SoundPlayer::LoadResult::Failed);
    EXPECT_FALSE(player.LastError().empty());
    EXPECT_FALSE(player.Loaded());
    // The message names the library file and ends with the SMAF notice, the two lines joined by
    // CRLF.
    EXPECT_EQ(LibraryLoadFailureText(EmulatorLibraryName(PlayerChoice::Ma3)),
              "Error load library - ma3smwemu_gsm.so\r\nSMAF file not playing.");
    EXPECT_EQ(EmulatorLibraryName(PlayerChoice::M5), "M5_EmuSmw5.so");
}

// The extension is compared in lower case; .mmf, .bin and a name without an extension all give 1.
TEST(SoundKindCode, ByExtensionInLowerCase) {
    const std::pair<const char*, int32_t> cases[] = {{"a.MID", 5}, {"a.mid", 5},  {"a.bin", 1}, {"a.saf", 4},
                                                     {"a.HVS", 9}, {"a.Wav", 11}, {"a.mmf", 1}, {"noext", 1}};
    for (const auto& [file, code] : cases) EXPECT_EQ(SoundKindCode(file), code) << file;
}

TEST_F(Binding, ASecondMelodyStopsTheFirstAndDeletesItsScratchFile) {
    StubLog log(Stub("stub_new"));
    SoundPlayer player;
    ASSERT_EQ(player.Load(Stub("stub_new")), SoundPlayer::LoadResult::Loaded);
    const Bytes first = support::MinimalHpsMelody(), second = support::MinimalMobileMelody();
    std::vector<std::string> finished;
    // The melody bytes are written into the scratch folder as the sound name followed by "_.mmf".
    ASSERT_TRUE(PlayMelody(player, first, dir / "Temp", "Sound_1", [&] { finished.push_back("Sound_1"); }));
    EXPECT_TRUE(fs::exists(dir / "Temp" / "Sound_1_.mmf"));
    log.Clear();
    ASSERT_TRUE(
        PlayMelody(player, second, dir / "Temp", "../Sound_2", [&] { finished.push_back("Sound_2"); }));
    EXPECT_FALSE(fs::exists(dir / "Temp" / "Sound_1_.mmf"));
    EXPECT_TRUE(fs::exists(dir / "Temp" / "___Sound_2_.mmf"));
    EXPECT_FALSE(fs::exists(dir / "Sound_2_.mmf"));
    // Replacing the first playback runs its callback; the second's has not run yet.
    EXPECT_EQ(finished, std::vector<std::string>{"Sound_1"});
    // The first is released before the second is loaded.
    const std::string text = log.Text();
    EXPECT_EQ(text.find(kRelease), 0u) << text;
    // 78 is the length of the minimal Mobile melody: an 8-byte header plus 0x46 = 70.
    EXPECT_NE(text.find("MaSound_Load(7,MMMD,78,1,cb,null)"), std::string::npos);
    player.Stop();
    // Stopping deletes the current scratch file and runs the second callback.
    EXPECT_FALSE(fs::exists(dir / "Temp" / "___Sound_2_.mmf"));
    EXPECT_EQ(finished.size(), 2u);
}

TEST_F(Binding, TheLibrarysEventIsHandedToTheOwnersThread) {
    StubLog log(Stub("stub_new"));
    SoundPlayer player;
    std::deque<std::function<void()>> queue;  // stands for the user-interface thread's event queue
    // Events are queued instead of run, so the test decides when they reach the player.
    player.SetEventPoster([&](std::function<void()> f) { queue.push_back(std::move(f)); });
    ASSERT_EQ(player.Load(Stub("stub_new")), SoundPlayer::LoadResult::Loaded);
    int finished = 0;
    ASSERT_TRUE(player.Play(melody, [&] { ++finished; }));
    log.Fire(1);  // from a thread of the library's own
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_TRUE(player.Playing());  // nothing happened on the library's thread
    // Running the queued event ends playback and calls the finish callback.
    queue.front()();
    queue.pop_front();
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(finished, 1);

    // A report about a playback that has already been replaced stops nothing.
    ASSERT_TRUE(player.Play(melody, [&] { ++finished; }));
    // This report belongs to the playback about to be replaced.
    log.Fire(1);
    ASSERT_TRUE(player.Play(melody, [&] { ++finished; }));
    // The replacing Play already ran the first callback, taking the count from 1 to 2.
    EXPECT_EQ(finished, 2);
    queue.front()();
    EXPECT_TRUE(player.Playing());
    EXPECT_EQ(finished, 2);
}

// Quillon's own libraries, rendering to a silent real-time output.
class OwnLibrary : public Binding, public ::testing::WithParamInterface<const char*> {
  protected:
    // The null driver is set before any Load in the test body; one test overrides it afterwards.
    void SetUp() override {
        Binding::SetUp();
        ::setenv("QUILLON_AUDIO_DRIVER", "null", 1);
    }
};

TEST_P(OwnLibrary, PlaysToTheEndAndReportsItThroughTheCallback) {
    SoundPlayer player;
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> queue;
    // The library posts from its own thread, so the queue is guarded and a condition variable
    // wakes the waiting test.
    player.SetEventPoster([&](std::function<void()> f) {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(std::move(f));
        posted.notify_all();
    });
    ASSERT_EQ(player.Load(fs::path(QUILLON_BIN_DIR) / GetParam()), SoundPlayer::LoadResult::Loaded);
    // Only M5_EmuSmw5.so offers the emulator interface.
    EXPECT_EQ(player.EmulatorInterface(), std::string(GetParam()) == "M5_EmuSmw5.so");

    // Not SMAF: the library refuses it and nothing plays.
    std::ofstream(dir / "bad.mmf") << "MMMD junk";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(player.Play(dir / "bad.mmf", nullptr));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not a valid SMAF file"), std::string::npos);

    int finished = 0;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(player.Play(melody, [&] { ++finished; }));
    std::unique_lock<std::mutex> lock(mutex);
    // Waits at most 10 s for the end report before failing.
    ASSERT_TRUE(posted.wait_for(lock, std::chrono::seconds(10), [&] { return !queue.empty(); }));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    auto stop = queue.front();
    queue.pop_front();
    lock.unlock();
    // The melody lasts 1500 ms; the end is reported after it has played.
    EXPECT_GE(elapsed, std::chrono::milliseconds(1400));
    EXPECT_TRUE(player.Playing());
    stop();
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(finished, 1);

    // Stopped early, a second play replaces the first; no end is reported for the first.
    ASSERT_TRUE(player.Play(melody, [&] { ++finished; }));
    // Replacing the still-playing first melody runs its callback, taking the count from 1 to 2.
    ASSERT_TRUE(player.Play(melody, [&] { ++finished; }));
    EXPECT_EQ(finished, 2);
    player.Unload();
    // Unload stops the second melody and runs its callback as well.
    EXPECT_EQ(finished, 3);
}

TEST_P(OwnLibrary, StoppingFromTheLibrarysOwnThreadDoesNotHang) {
    // Without a poster the stop runs inside the library's callback.
    SoundPlayer player;
    ASSERT_EQ(player.Load(fs::path(QUILLON_BIN_DIR) / GetParam()), SoundPlayer::LoadResult::Loaded);
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    ASSERT_TRUE(player.Play(melody, [&] {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        done.notify_all();
    }));
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return finished; }));
    lock.unlock();
    // The stop goes on releasing the sound on the library's thread after the notification; the
    // binding takes no lock, so give it that moment before unloading from here.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    player.Unload();
}

TEST_P(OwnLibrary, WithoutASoundDevicePlayAnswersFalseAndSaysWhy) {
    ::setenv("QUILLON_AUDIO_DRIVER", "no-such-driver", 1);
    SoundPlayer player;
    ASSERT_EQ(player.Load(fs::path(QUILLON_BIN_DIR) / GetParam()), SoundPlayer::LoadResult::Loaded);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(player.Play(melody, nullptr));
    const std::string err = testing::internal::GetCapturedStderr();
    // The message is prefixed with the library's file name.
    EXPECT_NE(err.find(std::string(GetParam()) + ": cannot play: no sound device"), std::string::npos) << err;
    EXPECT_FALSE(player.Playing());
}

// A parameterised test's name holds a "/": its folder must still lie directly in the temporary
// folder, where the test's own clean-up removes all of it.
TEST_P(OwnLibrary, ScratchFolderLiesDirectlyInTheTemporaryFolder) {
    EXPECT_EQ(dir.parent_path(), fs::temp_directory_path());
}

// Names each instance by the first four characters of the file name, "ma3s" or "M5_E", which drops
// the dots a test name may not contain.
INSTANTIATE_TEST_SUITE_P(BothLibraries, OwnLibrary, ::testing::Values("ma3smwemu_gsm.so", "M5_EmuSmw5.so"),
                         [](const auto& info) { return std::string(info.param).substr(0, 4); });

}  // namespace
}  // namespace quillon
