// A JAR's manifest and the JAD beside it: the input is an archive (or anything else) taken as the
// JAR; a JAD made from it is then read for its suite name.
#include "java/jad.h"

#include <filesystem>

#include "fuzz/fuzz_util.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string jar = fuzz::WriteScratch("GAME.jar", data, size);
    std::filesystem::remove(fuzz::ScratchFolder() / "GAME.jad");
    std::string manifest;
    (void)ReadJarManifest(jar, manifest);
    JadResult r = CreateCorrectJad(jar);
    if (r.error.empty()) (void)MakeSuiteName(r.jadPath);
    // The same bytes taken as an old JAD whose lines a corrected one keeps.
    const std::string jad = fuzz::WriteScratch("OLD.jad", data, size);
    (void)MakeSuiteName(jad);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)DecodeSuiteName(EncodeSuiteName(text));
    (void)DecodeSuiteName(text);
    for (size_t pos = 0; pos < text.size();) {
        const size_t before = pos;
        (void)ReadTextLine(text, pos);
        FUZZ_CHECK(!(pos <= before));
    }
    return 0;
}
