// INI text as the settings file, a language file and a firmware description file: parsed, its
// phone models and messages taken, one key written back and the file read again.
#include "core/ini.h"

#include "core/messages.h"
#include "core/models.h"
#include "fuzz/fuzz_util.h"
#include "profiles/sdf_file.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteScratch("in.ini", data, size);
    IniFile ini(path);
    for (const char* section : {"Main", "Messages", "Form1", "Firmware", "Region1"})
        for (const std::string& key : ini.Keys(section)) (void)ini.Get(section, key);
    PhoneModelList models = ReadPhoneModels(ini);
    for (const PhoneModelEntry& m : models.models)
        FUZZ_CHECK(!(m.strings.size() > 255 || m.images.size() > 255 || m.sounds.size() > 255 ||
                     m.java.size() > 255));
    Messages messages;
    messages.ApplyLanguage(ini);

    FirmwareDescription description;
    ReadFirmwareDescription(path, description);

    // A write keeps every other key: what was readable before reads the same after.
    const std::string before = ini.Read("Main", "PhoneModels");
    if (!ini.Write("Quillon", "Fuzz", "1").empty()) return 0;
    IniFile again(path);
    FUZZ_CHECK(!(again.Read("Main", "PhoneModels") != before || again.Read("Quillon", "Fuzz") != "1"));
    return 0;
}
