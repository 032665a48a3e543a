/*
 * Runs the built quillon-cli through the shell with popen. Standard output is read through the
 * pipe, and standard error is redirected to a temporary file that is read back and removed. The
 * exit code comes from pclose.
 */
#include "cli/cli_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "core/lines.h"

namespace quillon::support {

CliResult RunCli(const std::string& args) {
    // The process id plus a counter give each call its own error file, even when test processes
    // run at once.
    static int serial = 0;
    std::string errFile = (std::filesystem::temp_directory_path() /
                           ("quillon-cli-err-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".txt"))
                              .string();
    std::string cmd = std::string(QUILLON_BIN_DIR) + "/quillon-cli " + args + " 2>" + errFile;
    CliResult r;
    FILE* p = popen(cmd.c_str(), "r");
    // If popen fails, the result keeps code -1 and empty output.
    if (!p) return r;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int status = pclose(p);
    // A run ended by a signal has no exit status and is reported as -1.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = ReadWholeFile(errFile).value_or("");
    std::filesystem::remove(errFile);
    return r;
}

}  // namespace quillon::support
