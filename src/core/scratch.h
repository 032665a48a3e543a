#pragma once
// The running instance's own folder for scratch files, Temp/<pid>-<random>. Two Quillon windows
// never share one, so neither can write or delete the other's pictures. The folder holds a locked
// ".owner" file for as long as the instance runs: a folder whose lock anyone can take again was left
// by an instance that has ended, and the next start removes it.
#include <filesystem>
#include <string>

namespace quillon {

class ScratchFolder {
public:
    ScratchFolder() = default;
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Removes the abandoned folders under tempRoot, then creates this instance's own.
    // Returns an empty string or why it could not.
    std::string Create(const std::filesystem::path& tempRoot);
    // Removes the folder and everything in it (a clean close).
    void Remove();
    const std::filesystem::path& Path() const { return path_; }

    // Removes the folders under tempRoot whose owner is no longer running; returns how many.
    static int RemoveAbandoned(const std::filesystem::path& tempRoot);

private:
    std::filesystem::path path_;
    int lockFd_ = -1;
};

}  // namespace quillon
