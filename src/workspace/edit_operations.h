#pragma once
// The editing operations both front ends call: replacing a picture, a melody or a string, changing
// links and applying a patch file's sections. Each records journal changes on the Workspace and
// returns what it did or why it refused; the window asks its questions through the callbacks and
// maps the result to its messages, quillon-cli answers them from its options and prints a line.
// None of them writes the firmware: saving does.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bitmap.h"
#include "core/bytes.h"
#include "core/freespace.h"
#include "core/progress.h"
#include "images/image_table_model.h"
#include "patches/patch_porter.h"
#include "strings/replace_table.h"
#include "strings/string_search.h"

namespace quillon {

class Workspace;

enum class EditStatus {
    kDone,
    kDeclined,             // a question was answered No: nothing recorded
    kNoSuchRow,            // no such row, string or address
    kUnknownType,          // a picture of unknown type cannot be encoded
    kTableEntryElsewhere,  // the row's table entry does not point at the picture (message 141)
    kNotEnoughFreeMemory,  // no free-space region has room (message 50)
    kLargerThanPlace,      // larger than its place, and neither moved nor allowed to grow there
    kBadMelody,            // empty, above 524288 bytes or not SMAF (detail: why)
    kBadSoundRecord,       // the row's table record does not describe its melody
    kNoLink,               // no link holds the address
    kBadPatch,             // the patch file cannot be read or is not one (detail: why)
    kNotApplied,           // a section of the patch cannot be applied here (detail: which, why)
    kCannotRecord,         // a scratch file could not be written (detail: why)
    kNoRoom,               // the old picture's room holds the picture in neither type (detail: why)
};

struct EditResult {
    EditStatus status = EditStatus::kDone;
    int64_t address = -1;         // where the new bytes go
    int64_t size = 0;             // how many bytes go there
    bool moved = false;           // into free memory, with its link re-pointed
    int64_t linkAddress = -1;     // the word re-pointed or resized (table entry + 4, pointer, record + 4)
    std::vector<uint32_t> links;  // link changes and patch sections: where each record goes
    std::string detail;
    // The region headers the free-space search this edit ran left out (the user should hear of a
    // stray or overlapping header before trusting the free memory).
    std::vector<LeftOutHeader> leftOut;
    bool Done() const { return status == EditStatus::kDone; }
};

// Runs "Find Free Space" when the free-space list is empty, so a replacement that needs free
// memory never hears "not enough" only because nobody searched yet. The string searches' cursor
// is left where it was. Returns the headers left out by the search (0 when it did not run).
int EnsureFreeSpaceListed(Workspace& ws, Progress& progress);

// ---- Pictures ----

// "Open table": the image table file's rows, each row whose table entry a pending link change
// re-points following it to the picture's new place.
void LoadImageTableFile(Workspace& ws, std::string_view text);

// The firmware image table at table, read as it will be after saving and imported into the
// workspace's image table as "Read Table" and "Import Finded Table" do; true when the table went
// on past the entry limit.
bool ReadImageTableRows(Workspace& ws, int64_t table, std::optional<int> chosenType = std::nullopt);

// The picture a replacement is for: an image table row as shown.
struct PictureTarget {
    uint32_t address = 0;
    ImageDimension dimension;
    int type = 0;             // ImageType; the new picture is encoded in it
    int64_t oldSize = 0;      // stored bytes of the old picture (a "09" one as decoded)
    uint32_t tableEntry = 0;  // the firmware image table entry, 0 for a row added by hand
};

// The new picture, its pixels at (x + 1, y + 1) as the picture controls hold them.
struct PictureSource {
    const Bitmap* picture = nullptr;
    ImageDimension dimension;  // already cut to at most 320 x 240
    uint16_t key = 0;          // "09": the colour (RGB 5-6-5) that stands for transparency
    bool transparent = false;  // "09": key is used
};

struct PictureQuestions {
    // A larger picture of a table entry: try free memory (message 66)?
    std::function<bool()> placeInFreeMemory;
    // A larger picture that stays: overwrite what follows it (message 18)?
    std::function<bool()> overwriteFollowing;
};

// The stored size of the old picture by its type.
int64_t OldPictureSize(int type, ImageDimension dimension, int64_t decodedSize);

// The target of image table row index as the window shows it: a pending replacement of its
// address counts as the picture there. nullopt when there is no such row or it has no address or
// width*height.
std::optional<PictureTarget> PictureTargetOfRow(const Workspace& ws, size_t index);

// How many bytes the picture at address has before the next listed picture, a listed table entry,
// or the used end of the free region it lies in; nullopt when none of them follows it.
std::optional<int64_t> PictureRoom(const Workspace& ws, uint32_t address);

// Encodes source in the target's type and records it: in place when it fits (or the user lets it
// overwrite what follows), else in free memory with the table entry re-pointed (address and the new
// width and height). The record keeps the picture's type, so later table reads show it as such.
// A RAW-16 or WBMP type guessed from the first byte is taken only when the old picture's room
// holds a picture of that type; else the other type when that fits, else kNoRoom.
EditResult ReplacePicture(Workspace& ws, const PictureTarget& target, const PictureSource& source,
                          const PictureQuestions& ask, Progress& progress);

// The same placement for a picture already encoded in the target's type (carried over from another
// dump): in place when it is not larger, else into free memory as above, the entry taking dimension.
EditResult ReplacePictureBytes(Workspace& ws, const PictureTarget& target, ByteView encoded,
                               ImageDimension dimension, const PictureQuestions& ask, Progress& progress);

// ---- Melodies ----

// Why a melody file cannot replace one: empty, above 524288 bytes (a table record with such a size
// ends the table), or the SMAF parser's reason. Empty when it can.
std::string WhyNotMelody(ByteView data);

// Records data in place of sound table row index (its address), and for a row of the firmware's
// sound table also the new size in its record. The record must lie inside the firmware and hold
// the row's address and size (counting pending changes): a table file made on another dump must
// not steer the size write. allowLarger is asked when data is larger than the row's size.
EditResult ReplaceMelody(Workspace& ws, size_t index, ByteView data,
                         const std::function<bool()>& allowLarger);

// ---- Strings ----

// "Add to String Table" with a free-space search before placing a longer string, when the list
// is empty; askPlace answers message 49.
AddOutcome AddStringReplacement(Workspace& ws, ReplaceTable& table, const AddRequest& request,
                                const std::function<bool()>& askPlace, Progress& progress);

// The string that holds oldText (the first one "Find String" finds from the beginning) becomes
// newText, ended by a zero byte when it is shorter or moves. A longer one moves into free memory
// through its pointer: the pointer slot a language table gives it, else the only link to it; with
// none it is refused. Windows-1251 text, or the phone's UTF-8 when utf8 is set.
EditResult ReplaceString(Workspace& ws, const std::string& oldText, const std::string& newText, bool utf8,
                         Progress& progress);

// The same for a string already found (its address and its bytes as stored): where a string of
// a language table is meant, not the first string that holds the text. An empty string, or an
// empty new text, is declined (kDeclined, detail says so): nothing is recorded.
EditResult ReplaceFoundString(Workspace& ws, const FoundString& found, const std::string& oldText,
                              const std::string& newText, bool utf8, Progress& progress);

// ---- Links ----

// The packed dimension a link change writes in front of the link (width + height * 65536), from
// the dimension texts of the change-address dialog: 0 when newText says what shownText said (only
// the address changes), nullopt when newText cannot be split into width and height.
std::optional<int32_t> LinkDimension(const std::string& shownText, const std::string& newText);

// Points each link at newAddress, with the packed dimension in front of it when not 0.
EditResult ChangeLinks(Workspace& ws, const std::vector<uint32_t>& links, uint32_t newAddress,
                       int32_t packedDimension);

// Every link to from (from the start of the firmware, as `links` finds them) points to to.
EditResult ChangeEveryLink(Workspace& ws, uint32_t from, uint32_t to, Progress& progress);

// ---- Patches ----

// The sections of a patch file as the porter applies them (a section whose bytes are there already
// is left out); relocate looks for the places of a patch made for another version by their id.
// A section that has no place here gives kNotApplied; the sections before it stay recorded, as the
// porter leaves them. onSection hears of each section.
EditResult ApplyPatchFile(Workspace& ws, const std::string& path, bool relocate, Progress& progress,
                          const std::function<void(const SectionReport&)>& onSection = {});

}  // namespace quillon
