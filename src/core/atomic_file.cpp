#include "core/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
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
    // When the file came to be, where the file system tells (0 otherwise): an inode number freed by
    // a removed file is soon given to a new one, which this tells apart.
    int64_t bornNs = 0;
    bool kept = false;      // registered inside a CommandFiles: outlives its GuardedFile
    bool released = false;  // its GuardedFile is gone
};

struct GuardRegistry {
    std::mutex mutex;
    std::vector<Guarded> files;
    uint64_t nextId = 1;
    int commands = 0;  // CommandFiles alive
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
    g.kept = r.commands > 0 && g.role != GuardedFile::Role::kFirmware;
    const uint64_t id = g.id;
    r.files.push_back(std::move(g));
    return id;
}

int64_t BirthNs(int dirfd, const char* path, int flags) {
    struct statx sx {};
    if (::statx(dirfd, path, flags, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME)) return 0;
    return static_cast<int64_t>(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
}

// Messages 300, 301 and 302 as the built-in table has them; the engine does not load the table
// itself, since the sound emulator libraries carry this file too.
constexpr const char* kFirmwareRefusal = "it is the open firmware; choose another file";
constexpr const char* kInputRefusal = "it is one of the files this output is made from; choose another file";
constexpr const char* kKindRefusal = "only a regular file, a character device or a pipe can be written";
constexpr const char* kOutputRefusal = "it is another output of this command; choose another file";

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
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        g.known = true;
        g.dev = st.st_dev;
        g.ino = st.st_ino;
        g.bornNs = BirthNs(AT_FDCWD, path.c_str(), 0);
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
        g.bornNs = BirthNs(fd, "", AT_EMPTY_PATH);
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
    for (auto it = r.files.begin(); it != r.files.end(); ++it) {
        if (it->id != id_) continue;
        if (it->kept)
            it->released = true;
        else
            r.files.erase(it);
        break;
    }
    id_ = 0;
}

namespace {
void Forget(uint64_t id) {
    if (id == 0) return;
    GuardRegistry& r = Registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.files, [id](const Guarded& g) { return g.id == id; });
}

// How a firmware that another process holds locked for editing is refused; empty when it is not.
std::string EditLockRefusal(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string why;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        why = LockHolder(fd) + " has " + path + " open for editing; choose another file";
    ::close(fd);  // also lets go of the shared lock when it was granted
    return why;
}

// A file the command read or wrote and has let go of may since have been removed (scratch files
// are) or replaced (its own outputs replace files), and its inode number then given to another
// file: the guard holds while its name still leads to it.
bool Stale(const Guarded& g) {
    if (!g.released) return false;
    struct stat now {};
    return ::stat(g.resolved.c_str(), &now) != 0 || now.st_dev != g.dev || now.st_ino != g.ino;
}

enum class Purpose { kWrite, kPlan };

// Empty, or why path may not be written; the guards in exempt (this writer's own) do not count.
std::string CheckTarget(const std::string& path, Purpose purpose, uint64_t exempt) {
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    const std::string resolved = exists ? std::string() : Resolved(path);
    const int64_t born = exists ? BirthNs(AT_FDCWD, path.c_str(), 0) : 0;
    {
        GuardRegistry& r = Registry();
        std::lock_guard lock(r.mutex);
        for (const Guarded& g : r.files) {
            if (g.id == exempt) continue;
            const bool same = exists ? g.known && g.dev == st.st_dev && g.ino == st.st_ino &&
                                           (g.bornNs == 0 || born == 0 || g.bornNs == born) && !Stale(g)
                                     : g.resolved == resolved && !(g.known && g.released);
            if (!same) continue;
            switch (g.role) {
                case GuardedFile::Role::kFirmware:
                    return RefusalText(r.firmwareText, kFirmwareRefusal);
                case GuardedFile::Role::kInput:
                    return RefusalText(r.inputText, kInputRefusal);
                case GuardedFile::Role::kOutput:
                    return kOutputRefusal;
                case GuardedFile::Role::kPlanned:
                    // The write that was planned here may go ahead; a second plan may not.
                    if (purpose == Purpose::kPlan) return kOutputRefusal;
                    break;
            }
        }
    }
    if (exists && S_ISREG(st.st_mode)) return EditLockRefusal(path);
    return {};
}

bool IsProcessGone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

// The process id in a temporary's name, ".NAME.PID-N.tmp" beside a target or ".quillon-PID-N.tmp"
// in the system's temporary folder; 0 when name is not one.
pid_t TemporaryOwner(const std::string& name) {
    constexpr std::string_view kEnd = ".tmp";
    if (name.size() < 8 || name[0] != '.' || name.compare(name.size() - kEnd.size(), kEnd.size(), kEnd) != 0)
        return 0;
    const std::string stem = name.substr(0, name.size() - kEnd.size());
    const size_t dash = stem.rfind('-');
    if (dash == std::string::npos || dash + 1 == stem.size() ||
        stem.find_first_not_of("0123456789", dash + 1) != std::string::npos)
        return 0;
    size_t digits = dash;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(stem[digits - 1]))) --digits;
    if (digits == dash || dash - digits > 9) return 0;
    const std::string before = stem.substr(0, digits);
    if (before != ".quillon-" && (before.size() < 3 || before.back() != '.')) return 0;
    return static_cast<pid_t>(std::stol(stem.substr(digits, dash - digits)));
}

