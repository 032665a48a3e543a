#pragma once
// A fresh, empty folder for one test: named by area, test and process, since ctest runs every
// test in a process of its own, in parallel.
#include <filesystem>
#include <string>

namespace quillon::support {

std::filesystem::path FreshTestFolder(const std::string& area);

// A FreshTestFolder that is removed again when the test is over, however it ends.
struct ScopedTestFolder {
    explicit ScopedTestFolder(const std::string& area) : path(FreshTestFolder(area)) {}
    ~ScopedTestFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ScopedTestFolder(const ScopedTestFolder&) = delete;
    ScopedTestFolder& operator=(const ScopedTestFolder&) = delete;
    const std::filesystem::path path;
};

}  // namespace quillon::support
