// edit: the window's replacements and link changes from the command line, on one journal, saved
// into a copy or the firmware itself, or written as a patch.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>

#include "cli/cli.h"
#include "cli/edit_outputs.h"
#include "core/atomic_file.h"
#include "core/codepage.h"
#include "core/lines.h"
#include "core/pending_bytes.h"
#include "core/text.h"
#include "imageio/imagefile.h"
#include "images/image_table.h"
#include "images/viewer.h"
#include "patches/patch_maker.h"
#include "patches/s3_patch.h"
#include "patches/srec.h"
#include "profiles/detect.h"
#include "sounds/sound_table.h"
#include "workspace/edit_operations.h"
#include "workspace/resource_diff.h"
#include "workspace/save.h"

namespace fs = std::filesystem;

namespace quillon::cli {
namespace {

// The usage line, shared by the registration and by Edit's usage message.
constexpr const char* kEditUsage =
    "FIRMWARE [--model NAME] [--image-table ADDR] [--sound-table ADDR] CHANGE... "
    "(--out NEW.bin | --in-place | --spf PATCH.spf [--author A] [--name N] [--version V] [--about T] | "
    "--s3 PATCH.s3 [--restore RESTORE.s3])";

// Each line after the first carries its own newline and indentation for the help output.
constexpr const char* kSummary =
    "makes the window's replacements into one journal, in the order given, and saves them\n"
    "      CHANGE:\n"
    "        --picture N=PICTURE.bmp|.png  picture N of the image table, numbered as `image-table` lists it\n"
    "        --melody N=SONG.mmf           melody N of the sound table, numbered as `sound-table` lists it\n"
    "                                      (--allow-larger lets a melody take more than its place)\n"
    "        --string OLD=NEW              the string that holds OLD (as `find-string` finds it) becomes "
    "NEW\n"
    "        --string-utf8 OLD=NEW         the same for a UTF-8 string (--utf8 makes every --string so)\n"
    "        --link FROM=TO                every link to FROM (as `links` finds them) points to TO\n"
    "        --patch PATCH.spf             the patch's sections, as the porter applies them (--relocate)\n"
    "      One line per change; exit 1 (nothing written) when a change cannot be made.\n"
    "      Example: quillon-cli edit fw.bin --picture 3=logo.bmp --melody 1=ring.mmf --out new.bin";

// One kind per change option; --string and --string-utf8 share kString and are told apart by the
// option.
enum class Kind { kPicture, kMelody, kString, kLink, kPatch };
struct Change {
    Kind kind;
    // Kept exactly as typed, so every message names the change as the user wrote it.
    std::string option, value;  // as given, for messages
    // The two sides of "="; for --patch, left is the whole value, the patch file, and right stays
    // empty.
    std::string left, right;
};

// "N=VALUE": the text before the first "=" and after it; false when there is no "=" or either side
// is empty.
bool SplitPair(const std::string& text, std::string& left, std::string& right) {
    // Split at the first "=", so "a=b=c" gives "a" and "b=c" and a NEW string may hold "="; "=x"
    // and "x=" are refused.
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 >= text.size()) return false;
    left = text.substr(0, eq);
    right = text.substr(eq + 1);
    return true;
}

// Rows count from 1; 0, negatives and text that is no number give nullopt.
std::optional<size_t> RowNumber(const std::string& text) {
    auto v = ParseOffset(text);
    if (!v || *v < 1) return std::nullopt;
    return static_cast<size_t>(*v);
}

// A link end must fit 32 bits; anything above 0xFFFFFFFF gives nullopt.
std::optional<uint32_t> Word(const std::string& text) {
    auto v = ParseOffset(text);
    if (!v || *v > 0xFFFFFFFFll) return std::nullopt;
    return static_cast<uint32_t>(*v);
}

// The value is cast to 32 bits before HexAddress formats it.
std::string Hex(int64_t value) { return HexAddress(static_cast<uint32_t>(value)); }

// The table-locating options, once, before the first change that needs the table.
struct Tables {
    // Each table is located and read at most once per run, and only when a change needs it, so an
    // edit of strings alone never looks for a table.
    bool imagesRead = false, soundsRead = false;
};

// The table's offset from option, or as the model's patterns find it; -1 (said on stderr) when
// there is none.
int64_t TableAt(Workspace& ws, const Args& args, const std::string& option, const std::string& what,
                decltype(&LocateImageTable) locate) {
    // Without the option given stays empty and locate uses the model's patterns; a value that is
    // no number is passed on as -1.
    std::optional<int64_t> given;
    if (auto at = args.Get(option)) given = ParseOffset(*at).value_or(-1);
    TerminalProgress progress;
    const TableLocation table = locate(ws.Data(), ws.model, given, ws.searchCursor, progress);
    // Fail's return is dropped: the reason is printed here, and the callers treat a negative
    // offset as failure.
    if (table.how == TableFound::kOutside)
        Fail(option + " must be an offset inside the firmware");
    else if (!table.Ok())
        Fail("the " + what + " of " + ws.model.name + " is not in the firmware (" + option +
             " ADDR gives it)");
    return table.offset;
}

bool ReadImages(Workspace& ws, const Args& args, Tables& tables) {
    if (tables.imagesRead) return true;
    const int64_t table = TableAt(ws, args, "--image-table", "image table", &LocateImageTable);
    if (table < 0) return false;
    // True when the table runs past kMaxImageTableEntries; that is only a warning, and the table
    // still counts as read.
    if (ReadImageTableRows(ws, table))
        std::cerr << "quillon-cli: the image table goes on past " << kMaxImageTableEntries
                  << " entries; only the first are numbered\n";
    tables.imagesRead = true;
    return true;
}

bool ReadSounds(Workspace& ws, const Args& args, Tables& tables) {
    if (tables.soundsRead) return true;
    const int64_t table = TableAt(ws, args, "--sound-table", "sound table", &LocateSoundTable);
    if (table < 0) return false;
    // The table is read at the offset found, with the length the model gives for it.
    ws.soundTable.Assign(ReadSoundTable(ws.Data(), table, ws.model.soundTblLen));
    tables.soundsRead = true;
    return true;
}

// A change that could not be made: its reason on stderr, exit 1.
int Refused(const Change& c, const std::string& why) {
    // Refused means the firmware cannot take the change (exit 1); Fail means bad input (exit 2).
    std::cerr << "quillon-cli: " << c.option << " " << c.value << ": " << why << "; nothing was written\n";
    return kNothing;
}

std::string Why(const Workspace& ws, const EditResult& r) {
    switch (r.status) {
        case EditStatus::kNotEnoughFreeMemory:
            // Message 50 of the program's messages, converted from Windows-1251 to UTF-8 for the
            // terminal.
            return Cp1251ToUtf8(ws.messages[50]);
        case EditStatus::kTableEntryElsewhere:
            return "its table entry does not point at the picture " + Hex(r.address);
        case EditStatus::kUnknownType:
            return "the picture is of unknown type";
        case EditStatus::kBadSoundRecord:
            return "the sound table record " + Hex(r.linkAddress) +
                   " does not hold the address and size of " + Hex(r.address);
        case EditStatus::kNoLink:
            return "no link holds " + Hex(r.address);
        default:
            // Every other status carries its own reason in detail.
            return r.detail;
    }
}

// Picture N: the picture file cut to 320 x 240 and framed as the picture controls hold it.
int PictureChange(Workspace& ws, const Change& c, const std::optional<size_t>& number) {
    std::string why;
    // The file is cut to kMaxImageWidth by kMaxImageHeight; a result with no width or height is
    // treated as unreadable.
    auto picture = LoadPictureTopLeft(c.right, kMaxImageWidth, kMaxImageHeight, &why);
    if (!picture || picture->kept.Width() <= 0 || picture->kept.Height() <= 0)
        return Fail("cannot read " + c.right + (why.empty() ? std::string() : ": " + why));
    // RowNumber has already ruled out 0, so the 0-based index cannot wrap.
    const size_t index = *number - 1;
    auto target = PictureTargetOfRow(ws, index);
    if (!target)
        return Refused(c, number > ws.imageTable.Count()
                              ? "the image table has " + std::to_string(ws.imageTable.Count()) + " pictures"
                              : "picture " + c.left + " has no address or width and height");
    const ImageDimension d{picture->kept.Width(), picture->kept.Height()};
    // A size that differs from the entry is only a warning; the picture goes in at the file's
    // size.
    if (d != target->dimension)
        std::cerr << "quillon-cli: " << c.right << " is " << d.width << "x" << d.height << ", picture "
                  << c.left << " " << target->dimension.width << "x" << target->dimension.height << "\n";
    Bitmap framed;
    // Two pixels larger each way: the picture is drawn from (1,1), leaving a one-pixel frame, so a
    // 10x8 file fills columns 1 to 10 and rows 1 to 8.
    PreparePicture(framed, kMaxImageWidth + 2, kMaxImageHeight + 2);
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            framed.SetPixel(x + 1, y + 1, picture->kept.Pixel(x, y) | 0xFF000000u);
    PictureSource source;
    source.picture = &framed;
    source.dimension = d;
    // The window's default answers: a larger picture of a table entry goes to free memory; one
    // that cannot never overwrites what follows it.
    PictureQuestions ask;
    ask.placeInFreeMemory = [] { return true; };
    ask.overwriteFollowing = [] { return false; };
    TerminalProgress progress;
    const EditResult r = ReplacePicture(ws, *target, source, ask, progress);
    if (!r.Done()) return Refused(c, Why(ws, r));
    // A moved picture's row is repointed, so a later change in the same run finds it at its new
    // address and size.
    if (r.moved)
        ws.imageTable.Repoint(index, static_cast<uint32_t>(r.address), d, static_cast<int32_t>(r.size));
    std::printf("Picture %s at %s, %lld bytes", c.left.c_str(), Hex(r.address).c_str(),
                static_cast<long long>(r.size));
    if (r.moved) std::printf(", moved into free memory; Addr&Dim at %s", Hex(r.linkAddress).c_str());
    std::printf("\n");
    return kOk;
}

int MelodyChange(Workspace& ws, const Change& c, const std::optional<size_t>& number, bool allowLarger) {
    // The melody file is read whole as bytes and handed over unchanged.
    auto data = ReadWholeFile(c.right);
    if (!data) return Fail("cannot read " + c.right);
    // Checked before ReplaceMelody; the row is 1-based, so the count itself is a valid row.
    if (*number > ws.soundTable.Count())
        return Refused(c, "the sound table has " + std::to_string(ws.soundTable.Count()) + " melodies");
    const EditResult r =
        ReplaceMelody(ws, *number - 1, ByteView(reinterpret_cast<const uint8_t*>(data->data()), data->size()),
                      [allowLarger] { return allowLarger; });
    if (r.status == EditStatus::kLargerThanPlace) return Refused(c, r.detail + " (--allow-larger takes it)");
    // A file that is no melody is bad input, not a change the firmware cannot take.
    if (r.status == EditStatus::kBadMelody) return Fail(c.option + " " + c.value + ": " + r.detail);
    if (!r.Done()) return Refused(c, Why(ws, r));
    // The size the table row gives for the melody's place, 0 when the row has none.
    const int64_t place = ws.soundTable.Size(*number - 1).value_or(0);
    // Names the other melodies whose address falls in [address + place, address + size): at 0x2000
    // with a place of 1000 and 1500 bytes, those starting from 0x23E8 up to 0x25DB.
    if (r.size > place) {
        // The window asks before a melody grows over its neighbours; here the user should at
        // least learn which ones the save will damage.
        std::string overwritten;
        for (size_t i = 0; i < ws.soundTable.Count(); ++i) {
            const auto at = ws.soundTable.Address(i);
            // The melody itself and rows without an address are skipped.
            if (i == *number - 1 || !at || *at < r.address + place || *at >= r.address + r.size) continue;
            overwritten += (overwritten.empty() ? "" : ", ") + std::to_string(i + 1) + " (" + Hex(*at) + ")";
        }
        std::cerr << "quillon-cli: " << c.option << " " << c.value << ": the melody has " << r.size
                  << " bytes, its place " << place << "; "
                  << (overwritten.empty() ? std::string("it overwrites the bytes that follow its place")
                                          : "it overwrites melody " + overwritten)
                  << "\n";
    }
    std::printf("Sound/Music %s at %s, %lld bytes", c.left.c_str(), Hex(r.address).c_str(),
                static_cast<long long>(r.size));
    // A negative linkAddress means no link was reported, and nothing is printed for it.
    if (r.linkAddress >= 0) std::printf("; Addr&Dim at %s", Hex(r.linkAddress).c_str());
    std::printf("\n");
    return kOk;
}

int StringChange(Workspace& ws, const Change& c, bool utf8) {
    const std::string oldText = Utf8ToCp1251(c.left), newText = Utf8ToCp1251(c.right);
    // A round trip through Windows-1251 must give back the text typed; any difference means a
    // character that has no Windows-1251 form.
    if (Cp1251ToUtf8(oldText) != c.left || Cp1251ToUtf8(newText) != c.right)
        return Fail(c.option + " holds characters that Windows-1251 does not have");
    TerminalProgress progress;
    const EditResult r = ReplaceString(ws, oldText, newText, utf8, progress);
    // kNoSuchRow is told apart so the message says the string is missing, not a reason from Why.
    if (r.status == EditStatus::kNoSuchRow) return Refused(c, "the firmware holds no such string");
    if (!r.Done()) return Refused(c, Why(ws, r));
    std::printf("String at %s, %lld bytes", Hex(r.address).c_str(), static_cast<long long>(r.size));
    if (r.moved) std::printf(", moved into free memory; Addr&Dim at %s", Hex(r.linkAddress).c_str());
    std::printf("\n");
    return kOk;
}

int LinkChange(Workspace& ws, const Change& c) {
    auto from = Word(c.left), to = Word(c.right);
    if (!from || !to) return Fail(c.option + " takes FROM=TO, two 32-bit numbers");
    TerminalProgress progress;
    const EditResult r = ChangeEveryLink(ws, *from, *to, progress);
    // The result's address is where the links would go; the user asked about FROM.
    if (r.status == EditStatus::kNoLink) return Refused(c, "no link holds " + Hex(*from));
    if (!r.Done()) return Refused(c, Why(ws, r));
    std::printf("Addr&Dim %s -> %s at", Hex(*from).c_str(), Hex(*to).c_str());
    // Every link that was changed, in the order the result lists them.
    for (uint32_t link : r.links) std::printf(" %s", Hex(link).c_str());
    std::printf("\n");
    return kOk;
}

int PatchChange(Workspace& ws, const Change& c, bool relocate) {
    std::error_code ec;
    // Tested first, so a missing path is bad input (exit 2), not a refused change.
    if (!fs::is_regular_file(c.left, ec)) return Fail("cannot read " + c.left);
    TerminalProgress progress;
    const EditResult r = ApplyPatchFile(ws, c.left, relocate, progress);
    // An unusable patch file is bad input (exit 2); any other failure is a change the firmware
    // cannot take (exit 1).
    if (r.status == EditStatus::kBadPatch) return Fail("cannot use " + c.left + ": " + r.detail);
    if (!r.Done()) return Refused(c, r.detail);
    // No applied address is reported as the firmware already holding the patch, and still
    // succeeds.
    if (r.links.empty()) {
        std::printf("BIN %s: the firmware holds it already\n", c.left.c_str());
        return kOk;
    }
    std::printf("BIN %s at", c.left.c_str());
    for (uint32_t at : r.links) std::printf(" %s", Hex(at).c_str());
    std::printf("\n");
    return kOk;
}

// The save's report: the headers that now book free memory, the records a later one wrote over, and
// what was not written. kOk only when every record was written.
int Saved(const SaveResult& r, const std::string& where) {
    // Printed before the status is checked, so these lines appear even when the save fails.
    for (const std::string& line : r.booked) std::printf("%s\n", line.c_str());
    for (const std::string& line : r.records.overwritten) std::printf("%s\n", line.c_str());
    std::string problems;
    // Skipped, refused and failed records are gathered; any of them makes the result exit 2
    // although the save ran.
    for (const auto* list : {&r.records.skipped, &r.records.refused, &r.records.failures})
        for (const std::string& line : *list) problems += "\n  " + line;
    if (r.status != SaveStatus::kSaved) return Fail("nothing was saved into " + where + ": " + r.detail);
    if (!problems.empty()) return Fail("the changes were not all written into " + where + ":" + problems);
    std::printf("Saved to %s\n", where.c_str());
    return kOk;
}

int WriteCopy(Workspace& ws, const std::string& out) { return Saved(SaveAllChangesAs(ws, out), out); }

int SaveInPlace(Workspace& ws) {
    SaveOptions options;
    // Before the first byte is written: whatever ends this run, the user knows where the undo is.
    options.onRestorePatch = [](const std::string& path) {
        std::printf("Restore patch: %s\n", path.c_str());
        std::fflush(stdout);
    };
    // The firmware's own path is the place the report names.
    return Saved(SaveAllChanges(ws, options), ws.firmware.Path());
}

int WriteSpf(Workspace& ws, const Args& args, const std::string& out) {
    // The plan is made once; SavedDump gives the dump as that plan leaves it, and the patch is
    // made from the present dump and that one.
    const WritePlan plan = PlanWrites(ws);
    for (const std::string& line : plan.report.overwritten) std::printf("%s\n", line.c_str());
    const Bytes saved = SavedDump(ws, plan);
    // The model and version come from the firmware's bytes; when no model is detected, the
    // selected model's name is used.
    auto [model, version] = DetectModelAndVersion(ws.Data());
    if (model.empty()) model = ws.model.name;
    auto option = [&](const char* name, const std::string& fallback) {
        auto v = args.Get(name);
        // Given text is converted to Windows-1251; a fallback is used as it is, so fallbacks are
        // already in that code page.
        return v ? Utf8ToCp1251(*v) : fallback;
    };
    TSPFtitle title;
    title.autor = option("--author", {});
    // The patch name defaults to the output file's stem: "fix.spf" gives "fix".
    title.patchName = option("--name", Utf8ToCp1251(fs::path(out).stem().string()));
    title.version = option("--version", "1.0");
    title.patchAbout = option("--about", {});
    title.phoneModel = model;
    title.firmwareVersion = version;
    MakePatchResult r = MakePatchFile(ws.Data(), saved, title, kDefaultIdBytes, out);
    // Nothing to patch, or a change in the first two bytes, is exit 1 with nothing written; any
    // other failure is exit 2.
    switch (r.status) {
        case MakePatchStatus::kOk:
            std::printf("%zu %s written to %s\n", r.sections, r.sections == 1 ? "section" : "sections",
                        out.c_str());
            return kOk;
        case MakePatchStatus::kSameDumps:
            std::cerr << "quillon-cli: the changes leave the firmware as it is: there is nothing to patch; "
                      << out << " was not written\n";
            return kNothing;
        case MakePatchStatus::kChangeAtStart:
            std::cerr
                << "quillon-cli: a change lies within the first two bytes, which a patch cannot change; "
                << out << " was not written\n";
            return kNothing;
        default:
            return Fail("cannot write " + out + ": " + r.detail);
    }
}

// The bytes the save writes, as S-records: where records overlap, the bytes the save leaves there,
// so the patch gives what --out gives. The restore patch beside holds the present bytes there.
int WriteS3(Workspace& ws, const std::string& out, const std::optional<std::string>& restore) {
    const WritePlan plan = PlanWrites(ws);
    std::string problem;
    // Skipped or refused records stop the patch before any file is created.
    for (const auto* list : {&plan.report.skipped, &plan.report.refused})
        for (const std::string& line : *list) problem += "\n  " + line;
    if (!problem.empty()) return Fail("the changes cannot all be written:" + problem);
    for (const std::string& line : plan.report.overwritten) std::printf("%s\n", line.c_str());
    struct Span {
        int64_t start, end;
    };
    std::vector<Span> spans;
    // Every piece with bytes becomes a half-open span [address, address + size).
    for (const PlannedRecord& r : plan.records)
        for (const RecordPiece& p : r.pieces)
            if (p.size > 0) spans.push_back({p.address, p.address + p.size});
    // Sorted by start, overlapping or touching spans join: [0x100,0x110) and [0x110,0x120) give
    // [0x100,0x120), and [0x118,0x130) then extends it to 0x130.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    std::vector<Span> merged;
    for (const Span& s : spans) {
        if (!merged.empty() && s.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, s.end);
        else
            merged.push_back(s);
    }
    // One default ExcludeList serves every BytesToS3 call of both patches.
    const ExcludeList excludes;
    S3Target patch, undo;
    // Both files are created before any record is appended, so a refused restore name stops the
    // command before a patch is written.
    if (std::string why = patch.Create(out); !why.empty()) return Fail("cannot write " + out + ": " + why);
    if (restore)
        if (std::string why = undo.Create(*restore); !why.empty())
            return Fail("cannot write " + *restore + ": " + why);
    patch.Append(kS3HeaderRecord);
    if (restore) undo.Append(kS3HeaderRecord);
    for (const Span& s : merged) {
        // The span starts as the present bytes; LayOver then puts the planned bytes over them, as
        // the save would leave them.
        Bytes after(static_cast<size_t>(s.end - s.start));
        std::copy_n(ws.Data().begin() + s.start, after.size(), after.begin());
        LayOver(plan, s.start, after);
        // Each span's records start at the span's own address.
        BinToS3Result written = BytesToS3(after, patch, static_cast<uint32_t>(s.start), false, excludes);
        if (written.status == S3Status::kOk && restore)
            written = BytesToS3(ws.Data().subspan(static_cast<size_t>(s.start), after.size()), undo,
                                static_cast<uint32_t>(s.start), false, excludes);
        // A failure in either patch stops the command at once.
        if (written.status != S3Status::kOk) return Fail("cannot write the patch: " + written.detail);
    }
    patch.Append(kS3EndRecord);
    if (restore) undo.Append(kS3EndRecord);
    // The restore patch first: a patch without its undo is worse than none.
    if (restore)
        if (std::string why = undo.Close(); !why.empty())
            return Fail("cannot write " + *restore + ": " + why);
    if (std::string why = patch.Close(); !why.empty()) return Fail("cannot write " + out + ": " + why);
    // The count is of planned records, not of the S-records or spans written.
    const size_t records = plan.records.size();
    std::printf("%zu %s written to %s\n", records, records == 1 ? "record" : "records", out.c_str());
    if (restore) std::printf("Restore patch written to %s\n", restore->c_str());
    return kOk;
}

// The headers the free-space searches of these changes left out, as `free-space` names them.
void SayLeftOutHeaders(const Workspace& ws) {
    for (const LeftOutHeader& h : ws.freeSpace.leftOut) {
        // Message 339 for a header that overlaps another, 338 for the other cases; %1 gets the
        // header and %2 the address it overlaps.
        std::string line = ws.messages[h.why == LeftOutHeader::Why::kOverlaps ? 339 : 338];
        line = FillMark(line, "%1", "the \"dQLN\" header at " + Hex(h.address));
        line = FillMark(line, "%2", Hex(h.overlaps));
        std::printf("left out: %s\n", Cp1251ToUtf8(line).c_str());
    }
}

int Edit(const Args& args) {
    if (args.Positional().size() != 1) return Fail(std::string("usage: edit ") + kEditUsage);
    const std::string firmware = args.Positional()[0];
    std::vector<Change> changes;
    // InOrder keeps the command-line order, so the changes are made in the order given; options
    // that are not changes are passed over.
    for (const auto& [option, value] : args.InOrder()) {
        Kind kind;
        if (option == "--picture")
            kind = Kind::kPicture;
        else if (option == "--melody")
            kind = Kind::kMelody;
        else if (option == "--string" || option == "--string-utf8")
            kind = Kind::kString;
        else if (option == "--link")
            kind = Kind::kLink;
        else if (option == "--patch")
            kind = Kind::kPatch;
        else
            continue;
        // The value is also put in left, which is how --patch gets its file; the other kinds have
        // both sides overwritten by SplitPair.
        Change c{kind, option, value, value, {}};
        if (kind != Kind::kPatch && !SplitPair(value, c.left, c.right))
            return Fail(option + " " + value + ": write it as " +
                        (kind == Kind::kString ? "OLD=NEW"
                         : kind == Kind::kLink ? "FROM=TO"
                                               : "N=FILE"));
        // The row number is checked while parsing, so a bad N fails before the firmware is opened.
        if ((kind == Kind::kPicture || kind == Kind::kMelody) && !RowNumber(c.left))
            return Fail(option + " " + value + ": N is a row number from 1");
        changes.push_back(std::move(c));
    }
    if (changes.empty())
        return Fail(
            "give at least one change: --picture, --melody, --string, --string-utf8, --link or --patch");
    const auto out = args.Get("--out"), spf = args.Get("--spf"), s3 = args.Get("--s3"),
               restore = args.Get("--restore");
    const bool inPlace = args.Has("--in-place");
    // Exactly one output form, counting --in-place.
    if (int(out.has_value()) + int(inPlace) + int(spf.has_value()) + int(s3.has_value()) != 1)
        return Fail("give exactly one of --out NEW.bin, --in-place, --spf PATCH.spf and --s3 PATCH.s3");
    if (restore && !s3) return Fail("--restore goes with --s3");
    // Each output, and the restore patch, is checked against the firmware, so none of them
    // replaces it.
    for (const auto& target : {out, spf, s3, restore})
        if (target && IsSameFile(*target, firmware)) return Fail(*target + " is the firmware itself");

    Workspace ws;
    if (!SelectWindowModel(ws, args)) return kUsage;
    // The firmware is opened for writing only with --in-place; every other output leaves it
    // read-only.
    if (!OpenFirmware(ws, firmware, inPlace ? Firmware::Mode::kReadWrite : Firmware::Mode::kReadOnly))
        return kUsage;
    if (!StartScratch(ws)) return kUsage;
    // From here every return closes the workspace, with its scratch files.
    WorkspaceCloser closer{ws};

    Tables tables;
    // The first change that fails ends the run with its code; WriteEdits is never reached, so
    // nothing is written.
    for (const Change& c : changes) {
        int rc = kOk;
        switch (c.kind) {
            case Kind::kPicture:
                // A table is located and read at the first change that needs it; a failure there
                // has already been printed.
                if (!ReadImages(ws, args, tables)) return kUsage;
                rc = PictureChange(ws, c, RowNumber(c.left));
                break;
            case Kind::kMelody:
                if (!ReadSounds(ws, args, tables)) return kUsage;
                rc = MelodyChange(ws, c, RowNumber(c.left), args.Has("--allow-larger"));
                break;
            case Kind::kString:
                rc = StringChange(ws, c, c.option == "--string-utf8" || args.Has("--utf8"));
                break;
            case Kind::kLink:
                rc = LinkChange(ws, c);
                break;
            case Kind::kPatch:
                rc = PatchChange(ws, c, args.Has("--relocate"));
                break;
        }
        if (rc != kOk) return rc;
    }
    return WriteEdits(ws, args);
}

Registration edit(
    {"edit", kEditUsage, kSummary, {"--in-place", "--allow-larger", "--relocate", "--utf8"}, Edit});

}  // namespace

// Shared by edit and carry. The outputs are tried as --out, --in-place, --spf, then --s3; both
// callers make sure exactly one is given.
int WriteEdits(Workspace& ws, const Args& args) {
    // The left-out headers are printed and stdout is flushed first, so they stand before any
    // failure message of the save on stderr.
    SayLeftOutHeaders(ws);
    std::fflush(stdout);
    if (auto out = args.Get("--out")) return WriteCopy(ws, *out);
    if (args.Has("--in-place")) return SaveInPlace(ws);
    if (auto spf = args.Get("--spf")) return WriteSpf(ws, args, *spf);
    // The last choice: --s3, with its optional restore patch.
    return WriteS3(ws, args.Get("--s3").value_or(std::string()), args.Get("--restore"));
}
}  // namespace quillon::cli
