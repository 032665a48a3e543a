// spf-info, apply-patch, make-patch.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli/cli.h"
#include "core/atomic_file.h"
#include "core/codepage.h"
#include "core/text.h"
#include "patches/patch_maker.h"
#include "patches/patch_porter.h"
#include "patches/srec.h"
#include "profiles/detect.h"
#include "workspace/save.h"

namespace fs = std::filesystem;

namespace quillon::cli {
namespace {

// A patch's name and a path come from outside: a control character in them is shown, not obeyed.
std::string Quoted(const std::string& text) { return "\"" + EscapeControls(text) + "\""; }

// Message n with its %1 put in, for the terminal.
std::string Say(const Messages& messages, int n, const std::string& arg1 = {}) {
    // FillMark puts arg1 in place of "%1" in message n, and the result is converted from code page
    // 1251 to UTF-8. Callers fill later marks such as "%2" on the converted text.
    return Cp1251ToUtf8(FillMark(messages[n], "%1", arg1));
}

// The error_code overload means a path that cannot be examined counts as "not a file" instead of
// throwing.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

int SpfInfo(const Args& args) {
    if (args.Positional().size() != 1) return Fail("usage: spf-info PATCH.spf");
    const std::string path = args.Positional()[0];
    const Messages messages;
    // Opening a patch file creates it when it is missing; a look at one must not.
    if (!IsFile(path)) return Fail(Say(messages, 62) + Quoted(path) + " (no such file)");
    TSPFfile file;
    NullProgress quiet;
    // NullProgress: a look at one file shows no progress on the terminal.
    SpfOpenResult opened = OpenSpf(file, path, quiet);
    if (!opened.Ok()) return Fail(Say(messages, 62) + Quoted(path) + " (" + opened.detail + ")");
    TSPFtitle t;
    ReadSpfTitle(file, t);
    // The table fixes the order of the Key=value lines. Each value is converted from code page
    // 1251 and then has its control characters escaped, because a title comes from the file.
    const std::pair<const char*, const std::string*> values[] = {{"Program", &t.program},
                                                                 {"Autor", &t.autor},
                                                                 {"Version", &t.version},
                                                                 {"PatchName", &t.patchName},
                                                                 {"PatchAbout", &t.patchAbout},
                                                                 {"PhoneModel", &t.phoneModel},
                                                                 {"FirmwareVersion", &t.firmwareVersion}};
    for (const auto& [key, value] : values)
        std::cout << key << "=" << EscapeControls(Cp1251ToUtf8(*value)) << "\n";
    // Byte counts from the hex digits as they stand: a section of a whole dump is never converted.
    for (int i = 1; i <= file.DataCount(); ++i) {
        SpfSectionLayout d;
        ReadSpfLayout(file, i, d);
        // A type with no name is printed as "invalid". The temporary string made for c_str() lives
        // until the end of the printf statement, so the pointer is valid for the call. Each line
        // looks like "1 TYPE 0x0000ABCD 4 16 16 8": the address is padded to eight hex digits.
        std::string_view type = SpfTypeName(d.type);
        std::printf("%d %s 0x%08X %d %lld %lld %lld\n", i,
                    type.empty() ? "invalid" : std::string(type).c_str(), d.address, d.bytesAfterId,
                    static_cast<long long>(d.from.bytes), static_cast<long long>(d.to.bytes),
                    static_cast<long long>(d.id.bytes));
    }
    return kOk;
}

// The refusal of a patch as the tab words it.
std::string LoadRefusal(const Messages& messages, const std::string& path, const PatchLoadResult& r) {
    // A duplicate gets message 64 alone. A bad or overlapping section names the patch by the name
    // in its title, converted from code page 1251. A file that cannot be opened, and any other
    // refusal, are named by path.
    switch (r.status) {
        case PatchLoadStatus::kDuplicate:
            return Say(messages, 64);
        case PatchLoadStatus::kBadSection:
            return Say(messages, 62) + Quoted(Cp1251ToUtf8(r.patchName)) + " (data section " + r.detail + ")";
        case PatchLoadStatus::kOverlap:
            return Say(messages, 62) + Quoted(Cp1251ToUtf8(r.patchName)) + " (data sections " + r.detail +
                   " change the same bytes)";
        case PatchLoadStatus::kCannotOpen:
            return Say(messages, 62) + Quoted(path) + " (" + r.detail + ")";
        default:
            return Say(messages, 62) + Quoted(path);
    }
}

// Writes the input dump with the journal's changes to out, through a file beside it: the writes a
// save would make, in the same order and with the same bookings.
std::string WriteResult(Workspace& ws, const std::string& out) {
    // The plan is made before out is touched. Any skipped or refused write ends the command with
    // every reason listed, one per indented line, so a partly patched result is never written.
    const WritePlan plan = PlanWrites(ws);
    std::string why;
    for (const auto* list : {&plan.report.skipped, &plan.report.refused})
        for (const std::string& line : *list) why += "\n  " + line;
    if (!why.empty()) return "the changes were not all written:" + why;
    AtomicFile file;
    if (std::string failed = file.Open(out, AtomicFile::Access::kByName); !failed.empty())
        return "cannot write " + out + ": " + failed;
    // The whole input dump is written first, and then each planned piece is written over it at its
    // address. This order is what lets the pieces replace the dump's bytes.
    if (!file.Write(ws.Data())) return "cannot write " + out + ": " + file.Error();
    for (const PlannedRecord& r : plan.records)
        for (const RecordPiece& p : r.pieces)
            if (!file.WriteAt(p.address, p.bytes)) return "cannot write " + out + ": " + file.Error();
    // Each booking the plan made is printed as its own line.
    for (const std::string& line : plan.booked) std::printf("%s\n", line.c_str());
    if (std::string failed = file.Commit(); !failed.empty()) return "cannot write " + out + ": " + failed;
    return {};
}

// Every patch file is loaded and checked before any section is applied, so a file that fails to
// load ends the command with nothing applied and nothing written. The patches are then applied in
// the order given on the command line. NEW.bin is written only if no section or stop ended the
// run.
int ApplyPatch(const Args& args) {
    const char* usage = "usage: apply-patch FIRMWARE PATCH.spf... --out NEW.bin [--relocate] [--model NAME]";
    const auto out = args.Get("--out");
    if (args.Positional().size() < 2 || !out) return Fail(usage);
    const std::string input = args.Positional()[0];
    // The result goes through a separate file, so NEW.bin naming the input is refused outright.
    if (IsSameFile(input, *out)) return Fail("NEW.bin may not be the input firmware");
    const Messages messages;
    Workspace ws;
    const auto modelName = args.Get("--model");
    // Each of these three steps returns kUsage on failure, with no message printed here.
    if (!SelectModel(ws, args, modelName)) return kUsage;
    if (!OpenFirmware(ws, input)) return kUsage;
    if (!StartScratch(ws)) return kUsage;
    WorkspaceCloser closer{ws};

    PatchPorter porter;
    TerminalProgress progress;
    for (size_t i = 1; i < args.Positional().size(); ++i) {
        const std::string& path = args.Positional()[i];
        if (!IsFile(path)) return Fail(Say(messages, 62) + Quoted(path) + " (no such file)");
        PatchLoadResult r = porter.Load(path, ws.firmware, progress);
        if (r.status != PatchLoadStatus::kLoaded) return Fail(LoadRefusal(messages, path, r));
        // The patch just loaded is the last one in the porter's list.
        const Patches& p = porter.List().back();
        // This check runs only with --model. A patch whose PhoneModel field does not contain the
        // selected model's name gets message 60 on stderr, but it stays loaded.
        if (modelName && p.phoneModel.find(ws.model.name) == std::string::npos)
            std::cerr << path << ": " << Say(messages, 60) << "\n";
    }

    // askRelocate gives every patch the same answer, so a patch made for another version either
    // has its sections looked for by id (with --relocate) or is declined.
    const bool relocate = args.Has("--relocate");
    bool skipped = false;
    std::string ended;
    ApplyOptions options;
    options.startAddr = ws.model.startAddr;
    options.skipAlreadyApplied = true;
    options.askRelocate = [&](const Patches&) { return relocate; };
    // The loop checks ended before each patch, so a section that ends the command stops every
    // patch after the current one from being applied.
    for (size_t i = 0; i < porter.Size() && ended.empty(); ++i) {
        const std::string name = Quoted(Cp1251ToUtf8(porter.At(i).name));
        // The callback is set again for each patch, because it captures this iteration's name by
        // reference. It also writes skipped and ended, which outlive the loop.
        options.onSection = [&](const SectionReport& r) {
            std::printf("section %d: ", r.section);
            switch (r.result) {
                case SectionResult::kApplied:
                    std::printf("applied 0x%08X\n", r.target);
                    break;
                case SectionResult::kRelocated:
                    std::printf("relocated 0x%08X -> 0x%08X\n", r.address, r.target);
                    break;
                case SectionResult::kAlreadyApplied:
                    // Equal addresses mean the section's bytes were already in place at its own
                    // address. Otherwise both the section's address and the place it was found are
                    // shown.
                    if (r.target == r.address)
                        std::printf("already applied 0x%08X\n", r.address);
                    else
                        std::printf("already applied 0x%08X -> 0x%08X\n", r.address, r.target);
                    break;
                // A skip marks the run as incomplete, so the exit code becomes kNothing, but the
                // changes that were applied are still written.
                case SectionResult::kDeclined:
                    skipped = true;
                    std::printf(
                        "skipped 0x%08X: not made for this firmware (--relocate looks for its place)\n",
                        r.address);
                    break;
                case SectionResult::kNotFound:
                    skipped = true;
                    std::printf("skipped 0x%08X: %s\n", r.address, Say(messages, 63, name).c_str());
                    break;
                case SectionResult::kAmbiguous:
                    skipped = true;
                    // Messages 390, 392, 393 and 394 take the patch name as %1 and the section
                    // number as %2. Message 393 also takes the two shifts as %3 and %4, and
                    // message 394 takes the other patch's name as %3.
                    std::printf("skipped 0x%08X: %s\n", r.address,
                                FillMark(Say(messages, 390, name), "%2", std::to_string(r.section)).c_str());
                    break;
                case SectionResult::kGapDiffers:
                    skipped = true;
                    std::printf("skipped 0x%08X: %s\n", r.address,
                                FillMark(Say(messages, 392, name), "%2", std::to_string(r.section)).c_str());
                    break;
                case SectionResult::kUncertain:
                    skipped = true;
                    std::printf(
                        "skipped 0x%08X: %s\n", r.address,
                        FillMark(FillMark(FillMark(Say(messages, 393, name), "%2", std::to_string(r.section)),
                                          "%3", std::to_string(r.shift)),
                                 "%4", std::to_string(r.besideShift))
                            .c_str());
                    break;
                case SectionResult::kOverlapsPatch:
                    skipped = true;
                    std::printf("skipped 0x%08X: %s\n", r.address,
                                FillMark(FillMark(Say(messages, 394, name), "%2", std::to_string(r.section)),
                                         "%3", Quoted(Cp1251ToUtf8(r.detail)))
                                    .c_str());
                    break;
                // A bad section, or one with no id to relocate it by, sets ended. No later patch
                // is then applied, and NEW.bin is not written.
                case SectionResult::kBadSection:
                case SectionResult::kNoId:
                    std::printf("ends the command\n");
                    ended = Say(messages, 62) + name + " (data section " + std::to_string(r.section) +
                            (r.result == SectionResult::kNoId ? " has no id to relocate it by)" : ")");
                    break;
                case SectionResult::kJournalFailed:
                    std::printf("ends the command\n");
                    ended = r.detail;
                    break;
            }
        };
        porter.Apply(i, ws.firmware, ws.journal, ws.searchCursor, options, progress);
        // A stop through the progress is reported like a section that ends the command.
        if (porter.Stopped()) ended = "applying " + name + " was stopped";
    }
    // Section lines go to stdout through printf. The flush puts them on the terminal before any
    // failure message that follows.
    std::fflush(stdout);
    if (!ended.empty()) return Fail(ended + "; " + *out + " was not written");
    if (std::string why = WriteResult(ws, *out); !why.empty()) return Fail(why);
    // The file has been written either way. Skipped sections only change the exit code to
    // kNothing.
    return skipped ? kNothing : kOk;
}

int MakePatch(const Args& args) {
    const char* usage =
        "usage: make-patch OLD.bin NEW.bin --out PATCH.spf [--author A] [--name N] [--version V] [--model M] "
        "[--firmware-version F] [--id-bytes 16]";
    const auto out = args.Get("--out");
    if (args.Positional().size() != 2 || !out) return Fail(usage);
    // ParseOffset reads --id-bytes. Values outside 1 to 64 are refused; without the option,
    // kDefaultIdBytes is used.
    size_t idBytes = kDefaultIdBytes;
    if (auto s = args.Get("--id-bytes")) {
        auto v = ParseOffset(*s);
        if (!v || *v < 1 || *v > 64) return Fail("--id-bytes must be from 1 to 64");
        idBytes = static_cast<size_t>(*v);
    }
    // The output may name neither the old dump nor the new one.
    for (const std::string& dump : args.Positional())
        if (IsSameFile(dump, *out)) return Fail("PATCH.spf may not be one of the dumps");
    Firmware oldDump, newDump;
    // Both dumps are opened read-only. The first one that fails to open ends the command with its
    // path and reason.
    for (auto [dump, path] :
         {std::pair{&oldDump, args.Positional()[0]}, std::pair{&newDump, args.Positional()[1]}})
        if (std::string why = dump->Open(path, Firmware::Mode::kReadOnly); !why.empty())
            return Fail("cannot open " + path + ": " + why);
    if (oldDump.Size() != newDump.Size())
        return Fail("the dumps differ in size (" + std::to_string(oldDump.Size()) + " and " +
                    std::to_string(newDump.Size()) + " bytes); a patch changes bytes in place");

    // No phone model is selected here, so the version is looked for in the whole dump.
    const auto [model, version] = DetectModelAndVersion(oldDump.Data());
    // Text from the command line is UTF-8 and is converted to code page 1251 for the title. A
    // fallback is used as it stands, so it must already be in code page 1251. For example, "--out
    // dir/fix.spf" with no --name gives the patch name "fix".
    auto option = [&](const char* name, const std::string& fallback) {
        auto v = args.Get(name);
        return v ? Utf8ToCp1251(*v) : fallback;
    };
    TSPFtitle title;
    title.autor = option("--author", {});
    title.patchName = option("--name", Utf8ToCp1251(fs::path(*out).stem().string()));
    title.version = option("--version", "1.0");
    title.phoneModel = option("--model", model);
    title.firmwareVersion = option("--firmware-version", version);
    MakePatchResult r = MakePatchFile(oldDump.Data(), newDump.Data(), title, idBytes, *out);
    switch (r.status) {
        case MakePatchStatus::kOk:
            break;
        // Identical dumps are not a failure. They give kNothing with a note on stderr.
        case MakePatchStatus::kSameDumps:
            std::cerr << "quillon-cli: the dumps are the same: there is nothing to patch\n";
            return kNothing;
        case MakePatchStatus::kChangeAtStart:
            return Fail("the dumps differ at " + r.detail +
                        ", within the first two bytes, which a patch cannot change");
        case MakePatchStatus::kSizesDiffer:
            return Fail("the dumps differ in size");
        case MakePatchStatus::kWriteFailed:
            return Fail("cannot write " + *out + ": " + r.detail);
    }
    // idsNotUnique and idsNotUniqueAt are parallel lists: entry k names a section and its address.
    // These are warnings only, because the file has already been written.
    for (size_t k = 0; k < r.idsNotUnique.size(); ++k)
        std::cerr << "quillon-cli: warning: section " << r.idsNotUnique[k] << " at "
                  << HexAddress(r.idsNotUniqueAt[k])
                  << " has no run of up to 64 bytes before it that occurs only once in "
                  << args.Positional()[0] << "; another version may not find its place\n";
    std::cout << r.sections << (r.sections == 1 ? " section" : " sections") << " written to " << *out << "\n";
    return kOk;
}

// Each registration gives the command word, its usage, its description, the options it reads with
// Has (which take no value), and its handler.
Registration spfInfo({"spf-info",
                      "PATCH.spf",
                      "prints a patch file's title as Key=value lines, then each data section: number, type, "
                      "address, BytesAfterId and the byte counts of From, To and id",
                      {},
                      SpfInfo});
Registration applyPatch(
    {"apply-patch",
     "FIRMWARE PATCH.spf... --out NEW.bin [--relocate] [--model NAME]",
     "applies patch files as the Patch Porter does and writes the result to NEW.bin; with "
     "--relocate, sections of patches made for another version are looked for by their id",
     {"--relocate"},
     ApplyPatch});
Registration makePatch(
    {"make-patch",
     "OLD.bin NEW.bin --out PATCH.spf [--author A] [--name N] [--version V] [--model M] "
     "[--firmware-version F] [--id-bytes 16]",
     "writes a patch file that turns OLD.bin into NEW.bin, one section per run of changed bytes, each "
     "with an id that occurs once in OLD.bin",
     {},
     MakePatch});

}  // namespace
}  // namespace quillon::cli
