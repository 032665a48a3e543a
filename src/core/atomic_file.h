#pragma once
// Files the program writes appear whole or not at all: the bytes go to a temporary file in the
// target's own folder, are pushed to the disk, and only then take the target's name. A failed or
// abandoned write leaves the old file as it was and no partial file behind.
//
// No output lands on a file that is in use: the open firmware, a firmware another Quillon holds
// locked for editing, the files being read (InputFile) and, while a CommandFiles lives, every file
// the command has read or written so far are guarded, and a write onto one of them is refused
// before anything is written. A
// character device or a pipe (/dev/null, /dev/stdout, a named pipe) is written directly, since
// replacing it would break the device; any other kind of file that is not a regular one is refused.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.h"

namespace quillon {

// Keeps a file from being written over while this object lives: the open firmware, an input of
// the command that runs, or an output being written (no second output may land on it). Within a
// CommandFiles, inputs and outputs stay guarded after the object is gone. Moving the object moves
// the guard.
class GuardedFile {
  public:
    // kPlanned: an output the command will write, named before anything is written.
    enum class Role { kFirmware, kInput, kOutput, kPlanned };
    GuardedFile() = default;
    // Guards the file path names (or, while it does not exist, that resolved name).
    GuardedFile(const std::string& path, Role role);
    // Guards the file open as fd, whatever name it has now.
    GuardedFile(int fd, const std::string& path, Role role);
    ~GuardedFile() { Release(); }
    GuardedFile(GuardedFile&& other) noexcept : id_(other.id_) { other.id_ = 0; }
    GuardedFile& operator=(GuardedFile&& other) noexcept;
    GuardedFile(const GuardedFile&) = delete;
    GuardedFile& operator=(const GuardedFile&) = delete;
    void Release();
    uint64_t Id() const { return id_; }

  private:
    uint64_t id_ = 0;
};

// The one way files are opened for reading: the file is guarded (an input) while it is open, and
// for the rest of the command within a CommandFiles, whether the user named it or the program found
// it (a JAR beside a .jad, a profile looked up by version, the settings file).
class InputFile {
  public:
    InputFile() = default;
    ~InputFile() { Close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    // Opens path with O_RDONLY | O_CLOEXEC | extraFlags; returns an empty string or why not.
    std::string Open(const std::string& path, int extraFlags = 0);
    int Fd() const { return fd_; }
    // The rest of the file; nullopt on a read error.
    std::optional<std::string> ReadRest();
    // For a writer that replaces the file it read (AtomicFile::Open's rewrites); stays valid
    // after Close.
    uint64_t GuardId() const { return guardId_; }
    void Close();

  private:
    int fd_ = -1;
    GuardedFile guard_;
    uint64_t guardId_ = 0;
};

// The files of one command: while this object lives, every input read and every output written
// stays guarded, so no output of the command lands on a file it read or on another of its outputs.
// The command line makes one per command; the window, whose actions each read and write anew,
// makes none.
class CommandFiles {
  public:
    CommandFiles();
    ~CommandFiles();
    CommandFiles(const CommandFiles&) = delete;
    CommandFiles& operator=(const CommandFiles&) = delete;
};

// Names path as an output of the running command before anything is written, so a command that
// writes several files can refuse all of them at once: empty, or why path may not be written (it
// is guarded, or another output of this command already names it). A device or a pipe can take
// any number of outputs.
std::string PlanOutput(const std::string& path);

// Who holds the advisory editing lock on the file open as fd: "another Quillon window", or
// "another Quillon program" when it is not a window (or cannot be told).
std::string LockHolder(int fd);

class AtomicFile {
  public:
    AtomicFile() = default;
    explicit AtomicFile(const std::string& path) { Open(path); }
    ~AtomicFile() { Discard(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // How the caller fills the new version: through Write/WriteAt (a device or a pipe then gets
    // the bytes as they come), or by opening TempPath() itself, which needs a regular file (for a
    // device or a pipe it is a file in the system's temporary folder, copied over at Commit).
    enum class Access { kWrites, kByName };

    // Starts a new version of path; returns an empty string or why it cannot be written (among
    // others: it is a guarded file, see GuardedFile). rewrites names the guard (GuardId) under
    // which this same writer read the file it now replaces, as a settings file read and saved does.
    std::string Open(const std::string& path, Access access = Access::kWrites, uint64_t rewrites = 0);
    bool IsOpen() const { return fd_ >= 0; }
    // True when the target is a device or a pipe, which gets the bytes without a temporary.
    bool Direct() const { return direct_ >= 0 || directStaged_; }
    // Appends bytes, or writes them at offset of the new version. A failure is kept (Error())
    // and makes Commit fail, so callers may write on and check once.
    bool Write(std::string_view bytes);
    bool Write(ByteView bytes) {
        return Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    bool WriteAt(int64_t offset, ByteView bytes);
    const std::string& Error() const { return error_; }
    // Where the new version is being written, for a writer that must open it by name (empty when
    // not open). Nothing but this object may rename or remove it.
    const std::string& TempPath() const { return temp_; }
    // Makes the new version the file; returns an empty string or why (the old file then stays).
    std::string Commit();
    // Drops the new version; the old file stays.
    void Discard();
    // The guard that keeps other outputs off this file (0 for a device or a pipe).
    uint64_t GuardId() const;

    // Makes writes fail with "No space left on device" once this many bytes went into temporary
    // files (negative: never), so tests can show what a full disk leaves behind.
    static void FailWritesAfterForTesting(int64_t bytes);

  private:
    bool Put(const char* data, size_t n, int64_t offset);
    // Creates path as the new version (fd_, temp_); false with errno set when it cannot.
    bool CreateTemp(const std::string& path, int flags, mode_t mode);
    void ForgetTemp();
    std::string CopyStagedToTarget();

    int fd_ = -1;
    int direct_ = -1;            // the device or pipe written, when it is the same as fd_
    bool directStaged_ = false;  // kByName onto a device or a pipe: temp_ is copied there
    int tempSlot_ = -1;          // where temp_ is listed for RemovePendingTemporaries
    std::string target_, temp_, error_;
    GuardedFile guard_;
    uint64_t rewrites_ = 0;
};

// Empty, or why path may not be written over: it is a guarded file (the same device and inode,
// or, when path does not exist yet, the same resolved name).
std::string CheckOutputTarget(const std::string& path);

// The refusals' texts in the window's language (UTF-8): the target is the open firmware, an input
// of the command, or of a kind that is never written.
void SetOutputRefusalTexts(std::string firmware, std::string input, std::string kind);

// For writers that fill an AtomicFile's temporary through a descriptor of their own: how many of
// the n bytes the disk takes now under FailWritesAfterForTesting (all of them when no limit is
// set, 0 when the "disk" is full); the bytes granted count as written.
size_t TakeWriteBudget(size_t n);

// Removes the temporaries of the files still being written, so a program ended by a signal
// leaves no hidden partial file beside their targets, which keep their old contents. Safe to call
// from a signal handler.
void RemovePendingTemporaries();
// Makes SIGINT, SIGTERM and SIGHUP (unless they are ignored) remove those temporaries and then
// end the process as they would have. For the command line; a command that handles one of them
// itself replaces this while it runs.
void RemoveTemporariesOnTermination();

// Writes bytes as the whole of path through an AtomicFile; returns an empty string or why.
std::string WriteFileAtomically(const std::string& path, std::string_view bytes);
inline std::string WriteFileAtomically(const std::string& path, ByteView bytes) {
    return WriteFileAtomically(path,
                               std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace quillon
