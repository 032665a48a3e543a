#pragma once
// The one open firmware dump. Opened for writing (the window), its bytes are read into memory, so
// nothing another program does to the file (truncating it, say) and nothing the user does during a
// scan (opening another dump) can pull the bytes from under a running loop; the file carries an
// advisory lock so a second Quillon cannot edit the same dump, and only the journal save writes it.
// Opened for reading only (the command line's read-only commands), the dump is a private read-only
// mapping instead: a one-pass command would spend most of its time copying. A file cut short under
// that mapping raises SIGBUS on the next touch past its end; see mapping_guard.h.
#include <cstdint>
#include <string>

#include "core/atomic_file.h"
#include "core/bytes.h"

namespace quillon {

class Firmware {
public:
    enum class Mode { kReadWrite, kReadOnly };

    Firmware() = default;
    ~Firmware();
    Firmware(const Firmware&) = delete;
    Firmware& operator=(const Firmware&) = delete;

    // Opens path and reads it whole (for writing) or maps it (for reading only). On failure returns
    // the reason and leaves *this unchanged.
    std::string Open(const std::string& path, Mode mode = Mode::kReadWrite);
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    bool Writable() const { return mode_ == Mode::kReadWrite; }
    const std::string& Path() const { return path_; }
    int64_t Size() const { return static_cast<int64_t>(data_.size()); }
    // The whole dump; empty when nothing is open. Valid until the next Open, Close or Write.
    ByteView Data() const { return data_; }
    // Up to n bytes at offset (fewer at the end of the file, none past it).
    ByteView View(int64_t offset, int64_t n) const;
    Bytes Read(int64_t offset, int64_t n) const;
    // True when [offset, offset + n) lies wholly inside the dump.
    bool Contains(int64_t offset, int64_t n) const { return offset >= 0 && n >= 0 && offset <= Size() - n; }

    // Writes bytes at offset into the file and the copy in memory. A write that does not lie wholly
    // inside the dump is refused: a dump never changes its size. Returns an empty string or why.
    std::string Write(int64_t offset, ByteView bytes);
    // Pushes written data to the disk.
    std::string Flush();

    // Empty while the file at Path() is still the one this object opened and last wrote (same
    // device, inode, size and modification time); otherwise how it differs. Another program may
    // have truncated or replaced it, and writing the changed bytes into that file would mix two
    // dumps.
    std::string ChangedOnDisk() const;

    static constexpr int64_t kMaxSize = 0x7FFFFFFF;  // sizes and addresses are 32-bit signed

private:
    int fd_ = -1;
    Mode mode_ = Mode::kReadWrite;
    std::string path_;
    Bytes bytes_;  // the copy in memory of a dump opened for writing
    // A dump opened for reading only: its mapping (nullptr when empty or not mapped).
    void* map_ = nullptr;
    size_t mapSize_ = 0;
    ByteView data_;  // bytes_ or the mapping
    // No output of the program may be written over the dump while it is open.
    GuardedFile guard_;
    // What the file looked like at open and after our last write.
    struct DiskStamp {
        uint64_t device = 0, inode = 0;
        int64_t size = 0, mtimeSec = 0, mtimeNsec = 0;
    } stamp_;
    void TakeStamp();
};

}  // namespace quillon
