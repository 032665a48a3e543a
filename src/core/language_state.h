#pragma once
// What is known of the open firmware's language string tables: the headers found, the strings of
// the language read last with their pointer slots, and the pointer slot of the string handed to
// search and replace. Plain data held by the workspace; src/strings fills and changes it, and the
// Strings page and quillon-cli read it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

struct LanguageHeader {
    uint32_t header = 0;  // address of the header
    uint32_t list = 0;    // address of its string list
    uint32_t count = 0;   // words in the list
    int group = 0;        // 0: "Messages Lang:", 1: "Menu Language:"
    bool deleted = false;
    uint32_t redirect = 0;  // the list its header was pointed at when it was deleted
};

struct TableRow {
    uint32_t address = 0;  // of the string
    std::string bytes;     // as stored, up to the zero byte (at most 255)
};

struct LanguageTable {
    std::vector<TableRow> rows;
    std::vector<uint32_t> pointerSlots;  // the pointer slot of each row as read
};

struct LanguageState {
    std::vector<LanguageHeader> headers;  // the first group's, then the second's
    LanguageTable table;                  // the language read last, as edited since
    int32_t editedPointerSlot = 0;        // of the string handed to search and replace; 0: none

    // Indices into headers of one group's languages, in list order.
    std::vector<size_t> Group(int group) const {
        std::vector<size_t> out;
        for (size_t i = 0; i < headers.size(); ++i)
            if (headers[i].group == group) out.push_back(i);
        return out;
    }
    // The header shown at a position of a group's drop-down list.
    std::optional<size_t> InGroup(int group, int position) const {
        std::vector<size_t> g = Group(group);
        if (position < 0 || static_cast<size_t>(position) >= g.size()) return std::nullopt;
        return g[static_cast<size_t>(position)];
    }
    // Forgets the table read and the edited string's pointer slot, as every rebuild of the list does.
    void ClearTable() {
        table = LanguageTable();
        editedPointerSlot = 0;
    }
    void Clear() {
        headers.clear();
        ClearTable();
    }
};

}  // namespace quillon