// A program killed outright (SIGKILL, a power cut) leaves its temporary, which may be hundreds of
// megabytes, so the next write into the same folder removes the ones whose writer is gone. A
// folder is looked at once per run.
void RemoveAbandonedTemporaries(const fs::path& folder) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        std::lock_guard lock(mutex);
        if (!swept.insert(Resolved(folder.empty() ? "." : folder.string())).second) return;
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, ec)) {
        const pid_t owner = TemporaryOwner(entry.path().filename().string());
        if (owner == 0 || owner == ::getpid() || !IsProcessGone(owner)) continue;
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        ::unlink(entry.path().c_str());
    }
}
}  // namespace

std::string CheckOutputTarget(const std::string& path) { return CheckTarget(path, Purpose::kWrite, 0); }

std::string PlanOutput(const std::string& path) {
    if (path.empty()) return "the name of the file is empty";
    if (std::string why = CheckTarget(path, Purpose::kPlan, 0); !why.empty()) return why;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return {};
    // Inside a command the plan outlives this object (GuardedFile's kept); outside one there is no
    // later write of the same command to hold it for.
    GuardedFile planned(path, GuardedFile::Role::kPlanned);
    return {};
}

std::string LockHolder(int fd) {
    constexpr const char* kProgram = "another Quillon program";
    struct stat st {};
    if (::fstat(fd, &st) != 0) return kProgram;
    std::ifstream locks("/proc/locks");
    pid_t holder = 0;
    for (std::string line; std::getline(locks, line);) {
        std::istringstream words(line);
        std::string number, type, kind, mode, device;
        long pid = 0;
        if (!(words >> number >> type) || type == "->") continue;
        if (!(words >> kind >> mode >> pid >> device) || type != "FLOCK" || mode != "WRITE") continue;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(device.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3 || inode != st.st_ino)
            continue;
        holder = static_cast<pid_t>(pid);
        // Layered file systems may show another device than stat does; the inode decides then.
        if (major == ::major(st.st_dev) && minor == ::minor(st.st_dev)) break;
    }
    if (holder <= 0) return kProgram;
    std::ifstream comm("/proc/" + std::to_string(holder) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name == "quillon" ? "another Quillon window" : kProgram;
}

std::string InputFile::Open(const std::string& path, int extraFlags) {
    Close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extraFlags);
    if (fd_ < 0) return Why(errno);
    guard_ = GuardedFile(fd_, path, GuardedFile::Role::kInput);
    guardId_ = guard_.Id();
    return {};
}

std::optional<std::string> InputFile::ReadRest() {
    if (fd_ < 0) return std::nullopt;
    std::string all;
    std::vector<char> block(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd_, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return all;
        all.append(block.data(), static_cast<size_t>(n));
    }
}

void InputFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    guard_.Release();
}

CommandFiles::CommandFiles() {
    GuardRegistry& r = Registry();
    std::lock_guard lock(r.mutex);
    ++r.commands;
}

CommandFiles::~CommandFiles() {
    GuardRegistry& r = Registry();
    std::lock_guard lock(r.mutex);
    if (--r.commands > 0) return;
    std::erase_if(r.files, [](const Guarded& g) { return g.kept && g.released; });
    for (Guarded& g : r.files) g.kept = false;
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

std::string AtomicFile::Open(const std::string& path, Access access, uint64_t rewrites) {
    Discard();
    error_.clear();
    rewrites_ = rewrites;
    if (path.empty()) return error_ = "the name of the file is empty";
    if (std::string why = CheckTarget(path, Purpose::kWrite, rewrites); !why.empty()) return error_ = why;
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
    RemoveAbandonedTemporaries(target.parent_path());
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
    guard_ = GuardedFile(target_, GuardedFile::Role::kOutput);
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
    // A window may have opened the old file for editing while this one was written.
    if (why.empty()) why = EditLockRefusal(target_);
    if (why.empty() && ::rename(temp_.c_str(), target_.c_str()) != 0) why = Why(errno);
    if (!why.empty()) {
        ::unlink(temp_.c_str());
        ForgetTemp();
        Forget(guard_.Id());
        guard_.Release();
        return error_ = why;
    }
    ForgetTemp();
    // The file now has the new version's identity; later outputs of the command must find that.
    const uint64_t beforeCommit = guard_.Id();
    guard_ = GuardedFile(target_, GuardedFile::Role::kOutput);
    Forget(beforeCommit);
    // The new name itself must reach the disk too, or a crash could bring the old file back.
    const std::string folder = fs::path(target_).parent_path().string();
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

uint64_t AtomicFile::GuardId() const { return guard_.Id(); }

void AtomicFile::Discard() {
    // A write given up wrote nothing: the file is free for another output of the command.
    if (fd_ >= 0 || !temp_.empty()) Forget(guard_.Id());
    guard_.Release();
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
