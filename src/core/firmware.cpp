#include "core/firmware.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "core/mapping_guard.h"
#include "core/text.h"

namespace quillon {

namespace {
// Reads exactly size bytes from the start of fd; returns an empty string or why it could not.
std::string ReadAll(int fd, Bytes& out, size_t size) {
    // A dump of up to 2 GiB is held whole; when the memory is not there, the open says so.
    try {
        out.resize(size);
    } catch (const std::bad_alloc&) {
        return "not enough memory to hold the " + std::to_string(size) + " bytes of the file";
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::strerror(errno);
        }
        if (n == 0) return "the file became shorter while it was read";
        done += static_cast<size_t>(n);
    }
    return {};
}
}  // namespace

Firmware::~Firmware() { Close(); }

std::string Firmware::Open(const std::string& path, Mode mode) {
    int fd = ::open(path.c_str(), (mode == Mode::kReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    auto fail = [&fd](std::string why) {
        ::close(fd);
        return why;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    if (st.st_size > kMaxSize) return fail("the file is 2 GiB or larger");
    struct stat open {};
    if (IsOpen() && mode == mode_ && ::fstat(fd_, &open) == 0 && open.st_dev == st.st_dev &&
        open.st_ino == st.st_ino) {
        // Opening the dump that is open again: go on with the descriptor that holds its lock.
        int same = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        if (same < 0) return fail(std::strerror(errno));
        ::close(fd);
        fd = same;
    } else if (mode == Mode::kReadWrite && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // The lock belongs to this open file, so another window (or another Firmware in this
        // process) that opens the same dump for writing is refused while this one holds it.
        return fail(errno == EWOULDBLOCK ? LockHolder(fd) + " has this firmware open for editing"
                                         : std::strerror(errno));
    }
    const auto size = static_cast<size_t>(st.st_size);
    Bytes bytes;
    void* map = nullptr;
    if (mode == Mode::kReadOnly && size > 0) {
        map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) return fail(std::strerror(errno));
        ::madvise(map, size, MADV_SEQUENTIAL);
    } else if (std::string why = ReadAll(fd, bytes, size); !why.empty()) {
        return fail(why);
    }
    // Only now let go of the open dump, so a failure above keeps it open.
    Close();
    fd_ = fd;
    mode_ = mode;
    path_ = path;
    bytes_ = std::move(bytes);
    map_ = map;
    mapSize_ = map ? size : 0;
    data_ = map ? ByteView(static_cast<const uint8_t*>(map), size) : ByteView(bytes_);
    if (map) NoteMapping(map, size, path);
    guard_ = GuardedFile(fd_, path_, GuardedFile::Role::kFirmware);
    stamp_ = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), st.st_size,
              st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    return {};
}

void Firmware::TakeStamp() {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return;
    stamp_.size = st.st_size;
    stamp_.mtimeSec = st.st_mtim.tv_sec;
    stamp_.mtimeNsec = st.st_mtim.tv_nsec;
}

std::string Firmware::ChangedOnDisk() const {
    if (fd_ < 0) return "no firmware is open";
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return path_ + " is gone (" + std::strerror(errno) + ")";
    if (static_cast<uint64_t>(st.st_dev) != stamp_.device || static_cast<uint64_t>(st.st_ino) != stamp_.inode)
        return path_ + " has been replaced by another file";
    if (st.st_size != stamp_.size)
        return path_ + " is now " + std::to_string(st.st_size) + " bytes long, " +
               std::to_string(stamp_.size) + " when it was opened";
    if (st.st_mtim.tv_sec != stamp_.mtimeSec || st.st_mtim.tv_nsec != stamp_.mtimeNsec)
        return path_ + " has been changed by another program";
    return {};
}

void Firmware::Close() {
    if (fd_ >= 0) ::close(fd_);  // closing the file also releases its lock
    fd_ = -1;
    path_.clear();
    Bytes().swap(bytes_);
    if (map_) {
        ForgetMapping(map_);
        ::munmap(map_, mapSize_);
    }
    map_ = nullptr;
    mapSize_ = 0;
    data_ = {};
    guard_.Release();
    stamp_ = {};
}

ByteView Firmware::View(int64_t offset, int64_t n) const {
    if (offset < 0 || n <= 0 || offset >= Size()) return {};
    return data_.subspan(static_cast<size_t>(offset), static_cast<size_t>(std::min(n, Size() - offset)));
}

Bytes Firmware::Read(int64_t offset, int64_t n) const {
    ByteView v = View(offset, n);
    return Bytes(v.begin(), v.end());
}

std::string Firmware::Write(int64_t offset, ByteView bytes) {
    if (fd_ < 0) return "no firmware is open";
    if (mode_ != Mode::kReadWrite) return "the firmware is open for reading only";
    const int64_t n = static_cast<int64_t>(bytes.size());
    if (!Contains(offset, n))
        return "the bytes " + HexAddress(static_cast<uint32_t>(offset)) + " to " +
               HexAddress(static_cast<uint32_t>(offset + n - 1)) + " do not lie inside the firmware (" +
               std::to_string(Size()) + " bytes)";
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w =
            ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (w < 0) {
            if (errno == EINTR) continue;
            std::string why = std::strerror(errno);
            TakeStamp();  // our own half write is no change by another program
            return why;
        }
        done += static_cast<size_t>(w);
    }
    std::memcpy(bytes_.data() + offset, bytes.data(), bytes.size());
    TakeStamp();
    return {};
}

std::string Firmware::Flush() {
    if (fd_ >= 0 && mode_ == Mode::kReadWrite && ::fsync(fd_) != 0) return std::strerror(errno);
    return {};
}

}  // namespace quillon
