/*
 * Carries out the editing operations on an open workspace: replacing pictures, melodies and
 * strings, re-pointing links, and applying patch files. Each operation checks its target against
 * the firmware as already changed by ws.journal. It then records its changes as one ChangeGroup
 * and returns an EditResult whose status says why nothing was recorded. A larger picture or a
 * longer string can move into free memory: ws.freeSpace is listed on first need by
 * EnsureFreeSpaceListed, and regions that pending journal entries already use are dropped from it.
 * The move is then recorded as a link change at the picture's table entry or the string's pointer
 * slot.
 */
#include "workspace/edit_operations.h"

#include <algorithm>

#include "core/codepage.h"
#include "core/pending_bytes.h"
#include "core/search.h"
#include "core/text.h"
#include "images/codecs.h"
#include "images/pending.h"
#include "images/viewer.h"
#include "sounds/smaf.h"
#include "sounds/sound_table.h"
#include "strings/language_table.h"
#include "strings/string_search.h"
#include "workspace/workspace.h"

namespace quillon {

int EnsureFreeSpaceListed(Workspace& ws, Progress& progress) {
    // Lists at most once: when regions are already listed it returns 0 without looking at leftOut.
    if (!ws.freeSpace.regions.empty()) return 0;
    int32_t cursor = ws.searchCursor;
    const int64_t from = ws.model.startAddr > 0 ? ws.model.startAddr : 0;
    // One progress step per 4096 bytes from the start address, plus one. For example, a
    // 0x100000-byte firmware with startAddr 0x10000 gives 0xF0000 / 4096 + 1 = 241 steps. The min
    // keeps a start past the end from giving a negative count.
    progress.Begin((ws.FirmwareSize() - std::min(from, ws.FirmwareSize())) / 4096 + 1);
    const int leftOut = ws.freeSpace.FindFreeSpace(ws.Data(), ws.model.startAddr, cursor, progress);
    // A patch section or a string already recorded into a region is not free memory any more.
    ws.freeSpace.KeepPastPending(ws.journal, ws.model.javaNameLen);
    return leftOut;
}

// ---- Pictures ----

void LoadImageTableFile(Workspace& ws, std::string_view text) {
    ImageTableModel loaded;
    loaded.LoadText(text);
    std::vector<ImageTableRow> rows = loaded.Rows();
    // Rows are moved to follow entries already re-pointed in the journal before they replace the
    // whole table; the old rows are cleared, not merged.
    FollowPendingEntries(rows, ws.Data(), ws.journal, ws.model.javaNameLen);
    ws.imageTable.Clear();
    for (ImageTableRow& row : rows) ws.imageTable.Append(std::move(row));
}

// Reads the image table at offset table as pending journal changes leave it. Rows without a known
// size take the viewer's current width and height. Returns true when the read stopped early.
bool ReadImageTableRows(Workspace& ws, int64_t table, std::optional<int> chosenType) {
    ImageTableRead read = ReadPendingImageTable(ws.Data(), ws.journal, ws.model.javaNameLen, table);
    const ImageDimension fallback{ws.viewer.imageWidth, ws.viewer.imageHeight};
    ws.imageTable.Clear();
    for (ImageTableRow& row :
         ImportFoundImages(ws.Data(), ws.journal, FoundImagesOf(read.entries), fallback, chosenType))
        ws.imageTable.Append(std::move(row));
    return read.truncated;
}

// The bytes the old picture occupies. RAW-16 takes two bytes per pixel and WBMP one bit per pixel,
// rounded down; 09 uses the measured stored size; any other type gives 0. For example, 10x10 gives
// 200 as RAW-16 and 12 as WBMP.
int64_t OldPictureSize(int type, ImageDimension d, int64_t decodedSize) {
    switch (type) {
        case kImageRaw16:
            return int64_t(d.width) * d.height * 2;
        case kImageWbmp:
            return int64_t(d.width) * d.height / 8;
        case kImage09:
            return decodedSize;
        default:
            return 0;
    }
}

std::optional<PictureTarget> PictureTargetOfRow(const Workspace& ws, size_t index) {
    const ImageTableRow* row = ws.imageTable.Row(index);
    // A row lacking an address or a dimension cannot be replaced.
    if (!row || !row->address || !row->dimension) return std::nullopt;
    PictureTarget t;
    t.address = *row->address;
    t.dimension = *row->dimension;
    t.type = row->type;
    t.tableEntry = row->tableEntry;
    int64_t decoded = row->size;
    if (t.type == kImage09) {
        // A picture replaced earlier in this journal is what a second replacement replaces.
        auto pending = PendingPicture(ws.journal, t.address);
        decoded =
            pending ? StoredImageSize(*pending, 0, kImage09, t.dimension.width, t.dimension.height)
                    : StoredImageSize(ws.Data(), t.address, kImage09, t.dimension.width, t.dimension.height);
    }
    // For RAW-16 and WBMP the size comes from the dimension alone; row->size is used only for 09.
    t.oldSize = OldPictureSize(t.type, t.dimension, decoded);
    return t;
}

// The room is the distance from address to the nearest boundary after it: another row's address or
// table entry, or the end of the used part of a free region that holds the address. nullopt when
// nothing bounds it. For example, address 0x2000 with the next row at 0x2400 gives 1024.
std::optional<int64_t> PictureRoom(const Workspace& ws, uint32_t address) {
    std::optional<int64_t> room;
    auto bound = [&](int64_t end) {
        // Only ends strictly after address count, so the picture's own row address does not bound
        // it to zero.
        if (end > int64_t{address}) room = std::min(room.value_or(INT64_MAX), end - int64_t{address});
    };
    for (size_t i = 0; i < ws.imageTable.Count(); ++i) {
        const ImageTableRow* row = ws.imageTable.Row(i);
        if (row->address) bound(*row->address);
        if (row->tableEntry != 0) bound(row->tableEntry);
    }
    // The region's header says how far saved pictures reach; the list, how far pending ones do.
    FreeSpace found;
    NullProgress quiet;
    int32_t cursor = 0;
    found.FindFreeSpace(ws.Data(), ws.model.startAddr, cursor, quiet);
    const std::vector<FreeRegion>* lists[] = {&found.regions, &ws.freeSpace.regions};
    for (const std::vector<FreeRegion>* list : lists)
        for (const FreeRegion& r : *list)
            if (int64_t{address} >= int64_t{r.start} + kFreeSpaceHeader &&
                int64_t{address} < int64_t{r.start} + r.used)
                bound(int64_t{r.start} + r.used);
    return room;
}

EditResult ReplacePicture(Workspace& ws, const PictureTarget& given, const PictureSource& source,
                          const PictureQuestions& ask, Progress& progress) {
    EditResult result;
    PictureTarget target = given;
    if (target.type == kImageRaw16 || target.type == kImageWbmp) {
        // The first byte only guesses between the two; the room the old picture has decides.
        const auto room = PictureRoom(ws, target.address);
        const int other = target.type == kImageRaw16 ? kImageWbmp : kImageRaw16;
        const int64_t otherSize = OldPictureSize(other, target.dimension, 0);
        // When the known room is smaller than the type's size, the other type is tried. For
        // example, 16x16 is 512 bytes as RAW-16 and 32 as WBMP; with room 100 the target becomes
        // WBMP with oldSize 32. With unknown room the type stays.
        if (room && target.oldSize > *room) {
            if (otherSize > *room) {
                result.status = EditStatus::kNoRoom;
                result.address = target.address;
                result.detail = "the picture at " + HexAddress(target.address) + " has room for " +
                                std::to_string(*room) + " bytes, less than its " +
                                std::to_string(target.dimension.width) + "x" +
                                std::to_string(target.dimension.height) + " takes as RAW-16 or WBMP";
                return result;
            }
            target.type = other;
            target.oldSize = otherSize;
        }
    }
    const int w = source.dimension.width, h = source.dimension.height;
    Bytes encoded;
    // Encodes at the source dimension, which may differ from the target's; source.picture must be
    // set.
    switch (target.type) {
        case kImageRaw16:
            encoded = EncodeRaw16(*source.picture, w, h);
            break;
        case kImage09:
            encoded = Encode09(*source.picture, w, h, source.key, source.transparent, ws.model.transparent);
            break;
        case kImageWbmp:
            encoded = EncodeWbmp(*source.picture, w, h);
            break;
        default:
            result.status = EditStatus::kUnknownType;
            return result;
    }
    return ReplacePictureBytes(ws, target, encoded, source.dimension, ask, progress);
}

EditResult ReplacePictureBytes(Workspace& ws, const PictureTarget& target, ByteView encoded,
                               ImageDimension dimension, const PictureQuestions& ask, Progress& progress) {
    EditResult result;
    // Checked again here because callers can pass already-encoded bytes without going through
    // ReplacePicture.
    if (target.type != kImageRaw16 && target.type != kImage09 && target.type != kImageWbmp) {
        result.status = EditStatus::kUnknownType;
        return result;
    }
    const int64_t newSize = static_cast<int64_t>(encoded.size());
    // Width in the low 16 bits, height in the high ones. For example, 176x220 packs as 176 + 220 *
    // 65536.
    const int32_t dims = dimension.width + dimension.height * 65536;
    result.address = target.address;
    result.size = newSize;

    // Allocation changes the region list; it is put back if the replacement cannot be recorded.
    const auto regionsBefore = ws.freeSpace.regions;
    // Bytes no larger than the old picture are written in place; only growth needs a new place or
    // permission to overwrite.
    if (newSize > target.oldSize) {
        // A table file made on another dump can name an entry that is not this picture's: re-pointing
        // it would break whatever picture it belongs to.
        if (target.tableEntry != 0 &&
            !TableEntryPointsAt(ws.Data(), ws.journal, target.tableEntry, target.address)) {
            result.status = EditStatus::kTableEntryElsewhere;
            return result;
        }
        // Free memory is tried only when a table entry exists to re-point. An empty question
        // callback counts as no.
        const bool tryFreeMemory = target.tableEntry != 0 && ask.placeInFreeMemory && ask.placeInFreeMemory();
        if (tryFreeMemory) {
            if (EnsureFreeSpaceListed(ws, progress) > 0) result.leftOut = ws.freeSpace.leftOut;
            ws.freeSpace.KeepPastPending(ws.journal, ws.model.javaNameLen);
            const auto n = static_cast<int32_t>(newSize);
            // Reserves one byte more than the picture and allocates the picture from the reserved
            // start. A zero from either step means failure, and the regions are put back.
            int32_t start = ws.freeSpace.ReserveFreeSpace(n + 1);
            int32_t at = start ? ws.freeSpace.AllocateReserved(start, n, true) : 0;
            if (at == 0) {
                ws.freeSpace.regions = regionsBefore;
                result.status = EditStatus::kNotEnoughFreeMemory;
                return result;
            }
            result.address = at;
            result.moved = true;
        } else if (!ask.overwriteFollowing || !ask.overwriteFollowing()) {
            result.status = EditStatus::kLargerThanPlace;
            result.detail = "the new picture takes " + std::to_string(newSize) + " bytes, the old one " +
                            std::to_string(target.oldSize);
            return result;
        }
    }

    ChangeGroup group(ws.journal);
    std::string why =
        ws.journal.AppendImageChange(encoded, static_cast<int32_t>(result.address), dims, target.type);
    // A journal refusal also undoes the allocation, so the free list never shows space taken by
    // nothing.
    if (!why.empty()) {
        ws.freeSpace.regions = regionsBefore;
        result.status = EditStatus::kCannotRecord;
        result.detail = why;
        return result;
    }
    if (result.moved) {
        // A moved picture is reached by re-pointing the word after its table entry to the new
        // address, with the new dimension.
        result.linkAddress = int64_t{target.tableEntry} + 4;
        ws.journal.AppendLinkChange(static_cast<int32_t>(result.linkAddress),
                                    static_cast<int32_t>(result.address), dims);
    }
    return result;
}

// ---- Melodies ----

std::string WhyNotMelody(ByteView data) {
    // Empty text means the data can be used. The checks run in order: empty, larger than
    // kMaxSoundSize, not parsed as SMAF.
    if (data.empty()) return "the file is empty";
    if (data.size() > kMaxSoundSize)
        return "the file has " + std::to_string(data.size()) + " bytes, more than " +
               std::to_string(kMaxSoundSize);
    SmafResult parsed = ParseSmaf(data);
    if (!parsed.ok) return "it is not SMAF: " + parsed.error.Text();
    return {};
}

EditResult ReplaceMelody(Workspace& ws, size_t index, ByteView data,
                         const std::function<bool()>& allowLarger) {
    EditResult result;
    const SoundTable& table = ws.soundTable;
    // An index past the table, or a row without an address, gives kNoSuchRow.
    const auto address = index < table.Count() ? table.Address(index) : std::nullopt;
    if (!address) {
        result.status = EditStatus::kNoSuchRow;
        return result;
    }
    result.address = *address;
    result.size = static_cast<int64_t>(data.size());
    if (std::string why = WhyNotMelody(data); !why.empty()) {
        result.status = EditStatus::kBadMelody;
        result.detail = why;
        return result;
    }
    // An unknown place size counts as 0, so any melody then needs allowLarger.
    const int64_t size = table.Size(index).value_or(0);
    const uint32_t record = table.Row(index).record;
    // A record of 0 means the row has no sound record, and no size is written.
    if (record > 0) {
        // The size goes into the record's second word; a record that does not describe this melody
        // (a table file of another dump, a value that wraps) must not receive it.
        const ByteView fw = ws.Data();
        const auto pendingAddress = PendingWord(fw, ws.journal, record);
        const auto pendingSize = PendingWord(fw, ws.journal, int64_t{record} + 4);
        // The size word is accepted when its pending value or its value in the firmware matches
        // the table's size.
        const bool sizeHeld = pendingSize && (*pendingSize == size || ReadU32(&fw[record + 4]) == size);
        if (!pendingAddress || !pendingSize || *pendingAddress != *address || !sizeHeld) {
            result.status = EditStatus::kBadSoundRecord;
            result.linkAddress = record;
            return result;
        }
    }
    // An empty allowLarger callback counts as a refusal.
    if (result.size > size && !(allowLarger && allowLarger())) {
        result.status = EditStatus::kLargerThanPlace;
        result.detail =
            "the melody has " + std::to_string(result.size) + " bytes, its place " + std::to_string(size);
        return result;
    }
    ChangeGroup group(ws.journal);
    if (std::string why = ws.journal.AppendSoundChange(data, static_cast<int32_t>(*address)); !why.empty()) {
        result.status = EditStatus::kCannotRecord;
        result.detail = why;
        return result;
    }
    if (record > 0) {
        result.linkAddress = int64_t{record} + 4;
        // The record's second word receives the new length; 0 as dimension writes only that word.
        ws.journal.AppendLinkChange(static_cast<int32_t>(result.linkAddress),
                                    static_cast<int32_t>(data.size()), 0);
    }
    return result;
}

// ---- Strings ----

AddOutcome AddStringReplacement(Workspace& ws, ReplaceTable& table, const AddRequest& request,
                                const std::function<bool()>& askPlace, Progress& progress) {
    // Regions under pending entries are dropped first. The free list itself is built only if the
    // table asks for a place and askPlace agrees.
    ws.freeSpace.KeepPastPending(ws.journal, ws.model.javaNameLen);
    return table.Add(request, ws.freeSpace, [&] {
        if (!askPlace()) return false;
        EnsureFreeSpaceListed(ws, progress);
        return true;
    });
}

namespace {
// The pointer slot of the string at address: from the language tables when the model's anchor
// is there, else the only link to it; 0 when neither knows one.
int32_t PointerSlotOf(Workspace& ws, uint32_t address, Progress& progress) {
    const ByteView data = ws.Data();
    LanguageState languages;
    int32_t cursor = ws.searchCursor;
    // The language tables are searched only when the model names strings; otherwise, or when no
    // row matches, links are counted.
    if (!ws.model.strings.empty() &&
        FindLanguageTables(languages, data, ws.model.strings, ws.model.startAddr, cursor, progress)) {
        for (const LanguageHeader& h : languages.headers) {
            // Deleted languages are skipped.
            if (h.deleted) continue;
            LanguageTable table = ReadLanguageTable(data, h.list, h.count);
            // Bounded by both vectors, so a row without a pointer slot is never read past.
            for (size_t i = 0; i < table.rows.size() && i < table.pointerSlots.size(); ++i)
                if (table.rows[i].address == address && table.pointerSlots[i] > 0)
                    return static_cast<int32_t>(table.pointerSlots[i]);
        }
    }
    std::vector<uint32_t> links = FindLinks(data, address, 0, progress);
    // With no link, or several, it is unclear which to move, so 0 is returned.
    return links.size() == 1 ? static_cast<int32_t>(links[0]) : 0;
}
}  // namespace

// Searches from the start of the firmware with its own cursor, so the first occurrence is replaced
// and ws.searchCursor is left alone.
EditResult ReplaceString(Workspace& ws, const std::string& oldText, const std::string& newText, bool utf8,
                         Progress& progress) {
    EditResult result;
    StringQuery query;
    query.text = oldText;
    query.utf8 = utf8;
    query.fromBegin = true;
    int32_t cursor = 0;
    FoundString found = FindString(ws.Data(), cursor, query, progress);
    if (found.address < 0) {
        result.status = EditStatus::kNoSuchRow;
        return result;
    }
    return ReplaceFoundString(ws, found, oldText, newText, utf8, progress);
}

EditResult ReplaceFoundString(Workspace& ws, const FoundString& found, const std::string& oldText,
                              const std::string& newText, bool utf8, Progress& progress) {
    EditResult result;
    const auto address = static_cast<uint32_t>(found.address);
    // The length is counted in stored bytes: in UTF-8 mode it is the size of the CyrToUtf8 result.
    const size_t newLength = (utf8 ? CyrToUtf8(newText) : newText).size();
    const bool longer = newLength > found.bytes.size();
    result.address = address;

    AddRequest request;
    request.search = oldText;
    request.replace = newText;
    request.found = found.bytes;
    request.startAddrText = HexAddress(address);
    request.sizeText = std::to_string(found.bytes.size());
    // Without a zero the rest of a longer old string would stay behind a shorter new one.
    request.endOfString = newLength != found.bytes.size();
    request.utf8 = utf8;
    // A longer string cannot stay in place: it is moved only when a pointer slot to it is known.
    if (longer) {
        request.pointerSlot = PointerSlotOf(ws, address, progress);
        if (request.pointerSlot <= 0) {
            result.status = EditStatus::kLargerThanPlace;
            result.detail = "the string at " + HexAddress(address) + " has " +
                            std::to_string(found.bytes.size()) + " bytes, the new one " +
                            std::to_string(newLength) + ", and no pointer to it is known to move it by";
            return result;
        }
    }
    ReplaceTable table;
    const AddOutcome added = AddStringReplacement(
        ws, table, request, [] { return true; }, progress);
    if (added == AddOutcome::NoFreeSpace) {
        result.status = EditStatus::kNotEnoughFreeMemory;
        return result;
    }
    if (table.entries.empty()) {
        // Only a text replaces a string, and only a string that holds one is found.
        result.status = EditStatus::kDeclined;
        result.detail = "an empty string is neither replaced nor written as a replacement";
        return result;
    }
    // A copy, because Modify may change the table's entries.
    const StrTable entry = table.entries.back();
    result.size = entry.length;
    // The count taken before recording shows afterwards whether Modify added a link, which means
    // the string moved.
    const size_t linksBefore = ws.journal.Links().size();
    ChangeGroup group(ws.journal);
    std::vector<ModifyOutcome> outcomes = table.Modify({true}, ws.freeSpace, ws.journal);
    // Only the outcome of the first entry is checked; the table holds just the one added above.
    if (outcomes.front() != ModifyOutcome::Recorded) {
        result.status = EditStatus::kNotEnoughFreeMemory;
        return result;
    }
    // The address where the journal placed the string, which differs from the found address when
    // it moved.
    result.address = ws.journal.Strings().back().address;
    if (ws.journal.Links().size() > linksBefore) {
        result.moved = true;
        result.linkAddress = entry.pointerSlot;
    }
    return result;
}

// ---- Links ----

std::optional<int32_t> LinkDimension(const std::string& shownText, const std::string& newText) {
    // Only digits and '*' count, so "120 x 160" and "120*160" differ but "120 * 160" equals
    // "120*160". Unchanged text returns 0, meaning no dimension is written.
    auto chars = [](const std::string& text) {
        std::string kept;
        for (char c : text)
            if ((c >= '0' && c <= '9') || c == '*') kept += c;
        return kept;
    };
    const std::string dim = chars(newText);
    if (dim == chars(shownText)) return 0;
    size_t star = dim.find('*');
    // A missing width or height, such as "*160" or "120*", gives nullopt.
    if (star == std::string::npos || star == 0) return std::nullopt;
    std::string w = dim.substr(0, star);
    std::string rest = dim.substr(star + 1);
    // Anything after a second '*' is ignored: "1*2*3" gives width 1 and height 2.
    std::string h = rest.substr(0, rest.find('*'));
    // At most five digits keeps stol in range before the 0xFFFF check. For example, "120*160"
    // packs as 120 | 160 << 16.
    if (h.empty() || w.size() > 5 || h.size() > 5) return std::nullopt;
    long width = std::stol(w), height = std::stol(h);
    if (width > 0xFFFF || height > 0xFFFF) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(width) | (static_cast<uint32_t>(height) << 16));
}

