#pragma once
// The patch porter: loaded patch files checked against the open firmware, and their changes turned
// into journal records, relocated by their identifying bytes when the firmware is another version.
// The "Patch Creator&Porter" tab and quillon-cli apply-patch share it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/progress.h"
#include "patches/spf_file.h"

namespace quillon {

class Firmware;
class Journal;

// The Program value a patch must contain to be accepted: the title this program writes.
constexpr const char* kSpfProgramTitle = "Quillon";

// One loaded patch (the list of them is the porter's).
struct Patches {
    std::string author;
    std::string name;
    std::string version;      // of the patch
    std::string description;  // PatchAbout
    std::string phoneModel;
    std::string firmwareVersion;
    int32_t kind = 0;  // always 0, "Graphic"
    // Every section's own address holds its From or its To, and its id (and the bytes from the id
    // to the change, where the patch vouches for them) stand at their own places too.
    bool madeForThisFirmware = false;
    bool applied = false;  // every section is in: the firmware holds its To, or it went into the journal
    // The byte ranges [start, end) its sections change at their own addresses, sorted.
    std::vector<std::pair<int64_t, int64_t>> ranges;
    // Per section, whether it is known to be in: holding To at its own address in a patch made for
    // this firmware (at loading), or applied or found already applied (by relocation too) since.
    std::vector<bool> sectionsIn;
    TSPFfile file;
};

// What the porter's "applied" column shows: "yes" when every section is in, "part" when some are.
const char* AppliedText(const Patches& patch);

// Why a data section cannot be used: type 0, an empty From or To, From and To of different
// lengths, or an address below 2.
bool SpfSectionValid(const SpfData& section);
bool SpfSectionValid(const SpfSectionLayout& section);

enum class PatchLoadStatus {
    kLoaded,
    kCannotOpen,  // the file could not be opened or read (detail says why)
    kStopped,     // the indexing was stopped; the patch is not added
    kNotOurs,     // the Program value lacks this program's title
    kDuplicate,   // a listed patch has the same name, version and firmware version
    kBadSection,  // a data section is not usable (detail: its number)
    kOverlap,     // two sections change the same bytes (detail: "1 and 2", their numbers)
};
struct PatchLoadResult {
    PatchLoadStatus status = PatchLoadStatus::kLoaded;
    std::string detail;
    std::string patchName;  // the name read from the title, for the messages
};

enum class SectionResult {
    kApplied,    // a record at the section's own address
    kRelocated,  // a record at the place its id was found
    // The firmware holds To already (only with skipAlreadyApplied): at the section's own address in
    // a patch made for this firmware, or at the place the relocation found (target).
    kAlreadyApplied,
    kDeclined,       // not made for this firmware, and relocating was declined
    kNotFound,       // no place holds From
    kBadSection,     // not usable: the command ends
    kNoId,           // relocation asked for, but the section has no id: the command ends
    kJournalFailed,  // the record could not be kept (detail says why): the command ends
    kAmbiguous,      // the id occurs more than once with From after it: no place is guessed
    kGapDiffers,     // the bytes between the id and the place are not those the patch was made over
    kUncertain,      // its id moves it by another distance than the sections beside it (detail)
    kOverlapsPatch,  // another patch applied before changes some of its bytes (detail: its name)
};
struct SectionReport {
    int section = 0;  // from 1
    SectionResult result = SectionResult::kApplied;
    uint32_t address = 0;  // the section's own address
    uint32_t target = 0;   // where the record goes (kApplied, kRelocated), or the place found
    std::string detail;
    int64_t shift = 0;        // kUncertain: how far its id moves it
    int64_t besideShift = 0;  // and how far the nearest sections placed beside it move
};

struct ApplyOptions {
    int32_t startAddr = 0;  // the selected model's StartAddr: where relocation searches begin
    // Sections whose address holds To already are reported and left out of the journal.
    bool skipAlreadyApplied = false;
    // Asked for each section of a patch not made for this firmware: true to look for its place.
    std::function<bool(const Patches&)> askRelocate;
    // Told about each section as soon as it is done, so messages keep their order with questions.
    std::function<void(const SectionReport&)> onSection;
};

class PatchPorter {
  public:
    const std::vector<Patches>& List() const { return patches_; }
    Patches& At(size_t index) { return patches_[index]; }
    size_t Size() const { return patches_.size(); }

    // Loads a patch file and checks it against the firmware; on success it is appended to the
    // list, otherwise the list is unchanged and the file closed. Every data section is checked.
    PatchLoadResult Load(const std::string& path, const Firmware& firmware, Progress& progress);

    // Applies every section of patch index to the journal. In a patch made for this firmware a
    // section goes in at its address; any other section is offered for relocation, and goes in at
    // the occurrence of its id (from StartAddr on) + BytesAfterId where From is, unless From
    // follows another occurrence of the id as well, the bytes between the id and that place are
    // not those the patch vouches for, or the sections placed beside it moved by another distance
    // (then it is skipped). All ids are looked for in one pass. A section that would change bytes
    // an earlier applied patch changes is skipped too (kOverlapsPatch).
    // Returns false when a section ended the command (what the sections before it do still goes in)
    // or when progress said stop (then nothing is added at all; Stopped() tells).
    bool Apply(size_t index, const Firmware& firmware, Journal& journal, int32_t& searchCursor,
               const ApplyOptions& options, Progress& progress);
    // The last Apply was stopped.
    bool Stopped() const { return stopped_; }

    // The first other patch of others whose sections change a byte that patch index changes, at
    // their own addresses; others may hold index itself.
    std::optional<size_t> Overlapping(size_t index, const std::vector<size_t>& others) const;

    // Closes every patch file and empties the list.
    void Clear() {
        patches_.clear();
        written_.clear();
    }

  private:
    struct Written {
        int64_t start, end;
        size_t patch;
    };
    std::vector<Patches> patches_;
    // What Apply put into the journal, so a later patch never writes over an earlier one's bytes.
    std::vector<Written> written_;
    bool stopped_ = false;
};

// Reads data section index into a fresh record, so a key the section lacks reads as empty rather
// than as the value of the section read before.
int ReadSpfSection(TSPFfile& file, int index, SpfData& out);

}  // namespace quillon
