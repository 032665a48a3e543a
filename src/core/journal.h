#pragma once
// The journal of pending changes: one list of records in the order they were made, each tagged
// with its kind and its number within that kind (the numbering the patch table and the reports
// use). Nothing is written into the firmware until a save; large data waits in scratch files named
// in the records. Records go in only through the Append functions, and Pieces says, for any
// record, which bytes it writes where: saving, the S-record patch creator and the patch file
// writers all go through it, in the order of Records(), so where two records share bytes the newer
// one holds.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace quillon {

class Firmware;

// The six lists, numbered as the patch table and the messages number them.
enum class ChangeKind { kString = 1, kPicture = 2, kAddrDim = 3, kJava = 4, kSound = 5, kBin = 6 };
constexpr ChangeKind kAllChangeKinds[] = {ChangeKind::kString, ChangeKind::kPicture, ChangeKind::kAddrDim,
                                          ChangeKind::kJava,   ChangeKind::kSound,   ChangeKind::kBin};

struct StringChange {  // list 1, "String"
    int32_t address = 0;
    std::string bytes;
};
struct ImageChange {  // list 2, "Picture"
    int32_t address = 0;
    int32_t dims = 0;  // width + height * 65536 of the new picture
    std::string tempFile;
    int type = 0;  // the picture format it was encoded in (an ImageType), 0 when not known
};
struct LinkChange {  // list 3, "Addr&Dim"
    int32_t address = 0;
    int32_t value = 0;
    int32_t prefix = 0;  // written at address - 4 when not 0
};
struct JavaChange {  // list 4, "JavaMIDlet"
    int32_t dataAddress = 0;
    int32_t nameAddress = 0;
    int32_t spare = 0;
    std::string tempFile;
    std::string name;
};
struct SoundChange {  // list 5, "Sound/Music"
    int32_t address = 0;
    int32_t size = 0;
    std::string tempFile;
};
struct BinChange {  // list 6, "BIN"
    int32_t address = 0;
    int32_t size = 0;
    std::string tempFile;  // empty for a small record, whose bytes are held in bytes
    Bytes bytes;
};

// One stretch of bytes a record writes: either the bytes themselves or the whole of a scratch file.
struct RecordPiece {
    int64_t address = 0;
    Bytes bytes;       // used when file is empty
    std::string file;  // the scratch file whose bytes are written
    int64_t size = 0;  // bytes written (a file's size as it is now; 0 when it cannot be read)
    bool fileMissing = false;
};

// One record of the journal: its kind, its number within that kind, and the change it belongs to
// (the records one user action made, such as a moved picture and its re-pointed table entry, or the
// sections of one patch, share a group).
struct RecordRef {
    ChangeKind kind = ChangeKind::kString;
    size_t index = 0;
    uint32_t group = 0;
};

struct SaveReport {
    int written = 0;                   // records written
    std::vector<std::string> skipped;  // records whose scratch file could not be read
    std::vector<std::string>
        refused;  // records that would write outside the firmware; nothing of them written
    std::vector<std::string> failures;  // writes that failed; the save is not done when any is here
    // Records every byte of which a later record writes again: saved, but nothing of them remains.
    std::vector<std::string> overwritten;
    bool Ok() const { return failures.empty(); }
};

class Journal {
  public:
    const std::vector<StringChange>& Strings() const { return strings_; }
    const std::vector<ImageChange>& Images() const { return images_; }
    const std::vector<LinkChange>& Links() const { return links_; }
    const std::vector<JavaChange>& Java() const { return java_; }
    const std::vector<SoundChange>& Sounds() const { return sounds_; }
    const std::vector<BinChange>& Bins() const { return bins_; }
    size_t Count(ChangeKind kind) const;

    bool Empty() const;
    int Count() const;

    // Every record, oldest first.
    const std::vector<RecordRef>& Records() const { return order_; }

    // Records appended while a group is open belong to one change (groups nest: the outermost
    // one counts); outside a group every record is a change of its own.
    void OpenGroup();
    void CloseGroup();

    // Where the scratch files of new records go: the running instance's own folder.
    void SetScratchFolder(std::filesystem::path folder) { scratch_ = std::move(folder); }
    const std::filesystem::path& ScratchFolder() const { return scratch_; }

    // The first 0x01 (end-of-string marker) becomes 0x00.
    void AppendStringChange(int32_t address, std::string bytes);
    // The bytes go in exactly as given (a language table's strings keep their 0x01 bytes).
    void AppendRawStringChange(int32_t address, std::string bytes);
    void AppendLinkChange(int32_t address, int32_t value, int32_t prefix);
    // These write the data to a scratch file and record it; they return an empty string or the reason.
    std::string AppendBinChange(ByteView data, int32_t address);
    // The same for bytes that come piece by piece (an empty piece ends them), so a record of many
    // megabytes is never held whole; size is the count they must come to. An error text from next
    // ends the record, which is then not added.
    std::string AppendBinChangeFrom(int32_t address, int64_t size,
                                    const std::function<std::string(Bytes&)>& next);
    // A record of a few bytes kept in memory instead of a scratch file: a patch of ten thousand
    // one-byte sections would otherwise create and remove ten thousand files.
    void AppendSmallBinChange(ByteView data, int32_t address);
    // Removes the BIN records after the first count, with their scratch files (an apply that was
    // stopped takes back what it added).
    void DropBinChangesFrom(size_t count);
    std::string AppendImageChange(ByteView encoded, int32_t address, int32_t dims, int type = 0);
    std::string AppendSoundChange(ByteView data, int32_t address);
    std::string AppendJavaChange(ByteView archive, int32_t dataAddress, int32_t nameAddress,
                                 std::string name);

    // What record index of a list writes, in the order it writes it. javaNameLen is the selected
    // model's length of a Java name field (where a Java record writes the archive's size).
    std::vector<RecordPiece> Pieces(ChangeKind kind, size_t index, int32_t javaNameLen) const;
    // "Picture 2 at 0x00012340" for index 2 of its list: how reports and the patch table name a record.
    std::string RecordName(ChangeKind kind, size_t index) const;

    // Writes every record into the firmware in the order they were made. A record with a piece
    // outside the firmware is refused whole.
    SaveReport SaveAllChanges(Firmware& firmware, int32_t javaNameLen) const;

    // Deletes every scratch file the records name, then empties all lists.
    void DeleteScratchFilesAndClear();

    std::filesystem::path ImageTempName(size_t n) const;
    std::filesystem::path SoundTempName(size_t n) const;
    std::filesystem::path BinTempName(size_t n) const;
    std::filesystem::path JavaTempName(size_t n) const;

  private:
    void Recorded(ChangeKind kind);

    std::filesystem::path scratch_;
    std::vector<RecordRef> order_;
    uint32_t lastGroup_ = 0;
    int openGroups_ = 0;
    std::vector<StringChange> strings_;
    std::vector<ImageChange> images_;
    std::vector<LinkChange> links_;
    std::vector<JavaChange> java_;
    std::vector<SoundChange> sounds_;
    std::vector<BinChange> bins_;
};

// Keeps the records appended during its life in one group.
class ChangeGroup {
  public:
    explicit ChangeGroup(Journal& journal) : journal_(journal) { journal_.OpenGroup(); }
    ~ChangeGroup() { journal_.CloseGroup(); }
    ChangeGroup(const ChangeGroup&) = delete;
    ChangeGroup& operator=(const ChangeGroup&) = delete;

  private:
    Journal& journal_;
};

}  // namespace quillon
