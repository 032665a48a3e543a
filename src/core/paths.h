#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// The folder that holds Quillon.ini, Temp, Firmwares and the other files beside the program:
// the --home folder or QUILLON_HOME; the program's own folder when it holds a Quillon.ini; else
// $XDG_DATA_HOME/quillon (or ~/.local/share/quillon), seeded from the shipped data on first use.
std::filesystem::path ResolveProgramFolder(const std::optional<std::filesystem::path>& home,
                                           const std::filesystem::path& programDir);
// The folder of this program's executable.
std::filesystem::path ExecutableFolder();
// Where the modules this program loads at run time (the picture codecs, the SMAF emulators) are
// looked for, in order: beside the program (the build tree) and the program's private library
// folder of an installed tree, ../lib/quillon.
std::vector<std::filesystem::path> ModuleFolders(const std::filesystem::path& programDir);
// The first of ModuleFolders that holds name; empty when none does.
std::filesystem::path FindModule(const std::filesystem::path& programDir, const std::string& name);
// Where the files that ship with the program (Quillon.ini, WhatsNew.txt ...) are, for a program in
// programDir: an installed tree's share/quillon beside its bin folder, or the program's own folder
// (the build tree copies them there); the source tree it was built from only as a last resort.
std::filesystem::path ShippedDataFolder(const std::filesystem::path& programDir);

// A name that comes from outside (a table row, a text in the firmware, a phone's file list, a
// patch title) made into one file name that cannot leave its folder: "/", "\\", control characters
// and the characters other systems refuse in names ("<>:\"|?*") become "_", every ".." becomes
// "__", an empty name or "." becomes "_", and it is cut to kMaxSafeNameBytes bytes so that a
// suffix and the temporary names of a safe write still fit the file system's limit.
constexpr size_t kMaxSafeNameBytes = 200;
std::string SafeFileName(std::string_view name);
// folder / (SafeFileName(name) + suffix): always a file directly inside folder.
std::filesystem::path SafeChildPath(const std::filesystem::path& folder, std::string_view name,
                                    std::string_view suffix = {});

// Creates Temp and Firmwares inside the program folder; returns an empty string or why it failed.
std::string CreateProgramSubfolders(const std::filesystem::path& programFolder);

// Copies the files of seed that are missing in folder (Quillon.ini, WhatsNew.txt, ...); programs
// and modules that share the folder with them are left out.
void SeedProgramFolder(const std::filesystem::path& folder, const std::filesystem::path& seed);

}  // namespace quillon
