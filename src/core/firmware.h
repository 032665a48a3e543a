#pragma once
// The one open firmware dump. Its bytes are read into memory at open, so nothing another program
// does to the file (truncating it, say) and nothing the user does during a scan (opening another
// dump) can pull the bytes from under a running loop. Opened for writing, the file carries an
// advisory lock so a second Quillon cannot edit the same dump; only the journal save writes it.
#include <cstdint>
#include <string>

#include "core/bytes.h"

namespace quillon {

class Firmware {
public:
    enum class Mode { kReadWrite, kReadOnly };

    Firmware() = default;
    ~Firmware();
    Firmware(const Firmware&) = delete;
    Firmware& operator=(const Firmware&) = delete;

    // Opens path and reads it whole. On failure returns the reason and leaves *this unchanged.
    std::string Open(const std::string& path, Mode mode = Mode::kReadWrite);
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    bool Writable() const { return mode_ == Mode::kReadWrite; }
    const std::string& Path() const { return path_; }
    int64_t Size() const { return static_cast<int64_t>(bytes_.size()); }
    // The whole dump; empty when nothing is open. Valid until the next Open, Close or Write.
    ByteView Data() const { return bytes_; }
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
    Bytes bytes_;
    // What the file looked like at open and after our last write.
    struct DiskStamp {
        uint64_t device = 0, inode = 0;
        int64_t size = 0, mtimeSec = 0, mtimeNsec = 0;
    } stamp_;
    void TakeStamp();
};

}  // namespace quillon
