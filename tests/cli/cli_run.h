#pragma once
// Runs the built quillon-cli the way a user does, for the CLI tests.
#include <filesystem>
#include <string>

namespace quillon::support {

struct CliResult {
    int code = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// A fresh folder for one test: ctest runs every test in a process of its own, in parallel.
std::filesystem::path FreshTestFolder(const std::string& area);

// args is appended to the program path as it stands: pass only test-made paths and fixed words.
CliResult RunCli(const std::string& args);

}  // namespace quillon::support
