#pragma once
// Runs the built quillon-cli the way a user does, for the CLI tests.
#include <filesystem>
#include <string>

#include "support/fresh_folder.h"

namespace quillon::support {

struct CliResult {
    int code = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// args is appended to the program path as it stands: pass only test-made paths and fixed words.
CliResult RunCli(const std::string& args);

}  // namespace quillon::support
