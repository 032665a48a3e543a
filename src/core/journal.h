#pragma once
// The journal of pending changes: six lists, one per kind of change. Nothing is written into the
// firmware until SaveAllChanges; large data waits in scratch files named in the records.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace quillon {

class Firmware;

struct StringChange {  // list 1, "String"
    int32_t address = 0;
    std::string bytes;
};
struct ImageChange {  // list 2, "Picture"
    int32_t address = 0;
    int32_t dims = 0;  // width + height * 65536 of the new picture
    std::string tempFile;
};
struct LinkChange {  // list 3, "Addr&Dim"
    int32_t address = 0;
    int32_t value = 0;
    int32_t prefix = 0;  // written at address - 4 when not 0
};
struct JavaChange {  // list 4, "JavaMIDlet"
    int32_t dataAddress = 0;
    int32_t nameAddress = 0;
    int32_t spare = 0;
    std::string tempFile;
    std::string name;
};
struct SoundChange {  // list 5, "Sound/Music"
    int32_t address = 0;
    int32_t size = 0;
    std::string tempFile;
};
struct BinChange {  // list 6, "BIN"
    int32_t address = 0;
    int32_t size = 0;
    std::string tempFile;
};

struct SaveReport {
    int written = 0;                    // records written
    std::vector<std::string> skipped;   // records whose scratch file could not be read
    std::vector<std::string> failures;  // writes that failed; the save is not done when any is here
    bool Ok() const { return failures.empty(); }
};

class Journal {
public:
    std::vector<StringChange> strings;
    std::vector<ImageChange> images;
    std::vector<LinkChange> links;
    std::vector<JavaChange> java;
    std::vector<SoundChange> sounds;
    std::vector<BinChange> bins;

    bool Empty() const;
    int Count() const;

    // The first 0x01 (end-of-string marker) becomes 0x00.
    void AppendStringChange(int32_t address, std::string bytes);
    void AppendLinkChange(int32_t address, int32_t value, int32_t prefix);
    // Writes the data to Temp/patchbin_<n>.tmp and records it; returns an empty string or the reason.
    std::string AppendBinChange(const std::filesystem::path& programFolder, ByteView data, int32_t address);
    // Writes the encoded picture to Image<n>.tmp in the program folder and records it.
    std::string AppendImageChange(const std::filesystem::path& programFolder, ByteView encoded, int32_t address,
                                  int32_t dims);
    // Writes the melody to Temp/Snd_<n>.tmp and records it.
    std::string AppendSoundChange(const std::filesystem::path& programFolder, ByteView data, int32_t address);

    // Writes every record into the firmware: lists 1 to 6, records in the order they were added.
    // javaNameLen is the selected model's length of a Java name field.
    SaveReport SaveAllChanges(Firmware& firmware, int32_t javaNameLen) const;

    // Deletes every scratch file the records name, then empties all lists.
    void DeleteScratchFilesAndClear();

    static std::filesystem::path ImageTempName(const std::filesystem::path& programFolder, size_t n);
    static std::filesystem::path SoundTempName(const std::filesystem::path& programFolder, size_t n);
    static std::filesystem::path BinTempName(const std::filesystem::path& programFolder, size_t n);
};

}  // namespace quillon
