#include "core/firmware.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quillon {

Firmware::~Firmware() { Close(); }

std::string Firmware::Open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        std::string why = std::strerror(errno);
        ::close(fd);
        return why;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return "not a regular file";
    }
    if (st.st_size > kMaxSize) {
        ::close(fd);
        return "the file is 2 GiB or larger";
    }
    // Map the new file before letting go of the old one, so a failure keeps the old one open.
    const uint8_t* data = nullptr;
    if (st.st_size > 0) {
        void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            std::string why = std::strerror(errno);
            ::close(fd);
            return why;
        }
        data = static_cast<const uint8_t*>(p);
    }
    Close();
    fd_ = fd;
    path_ = path;
    size_ = st.st_size;
    data_ = data;
    return {};
}

std::string Firmware::Map() {
    if (size_ == 0) return {};
    void* p = ::mmap(nullptr, static_cast<size_t>(size_), PROT_READ, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) return std::strerror(errno);
    data_ = static_cast<const uint8_t*>(p);
    return {};
}

void Firmware::Unmap() {
    if (data_) ::munmap(const_cast<uint8_t*>(data_), static_cast<size_t>(size_));
    data_ = nullptr;
}

void Firmware::Close() {
    Unmap();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
    path_.clear();
}

ByteView Firmware::View(int64_t offset, int64_t n) const {
    if (offset < 0 || n <= 0 || offset >= size_) return {};
    return {data_ + offset, static_cast<size_t>(std::min(n, size_ - offset))};
}

Bytes Firmware::Read(int64_t offset, int64_t n) const {
    ByteView v = View(offset, n);
    return Bytes(v.begin(), v.end());
}

std::string Firmware::Write(int64_t offset, ByteView bytes) {
    if (fd_ < 0) return "no firmware is open";
    if (offset < 0 || offset + static_cast<int64_t>(bytes.size()) > kMaxSize)
        return "the address lies outside the 2 GiB a firmware can have";
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, offset + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::strerror(errno);
        }
        done += static_cast<size_t>(n);
    }
    int64_t end = offset + static_cast<int64_t>(bytes.size());
    if (end > size_) {
        // A write past the end grows the file; map it again so reads see the new size.
        Unmap();
        size_ = end;
        return Map();
    }
    return {};
}

std::string Firmware::Flush() {
    if (fd_ >= 0 && ::fsync(fd_) != 0) return std::strerror(errno);
    return {};
}

}  // namespace quillon
