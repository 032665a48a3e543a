#include "core/paths.h"

#include <cstdlib>

namespace fs = std::filesystem;

namespace quillon {

std::string SafeFileName(std::string_view name) {
    std::string safe(name.substr(0, kMaxSafeNameBytes));
    for (char& c : safe) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::string_view("/\\<>:\"|?*").find(c) != std::string_view::npos)
            c = '_';
    }
    for (size_t at; (at = safe.find("..")) != std::string::npos;) safe.replace(at, 2, "__");
    if (safe.empty() || safe == ".") safe = "_";
    return safe;
}

fs::path SafeChildPath(const fs::path& folder, std::string_view name, std::string_view suffix) {
    return folder / (SafeFileName(name) + std::string(suffix));
}

fs::path ExecutableFolder() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

std::vector<fs::path> ModuleFolders(const fs::path& programDir) {
    if (programDir.empty()) return {};
    return {programDir, programDir.parent_path() / "lib" / "quillon"};
}

fs::path FindModule(const fs::path& programDir, const std::string& name) {
    std::error_code ec;
    for (const fs::path& folder : ModuleFolders(programDir))
        if (fs::is_regular_file(folder / name, ec)) return folder / name;
    return {};
}

fs::path ShippedDataFolder(const fs::path& programDir) {
    std::error_code ec;
    // The program's own folder comes last: in a portable install or the build tree the window keeps
    // its settings there, and a new folder gets the shipped files, not another user's settings.
    const fs::path installed =
        programDir.empty() ? fs::path() : programDir.parent_path() / "share" / "quillon";
    for (const fs::path& candidate : {installed, fs::path(QUILLON_SHIPPED_DATA), programDir})
        if (!candidate.empty() && fs::is_regular_file(candidate / "Quillon.ini", ec)) return candidate;
    return QUILLON_SHIPPED_DATA;
}

fs::path ResolveProgramFolder(const std::optional<fs::path>& home, const fs::path& programDir) {
    std::error_code ec;
    std::optional<fs::path> chosen;
    if (home && !home->empty())
        chosen = fs::absolute(*home, ec);
    else if (const char* env = std::getenv("QUILLON_HOME"); env && *env)
        chosen = fs::absolute(env, ec);
    if (chosen) {
        // A new folder gets the shipped files, as the user data folder does; one that holds anything
        // already is the user's to fill, and is left as it is.
        if (!fs::exists(*chosen, ec) || fs::is_empty(*chosen, ec)) {
            fs::create_directories(*chosen, ec);
            SeedProgramFolder(*chosen, ShippedDataFolder(programDir));
        }
        return *chosen;
    }
    if (fs::is_regular_file(programDir / "Quillon.ini", ec)) return programDir;
    fs::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = fs::path(h) / ".local" / "share";
    else
        base = fs::temp_directory_path(ec);
    fs::path folder = base / "quillon";
    fs::create_directories(folder, ec);
    SeedProgramFolder(folder, ShippedDataFolder(programDir));
    return folder;
}

void SeedProgramFolder(const fs::path& folder, const fs::path& seed) {
    std::error_code ec;
    if (seed.empty() || !fs::is_directory(seed, ec)) return;
    for (const auto& entry : fs::directory_iterator(seed, ec)) {
        if (!entry.is_regular_file()) continue;
        // The build tree keeps the programs and modules beside the shipped files: those stay.
        const auto perms = entry.status(ec).permissions();
        if ((perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
                fs::perms::none ||
            entry.path().extension() == ".so")
            continue;
        fs::path target = folder / entry.path().filename();
        if (!fs::exists(target, ec)) fs::copy_file(entry.path(), target, ec);
    }
}

std::string CreateProgramSubfolders(const fs::path& folder) {
    for (const char* sub : {"Temp", "Firmwares"}) {
        std::error_code ec;
        fs::create_directories(folder / sub, ec);
        if (ec) return "cannot create " + (folder / sub).string() + ": " + ec.message();
    }
    return {};
}

}  // namespace quillon
