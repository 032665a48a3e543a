#pragma once
// The "String Replace Table": replacements collected from "Find String" and "Edit Selected",
// turned into journal records by "Modify File". Entry k belongs to grid row k.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillon {

class FreeSpace;
class Journal;

// The end-of-string marker: stands for the terminating zero while text lives in fields and cells.
constexpr char kEndOfStringMarker = '\x01';

struct StrTable {
    std::string search;       // the search text as typed
    std::string replacement;  // the bytes to write: typed text, marker, UTF-8 when chosen
    int32_t address = 0;      // where it goes, or the start of the region holding its reservation
    bool placed = false;      // holds a reservation in a free-space region
    int32_t pointerSlot = 0;  // address of the pointer that refers to the string, 0 when unknown
    uint16_t length = 0;      // bytes of the replacement, marker included
    bool utf8 = false;
    std::string shown;  // the replacement as typed with its marker, for the grid
};

// The typed replacement, with the marker when asked, converted for a UTF-8 string.
std::string BuildReplacement(const std::string& typed, bool endOfString, bool utf8);

// What "Add to String Table" reads from the fields.
struct AddRequest {
    std::string search;         // "String for Search:"
    std::string replace;        // "String for Replace:" as typed
    std::string found;          // "Searched:"
    std::string startAddrText;  // "Start Address: " exactly as shown
    std::string sizeText;       // "String size:"
    bool endOfString = false;   // "Add End of String code (#0)"
    bool utf8 = false;          // "UTF-8 string"
    int32_t pointerSlot = 0;    // the edited string's pointer slot
};

enum class AddOutcome {
    NotEnoughInformation,  // message 10, nothing added
    Duplicate,             // message 5, nothing added
    Added,
    Placed,       // added with a reservation in free space
    NoFreeSpace,  // message 50; added at the found string's address
};

enum class ModifyOutcome {
    Kept,              // not checked
    Recorded,          // journal records made, entry removed
    AllocationFailed,  // message 52; entry removed
};

class ReplaceTable {
  public:
    std::vector<StrTable> entries;

    // askPlace answers message 49 (place the longer string in free memory?).
    AddOutcome Add(const AddRequest& request, FreeSpace& freeSpace, const std::function<bool()>& askPlace);
    // Reservations stay: they last until the free-space list is rebuilt or emptied.
    void DeleteAll() { entries.clear(); }
    // Removes the checked entries (checked[k] for entry k), giving placed entries' bytes back.
    void DeleteSelected(const std::vector<bool>& checked, FreeSpace& freeSpace);
    // Journals the checked entries and removes them; one outcome per entry as it was before.
    std::vector<ModifyOutcome> Modify(const std::vector<bool>& checked, FreeSpace& freeSpace,
                                      Journal& journal);
};

}  // namespace quillon
