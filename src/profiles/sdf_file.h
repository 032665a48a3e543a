#pragma once
// Firmware description files: "Firmwares/<version>.sdf" beside the program, INI text.
#include <filesystem>
#include <string>
#include <vector>

#include "profiles/detect.h"

namespace quillon {

// One row of the Profile Creator's regions grid, as its cells hold it.
struct RegionRow {
    std::string start, size, desc;
};
// The three rows a completed search shows: images, sounds, Java.
std::vector<RegionRow> DefaultRegionRows(const FirmwareDescription& d);

// The version text as a file name: characters a file name cannot hold, and anything that would
// lead out of the Firmwares folder (separators, "..", control characters), become "_".
std::string MendFileName(const std::string& version);
std::filesystem::path ProfilePath(const std::filesystem::path& programFolder, const std::string& version);

// Sets every key in the file and writes it once, so keys this save does not write stay. Returns
// an empty string or why the write failed.
std::string WriteFirmwareDescription(const std::string& path, const FirmwareDescription& d,
                                     const std::vector<RegionRow>& rows, int64_t firmwareSize);
// Fills d (and its eight regions) from the file. A missing key reads as 0 or empty.
void ReadFirmwareDescription(const std::string& path, FirmwareDescription& d);

constexpr int kRegionsRead = 8;

}  // namespace quillon
