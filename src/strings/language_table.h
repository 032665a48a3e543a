#pragma once
// The phone's language string tables: a model anchor, then a run of language headers
// {list address, count, 0}; each list holds count words, the first of which is not a string.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/progress.h"

namespace quillon {

class FreeSpace;
class Journal;

constexpr uint32_t kMinLanguageCount = 768;
constexpr uint32_t kMaxLanguageCount = 2368;
// Languages whose counts differ by more than this belong to the other group.
constexpr uint32_t kLanguageGroupJump = 8;
constexpr char kDeletedLanguage[] = "Deleted";
constexpr char kLanguageFileMark[] = "Language Table. Created by Quillon.";
constexpr char kLanguageFileHeader[] = "Language Table. Created by Quillon. TableLength: ";

struct LanguageHeader {
    uint32_t header = 0;  // address of the header
    uint32_t list = 0;    // address of its string list
    uint32_t count = 0;   // words in the list
    int group = 0;        // 0: "Messages Lang:", 1: "Menu Language:"
    bool deleted = false;
    uint32_t redirect = 0;  // the list its header was pointed at when it was deleted
};

struct LanguageScan {
    bool anchorFound = false;
    std::vector<LanguageHeader> headers;  // the first group's, then the second's
    // Indices into headers of one group's languages, in list order.
    std::vector<size_t> Group(int group) const;
};

// "Find Table". A hit leaves the cursor as it was before the search; a missing anchor leaves it
// where the failed search put it.
LanguageScan FindLanguageTables(ByteView data, ByteView anchor, int32_t startAddr, int32_t& cursor,
                                Progress& progress);

// "0x0001A2B0 1000": the list address and the count, as the drop-down lists show a language.
std::string LanguageEntryText(const LanguageHeader& h);

struct TableRow {
    uint32_t address = 0;  // of the string
    std::string bytes;     // as stored, up to the zero byte (at most 255)
};

struct LanguageTable {
    std::vector<TableRow> rows;
    std::vector<uint32_t> pointerSlots;  // the pointer slot of each row as read
};

// The count - 1 strings of the list. Words past the end of the dump are not read.
LanguageTable ReadLanguageTable(ByteView data, uint32_t list, uint32_t count);

// The table file: a header line, then "Addr: ...<TAB>String: ...<TAB>" per row, CR LF line ends.
// utf8: the strings are UTF-8 in the firmware and go to the file as Windows-1251.
std::string ExportLanguageTable(const std::vector<TableRow>& rows, bool utf8);

struct ImportResult {
    std::vector<TableRow> rows;
    std::string problem;  // empty when the file was taken
};
// Reads a table file made for a table of expectedRows strings. A file of another kind, another
// length, or a line without its address or string is refused whole.
ImportResult ImportLanguageTable(std::string_view file, size_t expectedRows, bool utf8);

// Packs the strings one after the other from the first one's address, each with its zero byte.
void RecalculateTable(std::vector<TableRow>& rows);

// Per row: its pointer slot gets the row's address, and the string with a zero byte goes there.
void CreateTablePatch(const LanguageTable& table, Journal& journal);

enum class DeleteLanguageOutcome {
    Deleted,
    NoReplacement,    // no other language of its group is left to take its place
    StringsTooSmall,  // the strings span less than a region header
    NoStrings,
};

struct DeleteLanguageResult {
    DeleteLanguageOutcome outcome = DeleteLanguageOutcome::NoStrings;
    size_t replacement = 0;  // index of the language whose list the deleted header now uses
};

// Frees the list and the strings of headers[index] as two free-space regions and points its
// header at another language of the same group (the group's second one when it can). Languages
// deleted earlier that used this one's list follow it to the replacement. Records nothing unless
// all of it can be recorded.
DeleteLanguageResult DeleteLanguage(std::vector<LanguageHeader>& headers, size_t index,
                                    const std::vector<TableRow>& rows, Journal& journal,
                                    FreeSpace& freeSpace);

}  // namespace quillon
