#pragma once
// What the extended mode does with its lists: replacing melodies and Java files by copies of files
// from disk, restoring them, exporting the stored files, and forgetting every replacement.
#include <filesystem>
#include <string>

#include "core/bytes.h"
#include "extended/file_system.h"

namespace quillon {

enum class ReplaceStatus {
    kReplaced,
    kNothing,          // a link, an index out of range, a Java entry without a partner
    kNotSupported,     // pictures
    kAlreadyReplaced,  // message 88
    kWrongType,        // message 28
    kJarMissing,       // message 55
    kNoSuiteName,      // the descriptor names no vendor or no MIDlet name
    kNameTooLong,      // the new path does not fit the table's name field
    kFileError,        // the source cannot be read or the copy cannot be written (detail)
    kEmptyFile,        // an empty source (detail: its name): a size-0 record ends the sound table
    kTooLarge,         // a melody above 524288 bytes (detail: its name): the table ends before it
};
struct ReplaceResult {
    ReplaceStatus status = ReplaceStatus::kNothing;
    std::string detail;  // the file and the system's reason, for kFileError; the name for kNameTooLong
};

// The copy of a replacement in the scratch folder: "extSound_<index>" or "extJava_<index>".
std::filesystem::path ReplacementCopy(const std::filesystem::path& scratch, ExtNode kind, size_t index);

// The largest melody a sound table record holds; a larger size ends the table when it is read.
constexpr int64_t kMaxMelodyBytes = 0x80000;

// "Replace Selected" on a melody: the source must end in ".mmf" (any case), hold at least one byte
// and at most kMaxMelodyBytes; a link cannot be replaced. Region 2's used count follows the size
// change.
ReplaceResult ReplaceSound(ExtendedState& state, size_t index, const std::filesystem::path& source,
                           const std::filesystem::path& scratch);
// "Replace Selected" on a Java file: a file of the entry's own type replaces it; a descriptor
// (.jad) with its archive beside it replaces the entry and its partner under the descriptor's
// suite name. Empty files are refused. Region 3's used count follows.
ReplaceResult ReplaceJava(ExtendedState& state, size_t index, const std::filesystem::path& source,
                          const std::filesystem::path& scratch);

// The other entry of a .jad/.jar pair (the same path but for the extension), or -1.
int JavaPartner(const ExtendedState& state, size_t index);

// "Restore Default File": forgets the replacement, deletes its copy and gives the region its
// count back. A Java entry is restored together with its partner, and not at all without one.
// True when anything was restored.
bool RestoreEntry(ExtendedState& state, ExtNode kind, size_t index);

// "Reload List": every replacement is restored (copies deleted, counts given back), then the three
// lists are emptied so that the next look reads the tables again.
void ForgetReplacements(ExtendedState& state);

// The name a stored file gets on export (UTF-8): "Sound_<n>.mmf", or the last part of a Java path
// after decoding its suite name, with anything that would lead out of the folder replaced, and cut
// to kMaxSafeNameBytes bytes of UTF-8, on a character boundary and keeping its extension.
std::string ExportName(const ExtendedState& state, ExtNode kind, size_t index);
// Writes the stored bytes (not a replacement) of the melody or Java file into folder. Returns an
// empty string, or why it could not; nothing is written for a size of 0 or for pictures.
std::string ExportEntry(const ExtendedState& state, ByteView data, ExtNode kind, size_t index,
                        const std::filesystem::path& folder, std::filesystem::path* written = nullptr);

}  // namespace quillon
