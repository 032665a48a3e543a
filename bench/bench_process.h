#pragma once
// What the whole-process benchmarks share: a scratch folder of their own, and a program run with
// its output thrown away.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace quillon::bench {

// Made at first use, removed at exit.
struct ScratchFolder {
    explicit ScratchFolder(const std::string& name)
        : path(std::filesystem::temp_directory_path() / ("quillon-bench-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

// quillon-cli of this build, beside the benchmark program.
inline std::string Cli() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quillon-cli").string();
}

// Runs words[0] (looked up in PATH) and waits for it: its wait status, or -1 when it cannot be
// started. usage, when given, gets what the process used.
inline int RunQuiet(std::vector<std::string> words, rusage* usage = nullptr) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, words[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    rusage ignored{};
    ::wait4(pid, &status, 0, usage ? usage : &ignored);
    return status;
}

// The process ran and ended with exit code 0.
inline bool Succeeded(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace quillon::bench
