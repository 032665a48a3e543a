#include "core/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace quillon {

namespace {
std::atomic<int64_t> writeBudget{-1};

// The temporaries being written, for a signal handler that may only read plain memory: a slot is
// claimed (1), filled and then published (2).
struct TempSlot {
    std::atomic<int> state{0};
    char path[PATH_MAX] = {};
};
TempSlot tempSlots[32];

int PublishTemp(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < static_cast<int>(std::size(tempSlots)); ++i) {
        int expected = 0;
        if (!tempSlots[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(tempSlots[i].path, path.c_str(), path.size() + 1);
        tempSlots[i].state.store(2);
        return i;
    }
    return -1;  // more files at once than slots: that one is not removed on a signal
}

void OnTerminationSignal(int signal) {
    RemovePendingTemporaries();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}
std::atomic<unsigned> tempCounter{0};

// Short enough that the temporary's name fits where the target's did.
constexpr size_t kKeptNameBytes = 120;

std::string Why(int error) { return std::strerror(error); }

// Where a name leads, for names of files that do not exist (yet).
std::string Resolved(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) p = fs::absolute(path, ec).lexically_normal();
    return p.string();
}

struct Guarded {
    uint64_t id = 0;
    GuardedFile::Role role = GuardedFile::Role::kInput;
    bool known = false;  // dev and ino hold the file's identity
    dev_t dev = 0;
    ino_t ino = 0;
    std::string resolved;
};

struct GuardRegistry {
    std::mutex mutex;
    std::vector<Guarded> files;
    uint64_t nextId = 1;
    // Set by the window in its language; the message table's texts otherwise.
    std::optional<std::string> firmwareText, inputText, kindText;
};

GuardRegistry& Registry() {
    static GuardRegistry registry;
    return registry;
}

uint64_t Register(Guarded g) {
    GuardRegistry& r = Registry();
    std::lock_guard lock(r.mutex);
    g.id = r.nextId++;
    const uint64_t id = g.id;
    r.files.push_back(std::move(g));
    return id;
}

// Messages 300, 301 and 302 as the built-in table has them; the engine does not load the table
// itself, since the sound emulator libraries carry this file too.
constexpr const char* kFirmwareRefusal = "it is the open firmware; choose another file";
constexpr const char* kInputRefusal = "it is one of the files this output is made from; choose another file";
constexpr const char* kKindRefusal = "only a regular file, a character device or a pipe can be written";

std::string RefusalText(const std::optional<std::string>& set, const char* builtIn) {
    return set ? *set : std::string(builtIn);
}

std::string KindRefusal() {
    GuardRegistry& r = Registry();
    std::lock_guard lock(r.mutex);
    return RefusalText(r.kindText, kKindRefusal);
}

// Writes all of n bytes to fd; false with errno set when it cannot.
bool WriteAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}
}  // namespace

GuardedFile::GuardedFile(const std::string& path, Role role) {
    Guarded g;
    g.role = role;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        g.known = true;
        g.dev = st.st_dev;
        g.ino = st.st_ino;
    }
    g.resolved = Resolved(path);
    id_ = Register(std::move(g));
}

GuardedFile::GuardedFile(int fd, const std::string& path, Role role) {
    Guarded g;
    g.role = role;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        g.known = true;
        g.dev = st.st_dev;
        g.ino = st.st_ino;
    }
    g.resolved = Resolved(path);
    id_ = Register(std::move(g));
}

GuardedFile& GuardedFile::operator=(GuardedFile&& other) noexcept {
    if (this != &other) {
        Release();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void GuardedFile::Release() {
    if (id_ == 0) return;
    GuardRegistry& r = Registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.files, [this](const Guarded& g) { return g.id == id_; });
    id_ = 0;
}

std::string CheckOutputTarget(const std::string& path) {
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    const std::string resolved = exists ? std::string() : Resolved(path);
    GuardRegistry& r = Registry();
    std::lock_guard lock(r.mutex);
    for (const Guarded& g : r.files) {
        const bool same =
            exists ? g.known && g.dev == st.st_dev && g.ino == st.st_ino : g.resolved == resolved;
        if (!same) continue;
        return g.role == GuardedFile::Role::kFirmware ? RefusalText(r.firmwareText, kFirmwareRefusal)
                                                      : RefusalText(r.inputText, kInputRefusal);
    }
    return {};
}

void SetOutputRefusalTexts(std::string firmware, std::string input, std::string kind) {
    GuardRegistry& r = Registry();
    std::lock_guard lock(r.mutex);
    r.firmwareText = std::move(firmware);
    r.inputText = std::move(input);
    r.kindText = std::move(kind);
}

void RemovePendingTemporaries() {
    for (TempSlot& slot : tempSlots)
        if (slot.state.load() == 2) ::unlink(slot.path);
}

void RemoveTemporariesOnTermination() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

bool AtomicFile::CreateTemp(const std::string& path, int flags, mode_t mode) {
    // Listed before it exists, so a signal right after the file appears still finds it; a name
    // listed for a moment that turns out taken (EEXIST) can only be one this program made too.
    const int slot = PublishTemp(path);
    fd_ = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ < 0) {
        const int error = errno;
        if (slot >= 0) tempSlots[slot].state.store(0);
        errno = error;
        return false;
    }
    temp_ = path;
    tempSlot_ = slot;
    return true;
}

