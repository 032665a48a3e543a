#pragma once
// Phone models as the settings file describes them.
#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace quillon {

class IniFile;

struct PhoneModelEntry {
    std::string name;      // at most 16 characters (the menu shows the full name)
    std::string fullName;  // as written in PhoneModels
    Bytes strings, images, sounds, java;  // decoded patterns, at most 255 bytes each
    int32_t javaNameLen = 0;
    int32_t soundTblLen = 0;
    int32_t transparent = 0;  // 24-bit colour, red in the low byte
    int32_t startAddr = 0;
};

// "#" and two hex digits stand for one byte; every other character for itself. At most 255 bytes.
Bytes DecodePattern(const std::string& text);

struct PhoneModelList {
    std::vector<PhoneModelEntry> models;  // valid models, in the order of PhoneModels
    bool phoneModelsPresent = false;      // the key PhoneModels exists and is not empty
    std::vector<std::string> skipped;     // names left out, with the reason, for the error message
};

// Reads PhoneModels from section "Main" and every listed model's section.
PhoneModelList ReadPhoneModels(const IniFile& settings);

// The selected model's values as the searches use them (only 4 bytes of the images pattern).
struct SelectedModel {
    std::string name;
    Bytes strings, images, sounds, java;
    int32_t javaNameLen = 0, soundTblLen = 0, transparent = 0, startAddr = 0;
    static SelectedModel From(const PhoneModelEntry& e);
};

}  // namespace quillon
