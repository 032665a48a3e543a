#pragma once
// Files the program writes appear whole or not at all: the bytes go to a temporary file in the
// target's own folder, are pushed to the disk, and only then take the target's name. A failed or
// abandoned write leaves the old file as it was and no partial file behind.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/bytes.h"

namespace quillon {

class AtomicFile {
  public:
    AtomicFile() = default;
    explicit AtomicFile(const std::string& path) { Open(path); }
    ~AtomicFile() { Discard(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Starts a new version of path; returns an empty string or why it cannot be written.
    std::string Open(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }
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

    // Makes writes fail with "No space left on device" once this many bytes went into temporary
    // files (negative: never), so tests can show what a full disk leaves behind.
    static void FailWritesAfterForTesting(int64_t bytes);

  private:
    bool Put(const char* data, size_t n, int64_t offset);

    int fd_ = -1;
    std::string target_, temp_, error_;
};

// For writers that fill an AtomicFile's temporary through a descriptor of their own: how many of
// the n bytes the disk takes now under FailWritesAfterForTesting (all of them when no limit is
// set, 0 when the "disk" is full); the bytes granted count as written.
size_t TakeWriteBudget(size_t n);

// Writes bytes as the whole of path through an AtomicFile; returns an empty string or why.
std::string WriteFileAtomically(const std::string& path, std::string_view bytes);
inline std::string WriteFileAtomically(const std::string& path, ByteView bytes) {
    return WriteFileAtomically(path,
                               std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace quillon
