// Where the program keeps its settings and scratch files.
#include "core/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/lines.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

class ProgramFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("quillon-paths-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        unsetenv("QUILLON_HOME");
        setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(root);
    }
    fs::path root;
};

TEST_F(ProgramFolderTest, HomeThenPortableThenUserDataFolder) {
    // --home wins over everything.
    EXPECT_EQ(ResolveProgramFolder(root / "home", root / "bin"), root / "home");
    // QUILLON_HOME when no --home.
    setenv("QUILLON_HOME", (root / "env").c_str(), 1);
    EXPECT_EQ(ResolveProgramFolder(std::nullopt, root / "bin"), root / "env");
    unsetenv("QUILLON_HOME");
    // With no settings beside the program: the user's data folder, seeded with the shipped files.
    fs::path user = ResolveProgramFolder(std::nullopt, root / "bin");
    EXPECT_EQ(user, root / "xdg" / "quillon");
    EXPECT_TRUE(fs::exists(user / "Quillon.ini"));
    EXPECT_TRUE(fs::exists(user / "WhatsNew.txt"));
    // A settings file beside the program makes it a portable install.
    WriteWholeFile((root / "bin" / "Quillon.ini").string(), "[Main]\r\n");
    EXPECT_EQ(ResolveProgramFolder(std::nullopt, root / "bin"), root / "bin");
}

// An installed program seeds a new user's folder from its own tree, wherever the sources went.
TEST_F(ProgramFolderTest, ShippedFilesAreFoundBesideTheProgram) {
    fs::create_directories(root / "prefix" / "bin");
    fs::create_directories(root / "prefix" / "share" / "quillon");
    WriteWholeFile((root / "prefix" / "share" / "quillon" / "Quillon.ini").string(), "installed");
    fs::path user = ResolveProgramFolder(std::nullopt, root / "prefix" / "bin");
    EXPECT_EQ(*ReadWholeFile((user / "Quillon.ini").string()), "installed");
    EXPECT_EQ(ShippedDataFolder(root / "prefix" / "bin"), root / "prefix" / "share" / "quillon");
    // A portable program folder keeps its user's settings in its Quillon.ini: a new folder gets the
    // shipped files rather than those settings, as long as the shipped files are there.
    WriteWholeFile((root / "bin" / "Quillon.ini").string(), "[Main]\r\nInstalled=1\r\n");
    const fs::path seed = ShippedDataFolder(root / "bin");
    EXPECT_NE(seed, root / "bin");
    EXPECT_TRUE(fs::is_regular_file(seed / "Quillon.ini"));
}

// The modules: beside the program in the build tree, in ../lib/quillon of an installed one.
TEST_F(ProgramFolderTest, ModulesAreFoundBesideTheProgramOrInItsPrivateLibraryFolder) {
    const fs::path bin = root / "prefix" / "bin", lib = root / "prefix" / "lib" / "quillon";
    fs::create_directories(bin);
    fs::create_directories(lib);
    EXPECT_TRUE(FindModule(bin, "m.so").empty());
    WriteWholeFile((lib / "m.so").string(), "installed");
    EXPECT_EQ(FindModule(bin, "m.so"), lib / "m.so");
    WriteWholeFile((bin / "m.so").string(), "beside");
    EXPECT_EQ(FindModule(bin, "m.so"), bin / "m.so");
    fs::create_directories(lib / "dir.so");
    EXPECT_TRUE(FindModule(bin, "dir.so").empty()) << "a folder is no module";
}

TEST_F(ProgramFolderTest, SeedingKeepsTheUsersOwnSettings) {
    fs::path user = root / "xdg" / "quillon";
    fs::create_directories(user);
    WriteWholeFile((user / "Quillon.ini").string(), "mine");
    ResolveProgramFolder(std::nullopt, root / "bin");
    EXPECT_EQ(*ReadWholeFile((user / "Quillon.ini").string()), "mine");
    EXPECT_EQ(CreateProgramSubfolders(user), "");
    EXPECT_TRUE(fs::is_directory(user / "Temp"));
    EXPECT_TRUE(fs::is_directory(user / "Firmwares"));
}

TEST_F(ProgramFolderTest, ANewOrEmptyChosenFolderIsFilledAndAUsedOneLeftAlone) {
    // The build tree: the shipped files beside the program and its modules.
    const fs::path program = root / "bin";
    WriteWholeFile((program / "Quillon.ini").string(), "shipped");
    WriteWholeFile((program / "quillon-cli").string(), "program");
    fs::permissions(program / "quillon-cli", fs::perms::owner_exec, fs::perm_options::add);
    WriteWholeFile((program / "quillon-pictures.so").string(), "module");
    fs::create_directories(root / "empty");
    fs::create_directories(root / "used");
    WriteWholeFile((root / "used" / "notes.txt").string(), "mine");
    struct Case {
        fs::path folder;
        bool byEnvironment;
        bool filled;
    } cases[] = {
        {root / "new", false, true},
        {root / "empty", false, true},
        {root / "new-env", true, true},
        {root / "used", false, false},
    };
    for (const Case& c : cases) {
        if (c.byEnvironment) setenv("QUILLON_HOME", c.folder.c_str(), 1);
        const auto home = c.byEnvironment ? std::nullopt : std::optional<fs::path>(c.folder);
        EXPECT_EQ(ResolveProgramFolder(home, program), c.folder);
        unsetenv("QUILLON_HOME");
        EXPECT_EQ(fs::exists(c.folder / "Quillon.ini"), c.filled) << c.folder;
        EXPECT_FALSE(fs::exists(c.folder / "quillon-cli")) << c.folder;
        EXPECT_FALSE(fs::exists(c.folder / "quillon-pictures.so")) << c.folder;
    }
}

// Names from tables, firmware texts, phones and patches must never make a path leave its folder.
TEST(SafeFileName, KeepsThePathInsideItsFolder) {
    struct Case {
        std::string name, file;
    } cases[] = {
        {"Ring 1", "Ring 1"},
        {"../secret", "___secret"},
        {"..\\..\\boot.ini", "______boot.ini"},
        {"/etc/passwd", "_etc_passwd"},
        {"a\nb\rc\td\x7F", "a_b_c_d_"},
        {"x:y*?<>|\"", "x_y______"},
        {"...", "__."},
        {".", "_"},
        {"", "_"},
        {"\xCC\xE5\xEB\xEE\xE4\xE8\xFF", "\xCC\xE5\xEB\xEE\xE4\xE8\xFF"},  // Cyrillic in Windows-1251 stays
        {std::string(1000, 'a'), std::string(kMaxSafeNameBytes, 'a')},
    };
    const fs::path folder = "/data/Firmwares";
    for (const Case& c : cases) {
        EXPECT_EQ(SafeFileName(c.name), c.file) << c.name;
        const fs::path child = SafeChildPath(folder, c.name, ".sdf");
        EXPECT_EQ(child.parent_path(), folder) << c.name;
        EXPECT_EQ(child.lexically_normal().parent_path(), folder) << c.name;
        EXPECT_EQ(child.filename().string(), c.file + ".sdf");
    }
}

}  // namespace
}  // namespace quillon
