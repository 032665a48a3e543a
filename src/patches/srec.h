#pragma once
// Motorola S-records, 32-bit form: binary to S3 lines and back, streamed through large buffers so
// that dumps of hundreds of megabytes convert in bounded memory.
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/atomic_file.h"
#include "core/bytes.h"
#include "core/progress.h"

namespace quillon {

class Messages;

// The two fixed records that frame a written file.
inline constexpr std::string_view kS3HeaderRecord = "S00600004844521B\r\n";
inline constexpr std::string_view kS3EndRecord = "S705A002000058\r\n";
inline constexpr int kS3RecordBytes = 16;

// An address range the writer never writes; both ends included.
struct AddressRange {
    uint32_t start = 0;
    uint32_t stop = 0;
    bool operator==(const AddressRange&) const = default;
};
using ExcludeList = std::vector<AddressRange>;

// One S3 line (with CR LF) for up to 255 - 5 data bytes at address.
std::string S3Record(uint32_t address, ByteView data);

// A file that S-records are appended to. Writes are collected and go to the disk in large blocks;
// a failed block write is remembered and every later call reports it.
class S3Target {
  public:
    S3Target() = default;
    ~S3Target();
    S3Target(const S3Target&) = delete;
    S3Target& operator=(const S3Target&) = delete;

    // Starts a new version of path, which replaces the old one only when Close finds no error;
    // returns an empty string or why it failed.
    std::string Create(const std::string& path);
    bool IsOpen() const { return file_.IsOpen(); }
    // Buffered; the error of this or an earlier block write, or an empty string.
    std::string Append(std::string_view text);
    std::string Flush();
    // Flushes and closes; the first error seen on this file, or an empty string.
    std::string Close();
    // Drops what was appended (a stopped job); the old file stays as it was.
    void Discard();
    const std::string& Error() const { return error_; }

    // Appends the records of one run straight from the bytes whose first one is at address.
    // Records hold 16 bytes counted from the start of the bytes.
    void AppendRecords(uint32_t address, ByteView bytes);

  private:
    void FlushIfFull();
    void WaitForWrite();
    AtomicFile file_;
    std::string buffer_;
    // A full block is written on a second thread while the next one is made, so the records are
    // formatted while the earlier ones go to the disk; file_ is only touched there meanwhile.
    std::string writing_;
    std::future<bool> pending_;
    std::string error_;
};

enum class S3Status {
    kOk,
    kSourceMissing,    // the source cannot be opened, or the target cannot be created (message 20)
    kWrongAddress,     // the part or the start address does not fit the file (message 24)
    kBadRecord,        // a data record with digits that are not hexadecimal, or cut short; stops
    kWriteFailed,      // a block could not be written (message 14); stops
    kStopped,          // the user asked to stop
    kSameFile,         // the target is the source itself, which creating the target would destroy
    kOutsideFirmware,  // a restore row whose bytes do not all lie in the firmware: left out
};

// True when both names lead to one existing file.
bool IsSameFile(const std::string& a, const std::string& b);

struct BinToS3Result {
    S3Status status = S3Status::kOk;
    std::string detail;   // the system's reason for a failed open or write
    int64_t records = 0;  // data records written
};

// Appends the S-records of a binary file to target. Without stop the whole file is written and
// start is the address of its first byte; with stop, the bytes from offset start up to, not
// including, offset stop (lowered to the file's size) are written at their own offsets. Bytes whose
// address lies in an excluded range are left out; what stays falls into runs of consecutive
// addresses. framed puts the header record before and the end record after the data records.
BinToS3Result BinToS3(const std::string& source, S3Target& target, uint32_t start,
                      std::optional<uint32_t> stop, bool framed, const ExcludeList& excludes,
                      Progress& progress);
// The same for bytes held in memory, the first at address (the patch creator's small blocks).
BinToS3Result BytesToS3(ByteView bytes, S3Target& target, uint32_t address, bool framed,
                        const ExcludeList& excludes);

// Writes one run of records: the bytes from firstOffset up to stopOffset of source, each record's
// address being addressBase + the offset of its first byte.
BinToS3Result WriteS3Run(int sourceFd, S3Target& target, int64_t firstOffset, int64_t stopOffset,
                         uint32_t addressBase, Progress& progress);

// The excluded ranges sorted and merged, so that runs can be cut in one pass.
ExcludeList MergedExcludes(const ExcludeList& excludes);

// What a line of an S-record file did not give.
struct S3Issue {
    enum Kind {
        kIgnoredLine,      // not a data record, or a count outside 5..0x25 (message 21)
        kChecksum,         // checksum mismatch (message 22)
        kAddressTooLarge,  // would put bytes at 2 GiB or beyond in a file placed by address
        kBadRecord,        // not hexadecimal or cut short: the conversion ends here
    } kind;
    int64_t line = 0;  // counted from 0
};

struct S3ToBinResult {
    S3Status status = S3Status::kOk;
    std::string detail;
    int64_t badLine = -1;  // the line that ended the conversion (kBadRecord)
    int64_t records = 0, ignoredLines = 0, checksumErrors = 0, refused = 0;
    // Lines that contributed nothing (the command line's exit code 1).
    bool Rejected() const { return checksumErrors + refused > 0; }
};

// Converts an S-record file into a binary file. placeByAddress ("All (with empty address)") puts
// each record's bytes at the file offset of its address, the gaps reading back as zero bytes;
// otherwise ("Part (only with data)") the bytes are appended in the order of the records. Every
// line that gives nothing is reported in order as it is met.
S3ToBinResult S3ToBin(const std::string& source, const std::string& target, bool placeByAddress,
                      Progress& progress, const std::function<void(const S3Issue&)>& report = {});

// The text shown for an issue: message 21 or 22 followed by the line number, or the system's own
// text for the others.
std::string S3IssueText(const Messages& messages, const S3Issue& issue);

}  // namespace quillon