EditResult ChangeLinks(Workspace& ws, const std::vector<uint32_t>& links, uint32_t newAddress,
                       int32_t packedDimension) {
    EditResult result;
    result.address = newAddress;
    if (links.empty()) {
        result.status = EditStatus::kNoLink;
        return result;
    }
    ChangeGroup group(ws.journal);
    for (uint32_t link : links)
        ws.journal.AppendLinkChange(static_cast<int32_t>(link), static_cast<int32_t>(newAddress),
                                    packedDimension);
    result.links = links;
    // The size reports the bytes written per link: the address word, plus the dimension word when
    // one is given.
    result.size = packedDimension != 0 ? 8 : 4;
    return result;
}

EditResult ChangeEveryLink(Workspace& ws, uint32_t from, uint32_t to, Progress& progress) {
    // Every link to from is re-pointed to to, and no dimension is written. No link found gives
    // kNoLink.
    return ChangeLinks(ws, FindLinks(ws.Data(), from, 0, progress), to, 0);
}

// ---- Patches ----

EditResult ApplyPatchFile(Workspace& ws, const std::string& path, bool relocate, Progress& progress,
                          const std::function<void(const SectionReport&)>& onSection) {
    EditResult result;
    PatchPorter porter;
    // A file that does not load becomes kBadPatch, with a reason chosen from the load status.
    PatchLoadResult loaded = porter.Load(path, ws.firmware, progress);
    if (loaded.status != PatchLoadStatus::kLoaded) {
        result.status = EditStatus::kBadPatch;
        switch (loaded.status) {
            case PatchLoadStatus::kBadSection:
                result.detail = "data section " + loaded.detail + " is not usable";
                break;
            case PatchLoadStatus::kNotOurs:
                result.detail = "it is not a patch file of this program";
                break;
            case PatchLoadStatus::kStopped:
                result.detail = "reading it was stopped";
                break;
            default:
                result.detail = loaded.detail;
                break;
        }
        return result;
    }
    ApplyOptions options;
    options.startAddr = ws.model.startAddr;
    // Sections already present are skipped rather than reported as failures. Relocation follows
    // the caller's flag without asking.
    options.skipAlreadyApplied = true;
    options.askRelocate = [relocate](const Patches&) { return relocate; };
    options.onSection = [&](const SectionReport& r) {
        if (onSection) onSection(r);
        // Every section is passed on to onSection, but once a failure has set the status, later
        // sections leave result unchanged. The first failure is therefore the one reported.
        if (!result.Done()) return;
        switch (r.result) {
            case SectionResult::kApplied:
            case SectionResult::kRelocated:
                // The targets of applied and relocated sections are collected in links.
                result.links.push_back(r.target);
                break;
            case SectionResult::kAlreadyApplied:
                break;
            case SectionResult::kDeclined:
                result.status = EditStatus::kNotApplied;
                result.detail = "section " + std::to_string(r.section) +
                                " is not made for this firmware (--relocate looks for its place)";
                break;
            case SectionResult::kNotFound:
                result.status = EditStatus::kNotApplied;
                result.detail = "section " + std::to_string(r.section) + " has no place in this firmware";
                break;
            case SectionResult::kAmbiguous:
                result.status = EditStatus::kNotApplied;
                result.detail = "section " + std::to_string(r.section) +
                                " could go to more than one place in this firmware; none is guessed";
                break;
            case SectionResult::kGapDiffers:
                result.status = EditStatus::kNotApplied;
                result.detail = "section " + std::to_string(r.section) +
                                ": the bytes between its id and its place differ in this firmware";
                break;
            case SectionResult::kUncertain:
                result.status = EditStatus::kNotApplied;
                result.detail = "section " + std::to_string(r.section) + ": its id moves it by " +
                                std::to_string(r.shift) + " bytes, the sections beside it by " +
                                std::to_string(r.besideShift) + "; its place is uncertain";
                break;
            case SectionResult::kOverlapsPatch:
                result.status = EditStatus::kNotApplied;
                result.detail =
                    "section " + std::to_string(r.section) + " changes bytes that another patch changes";
                break;
            case SectionResult::kBadSection:
            case SectionResult::kNoId:
                result.status = EditStatus::kNotApplied;
                result.detail =
                    "data section " + std::to_string(r.section) +
                    (r.result == SectionResult::kNoId ? " has no id to relocate it by" : " is not usable");
                break;
            case SectionResult::kJournalFailed:
                result.status = EditStatus::kCannotRecord;
                result.detail = r.detail;
                break;
        }
    };
    // The outcome is built only from the section reports through the callback above; Apply's own
    // return value is not used.
    porter.Apply(0, ws.firmware, ws.journal, ws.searchCursor, options, progress);
    return result;
}

}  // namespace quillon
