// ext-list, ext-patch, make-ext-demo.
#include <cstdio>
#include <iostream>

#include "cli/cli.h"
#include "core/atomic_file.h"
#include "core/codepage.h"
#include "core/text.h"
#include "extended/file_system.h"
#include "extended/messages.h"
#include "extended/operations.h"
#include "extended/patch.h"
#include "profiles/sdf_file.h"
#include "support/extended_builder.h"

namespace quillon::cli {
namespace {

namespace fs = std::filesystem;

// Looks up message n, fills %1 and then %2 with the arguments converted to CP1251, and returns the
// result in UTF-8; converting around FillMark keeps the message table and its fill-ins in one
// encoding.
std::string Say(const Messages& messages, int n, const std::string& arg1 = {}, const std::string& arg2 = {}) {
    std::string text = FillMark(FillMark(messages[n], "%1", Utf8ToCp1251(arg1)), "%2", Utf8ToCp1251(arg2));
    // Each "\r\n" becomes one space so a multi-line message prints as a single stderr line; the
    // search restarts from the front, and each pass shortens the text, so the loop ends.
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, " ");
    return Cp1251ToUtf8(text);
}

// Opens the firmware and loads its file system as the tab does; returns kOk or the exit code.
int Load(Workspace& ws, ExtendedState& state, const Args& args, const char* usage) {
    // Exactly one positional argument, the firmware path, is accepted; anything else prints the
    // usage through Fail and returns its code.
    if (args.Positional().size() != 1) return Fail(usage);
    if (!OpenFirmware(ws, args.Positional()[0])) return kUsage;
    if (!SelectWindowModel(ws, args)) return kUsage;
    ExtLoadOptions options;
    options.programFolder = ws.programFolder;
    // The profile is optional; when given it must be an existing regular file, checked with the
    // error_code overload so a bad path gives a message instead of an exception.
    if (auto p = args.Get("--profile")) {
        std::error_code ec;
        if (!fs::is_regular_file(*p, ec)) return Fail("cannot open the profile " + *p);
        options.profile = *p;
    }
    // The loader calls this with the model name it found in the file; the entry of ws.models with
    // that fullName becomes ws.model (the last one if names repeat), and if none matches the
    // earlier selection stays and its startAddr is returned.
    options.selectModel = [&ws](const std::string& name) {
        for (const auto& m : ws.models)
            if (m.fullName == name) ws.model = SelectedModel::From(m);
        return ws.model.startAddr;
    };
    TerminalProgress progress;
    const ExtLoadOutcome r = LoadExtendedFirmware(state, ws.Data(), options, ws.searchCursor, progress);
    // A missing model marker or profile returns kNothing rather than kUsage, so the exit code
    // tells "nothing to list" apart from a bad command line.
    switch (r.result) {
        case ExtLoadResult::kNoModel:
            std::cerr << "quillon-cli: no model marker (00 \"SGH-\") in the file\n";
            return kNothing;
        case ExtLoadResult::kNoProfile:
            std::cerr << "quillon-cli: " << Say(ws.messages, kMsgNoProfile) << " (" << r.profilePath.string()
                      << ")\n";
            return kNothing;
        case ExtLoadResult::kLoaded:
            break;
    }
    return kOk;
}

// Prints one line per picture, melody and Java file, numbered from 1 in list order, then one
// status line for each of the three regions.
int ExtList(const Args& args) {
    Workspace ws;
    ExtendedState state;
    if (int rc = Load(ws, state, args, "usage: ext-list FILE [--profile X.sdf]"); rc != kOk) return rc;
    const extFirmwareType& f = state.files;
    for (size_t i = 0; i < f.pictures.size(); ++i)
        std::printf("picture %zu %ux%u 0x%08X %u\n", i + 1, f.pictures[i].width, f.pictures[i].height,
                    f.pictures[i].address, f.pictures[i].size);
    for (size_t i = 0; i < f.sounds.size(); ++i) {
        std::printf("sound %zu 0x%08X %u", i + 1, f.sounds[i].address, f.sounds[i].size);
        // A non-negative link names another melody entry by 0-based index; it is printed from 1 to
        // match the numbering, so link 0 prints as "link 1".
        if (f.sounds[i].link >= 0) std::printf(" link %d", f.sounds[i].link + 1);
        std::printf("\n");
    }
    for (size_t i = 0; i < f.java.size(); ++i)
        std::printf("java %zu 0x%08X %u %s\n", i + 1, f.java[i].address, f.java[i].size,
                    EscapeControls(Cp1251ToUtf8(f.java[i].path)).c_str());
    for (int k = 0; k < 3; ++k)
        std::printf("%s\n",
                    Cp1251ToUtf8(ShowRegionStatus(state, k, ws.messages[kMsgRegionStatus]).text).c_str());
    return kOk;
}

// One requested replacement: index is 0-based for the lists in ExtendedState, while label keeps
// the user's 1-based number for messages.
struct Replacement {
    ExtNode kind;
    size_t index;
    std::string file;
    std::string label;  // "Sound_3", "Java_2"
};

// "N=FILE" with N counted from 1.
bool ParseReplacement(const std::string& option, const std::string& value, ExtNode kind,
                      std::vector<Replacement>& out) {
    // For example "3=tune.mmf" with --sound gives index 2, file "tune.mmf" and label "Sound_3"; a
    // value without '=', a number that does not parse or is below 1, or an empty file part such as
    // "3=" is rejected.
    const size_t eq = value.find('=');
    const auto n = eq == std::string::npos ? std::nullopt : ParseNumber(value.substr(0, eq));
    if (!n || *n < 1 || eq + 1 >= value.size()) {
        Fail(option + " takes N=FILE with N from 1, not " + value);
        return false;
    }
    out.push_back({kind, static_cast<size_t>(*n - 1), value.substr(eq + 1),
                   (kind == ExtNode::kSounds ? "Sound_" : "Java_") + std::to_string(*n)});
    return true;
}

int ExtPatch(const Args& args) {
    const char* usage =
        "usage: ext-patch FILE [--profile X.sdf] (--sound N=FILE.mmf | --java N=FILE)... [--jad N=GAME.jad] "
        "--out PATCH.spf [--author A] [--name N] [--version V] [--about TEXT]";
    const auto out = args.Get("--out");
    if (!out) return Fail(usage);
    std::vector<Replacement> wanted;
    // --jad entries are parsed as Java replacements too, so they share the "Java_N" labels; wanted
    // holds all --sound entries first, then --java, then --jad.
    for (auto [option, kind] : {std::pair{"--sound", ExtNode::kSounds}, std::pair{"--java", ExtNode::kJava},
                                std::pair{"--jad", ExtNode::kJava}})
        for (const std::string& v : args.GetAll(option))
            if (!ParseReplacement(option, v, kind, wanted)) return kUsage;
    // This is checked before the firmware is loaded, so a command with nothing to replace fails
    // without reading the file.
    if (wanted.empty()) return Fail("give at least one --sound, --java or --jad replacement");

    Workspace ws;
    ExtendedState state;
    if (int rc = Load(ws, state, args, usage); rc != kOk) return rc;
    // The closer is made only after the scratch space starts, so every return below, early
    // failures included, closes the workspace.
    if (!StartScratch(ws)) return kUsage;
    WorkspaceCloser closer{ws};

    bool anySound = false;
    for (const Replacement& r : wanted) {
        const size_t count = r.kind == ExtNode::kSounds ? state.files.sounds.size() : state.files.java.size();
        // Indices are checked against the lists just loaded; "--sound 5=x.mmf" on a firmware with
        // four melodies fails here before any replacement is tried.
        if (r.index >= count)
            return Fail(r.label + ": the firmware lists " + std::to_string(count) +
                        (r.kind == ExtNode::kSounds ? " melodies" : " Java files"));
        anySound |= r.kind == ExtNode::kSounds;
        // Replacements are applied one by one in wanted order, and the first one that does not
        // report kReplaced ends the command.
        const ReplaceResult res = r.kind == ExtNode::kSounds
                                      ? ReplaceSound(state, r.index, r.file, ws.scratch.Path())
                                      : ReplaceJava(state, r.index, r.file, ws.scratch.Path());
        if (res.status == ReplaceStatus::kReplaced) continue;
        // kNothing means there is nothing to replace in place: a melody that only links to another
        // one, or a Java entry whose descriptor has no partner file.
        if (res.status == ReplaceStatus::kNothing)
            return Fail(r.label + ": " +
                        (r.kind == ExtNode::kSounds
                             ? Say(ws.messages, kMsgIsLink)
                             : std::string("a descriptor replaces a .jad/.jar pair, and this "
                                           "entry has no partner")));
        return Fail(r.label + ": " + Say(ws.messages, ReplaceMessage(res.status), Cp1251ToUtf8(res.detail)));
    }
    // One patch holds either melodies or Java files; when any melody was replaced the Java
    // replacements stay out of it, and the warning names only the first of them.
    if (anySound)
        for (const Replacement& r : wanted)
            if (r.kind == ExtNode::kJava) {
                std::cerr << "quillon-cli: the patch is made for the melodies; " << r.label
                          << " is not in it (give Java replacements alone for a Java patch)\n";
                break;
            }

    TSPFtitle title;
    // A missing option becomes an empty title field; given values are converted from UTF-8 to
    // CP1251.
    auto option = [&](const char* name) { return Utf8ToCp1251(args.Get(name).value_or("")); };
    title.autor = option("--author");
    title.patchName = option("--name");
    title.version = option("--version");
    title.patchAbout = option("--about");
    TerminalProgress progress;
    const ExtPatchResult r = CreateExtendedPatch(
        state, ws.Data(), anySound ? ExtPatchKind::kSounds : ExtPatchKind::kJava, title, *out, progress);
    switch (r.status) {
        // The section count comes from CreateExtendedPatch, with "section" pluralised for any
        // count other than one.
        case ExtPatchStatus::kWritten:
            std::cout << r.sections << (r.sections == 1 ? " section" : " sections") << " written to " << *out
                      << "\n";
            return kOk;
        case ExtPatchStatus::kNoRoom:
            std::cerr << "quillon-cli: " << Say(ws.messages, kMsgNoRoom) << "\n";
            return kNothing;
        case ExtPatchStatus::kStopped:
            return Fail("stopped; " + *out + " was not written");
        case ExtPatchStatus::kBadRegion:
            return Fail(Say(ws.messages, kMsgRegionDamaged, r.region, r.detail));
        // Both statuses fall through to the general failure message after the switch, which
        // carries r.detail.
        case ExtPatchStatus::kNoTable:
        case ExtPatchStatus::kFailed:
            break;
    }
    return Fail(Say(ws.messages, kMsgPatchFailed, r.detail));
}

int MakeExtDemo(const Args& args) {
    if (args.Positional().size() != 1) return Fail("usage: make-ext-demo OUT.bin");
    Workspace ws;
    // The demo uses the model chosen from the options alone (no name is passed), and the program
    // folder the profile is written into.
    if (!SelectModel(ws, args, std::nullopt)) return kUsage;
    try {
        support::ExtendedDemo demo = support::BuildExtendedDemo();
        const std::string out = args.Positional()[0];
        // The dump and its profile are both outputs: neither may land on the other.
        const std::string profile = ProfilePath(ws.programFolder, demo.description.version).string();
        // The profile path is checked before the dump is written, so a clash between the two
        // outputs stops the command before either file exists.
        if (std::string why = PlanOutput(profile); !why.empty())
            return Fail("cannot write " + profile + ": " + why);
        const ByteView data = demo.builder.Data();
        // The dump is written atomically; the profile is written by WriteExtendedProfile while the
        // summary line is printed, and its returned path is printed after the byte count.
        if (std::string why = WriteFileAtomically(out, data); !why.empty())
            return Fail("cannot write " + out + ": " + why);
        std::cout << "Wrote " << out << ": " << data.size() << " bytes\n"
                  << support::WriteExtendedProfile(demo, ws.programFolder).string() << "\n";
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return kOk;
}

Registration extList(
    {"ext-list",
     "FILE [--profile X.sdf]",
     "lists the pictures, melodies and Java files of a newer firmware's file system (profile "
     "Firmwares/<version>.sdf unless given) and the memory of its three regions",
     {},
     ExtList});
Registration extPatch(
    {"ext-patch",
     "FILE [--profile X.sdf] (--sound N=FILE.mmf | --java N=FILE)... [--jad N=GAME.jad] --out "
     "PATCH.spf [--author A] [--name N] [--version V] [--about TEXT]",
     "replaces melodies (or Java files) as the Extended Mode tab does and writes the patch "
     "that moves them into place",
     {},
     ExtPatch});
Registration makeExtDemo(
    {"make-ext-demo",
     "OUT.bin [--home DIR]",
     "writes a synthetic newer firmware with pictures, melodies and a Java game in its file "
     "system, and its profile into the program folder's Firmwares; prints both paths",
     {},
     MakeExtDemo,
     {0}});

}  // namespace
}  // namespace quillon::cli
