/*
 * Turns the settings file's phone model list into decoded entries. ReadPhoneModels splits the
 * bar-separated names in Main/PhoneModels, checks each named section for its required keys, and
 * decodes the four table patterns through DecodePattern. A model that lacks a key or has no name
 * goes to skipped with its reason and is not returned. SelectedModel::From then copies one entry
 * into the form the searches use, keeping at most the first four bytes of the images pattern.
 */
#include "core/models.h"

#include "core/ini.h"
#include "core/text.h"

namespace quillon {

Bytes DecodePattern(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i < text.size() && out.size() < 255; ++i) {
        if (text[i] == '#') {
            std::string digits = text.substr(i + 1, 2);
            // The two characters after "#" are read as the number "0x0" plus them, so "#4A"
            // becomes "0x04A", the byte 0x4A.
            out.push_back(static_cast<uint8_t>(NumberOrZero("0x0" + digits)));
            // Skips the two digits; the loop's own ++i has already stepped past the "#".
            i += 2;
        } else {
            out.push_back(static_cast<uint8_t>(text[i]));
        }
    }
    return out;
}

PhoneModelList ReadPhoneModels(const IniFile& settings) {
    PhoneModelList list;
    std::string names = Trim(settings.Read("Main", "PhoneModels"));
    list.phoneModelsPresent = !names.empty();
    // A remainder of a single character, such as a lone "|" or a one-letter name, is not read as a
    // model.
    while (names.size() > 1) {
        size_t bar = names.find('|');
        // A last name without its closing "|" is taken as if it had one.
        std::string name = names.substr(0, bar);
        names = bar == std::string::npos ? std::string() : Trim(names.substr(bar + 1));
        auto get = [&](const char* key) { return settings.Get(name, key); };
        std::string why;
        for (const char* key : {"TblStrings", "TblImages", "TblSounds", "TblJava"}) {
            auto v = get(key);
            if (!v || v->size() < 2) {
                why = std::string(key) + " is missing or shorter than 2 characters";
                break;
            }
        }
        if (why.empty()) {
            for (const char* key : {"JavaNameLen", "SoundTblLen", "StartAddr"}) {
                auto v = get(key);
                if (!v || v->empty()) {
                    why = std::string(key) + " is missing";
                    break;
                }
            }
        }
        // Checked after the key checks, so an empty name's reason replaces any other.
        if (name.empty()) why = "an empty name";
        if (!why.empty()) {
            list.skipped.push_back(name + ": " + why);
            continue;
        }
        PhoneModelEntry e;
        e.fullName = name;
        // Only the first 16 characters are kept here; fullName keeps the whole name.
        e.name = name.substr(0, 16);
        e.strings = DecodePattern(*get("TblStrings"));
        e.images = DecodePattern(*get("TblImages"));
        e.sounds = DecodePattern(*get("TblSounds"));
        e.java = DecodePattern(*get("TblJava"));
        e.javaNameLen = static_cast<int32_t>(NumberOrZero(*get("JavaNameLen")));
        e.soundTblLen = static_cast<int32_t>(NumberOrZero(*get("SoundTblLen")));
        // Transparent is the only optional key here, so it is read through value_or instead of
        // being dereferenced like the keys checked above.
        e.transparent = static_cast<int32_t>(static_cast<uint32_t>(NumberOrZero(get("Transparent").value_or(""))));
        e.startAddr = static_cast<int32_t>(static_cast<uint32_t>(NumberOrZero(*get("StartAddr"))));
        list.models.push_back(std::move(e));
    }
    return list;
}

SelectedModel SelectedModel::From(const PhoneModelEntry& e) {
    SelectedModel m;
    m.name = e.name;
    m.strings = e.strings;
    // The min keeps a pattern shorter than four bytes whole: a 6-byte pattern gives its first 4
    // bytes, a 3-byte one all 3.
    m.images = Bytes(e.images.begin(), e.images.begin() + std::min<size_t>(4, e.images.size()));
    m.sounds = e.sounds;
    m.java = e.java;
    m.javaNameLen = e.javaNameLen;
    m.soundTblLen = e.soundTblLen;
    m.transparent = e.transparent;
    m.startAddr = e.startAddr;
    return m;
}

}  // namespace quillon