void AtomicFile::ForgetTemp() {
    if (tempSlot_ >= 0) tempSlots[tempSlot_].state.store(0);
    tempSlot_ = -1;
    temp_.clear();
}

void AtomicFile::FailWritesAfterForTesting(int64_t bytes) { writeBudget = bytes; }

size_t TakeWriteBudget(size_t n) {
    int64_t budget = writeBudget.load();
    while (budget >= 0) {
        const auto granted = static_cast<int64_t>(std::min<uint64_t>(n, static_cast<uint64_t>(budget)));
        if (writeBudget.compare_exchange_weak(budget, budget - granted)) return static_cast<size_t>(granted);
    }
    return n;
}

std::string AtomicFile::Open(const std::string& path, Access access) {
    Discard();
    error_.clear();
    if (path.empty()) return error_ = "the name of the file is empty";
    if (std::string why = CheckOutputTarget(path); !why.empty()) return error_ = why;
    struct stat kind {};
    if (::stat(path.c_str(), &kind) == 0 && !S_ISREG(kind.st_mode)) {
        if (S_ISDIR(kind.st_mode)) return error_ = "it is a folder";
        if (!S_ISCHR(kind.st_mode) && !S_ISFIFO(kind.st_mode)) return error_ = KindRefusal();
        if (access == Access::kWrites) {
            fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd_ < 0) return error_ = Why(errno);
            direct_ = fd_;
        } else {
            std::error_code ec;
            const fs::path folder = fs::temp_directory_path(ec);
            for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
                const fs::path temp =
                    (ec ? fs::path("/tmp") : folder) /
                    (".quillon-" + std::to_string(::getpid()) + "-" + std::to_string(tempCounter++) + ".tmp");
                if (!CreateTemp(temp.string(), O_RDWR, 0600) && errno != EEXIST) return error_ = Why(errno);
            }
            if (fd_ < 0) return error_ = Why(EEXIST);
            directStaged_ = true;
        }
        target_ = path;
        return {};
    }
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
        if (CreateTemp(temp.string(), O_WRONLY, 0666)) break;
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

std::string AtomicFile::CopyStagedToTarget() {
    const int in = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Why(errno);
    const int out = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return Why(error);
    }
    std::string why;
    std::vector<char> block(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) why = Why(errno);
        if (n <= 0) break;
        if (!WriteAll(out, block.data(), static_cast<size_t>(n))) {
            why = Why(errno);
            break;
        }
    }
    if (::close(out) != 0 && why.empty()) why = Why(errno);
    ::close(in);
    return why;
}

std::string AtomicFile::Commit() {
    if (fd_ < 0) return error_.empty() ? "the file is not open" : error_;
    if (direct_ >= 0) {
        // A device or a pipe: what was written is there already, and it cannot be synced.
        std::string why = error_;
        if (::close(fd_) != 0 && why.empty()) why = Why(errno);
        fd_ = direct_ = -1;
        return error_ = why;
    }
    if (directStaged_) {
        std::string why = error_;
        if (::close(fd_) != 0 && why.empty()) why = Why(errno);
        fd_ = -1;
        if (why.empty()) why = CopyStagedToTarget();
        ::unlink(temp_.c_str());
        ForgetTemp();
        directStaged_ = false;
        return error_ = why;
    }
    std::string why = error_;
    if (why.empty() && ::fsync(fd_) != 0) why = Why(errno);
    if (::close(fd_) != 0 && why.empty()) why = Why(errno);
    fd_ = -1;
    if (why.empty() && ::rename(temp_.c_str(), target_.c_str()) != 0) why = Why(errno);
    if (!why.empty()) {
        ::unlink(temp_.c_str());
        ForgetTemp();
        return error_ = why;
    }
    ForgetTemp();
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
    fd_ = direct_ = -1;
    directStaged_ = false;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    ForgetTemp();
}

std::string WriteFileAtomically(const std::string& path, std::string_view bytes) {
    AtomicFile file;
    if (std::string why = file.Open(path); !why.empty()) return why;
    file.Write(bytes);
    return file.Commit();
}

}  // namespace quillon
