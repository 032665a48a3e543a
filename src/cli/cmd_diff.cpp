// diff and carry: two firmwares compared picture by picture, melody by melody and string by
// string, and a mod made on one version carried onto another.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "cli/edit_outputs.h"
#include "core/atomic_file.h"
#include "imageio/imagefile.h"
#include "patches/srec.h"
#include "workspace/carry.h"
#include "workspace/diff_report.h"
#include "workspace/resource_diff.h"

namespace quillon::cli {
namespace {

// The usage line, shared by the registration and by Diff's own usage message.
constexpr const char* kDiffUsage =
    "OLD.bin NEW.bin [--model NAME] [--image-table ADDR] [--sound-table ADDR] [--html REPORT.html]";
// Each line after the first carries its own newline and indentation, so the help text lines up
// under the command.
constexpr const char* kDiffSummary =
    "lists what differs between two firmwares, each read with its own tables: pictures of the image table,\n"
    "      melodies of the sound table, strings of every language table (language as `languages` numbers "
    "it,\n"
    "      string from 1), then the bytes outside all of these. Exit 0 equal, 1 different, 2 error.\n"
    "      --html writes the same as one self-contained page with the pictures as they look.\n"
    "      A table option takes one address for both firmwares or one for each: --image-table OLD,NEW.";

constexpr const char* kCarryUsage =
    "OLD.bin MODDED.bin NEW.bin [--model NAME] [--image-table ADDR] [--sound-table ADDR] "
    "(--out NEWMOD.bin | --spf PATCH.spf | --s3 PATCH.s3 [--restore RESTORE.s3]) [--partial] "
    "[--allow-larger]";
constexpr const char* kCarrySummary =
    "makes every change from OLD to MODDED again in NEW: pictures, melodies and strings through `edit`'s\n"
    "      operations when NEW still holds OLD's there, the other bytes as the patch porter relocates them.\n"
    "      One line per change; exit 1 (nothing written unless --partial) when something cannot be carried.\n"
    "      A table option takes one address for all three firmwares or one for each: --image-table A,B,C.";

// An option the command does not know is a mistake (a misspelt --html would leave no report), not
// something to pass over; false (said) then.
bool KnownOptions(const Args& args, const std::string& command,
                  std::initializer_list<std::string_view> known) {
    // InOrder lists flags too, so a misspelt flag is caught as well; --home is allowed for every
    // command.
    for (const auto& [option, value] : args.InOrder())
        if (option != "--home" && std::find(known.begin(), known.end(), option) == known.end()) {
            // Fail's kUsage is dropped here; the caller returns kUsage itself when this gives
            // false.
            Fail("unknown option " + option + " (see quillon-cli " + command + " --help)");
            return false;
        }
    return true;
}

// The table options: one address for every dump, or one per dump in the order they are given,
// comma-separated (a newer version's table seldom stands where the older one's did); false (said)
// when one is not a number or the count does not fit.
bool TableOptions(const Args& args, std::vector<ResourceTables>& dumps) {
    // A pointer to member picks the field each option fills, so one loop serves both tables.
    for (auto [option, slot] : {std::pair{"--image-table", &ResourceTables::imageTable},
                                std::pair{"--sound-table", &ResourceTables::soundTable}}) {
        const auto text = args.Get(option);
        if (!text) continue;
        std::vector<int64_t> at;
        // Splits the value at commas: "0x1000,0x2000" gives 0x1000 then 0x2000; each piece must
        // parse as a number.
        for (size_t from = 0;;) {
            const size_t comma = text->find(',', from);
            // With no comma left, npos as the length takes the rest of the text; otherwise the
            // length runs up to the comma.
            auto v = ParseOffset(text->substr(from, comma == std::string::npos ? comma : comma - from));
            if (!v) {
                Fail(std::string(option) + " must be an offset inside the firmware");
                return false;
            }
            at.push_back(*v);
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        // One address serves every dump; otherwise there must be exactly one per dump, so two
        // addresses for carry's three firmwares fail.
        if (at.size() != 1 && at.size() != dumps.size()) {
            Fail(std::string(option) + " takes one address, or one for each of the " +
                 std::to_string(dumps.size()) + " firmwares");
            return false;
        }
        // A single address is copied into every dump; a list goes in positional order. A table
        // option not given leaves the field as ResourceTables has it.
        for (size_t i = 0; i < dumps.size(); ++i) dumps[i].*slot = at[at.size() == 1 ? 0 : i];
    }
    return true;
}

// A table the options place outside a dump, or that one dump has and another has not, cannot be
// compared; false (said) then.
bool TablesAgree(const std::vector<std::pair<std::string, const DumpResources*>>& dumps,
                 const std::string& model) {
    // Pairs the words of the messages with the DumpResources member they check, so one loop serves
    // both tables.
    struct Kind {
        const char *what, *option;
        TableLocation DumpResources::*table;
    };
    for (const Kind& k : {Kind{"image table", "--image-table", &DumpResources::imageTable},
                          Kind{"sound table", "--sound-table", &DumpResources::soundTable}}) {
        std::string with, without;
        for (const auto& [name, dump] : dumps) {
            const TableLocation& t = dump->*k.table;
            // An address outside any one dump stops the command before the others are looked at.
            if (t.how == TableFound::kOutside) {
                Fail(std::string(k.option) + " must be an offset inside " + name);
                return false;
            }
            (t.Ok() ? with : without) = name;
        }
        if (!with.empty() && !without.empty()) {
            Fail("the " + std::string(k.what) + " of " + model + " is in " + with + " but not in " + without +
                 " (" + k.option + " ADDR gives it)");
            return false;
        }
        // No dump has the table: only a warning, and the comparison goes on without it.
        if (with.empty()) std::cerr << "quillon-cli: no dump has the " << k.what << " of " << model << "\n";
    }
    return true;
}

// The picture encoder handed to DiffReportHtml: the whole bitmap as one file, or an empty string
// when encoding reports a reason.
std::string Png(const Bitmap& b) {
    std::string file;
    // An empty return from EncodePicture means success, and file then holds the encoded bytes.
    return EncodePicture(b, 0, 0, b.Width(), b.Height(), true, file).empty() ? file : std::string();
}

int Diff(const Args& args) {
    if (args.Positional().size() != 2) return Fail(std::string("usage: diff ") + kDiffUsage);
    if (!KnownOptions(args, "diff", {"--model", "--image-table", "--sound-table", "--html"})) return kUsage;
    const std::string& oldPath = args.Positional()[0];
    const std::string& newPath = args.Positional()[1];
    // Slot 0 is OLD, slot 1 is NEW, in positional order.
    std::vector<ResourceTables> tables(2);
    if (!TableOptions(args, tables)) return kUsage;
    Workspace older, newer;
    // The model is selected only in older; both dumps are read with older.model, so newer never
    // needs one.
    if (!SelectWindowModel(older, args)) return kUsage;
    // Both dumps open with the default read-only mode, since diff writes into neither.
    if (!OpenFirmware(older, oldPath) || !OpenFirmware(newer, newPath)) return kUsage;
    TerminalProgress progress;
    const DumpResources a = ReadResources(older.Data(), older.model, tables[0], progress);
    const DumpResources b = ReadResources(newer.Data(), older.model, tables[1], progress);
    // The tables must be found in both dumps or in neither, or the comparison would report every
    // entry as changed.
    if (!TablesAgree({{oldPath, &a}, {newPath, &b}}, older.model.name)) return kUsage;
    const ResourceDiff diff = DiffResources(a, b, progress);
    // The text lines come first and stdout is flushed, so they stand before any failure message
    // that writing the HTML report may print on stderr.
    for (const std::string& line : DiffLines(diff, a, b)) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (auto html = args.Get("--html")) {
        const std::string page = DiffReportHtml(diff, a, b, oldPath, newPath, Png);
        if (std::string why = WriteFileAtomically(*html, page); !why.empty())
            return Fail("cannot write " + *html + ": " + why);
    }
    // Exit 0 when the dumps are equal, 1 when they differ.
    return diff.Empty() ? kOk : kNothing;
}

int Carry(const Args& args) {
    if (args.Positional().size() != 3) return Fail(std::string("usage: carry ") + kCarryUsage);
    // The edit-only options are known here so --in-place can be refused with its own message and
    // the --spf title options reach WriteEdits.
    if (!KnownOptions(
            args, "carry",
            {"--model", "--image-table", "--sound-table", "--out", "--spf", "--s3", "--restore", "--partial",
             "--allow-larger", "--in-place", "--author", "--name", "--version", "--about"}))
        return kUsage;
    const auto out = args.Get("--out"), spf = args.Get("--spf"), s3 = args.Get("--s3"),
               restore = args.Get("--restore");
    // Exactly one output form; --in-place is not counted here because it is refused just below.
    if (int(out.has_value()) + int(spf.has_value()) + int(s3.has_value()) != 1)
        return Fail("give exactly one of --out NEWMOD.bin, --spf PATCH.spf and --s3 PATCH.s3");
    if (args.Has("--in-place")) return Fail("carry writes a new file; --in-place is for edit");
    if (restore && !s3) return Fail("--restore goes with --s3");
    // Every output, and the restore patch, is checked against all three inputs, so none of them is
    // overwritten.
    for (const auto& target : {out, spf, s3, restore})
        for (const std::string& input : args.Positional())
            if (target && IsSameFile(*target, input)) return Fail(*target + " is an input: " + input);
    // Slots in positional order: OLD, MODDED, NEW.
    std::vector<ResourceTables> tables(3);
    if (!TableOptions(args, tables)) return kUsage;

    // ws holds NEW and receives the changes; older and modded are only read.
    Workspace older, modded, ws;
    // The model is selected once, in ws, and used to read all three dumps.
    if (!SelectWindowModel(ws, args)) return kUsage;
    if (!OpenFirmware(older, args.Positional()[0]) || !OpenFirmware(modded, args.Positional()[1]) ||
        !OpenFirmware(ws, args.Positional()[2]))
        return kUsage;
    // CarryMod records its changes in ws, which needs the scratch folder; StartScratch prints why
    // it cannot start one.
    if (!StartScratch(ws)) return kUsage;
    // Made only once the scratch has started, so every return from here on closes the workspace.
    WorkspaceCloser closer{ws};

    TerminalProgress progress;
    const DumpResources a = ReadResources(older.Data(), ws.model, tables[0], progress);
    const DumpResources m = ReadResources(modded.Data(), ws.model, tables[1], progress);
    const DumpResources n = ReadResources(ws.Data(), ws.model, tables[2], progress);
    if (!TablesAgree({{args.Positional()[0], &a}, {args.Positional()[1], &m}, {args.Positional()[2], &n}},
                     ws.model.name))
        return kUsage;
    // The mod is what changed from OLD to MODDED; CarryMod then places those changes against NEW's
    // resources.
    const ResourceDiff mod = DiffResources(a, m, progress);
    CarryOptions options;
    options.allowLarger = args.Has("--allow-larger");
    const CarryResult result = CarryMod(ws, a, m, mod, n, options, progress);
    if (!result.error.empty()) return Fail(result.error);
    size_t refused = 0;
    for (const CarryItem& item : result.items) {
        std::printf("%s\n", item.Line().c_str());
        // The bool adds 1 for each change that could not be carried.
        refused += item.outcome == CarryOutcome::kNotCarried;
    }
    std::fflush(stdout);
    // Without --partial a single uncarried change means nothing is written, and exit 1.
    if (refused > 0 && !args.Has("--partial")) {
        std::cerr << "quillon-cli: " << refused << (refused == 1 ? " change" : " changes")
                  << " could not be carried; nothing was written (--partial writes the rest)\n";
        return kNothing;
    }
    // WriteEdits takes the output from --out, --spf or --s3.
    const int written = WriteEdits(ws, args);
    // With --partial a successful write still exits 1 when some change was left out; a failed
    // write keeps its own code.
    return written == kOk && refused > 0 ? kNothing : written;
}

Registration diff({"diff", kDiffUsage, kDiffSummary, {}, Diff});
// --in-place is a flag here only so it is not given a value; Carry refuses it.
Registration carry(
    {"carry", kCarryUsage, kCarrySummary, {"--partial", "--allow-larger", "--in-place"}, Carry});

}  // namespace
}  // namespace quillon::cli
