/*
 * Carries a mod, the differences between an old firmware and its modded copy, onto a newer
 * firmware open in the workspace. CarryMod first loads the new firmware's image and sound tables
 * into the workspace. It then handles pictures, melodies and strings one at a time, and the
 * remaining byte ranges last, through a generated patch that the patch porter places by id. Each
 * change becomes a CarryItem: carried when the new firmware already holds it or the edit was
 * recorded, otherwise not carried with a reason. All edits go to the workspace journal, and the
 * checks read the firmware through Pending, so earlier records count.
 */
#include "workspace/carry.h"

#include <algorithm>
#include <filesystem>

#include "core/messages.h"
#include "core/pending_bytes.h"
#include "core/text.h"
#include "patches/patch_maker.h"
#include "patches/patch_porter.h"
#include "sounds/sound_table.h"
#include "workspace/edit_operations.h"
#include "workspace/workspace.h"

namespace quillon {

std::string CarryItem::Line() const {
    // A ported item shows where its range's first byte landed. Any outcome other than carried or
    // ported shows its reason.
    switch (outcome) {
        case CarryOutcome::kCarried:
            return what + " carried";
        case CarryOutcome::kPorted:
            return what + " ported to " + HexAddress(portedTo);
        default:
            return what + " not carried: " + reason;
    }
}

bool CarryResult::Complete() const {
    // Ported items count as carried; only an error or a kNotCarried item makes the carry
    // incomplete.
    return error.empty() && std::none_of(items.begin(), items.end(), [](const CarryItem& i) {
               return i.outcome == CarryOutcome::kNotCarried;
           });
}

namespace {

std::string_view View(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

std::string PictureText(const PictureResource& p) {
    return std::to_string(p.dimension.width) + "x" + std::to_string(p.dimension.height) + " " +
           ImageTypeName(p.type) + " at " + HexAddress(p.address);
}

std::string Refusal(const EditResult& r) {
    // Gives status-specific text where one is known; otherwise it uses the edit's detail, or a
    // fixed text when that is empty.
    switch (r.status) {
        case EditStatus::kNotEnoughFreeMemory:
            return "no free memory has room for its " + std::to_string(r.size) + " bytes";
        case EditStatus::kTableEntryElsewhere:
            return "its table entry in the new firmware does not point at the picture";
        case EditStatus::kUnknownType:
            return "the new firmware's picture is of unknown type";
        case EditStatus::kBadSoundRecord:
            return "the new firmware's sound table record does not describe the melody";
        case EditStatus::kNoSuchRow:
            return "the new firmware has no such row";
        default:
            return r.detail.empty() ? std::string("the change cannot be made") : r.detail;
    }
}

CarryItem NotCarried(std::string what, std::string reason) {
    return {std::move(what), CarryOutcome::kNotCarried, 0, std::move(reason)};
}

// The new firmware as the changes carried so far leave it. A change is there already when the mod
// was carried onto it before, or when an earlier change made it: a picture or melody that shares
// its bytes with another row, a melody that a larger one before it overwrote.
Bytes Pending(const Workspace& ws, int64_t address, size_t n) {
    return PendingBytes(ws.Data(), ws.journal, ws.model.javaNameLen, address, n);
}

bool HoldsPicture(const Workspace& ws, const PictureResource& now, const PictureResource& mod,
                  ByteView bytes) {
    // The entry is 8 bytes: width and height as 16-bit words at 0 and 2, and the picture's address
    // at 4. Both the size and the bytes at that address must match the mod as the journal leaves
    // them. Empty mod bytes never count as held.
    const Bytes entry = Pending(ws, now.entry, 8);
    if (bytes.empty() || entry.size() < 8 || ReadU16(&entry[0]) != mod.dimension.width ||
        ReadU16(&entry[2]) != mod.dimension.height)
        return false;
    return View(Pending(ws, ReadU32(&entry[4]), bytes.size())) == View(bytes);
}

bool HoldsMelody(const Workspace& ws, const MelodyResource& now, const MelodyResource& mod, ByteView bytes) {
    // The sound record is 8 bytes: the melody's address at 0 and its size at 4.
    const Bytes record = Pending(ws, now.record, 8);
    if (bytes.empty() || record.size() < 8 || ReadU32(&record[4]) != mod.size) return false;
    return View(Pending(ws, ReadU32(&record[0]), bytes.size())) == View(bytes);
}

bool HoldsString(const Workspace& ws, uint32_t slot, const std::string& text) {
    // The slot's pointer, read through the journal, must lead to the text followed by a zero byte.
    const auto address = PendingWord(ws.Data(), ws.journal, slot, ws.model.javaNameLen);
    if (!address) return false;
    const Bytes there = Pending(ws, *address, text.size() + 1);
    return there.size() == text.size() + 1 && there.back() == 0 &&
           std::equal(text.begin(), text.end(), there.begin());
}

CarryItem CarryPicture(Workspace& ws, const ResourcePair& p, const DumpResources& before,
                       const DumpResources& modded, const DumpResources& newer, Progress& progress) {
    const size_t index = p.before ? *p.before : *p.after;
    const std::string what = "picture " + std::to_string(index + 1);
    // A picture that only one table has, or whose row number differs between the old and modded
    // tables, cannot be matched to a row of the new table.
    if (p.kind == DiffKind::kAdded || p.kind == DiffKind::kRemoved || *p.before != *p.after)
        return NotCarried(what, "the modded firmware's image table has " +
                                    std::to_string(modded.pictures.size()) + " pictures, the old one's " +
                                    std::to_string(before.pictures.size()));
    // Its bytes are as they were, only elsewhere: nothing to make in the new firmware.
    if (p.kind == DiffKind::kMoved) return {what, CarryOutcome::kCarried, 0, {}};
    if (index >= newer.pictures.size())
        return NotCarried(what, "the new firmware's image table has " +
                                    std::to_string(newer.pictures.size()) + " pictures");
    const PictureResource &old = before.pictures[index], &now = newer.pictures[index];
    const PictureResource& mod = modded.pictures[index];
    const ByteView modBytes = modded.Stored(mod, p.afterType);
    // This is checked before the maker-changed test. A firmware the mod was carried onto before
    // already holds the mod's bytes, and would fail that test.
    if (HoldsPicture(ws, now, mod, modBytes)) return {what, CarryOutcome::kCarried, 0, {}};
    // Dimension, type and stored bytes must be the same in the old and new firmware; otherwise the
    // new firmware's own change would be overwritten.
    if (old.dimension != now.dimension || old.type != now.type ||
        View(before.Stored(old)) != View(newer.Stored(now)))
        return NotCarried(what, "the maker changed it too: " + PictureText(old) + " in the old firmware, " +
                                    PictureText(now) + " in the new one");
    const auto target = PictureTargetOfRow(ws, index);
    if (!target) return NotCarried(what, "the new firmware's picture has no address or width and height");
    PictureQuestions ask;
    // Fixed answers for an unattended run: a larger picture goes to free memory, and never over
    // the bytes that follow it.
    ask.placeInFreeMemory = [] { return true; };
    ask.overwriteFollowing = [] { return false; };
    const EditResult r = ReplacePictureBytes(ws, *target, modBytes, mod.dimension, ask, progress);
    if (!r.Done()) return NotCarried(what, Refusal(r));
    // When the picture was moved, its image table row is repointed to the new address, size and
    // dimension.
    if (r.moved)
        ws.imageTable.Repoint(index, static_cast<uint32_t>(r.address), mod.dimension,
                              static_cast<int32_t>(r.size));
    return {what, CarryOutcome::kCarried, 0, {}};
}

CarryItem CarryMelody(Workspace& ws, const ResourcePair& p, const DumpResources& before,
                      const DumpResources& modded, const DumpResources& newer, const CarryOptions& options) {
    const size_t index = p.before ? *p.before : *p.after;
    const std::string what = "melody " + std::to_string(index + 1);
    if (p.kind == DiffKind::kAdded || p.kind == DiffKind::kRemoved || *p.before != *p.after)
        return NotCarried(what, "the modded firmware's sound table has " +
                                    std::to_string(modded.melodies.size()) + " melodies, the old one's " +
                                    std::to_string(before.melodies.size()));
    if (p.kind == DiffKind::kMoved) return {what, CarryOutcome::kCarried, 0, {}};
    // The workspace's sound table, assigned by CarryMod, must have the row as well.
    if (index >= newer.melodies.size() || index >= ws.soundTable.Count())
        return NotCarried(what, "the new firmware's sound table has " +
                                    std::to_string(newer.melodies.size()) + " melodies");
    const MelodyResource &old = before.melodies[index], &now = newer.melodies[index];
    const ByteView modBytes = modded.Stored(modded.melodies[index]);
    if (HoldsMelody(ws, now, modded.melodies[index], modBytes)) return {what, CarryOutcome::kCarried, 0, {}};
    if (old.size != now.size || View(before.Stored(old)) != View(newer.Stored(now)))
        return NotCarried(what, "the maker changed it too: " + std::to_string(old.size) +
                                    " bytes in the old firmware, " + std::to_string(now.size) +
                                    " bytes in the new one");
    // A larger melody is taken only with allowLarger, and a refusal for that reason names the
    // option.
    const EditResult r = ReplaceMelody(ws, index, modBytes, [&options] { return options.allowLarger; });
    if (r.status == EditStatus::kLargerThanPlace)
        return NotCarried(what, r.detail + " (--allow-larger takes it)");
    if (!r.Done()) return NotCarried(what, Refusal(r));
    return {what, CarryOutcome::kCarried, 0, {}};
}

CarryItem CarryString(Workspace& ws, const StringDiff& s, const DumpResources& newer, Progress& progress) {
    const std::string what = "string " + std::to_string(s.language) + ":" + std::to_string(s.number);
    if (s.oldAddress == 0 || s.newAddress == 0)
        return NotCarried(what, "the modded firmware's language table has another length");
    // Strings are numbered from 1: number n is row n - 1, and its slot is pointerSlots[n - 1] when
    // that slot exists.
    if (s.language >= newer.languages.size() || s.number > newer.languages[s.language].table.rows.size())
        return NotCarried(what, "the new firmware has no such string");
    const LanguageTable& table = newer.languages[s.language].table;
    const TableRow& now = table.rows[s.number - 1];
    // A slot that already leads to the new text counts as carried, before the old text is
    // compared.
    if (s.number <= table.pointerSlots.size() && HoldsString(ws, table.pointerSlots[s.number - 1], s.newText))
        return {what, CarryOutcome::kCarried, 0, {}};
    // The new firmware must still hold the old text at that row; otherwise its maker changed it.
    if (now.bytes != s.oldText)
        return NotCarried(what, "the new firmware holds \"" + ShownString(now.bytes) +
                                    "\" there, the old one \"" + ShownString(s.oldText) + "\"");
    // The row stands in for a search hit at the string's address, so the usual replace path edits
    // it.
    FoundString found;
    found.address = now.address;
    found.bytes = now.bytes;
    // The stored bytes go over as they are, whatever their code page.
    const EditResult r = ReplaceFoundString(ws, found, s.oldText, s.newText, false, progress);
    if (!r.Done()) return NotCarried(what, Refusal(r));
    return {what, CarryOutcome::kCarried, 0, {}};
}

std::string RangeText(const ByteRange& r) {
    // The end is exclusive and shown as the last byte: [0x100, 0x110) ends at 0x10F.
    return "bytes " + HexAddress(static_cast<uint32_t>(r.start)) + "-" +
           HexAddress(static_cast<uint32_t>(r.end - 1));
}

std::string SectionRefusal(const SectionReport& r) {
    switch (r.result) {
        case SectionResult::kNotFound:
            return "no place in the new firmware holds the bytes around it";
        case SectionResult::kAmbiguous:
            return "it fits more than one place in the new firmware; none is guessed";
        case SectionResult::kNoId:
            return "nothing before it identifies its place";
        case SectionResult::kJournalFailed:
            return r.detail;
        default:
            return "it cannot be placed in the new firmware";
    }
}

// The byte ranges, as a patch of the old firmware that the porter relocates into the new one.
void PortBytes(Workspace& ws, const std::vector<ByteRange>& ranges, const DumpResources& before,
               const DumpResources& modded, Progress& progress, std::vector<CarryItem>& items) {
    if (ranges.empty()) return;
    // Items before first belong to other changes and are left out of the final sort.
    const size_t first = items.size();
    const auto common = static_cast<int64_t>(std::min(before.data.size(), modded.data.size()));
    // A copy of the old firmware with only the carried ranges taken from the modded one, so the
    // patch made from it holds just those ranges.
    Bytes patched(before.data.begin(), before.data.end());
    std::vector<ByteRange> portable;
    for (const ByteRange& r : ranges) {
        // A range must lie inside both the old and the modded firmware to be copied.
        if (r.end > common) {
            items.push_back(NotCarried(RangeText(r), "it lies past the end of the old firmware"));
            continue;
        }
        if (r.start < 2) {
            items.push_back(NotCarried(RangeText(r), "the first two bytes of a firmware cannot be patched"));
            continue;
        }
        std::copy(modded.data.begin() + r.start, modded.data.begin() + r.end, patched.begin() + r.start);
        portable.push_back(r);
    }
    if (portable.empty()) return;
    auto fail = [&](const std::string& why) {
        for (const ByteRange& r : portable) items.push_back(NotCarried(RangeText(r), why));
    };
    const std::filesystem::path spf = ws.scratch.Path() / "carried-bytes.spf";
    TSPFtitle title;
    title.patchName = "carried bytes";
    title.version = "1.0";
    const MakePatchResult made = MakePatchFile(before.data, patched, title, kDefaultIdBytes, spf.string());
    // A failure here, or in reading the patch back, refuses every portable range with the same
    // reason.
    if (made.status != MakePatchStatus::kOk) return fail("the patch of them cannot be made: " + made.detail);
    // An address of the old version means nothing in the new one, even where the bytes there
    // happen to match (erased flash matches anywhere): every section is placed by its id.
    std::vector<SectionReport> reports;
    PatchPorter porter;
    const PatchLoadResult loaded = porter.Load(spf.string(), ws.firmware, progress);
    if (loaded.status == PatchLoadStatus::kLoaded) {
        porter.At(0).madeForThisFirmware = false;
        ApplyOptions apply;
        apply.startAddr = ws.model.startAddr;
        // Relocation is always agreed to. Sections that are already there are skipped, so a
        // repeated carry reports them as already applied.
        apply.skipAlreadyApplied = true;
        apply.askRelocate = [](const Patches&) { return true; };
        apply.onSection = [&reports](const SectionReport& r) { reports.push_back(r); };
        porter.Apply(0, ws.firmware, ws.journal, ws.searchCursor, apply, progress);
    }
    // The porter is cleared and the scratch file removed, ignoring any removal error, whether or
    // not the load worked. Only after that is a load failure reported.
    porter.Clear();
    std::error_code ec;
    std::filesystem::remove(spf, ec);
    if (loaded.status != PatchLoadStatus::kLoaded)
        return fail("the patch of them cannot be read back: " + loaded.detail);
    // Once sorted by address, the first report inside a range is its lowest section.
    std::sort(reports.begin(), reports.end(),
              [](const SectionReport& a, const SectionReport& b) { return a.address < b.address; });
    for (const ByteRange& r : portable) {
        CarryItem item{RangeText(r), CarryOutcome::kPorted, 0, {}};
        bool any = false;
        for (const SectionReport& s : reports) {
            if (s.address < r.start || s.address >= r.end) continue;
            const bool in = s.result == SectionResult::kApplied || s.result == SectionResult::kRelocated ||
                            s.result == SectionResult::kAlreadyApplied;
            // portedTo is where the range's start lands. Example: for a range [0x1000, 0x1010)
            // whose first section at 0x1004 went to 0x5004, it is 0x5000.
            if (!any) item.portedTo = static_cast<uint32_t>(s.target - (s.address - r.start));
            any = true;
            // One section that was not applied, relocated or already there makes the whole range
            // not carried, with the first such section's reason.
            if (!in && item.outcome != CarryOutcome::kNotCarried) {
                item.outcome = CarryOutcome::kNotCarried;
                item.reason = SectionRefusal(s);
            }
        }
        // A range that no report falls in was not placed at all.
        if (!any) item = NotCarried(RangeText(r), "the porter did not place it");
        items.push_back(item);
    }
    // Ranges past the end were listed first; the report keeps the address order.
    std::stable_sort(items.begin() + static_cast<std::ptrdiff_t>(first), items.end(),
                     [](const CarryItem& a, const CarryItem& b) { return a.what < b.what; });
}

}  // namespace

CarryResult CarryMod(Workspace& ws, const DumpResources& before, const DumpResources& modded,
                     const ResourceDiff& mod, const DumpResources& newer, const CarryOptions& options,
                     Progress& progress) {
    CarryResult result;
    // The workspace tables are loaded from the new firmware only when there are pictures or
    // melodies to carry and that table was found.
    if (!mod.pictures.empty() && newer.imageTable.Ok()) ReadImageTableRows(ws, newer.imageTable.offset);
    if (!mod.melodies.empty() && newer.soundTable.Ok()) {
        std::vector<SoundLocation> rows;
        for (const MelodyResource& m : newer.melodies) rows.push_back({m.address, m.size, m.record});
        ws.soundTable.Assign(rows);
    }
    // Items come in order: pictures, melodies, strings, then byte ranges. Each step sees the
    // journal records of the steps before it.
    for (const ResourcePair& p : mod.pictures)
        result.items.push_back(CarryPicture(ws, p, before, modded, newer, progress));
    for (const ResourcePair& p : mod.melodies)
        result.items.push_back(CarryMelody(ws, p, before, modded, newer, options));
    for (const StringDiff& s : mod.strings) result.items.push_back(CarryString(ws, s, newer, progress));
    PortBytes(ws, mod.bytes, before, modded, progress, result.items);
    // The error is never set here, so Complete depends on the items alone.
    return result;
}

}  // namespace quillon
