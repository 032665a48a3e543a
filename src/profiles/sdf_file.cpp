/*
 * Saves and loads firmware description files as INI text and builds the default rows of the
 * regions grid. WriteFirmwareDescription turns a FirmwareDescription and the grid rows into
 * section/key/value triples and saves them in one write. ReadFirmwareDescription reads the same
 * keys back, and Address and Number convert addresses and numbers in each direction. Addresses are
 * written as hexadecimal text and the other numbers as decimal text.
 */
#include "profiles/sdf_file.h"

#include <algorithm>
#include <system_error>
#include <tuple>

#include "core/ini.h"
#include "core/paths.h"
#include "core/text.h"

namespace quillon {
namespace {

// Only the low 32 bits are kept, so a negative or oversized value is written as its truncated
// 32-bit form.
std::string Address(int64_t v) { return HexAddress(static_cast<uint32_t>(v)); }

// The value is trimmed before parsing, so spaces around a number in the file don't change it.
int64_t Number(const IniFile& ini, const std::string& section, const std::string& key) {
    return NumberOrZero(Trim(ini.Read(section, key)));
}

}  // namespace

// Always gives exactly three rows, one for each entry of kDesc; a description with fewer regions
// gets default-built DataRegion values for the missing rows.
std::vector<RegionRow> DefaultRegionRows(const FirmwareDescription& d) {
    static const char* kDesc[] = {"Default Region of Images", "Default Region of Sounds",
                                  "Default Region of Java"};
    std::vector<RegionRow> rows;
    for (size_t i = 0; i < 3; ++i) {
        const DataRegion r = i < d.regions.size() ? d.regions[i] : DataRegion{};
        rows.push_back({Address(r.start), std::to_string(r.size), kDesc[i]});
    }
    return rows;
}

std::string MendFileName(const std::string& version) { return SafeFileName(version); }

std::filesystem::path ProfilePath(const std::filesystem::path& programFolder, const std::string& version) {
    return SafeChildPath(programFolder / "Firmwares", version, ".sdf");
}

std::string WriteFirmwareDescription(const std::string& path, const FirmwareDescription& d,
                                     const std::vector<RegionRow>& rows, int64_t firmwareSize) {
    std::error_code ec;
    // A failure to create the folder is ignored here; it shows up as the error that Save returns.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    IniFile ini(path);
    std::vector<std::tuple<std::string, std::string, std::string>> keys = {
        {"FIRMWARE", "PhoneModel", d.phoneModel},
        {"FIRMWARE", "FileSize", std::to_string(firmwareSize)},
        {"FIRMWARE", "Version", d.version},
        {"FIRMWARE", "VersionAddr", Address(d.versionAddr)},
        {"TABLES", "ImageTable", Address(d.imageTable)},
        {"TABLES", "SoundTable", Address(d.soundTable)},
        {"TABLES", "JavaTable", Address(d.javaTable)},
        {"TABLES", "SndTableLength", std::to_string(d.sndTableLength)},
        {"TABLES", "JavaTableLength", std::to_string(d.javaTableLength)},
        {"TABLES", "SndTableSizeOfs", std::to_string(d.sndTableSizeOfs)},
        {"TABLES", "SndTableVolOfs", std::to_string(d.sndTableVolOfs)},
        {"TABLES", "StartAddr", Address(d.startAddr)},
    };
    // A row with a blank start is skipped but still uses up its number: if row 2 is blank, Region1
    // and Region3 are written and any old Region2 keys in the file stay as they were.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (Trim(rows[i].start).empty()) continue;
        const std::string n = "Region" + std::to_string(i + 1);
        keys.emplace_back("REGIONS", n, Trim(rows[i].start));
        keys.emplace_back("REGIONS", n + "Size", Trim(rows[i].size));
        keys.emplace_back("REGIONS", n + "Desc", Trim(rows[i].desc));
    }
    // All keys in one write: a failure leaves the old profile whole, never half of each.
    for (const auto& [section, key, value] : keys) ini.Set(section, key, value);
    return ini.Save();
}

void ReadFirmwareDescription(const std::string& path, FirmwareDescription& d) {
    const IniFile ini(path);
    // Text fields are cut to kMaxFieldText characters.
    d.phoneModel = ini.Read("FIRMWARE", "PhoneModel").substr(0, kMaxFieldText);
    d.version = ini.Read("FIRMWARE", "Version").substr(0, kMaxFieldText);
    d.versionAddr = Number(ini, "FIRMWARE", "VersionAddr");
    d.imageTable = Number(ini, "TABLES", "ImageTable");
    d.soundTable = Number(ini, "TABLES", "SoundTable");
    d.javaTable = Number(ini, "TABLES", "JavaTable");
    d.sndTableLength = Number(ini, "TABLES", "SndTableLength");
    d.javaTableLength = Number(ini, "TABLES", "JavaTableLength");
    d.sndTableSizeOfs = Number(ini, "TABLES", "SndTableSizeOfs");
    d.sndTableVolOfs = Number(ini, "TABLES", "SndTableVolOfs");
    d.startAddr = Number(ini, "TABLES", "StartAddr");
    d.regions.clear();
    // Always pushes kRegionsRead regions, missing ones included, so d.regions.size() does not
    // depend on the file.
    for (int n = 1; n <= kRegionsRead; ++n) {
        const std::string key = "Region" + std::to_string(n);
        // Negative values are clamped to 0.
        const int64_t start = std::max<int64_t>(0, Number(ini, "REGIONS", key));
        const int64_t size = std::max<int64_t>(0, Number(ini, "REGIONS", key + "Size"));
        // The size is written into both of the last two fields.
        d.regions.push_back({start, size, size});
    }
}

}  // namespace quillon
