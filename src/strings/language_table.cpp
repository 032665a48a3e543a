/*
 * Finds, reads, exports, imports and deletes the phone's language string tables.
 * FindLanguageTables locates the model anchor, and ScanLanguageHeaders collects the headers after
 * it into the LanguageState. ReadLanguage then fills the state's table from one header's list
 * through ReadLanguageTable. A table goes to and from a text file through ExportLanguageTable and
 * ImportLanguageTable; RecalculateTable repacks edited strings and CreateTablePatch turns the
 * table into journal records. DeleteLanguage needs the deleted language's table read into the same
 * state first, and on success it records free-space headers and a repointed header, then clears
 * that table.
 */
#include "strings/language_table.h"

#include <algorithm>
#include <cstring>

#include "core/codepage.h"
#include "core/freespace.h"
#include "core/journal.h"
#include "core/lines.h"
#include "core/messages.h"
#include "core/search.h"
#include "core/text.h"
#include "strings/string_search.h"

namespace quillon {

// The searches continue from a local cursor, so the caller's is never moved. The count is the
// 32-bit word starting two bytes before the zero run, so two of its four bytes are the run's first
// two zeros.
std::vector<LanguageHeader> ScanLanguageHeaders(ByteView data, int64_t from, Progress& progress) {
    std::vector<LanguageHeader> headers;
    static constexpr uint8_t kSixZeros[6] = {};
    const int64_t size = static_cast<int64_t>(data.size());
    if (from < 0 || from >= size) return headers;
    int32_t cursor = static_cast<int32_t>(from);
    uint32_t previous = 0;
    int group = 0;
    bool groupHasEntry = false;
    for (;;) {
        int64_t b = FindPattern(data, cursor, ByteView(kSixZeros, 6), false, progress);
        if (b < 0 || b >= size) break;
        // Six zeros too near the start of the dump have no header in front of them.
        uint32_t count = b >= 6 ? ReadU32(data.data() + b - 2) : 0;
        if (count < kMinLanguageCount || count > kMaxLanguageCount) {
            if (!headers.empty()) break;
            continue;
        }
        // The absolute difference is taken on unsigned values without wrapping. Example: counts
        // 1000, 1002 and 1500 give jumps of 1000, 2 and 498. The first is ignored because group 0
        // has no entry yet. The last exceeds 8 and moves 1500 and every later header to group 1.
        // The switch happens only once, so a second jump splits nothing.
        uint32_t jump = count > previous ? count - previous : previous - count;
        if (jump > kLanguageGroupJump && groupHasEntry && group == 0) {
            group = 1;
            groupHasEntry = false;
        }
        LanguageHeader h;
        // The header starts six bytes before the zeros: the list word is at b - 6 and the count at
        // b - 2.
        h.header = static_cast<uint32_t>(b - 6);
        h.list = ReadU32(data.data() + b - 6);
        h.count = count;
        h.group = group;
        headers.push_back(h);
        groupHasEntry = true;
        previous = count;
    }
    return headers;
}

bool FindLanguageTables(LanguageState& state, ByteView data, ByteView anchor, int32_t startAddr,
                        int32_t& cursor, Progress& progress) {
    // The state is cleared first, so a failed find leaves no headers from an earlier search.
    state.Clear();
    const int32_t remembered = cursor;
    if (startAddr != 0) cursor = startAddr;
    int64_t a = FindPattern(data, cursor, anchor, startAddr == 0, progress);
    if (a < 0) return false;
    if (a > 0) state.headers = ScanLanguageHeaders(data, cursor, progress);
    cursor = remembered;
    return true;
}

std::string LanguageEntryText(const LanguageHeader& h) {
    // A deleted language shows the fixed text rather than its old list, since its header was
    // pointed at another language's list.
    if (h.deleted) return kDeletedLanguage;
    return HexAddress(h.list) + " " + std::to_string(h.count);
}

LanguageTable ReadLanguageTable(ByteView data, uint32_t list, uint32_t count) {
    LanguageTable table;
    const uint64_t size = data.size();
    // Pointer words sit at list + 4k for k = 1 to count - 1, so word 0 is skipped. Example: list
    // 0x1000 with count 3 reads the slots 0x1004 and 0x1008. The slot is computed in 64 bits, so a
    // list near the top of the 32-bit range cannot wrap.
    for (uint32_t k = 1; k < count; ++k) {
        uint64_t slot = uint64_t(list) + 4ull * k;
        if (slot + 4 > size) break;
        uint32_t s = ReadU32(data.data() + slot);
        std::string bytes;
        // A pointer outside the dump still gets a row, with empty bytes. This keeps rows and
        // pointerSlots the same length, and row k - 1 always holds string number k. A string is
        // cut at its first zero, or after kMaxStringRead bytes.
        if (s < size) {
            ByteView at = data.subspan(s, std::min<uint64_t>(size - s, kMaxStringRead));
            bytes = ToString(at.first(std::find(at.begin(), at.end(), 0) - at.begin()));
        }
        table.rows.push_back({s, std::move(bytes)});
        table.pointerSlots.push_back(static_cast<uint32_t>(slot));
    }
    return table;
}

ReadLanguageOutcome ReadLanguage(LanguageState& state, ByteView data, size_t index) {
    // An index out of range returns before the table is cleared. A deleted language clears the
    // table and then returns, so its table is left empty.
    if (index >= state.headers.size()) return ReadLanguageOutcome::NoSuchLanguage;
    state.ClearTable();
    const LanguageHeader& h = state.headers[index];
    if (h.deleted) return ReadLanguageOutcome::Deleted;
    state.table = ReadLanguageTable(data, h.list, h.count);
    return ReadLanguageOutcome::Read;
}

std::string ExportLanguageTable(const std::vector<TableRow>& rows, bool utf8) {
    // The row count follows the header text on the first line. ImportLanguageTable looks for
    // TableLength: there and compares that number with the count it expects.
    std::string out = kLanguageFileHeader + std::to_string(rows.size()) + "\r\n";
    for (const auto& r : rows) {
        out += "Addr: " + HexAddress(r.address) + "\tString: ";
        // Strings stored as UTF-8 are converted to Windows-1251 for the file; all others are
        // written byte for byte.
        out += utf8 ? Utf8ToCyr(r.bytes) : r.bytes;
        out += "\t\r\n";
    }
    return out;
}

ImportResult ImportLanguageTable(std::string_view file, size_t expectedRows, bool utf8, const Messages& messages) {
    // Fetches message n and puts each value in place of the first %1, %2 and so on, in order. A
    // mark the message lacks is skipped.
    auto text = [&](int n, std::initializer_list<std::string> values) {
        std::string t = messages[n];
        int k = 1;
        for (const std::string& v : values) {
            const std::string mark = "%" + std::to_string(k++);
            if (size_t at = t.find(mark); at != std::string::npos) t.replace(at, mark.size(), v);
        }
        return t;
    };
    ImportResult result;
    CrLineReader reader(file);
    std::string first = reader.Next().value_or("");
    size_t key = first.find("TableLength: ");
    // The first line must hold both the file mark and the length key; otherwise the file is
    // refused with message 126.
    if (first.find(kLanguageFileMark) == std::string::npos || key == std::string::npos) {
        result.problem = text(126, {});
        return result;
    }
    // The count is read from up to eight characters after the 13-character key. It must equal
    // expectedRows exactly, so a file from a table of another length gets message 127.
    int64_t announced = NumberOrZero(Trim(first.substr(key + 13, 8)));
    if (announced != static_cast<int64_t>(expectedRows)) {
        result.problem = text(127, {std::to_string(announced), std::to_string(expectedRows)});
        return result;
    }
    std::vector<TableRow> rows;
    for (size_t k = 0; k < expectedRows; ++k) {
        const std::string where = std::to_string(k + 2);
        auto line = reader.Next();
        if (!line) {
            result.problem = text(128, {where});
            return result;
        }
        size_t addr = line->find("Addr: ");
        size_t str = addr == std::string::npos ? addr : line->find("String: ", addr + 6);
        // The address is read from the ten characters after Addr: , which is room for an address
        // written like 0x0001A2B0. It must also fit in 32 bits.
        auto address = addr == std::string::npos ? std::nullopt : ParseNumber(line->substr(addr + 6, 10));
        if (!address || *address < 0 || *address > 0xFFFFFFFFll || str == std::string::npos) {
            result.problem = text(129, {where});
            return result;
        }
        // The text starts after the eight characters of String: . With no TAB after that point,
        // the rest of the line is taken.
        size_t begin = str + 8;
        // Strings may hold TABs of their own: the line's last one is the end the export wrote.
        size_t tab = line->rfind('\t');
        std::string text =
            line->substr(begin, tab == std::string::npos || tab < begin ? std::string::npos : tab - begin);
        rows.push_back({static_cast<uint32_t>(*address), utf8 ? CyrToUtf8(text) : text});
    }
    // Lines after expectedRows are not read. Rows are returned only when every line parsed, so a
    // refused file never yields part of a table.
    result.rows = std::move(rows);
    return result;
}

void RecalculateTable(std::vector<TableRow>& rows) {
    // Nothing changes for fewer than two rows or a first address of 0. The first row keeps its
    // address, and each later row starts one byte past the previous string, leaving room for its
    // zero. Example: a first row at 0x2000 holding 2 bytes puts the second row at 0x2003.
    if (rows.size() < 2 || rows[0].address == 0) return;
    uint32_t a = rows[0].address;
    for (size_t k = 1; k < rows.size(); ++k) {
        a += static_cast<uint32_t>(rows[k - 1].bytes.size()) + 1;
        rows[k].address = a;
    }
}

void CreateTablePatch(const LanguageTable& table, Journal& journal) {
    // Rows and slots are paired by index; anything past the shorter list is left out.
    const size_t n = std::min(table.rows.size(), table.pointerSlots.size());
    for (size_t k = 0; k < n; ++k) {
        const TableRow& r = table.rows[k];
        // Each slot is pointed at its row's address before the string is written there, so strings
        // repacked by RecalculateTable are referenced at their new places.
        journal.AppendLinkChange(static_cast<int32_t>(table.pointerSlots[k]), static_cast<int32_t>(r.address),
                                 0);
        // Recorded as it is: the string brings its own zero, and a 0x01 in it is text, not a marker.
        journal.AppendRawStringChange(static_cast<int32_t>(r.address), r.bytes + std::string(1, '\0'));
    }
}

namespace {
struct Range {
    int64_t start = 0, end = 0;  // [start, end)
    // Half-open ranges overlap when each starts before the other ends. Ranges that only touch,
    // such as [0, 4) and [4, 8), do not overlap.
    bool Overlaps(const Range& o) const { return start < o.end && o.start < end; }
};
}  // namespace

DeleteLanguageResult DeleteLanguage(LanguageState& state, size_t index, ByteView data, Journal& journal,
                                    FreeSpace& freeSpace) {
    DeleteLanguageResult result;
    const auto firmwareSize = static_cast<int64_t>(data.size());
    std::vector<LanguageHeader>& headers = state.headers;
    // An index out of range, a language already deleted or an empty table all return the default
    // NoStrings before anything is recorded.
    if (index >= headers.size() || headers[index].deleted || state.table.rows.empty()) return result;
    LanguageHeader& gone = headers[index];

    // The group's second language by preference, else the first other one still there.
    std::vector<size_t> group = state.Group(gone.group);
    std::optional<size_t> replacement;
    auto usable = [&](size_t i) { return i != index && !headers[i].deleted; };
    if (group.size() > 1 && usable(group[1])) replacement = group[1];
    for (size_t i : group)
        if (!replacement && usable(i)) replacement = i;
    if (!replacement) {
        result.outcome = DeleteLanguageOutcome::NoReplacement;
        return result;
    }

    // An unused id points at 0, a broken one anywhere: neither marks memory of this language.
    int64_t lowest = firmwareSize, highest = -1;
    // The lowest and highest valid string addresses bound the strings range. Example: strings at
    // 0x20000, 0x20010 and 0x20040 give [0x20000, 0x20040).
    for (const auto& r : state.table.rows) {
        if (r.address == 0 || r.address >= firmwareSize) continue;
        lowest = std::min<int64_t>(lowest, r.address);
        highest = std::max<int64_t>(highest, r.address);
    }
    // The list range leaves out word 0, which is not a string. Example: a list at 0x10000 with
    // count 1000 gives [0x10004, 0x10FA0), which is 3996 bytes.
    const Range list{int64_t(gone.list) + 4, int64_t(gone.list) + 4 * int64_t(gone.count)};
    const Range strings{lowest, highest};  // the last string's own bytes are not freed
    if (list.end > firmwareSize) {
        result.outcome = DeleteLanguageOutcome::ListOutside;
        return result;
    }
    // A region smaller than its own header would have the header written over bytes not freed.
    if (highest < 0 || strings.end - strings.start < kFreeSpaceHeader) {
        result.outcome = DeleteLanguageOutcome::StringsTooSmall;
        return result;
    }
    // Regions that overlap would hand out the same bytes twice; so would deleting a language again
    // after the tables were found anew.
    bool overlap = list.Overlaps(strings);
    for (const FreeRegion& f : freeSpace.regions)
        overlap = overlap || Range{f.start, int64_t(f.start) + f.size}.Overlaps(list) ||
                  Range{f.start, int64_t(f.start) + f.size}.Overlaps(strings);
    if (overlap) {
        result.outcome = DeleteLanguageOutcome::Overlap;
        return result;
    }
    // Other languages' lists are checked whole, word 0 included, against both ranges to free.
    // Deleted languages are passed over through usable.
    for (size_t i = 0; i < headers.size(); ++i) {
        if (!usable(i)) continue;
        const Range other{headers[i].list, int64_t(headers[i].list) + 4 * int64_t(headers[i].count)};
        if (other.Overlaps(list) || other.Overlaps(strings)) {
            result.outcome = DeleteLanguageOutcome::OtherList;
            result.other = i;
            return result;
        }
    }
    // Languages may share strings; one that another language still points at is not this one's to free.
    for (size_t i = 0; i < headers.size(); ++i) {
        if (!usable(i)) continue;
        // Pointers are followed in data rather than in the state's table, so languages that were
        // never read are checked too.
        for (uint32_t k = 1; k < headers[i].count; ++k) {
            const int64_t slot = int64_t(headers[i].list) + 4 * int64_t(k);
            if (slot + 4 > firmwareSize) break;
            const int64_t at = ReadU32(data.data() + slot);
            if (at == 0 || at >= firmwareSize) continue;
            // The whole string up to its zero byte, as a table reads it (at most 255 bytes).
            const size_t room = static_cast<size_t>(std::min<int64_t>(256, firmwareSize - at));
            const void* zero = std::memchr(data.data() + at, 0, room);
            // The end is one past the zero byte. With no zero in the window the whole window
            // counts, so a string cut off by the end of the dump ends there.
            const int64_t end =
                zero ? static_cast<const uint8_t*>(zero) - data.data() + 1 : at + int64_t(room);
            if (Range{at, end}.Overlaps(list) || Range{at, end}.Overlaps(strings)) {
                result.outcome = DeleteLanguageOutcome::OtherStrings;
                result.other = i;
                return result;
            }
        }
    }

    // Every refusal has returned before this point, so the journal and the free-space list only
    // change from here on and are never left half done.
    const auto magic = static_cast<int32_t>(ReadU32(kFreeSpaceMagic));
    // The regions are cast to 32-bit journal values: s1 is 4 * (count - 1), and s2 runs from the
    // lowest string to the highest one.
    const auto r1 = static_cast<int32_t>(list.start), s1 = static_cast<int32_t>(list.end - list.start);
    const auto r2 = static_cast<int32_t>(strings.start),
               s2 = static_cast<int32_t>(strings.end - strings.start);
    const uint32_t target = headers[*replacement].list;
    // Each region gets two records: its size at start + 4, recorded with the magic word, and
    // kFreeSpaceHeader at start + 8.
    journal.AppendLinkChange(r1 + 4, s1, magic);
    journal.AppendLinkChange(r1 + 8, kFreeSpaceHeader, 0);
    journal.AppendLinkChange(r2 + 4, s2, magic);
    journal.AppendLinkChange(r2 + 8, kFreeSpaceHeader, 0);
    // The deleted language's header is pointed at the replacement's list, so it now names that
    // language's strings.
    journal.AppendLinkChange(static_cast<int32_t>(gone.header), static_cast<int32_t>(target), 0);
    // A language deleted earlier in favour of this one would be left pointing into freed memory.
    for (auto& h : headers) {
        if (&h != &gone && h.deleted && h.redirect == gone.list) {
            journal.AppendLinkChange(static_cast<int32_t>(h.header), static_cast<int32_t>(target), 0);
            h.redirect = target;
        }
    }
    // The regions enter freeSpace only after their records are made. The language is marked
    // deleted with its redirect, and a later deletion follows that redirect in the loop above.
    freeSpace.AddRegion(r1, s1);
    freeSpace.AddRegion(r2, s2);
    gone.deleted = true;
    gone.redirect = target;
    state.ClearTable();
    result.outcome = DeleteLanguageOutcome::Deleted;
    result.replacement = *replacement;
    return result;
}

}  // namespace quillon
