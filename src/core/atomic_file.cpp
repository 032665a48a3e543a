#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace quillon {

namespace {
std::atomic<int64_t> writeBudget{-1};
std::atomic<unsigned> tempCounter{0};

// Short enough that the temporary's name fits where the target's did.
constexpr size_t kKeptNameBytes = 120;

std::string Why(int error) { return std::strerror(error); }
}  // namespace

void AtomicFile::FailWritesAfterForTesting(int64_t bytes) { writeBudget = bytes; }

size_t TakeWriteBudget(size_t n) {
    int64_t budget = writeBudget.load();
    while (budget >= 0) {
        const auto granted = static_cast<int64_t>(std::min<uint64_t>(n, static_cast<uint64_t>(budget)));
        if (writeBudget.compare_exchange_weak(budget, budget - granted)) return static_cast<size_t>(granted);
    }
    return n;
}

std::string AtomicFile::Open(const std::string& path) {
    Discard();
    error_.clear();
    std::error_code ec;
    fs::path target(path);
    // A link stays a link: the file it points to gets the new bytes.
    if (fs::is_symlink(target, ec)) {
        fs::path real = fs::weakly_canonical(target, ec);
        if (!ec) target = real;
    }
    if (target.filename().empty()) return error_ = "the name of the file is empty";
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return error_ = "it is a folder";
    const std::string name = target.filename().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tempName = "." + name.substr(0, kKeptNameBytes) + "." + std::to_string(::getpid()) +
                                     "-" + std::to_string(tempCounter++) + ".tmp";
        const fs::path temp = target.parent_path() / tempName;
        fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temp_ = temp.string();
            break;
        }
        if (errno != EEXIST) return error_ = Why(errno);
    }
    if (fd_ < 0) return error_ = Why(EEXIST);
    // The new version keeps who may read and write the old one.
    if (exists) ::fchmod(fd_, old.st_mode & 07777);
    target_ = target.string();
    return {};
}

bool AtomicFile::Put(const char* data, size_t n, int64_t offset) {
    if (fd_ < 0) {
        if (error_.empty()) error_ = "the file is not open";
        return false;
    }
    if (!error_.empty()) return false;
    size_t done = 0;
    while (done < n) {
        const size_t chunk = TakeWriteBudget(n - done);
        if (chunk == 0) {
            error_ = Why(ENOSPC);
            return false;
        }
        const ssize_t w = offset < 0 ? ::write(fd_, data + done, chunk)
                                     : ::pwrite(fd_, data + done, chunk, static_cast<off_t>(offset + done));
        if (w < 0) {
            if (errno == EINTR) continue;
            error_ = Why(errno);
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

bool AtomicFile::Write(std::string_view bytes) { return Put(bytes.data(), bytes.size(), -1); }

bool AtomicFile::WriteAt(int64_t offset, ByteView bytes) {
    if (offset < 0) {
        error_ = "a negative file offset";
        return false;
    }
    return Put(reinterpret_cast<const char*>(bytes.data()), bytes.size(), offset);
}

std::string AtomicFile::Commit() {
    if (fd_ < 0) return error_.empty() ? "the file is not open" : error_;
    std::string why = error_;
    if (why.empty() && ::fsync(fd_) != 0) why = Why(errno);
    if (::close(fd_) != 0 && why.empty()) why = Why(errno);
    fd_ = -1;
    if (why.empty() && ::rename(temp_.c_str(), target_.c_str()) != 0) why = Why(errno);
    if (!why.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
        return error_ = why;
    }
    temp_.clear();
    // The new name itself must reach the disk too, or a crash could bring the old file back.
    const std::string folder = fs::path(target_).parent_path().string();
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

void AtomicFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

std::string WriteFileAtomically(const std::string& path, std::string_view bytes) {
    AtomicFile file;
    if (std::string why = file.Open(path); !why.empty()) return why;
    file.Write(bytes);
    return file.Commit();
}

}  // namespace quillon
