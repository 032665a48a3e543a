#include "support/fresh_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace quillon::support {

std::filesystem::path FreshTestFolder(const std::string& area) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "-" + info->name() : "none";
    // Parameterised tests have a "/" in their names; kept, it would nest the folder in one that
    // the test's own clean-up never removes.
    for (char& c : name)
        if (c == '/') c = '_';
    auto dir = std::filesystem::temp_directory_path() /
               ("quillon-" + area + "-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace quillon::support
