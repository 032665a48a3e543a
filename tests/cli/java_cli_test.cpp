// quillon-cli jad and suite-name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cli/cli_run.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

using support::RunCli;

TEST(JavaCli, JadAndSuiteName) {
    const fs::path dir = support::FreshTestFolder("cli");
    std::ofstream(dir / "m.txt") << "MIDlet-Name: Snake II\nMIDlet-Vendor: Acme\n";
    std::ofstream(dir / "x.txt") << "x";
    // Builds a real JAR with the JDK's jar tool, using m.txt as the manifest; the test needs jar
    // on the PATH.
    ASSERT_EQ(std::system(("cd '" + dir.string() + "' && jar cfm g.jar m.txt x.txt").c_str()), 0);
    auto r = RunCli("jad " + (dir / "g.jar").string());
    ASSERT_EQ(r.code, 0) << r.err;
    // The descriptor is written next to the JAR under the same stem with a .jad extension, and its
    // path is printed.
    EXPECT_EQ(r.out, (dir / "g.jad").string() + "\n");
    r = RunCli("suite-name " + (dir / "g.jad").string());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "#Acme_#Snake%0020#I#I_suite\n");
    // --decode takes the encoded form and gives back the plain vendor, name and suffix.
    r = RunCli("suite-name --decode '#Acme_#Snake%0020#I#I_suite'");
    EXPECT_EQ(r.out, "Acme_Snake II_suite\n");

    // A descriptor that cannot be written says so, not that the JAR is bad.
    fs::copy_file(dir / "g.jar", dir / "h.jar");
    // A directory already sitting at h.jad makes writing the descriptor fail while the JAR itself
    // stays readable.
    fs::create_directory(dir / "h.jad");
    r = RunCli("jad " + (dir / "h.jar").string());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("the descriptor " + (dir / "h.jad").string() + " could not be written: "),
              std::string::npos)
        << r.err;
    // The JAR-expansion message would blame the archive, which is sound here.
    EXPECT_EQ(r.err.find("Error expanded Jar!"), std::string::npos) << r.err;

    std::ofstream(dir / "bad.jar") << "no zip";
    r = RunCli("jad " + (dir / "bad.jar").string());
    EXPECT_EQ(r.code, 2);
    // A file that is not a zip archive fails with 2 and leaves no descriptor behind.
    EXPECT_FALSE(fs::exists(dir / "bad.jad"));
    // A file with no descriptor fields cannot give a suite name and exits with 1.
    EXPECT_EQ(RunCli("suite-name " + (dir / "x.txt").string()).code, 1);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quillon
