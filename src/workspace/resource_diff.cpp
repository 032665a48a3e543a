/*
 * Reads the pictures, melodies, language strings and free-memory regions of a firmware dump and
 * reports how two such dumps differ. ReadResources locates each table (a given offset wins over a
 * search), reads its rows, then refines picture types by the room each picture has before the next
 * known start. DiffResources pairs picture and melody rows through MatchRows, compares strings row
 * by row, and scans only the bytes none of those resources, tables or headers cover, so each
 * change is named once. The picture pairs must be made before the byte scan, which covers
 * after-pictures in the type those pairs name. DiffLines turns the result into text lines ending
 * with DiffSummary.
 */
#include "workspace/resource_diff.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "core/codepage.h"
#include "core/messages.h"
#include "core/search.h"
#include "core/text.h"
#include "images/codecs.h"
#include "images/image_table.h"
#include "images/pending.h"
#include "images/viewer.h"
#include "sounds/sound_table.h"
#include "strings/language_table.h"
#include "strings/string_search.h"

namespace quillon {

// ---- Finding the tables ----

namespace {
// A given offset is taken as it is when it lies inside the dump; outside it the location is -1 and
// marked kOutside, and no search is run.
TableLocation Given(ByteView data, int64_t at) {
    if (at >= 0 && at < static_cast<int64_t>(data.size())) return {at, TableFound::kGiven};
    return {-1, TableFound::kOutside};
}
// A negative offset from the search means nothing was found and becomes the default location.
TableLocation Found(int64_t at) { return at >= 0 ? TableLocation{at, TableFound::kFound} : TableLocation{}; }
}  // namespace

// Searches only when no offset was given and the model names image patterns; the search may move
// cursor, so callers reset it before the next search.
TableLocation LocateImageTable(ByteView data, const SelectedModel& model, std::optional<int64_t> given,
                               int32_t& cursor, Progress& progress) {
    if (given) return Given(data, *given);
    if (model.images.empty()) return {};
    return Found(FindImageTable(data, cursor, model.images, model.startAddr, progress));
}

TableLocation LocateSoundTable(ByteView data, const SelectedModel& model, std::optional<int64_t> given,
                               int32_t& cursor, Progress& progress) {
    if (given) return Given(data, *given);
    if (model.sounds.empty()) return {};
    return Found(FindSoundTable(data, cursor, model.sounds, model.startAddr, progress));
}

// ---- What a dump holds ----

namespace {
// Empty for a negative address, a non-positive size or an address at or past the end; otherwise
// cut at the end of the data, e.g. address 90 and size 20 in 100 bytes give 10 bytes.
ByteView Clipped(ByteView data, int64_t address, int64_t size) {
    if (address < 0 || size <= 0 || address >= static_cast<int64_t>(data.size())) return {};
    return data.subspan(
        static_cast<size_t>(address),
        static_cast<size_t>(std::min<int64_t>(size, static_cast<int64_t>(data.size()) - address)));
}

// A RAW-16 picture whose first pixel is not black reads as WBMP by its first byte. The room up to
// whatever the dump's tables and free-memory headers place next tells, as the image table does
// with the next picture: a replacement moved into free memory has a string, another picture or
// the end of the used bytes right behind it.
void RefineTypesByRoom(DumpResources& r) {
    // Every known start: pictures, melodies, strings, each free region's start, used end and end,
    // and the dump's end, so a picture inside the dump always has a next start.
    std::vector<int64_t> starts;
    for (const PictureResource& p : r.pictures) starts.push_back(p.address);
    for (const MelodyResource& m : r.melodies) starts.push_back(m.address);
    for (const LanguageResource& l : r.languages)
        for (const TableRow& row : l.table.rows) starts.push_back(row.address);
    for (const FreeRegion& f : r.regions) {
        starts.push_back(f.start);
        starts.push_back(int64_t{f.start} + f.used);
        starts.push_back(int64_t{f.start} + f.size);
    }
    starts.push_back(static_cast<int64_t>(r.data.size()));
    std::sort(starts.begin(), starts.end());
    for (PictureResource& p : r.pictures) {
        if (p.type == kImageUnknown) continue;
        // upper_bound skips starts equal to the picture's own address, so the room runs to the
        // first start strictly after it; e.g. a picture at 0x1000 followed by a string at 0x1258
        // has 0x258 bytes of room.
        const auto next = std::upper_bound(starts.begin(), starts.end(), int64_t{p.address});
        if (next == starts.end()) continue;
        // When the room points to another type, the size is read again in that type so comparisons
        // and byte coverage use its bytes.
        if (auto type = PictureTypeByRoom(p.type, p.dimension, *next - p.address)) {
            p.type = *type;
            p.size = StoredImageSize(r.data, p.address, p.type, p.dimension.width, p.dimension.height);
        }
    }
}
}  // namespace

// With another type asked, the size is the one that type gives for the same dimension at the same
// address; the bytes are clipped to the dump either way.
ByteView DumpResources::Stored(const PictureResource& p, std::optional<int> type) const {
    int64_t size = p.size;
    if (type && *type != p.type)
        size = StoredImageSize(data, p.address, *type, p.dimension.width, p.dimension.height);
    return Clipped(data, p.address, size);
}

ByteView DumpResources::Stored(const MelodyResource& m) const { return Clipped(data, m.address, m.size); }

DumpResources ReadResources(ByteView data, const SelectedModel& model, const ResourceTables& given,
                            Progress& progress) {
    DumpResources r;
    r.data = data;
    // Each search starts with the cursor at 0, since the one before it may have moved it.
    int32_t cursor = 0;
    r.imageTable = LocateImageTable(data, model, given.imageTable, cursor, progress);
    if (r.imageTable.Ok()) {
        for (const ImageTableEntry& e : ReadImageTable(data, r.imageTable.offset).entries) {
            PictureResource p;
            p.address = e.address;
            p.dimension = {e.width, e.height};
            p.entry = e.entryOffset;
            // An entry pointing past the dump keeps an unknown type instead of reading a first
            // byte that is not there.
            p.type = e.address < data.size() ? DetectImageType(data[e.address]) : kImageUnknown;
            p.size = StoredImageSize(data, p.address, p.type, p.dimension.width, p.dimension.height);
            r.pictures.push_back(p);
        }
    }
    cursor = 0;
    r.soundTable = LocateSoundTable(data, model, given.soundTable, cursor, progress);
    // The stride is kept for AddCovered, which covers a record only this dump has by its full
    // width.
    r.soundStride = SoundTableStride(model.soundTblLen);
    if (r.soundTable.Ok())
        for (const SoundLocation& s : ReadSoundTable(data, r.soundTable.offset, model.soundTblLen))
            r.melodies.push_back({s.address, s.size, s.record});
    if (!model.strings.empty()) {
        LanguageState state;
        cursor = 0;
        r.languagesFound = FindLanguageTables(state, data, model.strings, model.startAddr, cursor, progress);
        for (const LanguageHeader& h : state.headers)
            r.languages.push_back(
                {h, h.deleted ? LanguageTable() : ReadLanguageTable(data, h.list, h.count)});
    }
    FreeSpace free;
    cursor = 0;
    // Free space is searched over the whole dump, from offset 0.
    free.FindFreeSpace(data, 0, cursor, progress);
    r.regions = free.regions;
    // Runs last because the free regions just read are among the starts it uses.
    RefineTypesByRoom(r);
    return r;
}

// ---- The differences ----

namespace {

std::string_view View(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// Pairs rows of two tables: by index, and when the lengths differ, rows with equal stored content
// wherever they stand first, then the rest in order. equal(i, j): same stored content;
// key(side, i): a hash of it; unmoved(i, j): also at the same address.
template <class Equal, class Key, class Unmoved>
std::vector<ResourcePair> MatchRows(size_t before, size_t after, Equal equal, Key key, Unmoved unmoved) {
    // pairUp gives kMoved when content matches but the address differs, nothing when both match,
    // and kChanged otherwise.
    std::vector<ResourcePair> out;
    auto pairUp = [&](size_t i, size_t j) {
        if (equal(i, j)) {
            // Only its row moved (the maker inserted one before it): the resource is as it was.
            if (!unmoved(i, j)) out.push_back({DiffKind::kMoved, i, j});
        } else {
            out.push_back({DiffKind::kChanged, i, j});
        }
    };
    // Equal lengths pair purely by index.
    if (before == after) {
        for (size_t i = 0; i < before; ++i)
            if (!(equal(i, i) && unmoved(i, i))) pairUp(i, i);
        return out;
    }
    std::vector<std::optional<size_t>> partner(before);
    std::vector<bool> taken(after, false);
    // Unequal lengths: first rows with equal content at the same index pair up.
    for (size_t i = 0; i < std::min(before, after); ++i)
        if (equal(i, i)) partner[i] = i, taken[i] = true;
    std::unordered_multimap<size_t, size_t> byContent;
    for (size_t j = 0; j < after; ++j)
        if (!taken[j]) byContent.emplace(key(1, j), j);
    // Then each unpaired before row takes the first untaken after row with the same hash and
    // content; e.g. before [A,B,C], after [A,X,B,C]: A pairs by index, B finds index 2, C index 3,
    // and X is left to become kAdded.
    for (size_t i = 0; i < before; ++i) {
        if (partner[i]) continue;
        auto [from, to] = byContent.equal_range(key(0, i));
        for (auto it = from; it != to; ++it)
            if (!taken[it->second] && equal(i, it->second)) {
                partner[i] = it->second;
                taken[it->second] = true;
                break;
            }
    }
    // A row whose content did not match is paired with the row its neighbours' shift puts it at,
    // else with the next row left over: a picture the maker redrew stays "changed".
    size_t nextFree = 0;
    for (size_t i = 0; i < before; ++i) {
        if (partner[i]) continue;
        std::optional<size_t> j;
        // partner[i - 1] may have been set earlier in this same loop, so a run of redrawn rows
        // follows its predecessor forward one row at a time.
        if (i > 0 && partner[i - 1])
            j = *partner[i - 1] + 1;
        else if (i + 1 < before && partner[i + 1] && *partner[i + 1] > 0)
            j = *partner[i + 1] - 1;
        // A shift target past the end or already taken falls back to the lowest untaken row; with
        // none left the row ends up kRemoved.
        if (!j || *j >= after || taken[*j]) {
            while (nextFree < after && taken[nextFree]) ++nextFree;
            if (nextFree == after) continue;
            j = nextFree;
        }
        partner[i] = *j;
        taken[*j] = true;
    }
    // Output is ordered by before index, then the after rows nobody took follow as kAdded.
    for (size_t i = 0; i < before; ++i) {
        if (partner[i])
            pairUp(i, *partner[i]);
        else
            out.push_back({DiffKind::kRemoved, i, std::nullopt});
    }
    for (size_t j = 0; j < after; ++j)
        if (!taken[j]) out.push_back({DiffKind::kAdded, std::nullopt, j});
    return out;
}

std::vector<ResourcePair> DiffPictures(const DumpResources& a, const DumpResources& b) {
    // The same bytes are the same picture, whatever type the room around each copy suggests.
    auto equal = [&](size_t i, size_t j) {
        const PictureResource &p = a.pictures[i], &q = b.pictures[j];
        // b's bytes are read in a's type, so both sides compare the byte count that type gives.
        return p.dimension == q.dimension && View(a.Stored(p)) == View(b.Stored(q, p.type));
    };
    auto key = [&](int side, size_t i) {
        const DumpResources& d = side == 0 ? a : b;
        // Each side is hashed in its own type, as its row stands.
        return std::hash<std::string_view>()(View(d.Stored(d.pictures[i])));
    };
    auto unmoved = [&](size_t i, size_t j) { return a.pictures[i].address == b.pictures[j].address; };
    std::vector<ResourcePair> pairs = MatchRows(a.pictures.size(), b.pictures.size(), equal, key, unmoved);
    // afterType is the type the report lines and the byte coverage name the after row in; 0 when
    // there is no after row.
    for (ResourcePair& p : pairs) {
        p.afterType = p.after ? b.pictures[*p.after].type : 0;
        // A replacement keeps its picture's type; its first byte may now say another one.
        if (p.before && p.after && (p.kind == DiffKind::kMoved || *p.before == *p.after))
            p.afterType = a.pictures[*p.before].type;
    }
    return pairs;
}

std::vector<ResourcePair> DiffMelodies(const DumpResources& a, const DumpResources& b) {
    auto equal = [&](size_t i, size_t j) {
        // Size is compared too because Clipped cuts a melody running past the dump, so equal bytes
        // alone could hide a different recorded size.
        return View(a.Stored(a.melodies[i])) == View(b.Stored(b.melodies[j])) &&
               a.melodies[i].size == b.melodies[j].size;
    };
    auto key = [&](int side, size_t i) {
        const DumpResources& d = side == 0 ? a : b;
        return std::hash<std::string_view>()(View(d.Stored(d.melodies[i])));
    };
    auto unmoved = [&](size_t i, size_t j) { return a.melodies[i].address == b.melodies[j].address; };
    return MatchRows(a.melodies.size(), b.melodies.size(), equal, key, unmoved);
}

std::vector<StringDiff> DiffStrings(const DumpResources& a, const DumpResources& b) {
    std::vector<StringDiff> out;
    // A language only one dump has is named string by string, as rows only one table has are.
    const std::vector<TableRow> none;
    // Languages and rows pair by position only; a missing side leaves that side's address and text
    // at their defaults, so a string only one dump has shows an empty side.
    for (size_t l = 0; l < std::max(a.languages.size(), b.languages.size()); ++l) {
        const auto& x = l < a.languages.size() ? a.languages[l].table.rows : none;
        const auto& y = l < b.languages.size() ? b.languages[l].table.rows : none;
        for (size_t k = 0; k < std::max(x.size(), y.size()); ++k) {
            const TableRow* p = k < x.size() ? &x[k] : nullptr;
            const TableRow* q = k < y.size() ? &y[k] : nullptr;
            if (p && q && p->bytes == q->bytes) continue;
            StringDiff c;
            c.language = l;
            // Rows are numbered from 1, languages from 0.
            c.number = k + 1;
            if (p) c.oldAddress = p->address, c.oldText = p->bytes;
            if (q) c.newAddress = q->address, c.newText = q->bytes;
            out.push_back(std::move(c));
        }
    }
    return out;
}

// The bytes a dump's resources, their tables and the headers of the free memory they lie in take:
// changes there are named with the resource. A picture takes the bytes of the type the report names
// it in (types, by row). otherMelodies: how many records the other dump's sound table has.
void AddCovered(const DumpResources& d, const std::vector<int>& types, size_t otherMelodies,
                std::vector<ByteRange>& covered) {
    // add clips each range to the dump and drops empty ones; resources keeps the unclipped
    // resource ranges only for the overlap test with free regions below.
    const auto size = static_cast<int64_t>(d.data.size());
    auto add = [&](int64_t start, int64_t length) {
        const int64_t end = std::min(size, start + length);
        if (start >= 0 && start < end) covered.push_back({start, end});
    };
    std::vector<ByteRange> resources;
    auto addResource = [&](int64_t start, int64_t length) {
        add(start, length);
        resources.push_back({start, start + length});
    };
    // 8 bytes per entry plus the entry that ends the table: 3 pictures cover 32 bytes.
    if (d.imageTable.Ok()) add(d.imageTable.offset, 8 * (int64_t(d.pictures.size()) + 1));
    for (size_t i = 0; i < d.pictures.size(); ++i)
        addResource(d.pictures[i].address, d.Stored(d.pictures[i], types[i]).size());
    // A record's address and size, and the record that ends the table; the rest of a wider record
    // is the maker's, not the melody's, unless the record is one only this dump has.
    if (d.soundTable.Ok()) add(d.soundTable.offset + int64_t{d.soundStride} * int64_t(d.melodies.size()), 8);
    for (size_t i = 0; i < d.melodies.size(); ++i) {
        const MelodyResource& m = d.melodies[i];
        // E.g. with 5 records here and 3 in the other dump, records 0 to 2 cover 8 bytes and
        // records 3 and 4 their whole stride.
        add(m.record, i < otherMelodies ? 8 : d.soundStride);
        addResource(m.address, m.size);
    }
    for (const LanguageResource& l : d.languages) {
        add(l.header.header, 12);
        add(l.header.list, 4 * int64_t{l.header.count});
        for (const TableRow& row : l.table.rows)
            addResource(row.address, static_cast<int64_t>(row.bytes.size()) + 1);
    }
    // A region's header is covered once, when any resource overlaps the region.
    for (const FreeRegion& r : d.regions)
        for (const ByteRange& res : resources)
            if (res.start < int64_t{r.start} + r.size && res.end > r.start) {
                add(r.start, kFreeSpaceHeader);
                break;
            }
}

// First offset in [from, to) where the two differ, or to.
int64_t FirstDifference(const uint8_t* a, const uint8_t* b, int64_t from, int64_t to) {
    // Compares 8 bytes at a time through memcpy, which needs no alignment, then steps byte by byte
    // through the first differing chunk or the tail shorter than 8.
    int64_t i = from;
    for (; i + 8 <= to; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) break;
    }
    while (i < to && a[i] == b[i]) ++i;
    return i;
}

std::vector<ByteRange> DiffBytes(const DumpResources& a, const DumpResources& b,
                                 const std::vector<ResourcePair>& pictures, Progress& progress) {
    std::vector<int> typesA, typesB;
    for (const PictureResource& p : a.pictures) typesA.push_back(p.type);
    for (const PictureResource& p : b.pictures) typesB.push_back(p.type);
    // b's pictures are covered in the type the report names them in, so covered bytes match what
    // the picture lines show.
    for (const ResourcePair& p : pictures)
        if (p.after) typesB[*p.after] = p.afterType;
    std::vector<ByteRange> covered;
    AddCovered(a, typesA, b.melodies.size(), covered);
    AddCovered(b, typesB, a.melodies.size(), covered);
    // Sorted by start, the gaps come out in one pass; at keeps the largest end seen, so
    // overlapping ranges merge.
    std::sort(covered.begin(), covered.end(),
              [](const ByteRange& x, const ByteRange& y) { return x.start < y.start; });
    const auto sizeA = static_cast<int64_t>(a.data.size()), sizeB = static_cast<int64_t>(b.data.size());
    const int64_t common = std::min(sizeA, sizeB), whole = std::max(sizeA, sizeB);
    // The uncovered segments, in order.
    std::vector<ByteRange> open;
    int64_t at = 0;
    for (const ByteRange& c : covered) {
        if (c.start > at) open.push_back({at, std::min(c.start, whole)});
        at = std::max(at, c.end);
    }
    if (at < whole) open.push_back({at, whole});

    std::vector<ByteRange> out;
    constexpr int64_t kStep = 1 << 20;
    // One progress step per MiB of the larger dump.
    progress.Begin(whole / kStep + 1);
    int64_t nextCheck = kStep;
    for (const ByteRange& seg : open) {
        std::optional<ByteRange> current;
        // note extends the previous run when the gap to it is under kByteRangeJoin; runs never
        // join across segments, since current starts empty in each.
        auto note = [&](int64_t start, int64_t end) {
            if (current && start - current->end < kByteRangeJoin) {
                current->end = end;
                return;
            }
            if (current) out.push_back(*current);
            current = ByteRange{start, end};
        };
        int64_t i = seg.start;
        const int64_t sameEnd = std::min(seg.end, common);
        while (i < sameEnd) {
            const int64_t d = FirstDifference(a.data.data(), b.data.data(), i, sameEnd);
            if (d >= sameEnd) break;
            int64_t e = d + 1;
            while (e < sameEnd && a.data[e] != b.data[e]) ++e;
            note(d, e);
            i = e;
            // Progress is checked only after a run of differing bytes; a cancel returns the ranges
            // finished so far, without the one still being built.
            if (i >= nextCheck) {
                progress.SetPosition(i / kStep);
                if (!progress.Proceed()) return out;
                nextCheck = i + kStep;
            }
        }
        // Bytes only one dump has.
        if (seg.end > common) note(std::max(seg.start, common), seg.end);
        if (current) out.push_back(*current);
    }
    return out;
}

}  // namespace

ResourceDiff DiffResources(const DumpResources& before, const DumpResources& after, Progress& progress) {
    ResourceDiff d;
    // Pictures are diffed first: DiffBytes needs their afterType.
    d.pictures = DiffPictures(before, after);
    d.melodies = DiffMelodies(before, after);
    d.strings = DiffStrings(before, after);
    d.bytes = DiffBytes(before, after, d.pictures, progress);
    return d;
}

std::string ShownString(const std::string& bytes) {
    // The phone's UTF-8 strings are valid UTF-8 with bytes above 0x7F; Windows-1251 text hardly
    // ever is.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
    // Pure ASCII goes through the Windows-1251 conversion; text is kept as UTF-8 only when it has
    // high bytes and SanitizeUtf8 leaves it unchanged.
    const bool utf8 = !ascii && SanitizeUtf8(bytes) == bytes;
    return EscapeControls(utf8 ? bytes : Cp1251ToUtf8(bytes));
}

const char* KindWord(DiffKind k) {
    switch (k) {
        case DiffKind::kChanged:
            return "changed";
        case DiffKind::kMoved:
            return "moved";
        case DiffKind::kAdded:
            return "added";
        // The default case is kRemoved.
        default:
            return "removed";
    }
}

namespace {

std::string PictureText(const PictureResource& p, int type) {
    return std::to_string(p.dimension.width) + "x" + std::to_string(p.dimension.height) + " " +
           ImageTypeName(type) + " at " + HexAddress(p.address);
}

std::string MelodyText(const MelodyResource& m) {
    return std::to_string(m.size) + " bytes at " + HexAddress(m.address);
}

template <class Before, class After>
std::string PairLine(const char* what, const ResourcePair& p, Before before, After after) {
    // Numbered from 1 by the before row, or by the after row for an added one.
    const size_t number = (p.before ? *p.before : *p.after) + 1;
    std::string line = std::string(what) + " " + std::to_string(number) + " " + KindWord(p.kind) + ": ";
    if (p.before) line += before();
    if (p.before && p.after) line += " -> ";
    if (p.after) line += after();
    return line;
}
}  // namespace

std::vector<std::string> DiffLines(const ResourceDiff& diff, const DumpResources& before,
                                   const DumpResources& after) {
    std::vector<std::string> lines;
    for (const ResourcePair& p : diff.pictures)
        lines.push_back(PairLine(
            "picture", p,
            [&] {
                const PictureResource& r = before.pictures[*p.before];
                // The before picture is named in its own type, the after one in the pair's
                // afterType.
                return PictureText(r, r.type);
            },
            [&] { return PictureText(after.pictures[*p.after], p.afterType); }));
    for (const ResourcePair& p : diff.melodies)
        lines.push_back(PairLine(
            "melody", p, [&] { return MelodyText(before.melodies[*p.before]); },
            [&] { return MelodyText(after.melodies[*p.after]); }));
    // Each string difference reads "changed", also when one side is missing, with the language
    // counted from 0 and the row from 1.
    for (const StringDiff& s : diff.strings)
        lines.push_back("string " + std::to_string(s.language) + ":" + std::to_string(s.number) +
                        " changed: \"" + ShownString(s.oldText) + "\" -> \"" + ShownString(s.newText) + "\"");
    for (const ByteRange& r : diff.bytes)
        lines.push_back("bytes " + HexAddress(static_cast<uint32_t>(r.start)) + "-" +
                        HexAddress(static_cast<uint32_t>(r.end - 1)) + " changed (" +
                        std::to_string(r.Size()) + " bytes)");
    // The summary counts pairs, string rows and byte ranges, and comes last.
    lines.push_back(DiffSummary(diff));
    return lines;
}

std::string DiffSummary(const ResourceDiff& diff) {
    return std::to_string(diff.pictures.size()) + " pictures, " + std::to_string(diff.melodies.size()) +
           " melodies, " + std::to_string(diff.strings.size()) + " strings, " +
           std::to_string(diff.bytes.size()) + " byte ranges differ";
}

}  // namespace quillon
