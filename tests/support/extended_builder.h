#pragma once
// A firmware whose pictures, melodies and Java files form the file system of newer firmwares:
// a picture table (RAW-16, WBMP and "09" pictures), a sound table with a link, a Java table with a
// .jad/.jar pair behind a record of another folder, the three data regions, and its description.
#include <filesystem>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "profiles/detect.h"
#include "support/firmware_builder.h"

namespace quillon::support {

struct ExtendedDemo {
    FirmwareBuilder builder;
    // Regions' used counts equal their capacities, as a description file reads.
    FirmwareDescription description;
    struct Picture {
        uint32_t width, height, address, size;
        int type;  // ImageType
    };
    std::vector<Picture> pictures;
    // Sound records in table order; a link repeats its target's address and size.
    struct Sound {
        uint32_t address, size;
        int link;  // -1, or the index of the record it repeats
    };
    std::vector<Sound> sounds;
    std::vector<Bytes> melodies;  // each record's bytes
    // The listed Java files: the descriptor, then the archive.
    std::vector<std::string> javaPaths;
    std::vector<uint32_t> javaAddresses;
    Bytes jad, jar;
    std::string suiteName;  // encoded, as the paths hold it
};

constexpr uint32_t kExtImageTable = 0x1000;
constexpr uint32_t kExtSoundTable = 0x1100;
constexpr uint32_t kExtSoundRecord = 16;
constexpr uint32_t kExtJavaTable = 0x1200;
constexpr uint32_t kExtJavaRecord = 136;

ExtendedDemo BuildExtendedDemo();

// Firmwares/<version>.sdf under programFolder; returns its path.
std::filesystem::path WriteExtendedProfile(const ExtendedDemo& demo,
                                           const std::filesystem::path& programFolder);

// A .jad naming vendor and MIDlet name, and an archive of jarSize bytes.
std::string DemoJad(const std::string& vendor, const std::string& name, size_t jarSize);

}  // namespace quillon::support
