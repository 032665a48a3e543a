#pragma once
// The one open firmware dump: opened for reading and writing, mapped into memory for the scans,
// and written only through Write (which only the journal save uses).
#include <cstdint>
#include <string>

#include "core/bytes.h"

namespace quillon {

class Firmware {
public:
    Firmware() = default;
    ~Firmware();
    Firmware(const Firmware&) = delete;
    Firmware& operator=(const Firmware&) = delete;

    // Opens path for reading and writing. On failure returns the reason and leaves *this unchanged.
    std::string Open(const std::string& path);
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    int64_t Size() const { return size_; }
    // The whole dump; empty when nothing is open.
    ByteView Data() const { return {data_, static_cast<size_t>(size_)}; }
    // Up to n bytes at offset (fewer at the end of the file, none past it).
    ByteView View(int64_t offset, int64_t n) const;
    Bytes Read(int64_t offset, int64_t n) const;

    // Writes bytes at offset; returns an empty string or the reason it failed.
    std::string Write(int64_t offset, ByteView bytes);
    // Pushes written data to the disk.
    std::string Flush();

    static constexpr int64_t kMaxSize = 0x7FFFFFFF;  // sizes and addresses are 32-bit signed

private:
    std::string Map();
    void Unmap();
    int fd_ = -1;
    std::string path_;
    int64_t size_ = 0;
    const uint8_t* data_ = nullptr;
};

}  // namespace quillon
