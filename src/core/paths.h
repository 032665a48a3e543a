#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace quillon {

// The folder that holds Quillon.ini, Temp, Firmwares and the other files beside the program:
// the --home folder or QUILLON_HOME; the program's own folder when it holds a Quillon.ini; else
// $XDG_DATA_HOME/quillon (or ~/.local/share/quillon), seeded from the shipped data on first use.
std::filesystem::path ResolveProgramFolder(const std::optional<std::filesystem::path>& home,
                                           const std::filesystem::path& programDir);
// The folder of this program's executable.
std::filesystem::path ExecutableFolder();
// Where the files that ship with the program (Quillon.ini, WhatsNew.txt ...) are, for a program in
// programDir: an installed tree's share/quillon beside its bin folder, or the program's own folder
// (the build tree copies them there); the source tree it was built from only as a last resort.
std::filesystem::path ShippedDataFolder(const std::filesystem::path& programDir);

// Creates Temp and Firmwares inside the program folder; returns an empty string or why it failed.
std::string CreateProgramSubfolders(const std::filesystem::path& programFolder);

// Copies the files of seed that are missing in folder (Quillon.ini, WhatsNew.txt, ...).
void SeedProgramFolder(const std::filesystem::path& folder, const std::filesystem::path& seed);

}  // namespace quillon
