/*
 * Gives each running instance a private scratch folder under the temp root and clears folders left
 * by instances that have ended. Create sweeps abandoned folders with RemoveAbandoned, then draws
 * random names until create_directory makes a new folder, and holds an exclusive flock on its
 * .owner file through lockFd_. RemoveAbandoned touches only folders whose names parse as pid-hex
 * and whose owner OwnerRunning finds gone. Remove, also run by the destructor, deletes the folder
 * and then closes the descriptor.
 */
#include "core/scratch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>

namespace fs = std::filesystem;

namespace quillon {

namespace {
constexpr const char* kOwnerFile = ".owner";

// "<pid>-<hex>": the only names this class creates, and so the only ones it may remove.
bool IsInstanceFolderName(const std::string& name, pid_t* pid) {
    size_t dash = name.find('-');
    // Rejects a name with no dash, nothing before it or nothing after it; only the first dash
    // counts, so a second dash fails the digit check.
    if (dash == 0 || dash == std::string::npos || dash + 1 == name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (i == dash) continue;
        // The pid part must be decimal digits and the rest lowercase hex, as Create's "%08x"
        // writes it.
        bool ok = i < dash ? (c >= '0' && c <= '9') : ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        if (!ok) return false;
    }
    long value = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + dash, value);
    // A pid too large for long makes from_chars fail, and a pid of 0 is refused.
    if (ec != std::errc() || end != name.data() + dash || value <= 0) return false;  // no pid there
    *pid = static_cast<pid_t>(value);
    return true;
}

bool OwnerRunning(const fs::path& folder, pid_t pid) {
    int fd = ::open((folder / kOwnerFile).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        // No owner file yet: the folder may be in the middle of being created; trust the pid then.
        return ::kill(pid, 0) == 0 || errno == EPERM;
    }
    // A lock that cannot be taken is held by a running owner; a lock that can be taken is given
    // back by the close below.
    bool running = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return running;
}
}  // namespace

ScratchFolder::~ScratchFolder() { Remove(); }

int ScratchFolder::RemoveAbandoned(const fs::path& tempRoot) {
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tempRoot, ec)) {
        pid_t pid = 0;
        if (!entry.is_directory(ec) || !IsInstanceFolderName(entry.path().filename().string(), &pid)) continue;
        if (OwnerRunning(entry.path(), pid)) continue;
        fs::remove_all(entry.path(), ec);
        // A folder that could not be removed is not counted.
        if (!ec) ++removed;
    }
    return removed;
}

std::string ScratchFolder::Create(const fs::path& tempRoot) {
    // Calling Create again drops the previous folder first, so an instance holds at most one.
    Remove();
    std::error_code ec;
    fs::create_directories(tempRoot, ec);
    if (ec) return "cannot create " + tempRoot.string() + ": " + ec.message();
    RemoveAbandoned(tempRoot);
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(rd()));
        fs::path folder = tempRoot / (std::to_string(::getpid()) + "-" + suffix);
        // create_directory returns false without an error when the name already exists.
        if (!fs::create_directory(folder, ec)) {
            if (ec) return "cannot create " + folder.string() + ": " + ec.message();
            continue;  // taken: draw another name
        }
        int fd = ::open((folder / kOwnerFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // errno is read before close and remove_all can change it.
            std::string why = std::strerror(errno);
            if (fd >= 0) ::close(fd);
            fs::remove_all(folder, ec);
            return "cannot lock " + (folder / kOwnerFile).string() + ": " + why;
        }
        // path_ and lockFd_ are set only once the folder exists and its lock is held.
        path_ = folder;
        lockFd_ = fd;
        return {};
    }
    return "cannot find a free scratch folder name in " + tempRoot.string();
}

void ScratchFolder::Remove() {
    if (!path_.empty()) {
        std::error_code ec;
        fs::remove_all(path_, ec);
        path_.clear();
    }
    // Closing the descriptor gives up the lock; resetting it to -1 makes a second Remove, such as
    // the destructor's, do nothing.
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

}  // namespace quillon
