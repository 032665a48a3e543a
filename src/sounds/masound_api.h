#pragma once
// The C interface of the SMAF emulator libraries: every MaSound_* function by its type, shared by
// the binding that loads a library and by the libraries that implement it. Arguments and results
// are 32-bit integers or pointers; negative results are failures, except where a function says so.
#include <cstdint>

extern "C" {

// Called by the library when playback ends (event 1) or something else happens; answers 0.
typedef int32_t (*MaSoundEventCallback)(int32_t event);

typedef int32_t (*MaSound_Initialize_t)();
// kind: 1 SMAF, 4 ".saf", 5 ".mid", 9 ".hvs", 11 ".wav". Answers a sound handle.
typedef int32_t (*MaSound_Create_t)(int32_t kind);
// Answers a function id; 0 means the data could not be loaded.
typedef int32_t (*MaSound_Load_t)(int32_t handle, uint8_t* data, uint32_t size, int32_t mode,
                                  MaSoundEventCallback callback, void* extra);
typedef int32_t (*MaSound_Open_t)(int32_t handle, int32_t id, int32_t mode, void* extra);
typedef int32_t (*MaSound_Standby_t)(int32_t handle, int32_t id, void* extra);
typedef int32_t (*MaSound_Start_t)(int32_t handle, int32_t id, int32_t loops, void* extra);
typedef int32_t (*MaSound_Seek_t)(int32_t handle, int32_t id, uint32_t position, int32_t flag, void* extra);
// control 0: *value is the volume in percent; other controls are accepted and ignored.
typedef int32_t (*MaSound_Control_t)(int32_t handle, int32_t id, int32_t control, void* value, void* extra);
typedef int32_t (*MaSound_Stop_t)(int32_t handle, int32_t id, void* extra);
typedef int32_t (*MaSound_Close_t)(int32_t handle, int32_t id, void* extra);
typedef int32_t (*MaSound_Unload_t)(int32_t handle, int32_t id, void* extra);
typedef int32_t (*MaSound_End_t)();
typedef int32_t (*MaSound_Delete_t)(int32_t handle);
// Bit 3 of the answer says that MaSound_EmuInitialize must be called first.
typedef int32_t (*MaSound_GetEmuInfo_t)(int32_t what);
typedef int32_t (*MaSound_EmuInitialize_t)(int32_t rate, int32_t a, int32_t b, int32_t* out);
typedef int32_t (*MaSound_DeviceControl_t)(int32_t command, int32_t a, int32_t b, int32_t c);
typedef int32_t (*MaSound_Terminate_t)();
typedef int32_t (*MaSound_EmuTerminate_t)();

// Quillon's own libraries add this one: why the last call that failed did so (a line the window
// can show), or an empty text. The binding works without it, as with any other library.
typedef const char* (*QuillonEmu_LastError_t)();

}  // extern "C"
