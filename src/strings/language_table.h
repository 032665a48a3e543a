#pragma once
// The phone's language string tables: a model anchor, then a run of language headers
// {list address, count, 0}; each list holds count words, the first of which is not a string.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/language_state.h"
#include "core/progress.h"

namespace quillon {

class Messages;

class FreeSpace;
class Journal;

constexpr uint32_t kMinLanguageCount = 768;
constexpr uint32_t kMaxLanguageCount = 2368;
// Languages whose counts differ by more than this belong to the other group.
constexpr uint32_t kLanguageGroupJump = 8;
constexpr char kDeletedLanguage[] = "Deleted";
constexpr char kLanguageFileMark[] = "Language Table. Created by Quillon.";
constexpr char kLanguageFileHeader[] = "Language Table. Created by Quillon. TableLength: ";

// The header scan of "Find Table": repeated searches for six zero bytes, the first starting at
// `from` (the cursor the searches continue from), each hit b taken as a header at b - 6 when its
// count lies in 768..2368. An out-of-range count is passed over before the first header and ends
// the run after it; so do the end of the dump and a stop. "Find All Resources" calls it with the
// offset of the anchor it found. The workspace's cursor is not touched.
std::vector<LanguageHeader> ScanLanguageHeaders(ByteView data, int64_t from, Progress& progress);

// "Find Table": clears the state, finds the model's anchor (from startAddr when it is not 0, else
// from the beginning) and scans for headers from its last byte; an anchor at offset 0 gives no
// headers. False when the anchor is not there; the cursor is then where the failed search put it,
// otherwise as it was before.
[[nodiscard]] bool FindLanguageTables(LanguageState& state, ByteView data, ByteView anchor, int32_t startAddr,
                                      int32_t& cursor, Progress& progress);

// "0x0001A2B0 1000": the list address and the count, as the drop-down lists show a language.
std::string LanguageEntryText(const LanguageHeader& h);

// The count - 1 strings of the list. Words past the end of the dump are not read.
LanguageTable ReadLanguageTable(ByteView data, uint32_t list, uint32_t count);

enum class ReadLanguageOutcome {
    Read,
    Deleted,         // the language was deleted: nothing read, the table is empty
    NoSuchLanguage,  // nothing changed
};
// "Read Table" of headers[index] into the state's table.
[[nodiscard]] ReadLanguageOutcome ReadLanguage(LanguageState& state, ByteView data, size_t index);

// The table file: a header line, then "Addr: ...<TAB>String: ...<TAB>" per row, CR LF line ends.
// utf8: the strings are UTF-8 in the firmware and go to the file as Windows-1251.
std::string ExportLanguageTable(const std::vector<TableRow>& rows, bool utf8);

struct ImportResult {
    std::vector<TableRow> rows;
    std::string problem;  // empty when the file was taken; else the message's text, in the messages' language
};
// Reads a table file made for a table of expectedRows strings. A file of another kind, another
// length, or a line without its address or string is refused whole.
ImportResult ImportLanguageTable(std::string_view file, size_t expectedRows, bool utf8, const Messages& messages);

// Packs the strings one after the other from the first one's address, each with its zero byte.
void RecalculateTable(std::vector<TableRow>& rows);

// Per row: its pointer slot gets the row's address, and the string with a zero byte goes there.
void CreateTablePatch(const LanguageTable& table, Journal& journal);

enum class DeleteLanguageOutcome {
    Deleted,
    NoStrings,        // no table read for a language that is still there
    NoReplacement,    // no other language of its group is left to take its place
    StringsTooSmall,  // the strings inside the firmware span less than a region header
    ListOutside,      // its list does not lie wholly inside the firmware
    Overlap,          // a range to free overlaps free memory already listed, or the other range
    OtherList,        // another language's list lies in a range to free
    OtherStrings,     // a string of another language lies in a range to free (other names it)
};

struct DeleteLanguageResult {
    DeleteLanguageOutcome outcome = DeleteLanguageOutcome::NoStrings;
    size_t replacement = 0;  // index of the language whose list the deleted header now uses
    size_t other = 0;        // OtherList, OtherStrings: the language in the way
};

// Frees the list and the strings of headers[index] (the state's table holds its strings) as two
// free-space regions and points its header at another language of the same group (the group's
// second one when it can). String pointers of 0 or outside the firmware are no strings of it.
// The other languages' lists and strings (read from data) must lie outside both ranges.
// Languages deleted earlier that used this one's list follow it to the replacement. Records
// nothing, and changes nothing, unless all of it can be recorded; on success the table is cleared.
[[nodiscard]] DeleteLanguageResult DeleteLanguage(LanguageState& state, size_t index, ByteView data,
                                                  Journal& journal, FreeSpace& freeSpace);

}  // namespace quillon
