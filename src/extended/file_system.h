#pragma once
// The file system of newer firmwares: three tables (pictures, melodies, Java files) whose records
// give each file's address and size, and data regions in which the files lie one after another.
// The model is read from the firmware with the help of its description file (.sdf); replacements
// live as copies in the scratch folder until they are turned into a patch file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/progress.h"
#include "profiles/detect.h"

namespace quillon {

struct extImgType {
    std::string replacement;  // the copy that replaces the picture; empty when none
    int64_t replacementSize = 0;
    uint32_t size = 0;
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct extSndType {
    std::string replacement;
    int64_t replacementSize = 0;
    uint32_t size = 0;
    uint32_t address = 0;
    // -1 for a melody with data of its own, else the index of the first earlier melody at the same
    // address.
    int32_t link = -1;
};

struct extJavaType {
    std::string replacement;
    int64_t replacementSize = 0;
    std::string path;     // Windows-1251, as the table holds it
    std::string newPath;  // written into the table for a replacement
    uint32_t size = 0;
    uint32_t address = 0;
    // The record's slot in the firmware's table: records of other folders are passed over when
    // listing, so list position and slot differ.
    uint32_t slot = 0;
};

// The regions are the description's: DataRegion::size is the capacity, size2 the used count.
struct extFirmwareType {
    std::vector<extImgType> pictures;
    std::vector<extSndType> sounds;
    std::vector<extJavaType> java;
    // Records of every folder before the Java table's end record: the table's real extent, which a
    // patch must not write over.
    uint32_t javaSlots = 0;
    bool Empty() const { return pictures.empty() && sounds.empty() && java.empty(); }
    void Clear() {
        pictures.clear();
        sounds.clear();
        java.clear();
        javaSlots = 0;
    }
};

// What the extended mode knows of the open firmware: its description and the three lists.
struct ExtendedState {
    FirmwareDescription description;
    extFirmwareType files;
    // A description was read for this firmware. Kept apart from ImageTable, which a firmware
    // without a picture table has at 0: the region counts must not be read afresh on every look.
    bool loaded = false;

    // Opening another firmware: the lists are emptied and the description is looked up again.
    void FirmwareOpened();
    bool DescriptionLoaded() const { return loaded; }
    // Region n (from 1), or an empty one when the description has fewer.
    DataRegion& Region(int n);
    const DataRegion& Region(int n) const;
};

// The tree's folders, in the order of their regions.
enum class ExtNode { kRoot = -1, kPictures = 0, kSounds = 1, kJava = 2 };

enum class ExtLoadResult { kNoModel, kNoProfile, kLoaded };
struct ExtLoadOptions {
    std::filesystem::path programFolder;
    // Picks the model's menu item when the settings know it and answers the StartAddr from which
    // the version text is looked for.
    std::function<int64_t(const std::string& phoneModel)> selectModel;
    // A description file to read instead of Firmwares/<version>.sdf.
    std::filesystem::path profile;
};
struct ExtLoadOutcome {
    ExtLoadResult result = ExtLoadResult::kNoModel;
    std::filesystem::path profilePath;  // the file looked for
    // Stopped: while the model or the version was looked for (result kNoModel, nothing loaded,
    // no profile asked for), or while the pictures were measured (the list holds those measured).
    bool stopped = false;
};
// Loads the description when none is loaded for this firmware, then the tables when all three
// lists are empty. Measuring the pictures can be stopped through progress.
ExtLoadOutcome LoadExtendedFirmware(ExtendedState& state, ByteView data, const ExtLoadOptions& options,
                                    int32_t& searchCursor, Progress& progress);

// Replaces the three lists by the tables' records. Measuring the pictures reports progress per
// picture and can be stopped: the picture list then holds the pictures measured before the stop,
// and false is returned. Melodies and Java files are read in any case.
bool ReadExtendedTables(ExtendedState& state, ByteView data, Progress& progress);
inline void ReadExtendedTables(ExtendedState& state, ByteView data) {
    NullProgress quiet;
    ReadExtendedTables(state, data, quiet);
}

// The size the first rule gives a picture stored at address (by its first byte). An "09" picture
// is measured over at most limit bytes (the distance to the next picture, which it cannot reach
// into); 0 means up to the end of the firmware.
uint32_t PictureSizeByFirstByte(ByteView data, uint32_t address, uint32_t width, uint32_t height,
                                uint64_t limit = 0);

// The sound table's record length and where a record holds the size. Description files with a
// length below 8 still have the address and the size in each record; a size offset that would
// overlap the address or reach past the record falls back to 4.
size_t SoundRecordLength(const FirmwareDescription& d);
size_t SoundSizeOffset(const FirmwareDescription& d);

// The tables as they must read after the pending replacements.
Bytes BuildImageTable(const ExtendedState& state);
// current: the table as the firmware holds it (count x record length); rewritten in place. A link
// takes its target's new address and new size.
void BuildSoundTable(const ExtendedState& state, Bytes& table);
// current: the Java table from its start through the last listed record's slot; listed records
// are rewritten in their own slots, records of other folders are carried unchanged.
void BuildJavaTable(const ExtendedState& state, Bytes& table);
// Bytes of the Java table from its start through the last listed record (0 without records).
size_t JavaTableSpan(const ExtendedState& state);

struct RegionStatus {
    std::string text;  // message 70 with its numbers
    bool overflow = false;
};
// The memory line for the node at position k among its siblings (0 for the root).
RegionStatus ShowRegionStatus(const ExtendedState& state, int k, const std::string& message70);

}  // namespace quillon
