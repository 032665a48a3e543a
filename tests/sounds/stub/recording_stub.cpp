// A stand-in emulator library that records every MaSound_* call with its arguments, for checking
// the binding's call sequence. Variants leave functions out or change answers (see CMakeLists.txt).
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "sounds/masound_api.h"

// C linkage and default visibility let a loader find each function by its plain name.
#define EXPORT extern "C" __attribute__((visibility("default")))

#ifndef STUB_NEWER
// The defaults below apply unless a build variant sets them as compile definitions; STUB_NEWER set
// to 1 includes the later entry points at the end.
#define STUB_NEWER 1
#endif
#ifndef STUB_LOAD_RESULT
#define STUB_LOAD_RESULT 3
#endif
#ifndef STUB_EMU_INFO
#define STUB_EMU_INFO 8
#endif
#ifndef STUB_START_RESULT
#define STUB_START_RESULT 0
#endif

namespace {
// Guards g_log, since calls and StubLog may come from different threads.
std::mutex g_mutex;
std::string g_log;
// Holds the callback from the latest MaSound_Load so that StubFire can call it.
MaSoundEventCallback g_callback = nullptr;

// Each call appends one line, "name(args)".
void Log(const char* name, const std::string& args) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log += std::string(name) + "(" + args + ")\n";
}
std::string N(long v) { return std::to_string(v); }
// Pointers are logged only as "ptr" or "null", so the log does not depend on addresses.
std::string P(const void* p) { return p ? "ptr" : "null"; }
}  // namespace

EXPORT const char* StubLog() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The copy is taken under the lock. The returned pointer stays valid until the next StubLog
    // call.
    static std::string copy;
    copy = g_log;
    return copy.c_str();
}
EXPORT void StubClear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log.clear();
}
// Reports an event from a thread of the library's own, as a real one does at the end of a melody.
EXPORT void StubFire(int32_t event) {
    MaSoundEventCallback cb = g_callback;
    std::thread t([cb, event] {
        if (cb) cb(event);
    });
    // The join makes StubFire return only after the callback has run on the other thread, so a
    // test can check its effects right away.
    t.join();
}

EXPORT int32_t MaSound_Initialize() {
    Log("MaSound_Initialize", "");
    return 0;
}
EXPORT int32_t MaSound_Create(int32_t kind) {
    Log("MaSound_Create", N(kind));
    // The handle is always 7, which lets tests find it in later calls.
    return 7;
}
EXPORT int32_t MaSound_Load(int32_t handle, uint8_t* data, uint32_t size, int32_t mode,
                            MaSoundEventCallback cb, void* extra) {
    // Only the first four bytes are logged, such as "MMMD". Null data or data shorter than 4 bytes
    // logs "null".
    std::string head = data && size >= 4 ? std::string(reinterpret_cast<char*>(data), 4) : "null";
    Log("MaSound_Load",
        N(handle) + "," + head + "," + N(size) + "," + N(mode) + "," + (cb ? "cb" : "null") + "," + P(extra));
    // Each Load replaces the stored callback.
    g_callback = cb;
    return STUB_LOAD_RESULT;
}
#ifndef STUB_WITHOUT_OPEN
EXPORT int32_t MaSound_Open(int32_t handle, int32_t id, int32_t mode, void* extra) {
    Log("MaSound_Open", N(handle) + "," + N(id) + "," + N(mode) + "," + P(extra));
    return 0;
}
#endif
EXPORT int32_t MaSound_Standby(int32_t handle, int32_t id, void* extra) {
    Log("MaSound_Standby", N(handle) + "," + N(id) + "," + P(extra));
    return 0;
}
EXPORT int32_t MaSound_Start(int32_t handle, int32_t id, int32_t loops, void* extra) {
    Log("MaSound_Start", N(handle) + "," + N(id) + "," + N(loops) + "," + P(extra));
    return STUB_START_RESULT;
}
EXPORT int32_t MaSound_Seek(int32_t handle, int32_t id, uint32_t pos, int32_t flag, void* extra) {
    Log("MaSound_Seek", N(handle) + "," + N(id) + "," + N(pos) + "," + N(flag) + "," + P(extra));
    return 0;
}
EXPORT int32_t MaSound_Control(int32_t handle, int32_t id, int32_t control, void* value, void* extra) {
    // The int32 that value points at is logged as "&N".
    const std::string v = value ? "&" + N(*static_cast<int32_t*>(value)) : "null";
    Log("MaSound_Control", N(handle) + "," + N(id) + "," + N(control) + "," + v + "," + P(extra));
    return 0;
}
#ifndef STUB_WITHOUT_STOP
EXPORT int32_t MaSound_Stop(int32_t handle, int32_t id, void* extra) {
    Log("MaSound_Stop", N(handle) + "," + N(id) + "," + P(extra));
    return 0;
}
#endif
EXPORT int32_t MaSound_Close(int32_t handle, int32_t id, void* extra) {
    Log("MaSound_Close", N(handle) + "," + N(id) + "," + P(extra));
    return 0;
}
EXPORT int32_t MaSound_Unload(int32_t handle, int32_t id, void* extra) {
    Log("MaSound_Unload", N(handle) + "," + N(id) + "," + P(extra));
    return 0;
}
EXPORT int32_t MaSound_End() {
    Log("MaSound_End", "");
    return 0;
}
EXPORT int32_t MaSound_Delete(int32_t handle) {
    Log("MaSound_Delete", N(handle));
    return 0;
}
#if STUB_NEWER
EXPORT int32_t MaSound_GetEmuInfo(int32_t what) {
    Log("MaSound_GetEmuInfo", N(what));
    return STUB_EMU_INFO;
}
EXPORT int32_t MaSound_EmuInitialize(int32_t rate, int32_t a, int32_t b, int32_t* out) {
    Log("MaSound_EmuInitialize", N(rate) + "," + N(a) + "," + N(b) + "," + (out ? "&" + N(*out) : "null"));
    // The value passed in is logged before 55 is written back, so the log shows what the caller
    // supplied.
    if (out) *out = 55;
    return 0;
}
EXPORT int32_t MaSound_DeviceControl(int32_t c, int32_t a, int32_t b, int32_t d) {
    Log("MaSound_DeviceControl", N(c) + "," + N(a) + "," + N(b) + "," + N(d));
    return 0;
}
EXPORT int32_t MaSound_Terminate() {
    Log("MaSound_Terminate", "");
    return 0;
}
EXPORT int32_t MaSound_EmuTerminate() {
    Log("MaSound_EmuTerminate", "");
    return 0;
}
#endif
