#pragma once
// A fresh, empty folder for one test: named by area, test and process, since ctest runs every
// test in a process of its own, in parallel.
#include <filesystem>
#include <string>

namespace quillon::support {

std::filesystem::path FreshTestFolder(const std::string& area);

}  // namespace quillon::support
