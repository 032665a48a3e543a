// detect, profile, find-resources.
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "cli/cli.h"
#include "core/text.h"
#include "profiles/detect.h"
#include "profiles/find_resources.h"
#include "profiles/sdf_file.h"

namespace quillon::cli {
namespace {

// Casts to uint32_t before formatting, so only the low 32 bits are shown; for example, -1 prints
// as the address 0xFFFFFFFF.
std::string Hex(int64_t v) { return HexAddress(static_cast<uint32_t>(v)); }

// Runs the Profile Creator's search; prints why it ended early on stderr.
int Search(Workspace& ws, const Args& args, FirmwareDescription& d) {
    // The firmware must be open before the model is selected, and both must succeed before any
    // search options are read.
    if (args.Positional().size() != 1) return Fail("give one firmware FILE");
    if (!OpenFirmware(ws, args.Positional()[0])) return kUsage;
    if (!SelectWindowModel(ws, args)) return kUsage;
    ProfileSearchOptions options;
    // Width and height are kept as text; an option given on the command line replaces the default
    // held in ProfileSearchOptions.
    if (auto w = args.Get("--width")) options.width = *w;
    if (auto h = args.Get("--height")) options.height = *h;
    // Both values are checked, including untouched defaults: "128" passes, while "1000", "-5" and
    // "12a" fail with the usage error before any search starts.
    for (const std::string& size : {options.width, options.height})
        if (!ParseNumber(size) || *ParseNumber(size) < 0 || *ParseNumber(size) > 999)
            return Fail("--width and --height take a number from 0 to 999");
    TerminalProgress progress;
    // The search fills d as it goes, so d.phoneModel is already set when it stops at kNoVersion.
    switch (RunProfileSearch(ws.Data(), ws.model, options, d, ws.searchCursor, progress)) {
        case ProfileSearchEnd::kNoModel:
            std::cerr << "quillon-cli: no model marker (00 \"SGH-\") in the file\n";
            return kNothing;
        case ProfileSearchEnd::kNoVersion:
            std::cerr << "quillon-cli: no version text of SGH-" << EscapeControls(d.phoneModel)
                      << " in the file\n";
            return kNothing;
        case ProfileSearchEnd::kComplete:
            break;
    }
    return kOk;
}

// Everything is printed as Key=value lines on stdout.
int Detect(const Args& args) {
    Workspace ws;
    FirmwareDescription d;
    const int rc = Search(ws, args, d);
    // Usage errors print nothing, but a search that found the model and then stopped still prints
    // that model. This is a partial Key=value result followed by the kNothing exit code.
    if (rc == kUsage) return rc;
    if (!d.phoneModel.empty()) std::cout << "PhoneModel=" << EscapeControls(d.phoneModel) << "\n";
    if (rc != kOk) return rc;
    std::cout << "Version=" << EscapeControls(d.version) << "\n"
              << "VersionAddr=" << Hex(d.versionAddr) << "\n"
              << "ImageTable=" << Hex(d.imageTable) << "\n"
              << "SoundTable=" << Hex(d.soundTable) << "\n"
              << "JavaTable=" << Hex(d.javaTable) << "\n"
              << "SndTableLength=" << d.sndTableLength << "\n"
              << "JavaTableLength=" << d.javaTableLength << "\n"
              << "SndTableSizeOfs=" << d.sndTableSizeOfs << "\n"
              << "SndTableVolOfs=" << d.sndTableVolOfs << "\n";
    // Regions are numbered from 1, so the first region gives the lines Region1=<address> and
    // Region1Size=<size>.
    for (size_t i = 0; i < d.regions.size(); ++i) {
        const std::string n = "Region" + std::to_string(i + 1);
        std::cout << n << "=" << Hex(d.regions[i].start) << "\n" << n << "Size=" << d.regions[i].size << "\n";
    }
    return kOk;
}

int Profile(const Args& args) {
    // --save is a required switch; without it no file is opened and no search runs.
    if (!args.Has("--save")) return Fail("usage: profile FILE --save [--force] [--width W] [--height H]");
    Workspace ws;
    FirmwareDescription d;
    // Any ending other than a complete search, including kNothing, stops here before a path is
    // made or anything is written.
    if (const int rc = Search(ws, args, d); rc != kOk) return rc;
    const auto path = ProfilePath(ws.programFolder, d.version);
    // The window asks before it replaces a profile; a command cannot ask, so it needs to be told.
    if (std::error_code ec; std::filesystem::exists(path, ec) && !args.Has("--force"))
        return Fail(path.string() + ": Profile for This Firmware already exist! (--force replaces it)");
    // The write reports failure as a non-empty reason string; on success only the path is printed.
    if (std::string why = WriteFirmwareDescription(path.string(), d, DefaultRegionRows(d), ws.FirmwareSize());
        !why.empty())
        return Fail("cannot write " + path.string() + ": " + why);
    std::cout << path.string() << "\n";
    return kOk;
}

int FindResources(const Args& args) {
    // Unlike detect, --model is required here and goes to SelectModel directly.
    if (args.Positional().size() != 1 || !args.Has("--model"))
        return Fail("usage: find-resources FILE --model NAME");
    Workspace ws;
    if (!OpenFirmware(ws, args.Positional()[0])) return kUsage;
    if (!SelectModel(ws, args, args.Get("--model"))) return kUsage;
    TerminalProgress progress;
    const auto hits = FindAllResources(ws.Data(), ws.model, progress);
    // Indexed by the hit kind's integer value, so kinds 0, 1 and 2 print as strings, images and
    // sounds.
    static const char* kNames[] = {"strings", "images", "sounds"};
    for (const ResourceHit& h : hits)
        std::cout << kNames[static_cast<int>(h.kind)] << " " << Hex(h.address) << "\n";
    return hits.empty() ? kNothing : kOk;
}

// The fourth list holds a command's valueless switches, such as profile's --save and --force;
// detect takes none.
Registration detect({"detect",
                     "FILE [--width W] [--height H] [--model NAME]",
                     "works out model, version, tables and data regions (display 128 x 128 by default) as "
                     "Key=value lines",
                     {},
                     Detect});
Registration profile(
    {"profile",
     "FILE --save [--force] [--width W] [--height H] [--model NAME]",
     "the same search, saved as Firmwares/<version>.sdf in the program folder (an existing one only "
     "with --force); prints the path",
     {"--save", "--force"},
     Profile});
Registration findResources({"find-resources",
                            "FILE --model NAME",
                            "finds the model's string, image and sound tables in file order: kind address",
                            {},
                            FindResources});

}  // namespace
}  // namespace quillon::cli
