#pragma once
// The phone's file manager protocol: the connect sequence, the lists of pictures and melodies in
// the phone, uploads into the phone and deletes. Every exchange goes through an AtChannel; what
// the user is shown is the caller's business, from the outcomes returned here.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/progress.h"
#include "phone/at_channel.h"

namespace quillon {

struct PhoneIdentity {
    std::string model, firmware, imei, imsi;  // as the phone gave them (echo and line ends removed)
    std::vector<std::string> missing;         // the queries the phone refused or left unanswered
};

enum class ConnectResult {
    kConnected,
    kNoAnswer,
    kGarbled,       // bytes came, but none made a reply: another speed or other line ends
    kMakerRefused,  // the phone answered the maker query with an error, twice
    kNotSupported,  // the phone named another maker
    kStopped,
};

// Resets the phone (up to five times, until it answers), checks that its maker is "Samsung" (in
// any case), then reads model, firmware, IMEI and IMSI. kNoAnswer also when the maker query or two
// identity queries in a row go unanswered. progress is asked between the resets.
// onAttempt is told the number (1 to 5) of each reset before it is sent.
ConnectResult ConnectSequence(AtChannel& channel, PhoneIdentity& identity, Progress& progress,
                              const std::function<void(int attempt)>& onAttempt = {});
// The firmware text of an AT+INFO reply (already cleaned): the 14th comma-separated field,
// without its quotes.
std::string InfoFirmwareField(std::string text);
// The disconnect's own exchange: a reset whose reply nobody looks at.
void ResetPhone(AtChannel& channel);

enum class PhoneCategory { kPictures, kMelodies };

// One file in the phone: the name as the phone gave it (UTF-8), its size in bytes, and the entry
// number under which it was listed, which is what a delete names.
struct PhoneFile {
    std::string name;
    int32_t size = 0;
    uint16_t index = 0;
};

// The figures of the last memory query.
struct PhoneInfo {
    int32_t memory1 = 0, memory2 = 0;
    int32_t blockSize = 0;  // the phone's block size for uploads ("Auto")
};

// The memory query's reply (cleaned): the 3rd, 4th and 5th values; a value without a comma after
// it reads as 0.
PhoneInfo ParseMemoryReply(std::string_view text);
// The count query's value (what follows "+MELR: "): the number before the first comma, 0 when
// there is no comma; nullopt when a value is not a plain number (an entry's reply has a name).
std::optional<int> ParseCountValue(std::string_view value);

// How one entry's reply line reads.
struct EntryReading {
    enum class Kind {
        kFile,        // file holds it
        kNoName,      // the entry has an empty name: skipped
        kOtherEntry,  // the reply names another entry number: a reply to another ask
        kUnreadable,  // the line is not number, quoted name and size, or text is left over
    };
    Kind kind = Kind::kUnreadable;
    PhoneFile file;
};
// One entry's value (what follows "+MELR: "): entry number, quoted name, size, and for pictures
// further numbers (the type).
EntryReading ParseEntryValue(std::string_view value, PhoneCategory category, uint16_t index);

enum class ListResult {
    kListed,
    kError,     // the phone refused a query with an error, or a plain ERROR twice (message 32)
    kNoAnswer,  // the phone did not answer a query, or an entry twice (message 32)
    kGarbled,   // bytes came that made no reply: another speed or other line ends (message 32)
    kBadReply,  // replies came, but not to the question asked, twice (message 32)
    kStopped,   // the progress asked to stop (the window closes)
};

// The memory query alone: the figures, or nullopt with why (kError, kNoAnswer, kGarbled, kBadReply).
std::optional<PhoneInfo> QueryMemory(AtChannel& channel, PhoneCategory category, ListResult* why = nullptr);

// Asks the phone for the memory figures (into info), the entry count and every entry, appending
// the files to out only when the whole list was read. A value is taken only from a reply with the
// query's prefix, and an entry only from the reply with its own number: a reply to another ask is
// dropped and the answer waited for. Only the entries the phone reports empty ("+CME ERROR") are
// skipped; a query that gets no answer, a plain ERROR or no reply of its own is asked once more,
// and fails the list the second time.
// progress: Begin(count + 1), one Advance per entry.
ListResult QueryFileList(AtChannel& channel, PhoneCategory category, PhoneInfo& info,
                         std::vector<PhoneFile>& out, Progress& progress);

// The largest block an upload can use.
constexpr int kMaxUploadBlock = 4096;

// The type an upload of this file gets: 4 for a melody (extension holds "MMF"), 2 for a GIF and
// 11 for a JPG picture; nullopt when the file does not belong to the category.
std::optional<int> UploadType(PhoneCategory category, const std::filesystem::path& file);

// The upload command of a file: name (UTF-8), size and CRC-32 as the phone wants them.
std::string UploadCommand(PhoneCategory category, int type, const std::string& name, uint32_t size,
                          uint32_t crc);
// The delete command of an entry: a write of an empty name, one byte long, checksum 0.
std::string DeleteCommand(PhoneCategory category, uint16_t index);

struct UploadResult {
    enum class Status {
        kDone,
        kSkipped,     // not a file of the category
        kBadName,     // the name holds a character the command cannot carry (a quote, a line end)
        kCannotRead,  // the file could not be opened or read; detail says why
        kTooLarge,    // 2 GiB or more
        kRefused,     // the phone refused the command: reply holds its error reply
        kNoPrompt,    // the phone answered the command without asking for the data; nothing sent
        kFailed,      // a block was refused, went unanswered or the checksum did not match
        kPhoneGone,   // kFailed, and the closing exchange went unanswered too: the phone is gone
        kStopped,     // the progress asked to stop between blocks
    };
    Status status = Status::kDone;
    std::string reply;   // the refusing reply for kRefused
    std::string detail;  // why the file could not be read, or why the phone did not take it
};
// Sends one file: a reset, the command (expecting the "\r\n>" prompt; a plain ERROR is asked once
// more), the file in blocks of blockSize (1..kMaxUploadBlock; the caller checks), and, unless the
// phone confirmed the last block with "OK", a closing "\r". The confirmation of the last block is
// waited for the channel's ConfirmTimeOut(): the phone writes its flash first. A checksum line
// ("SDNDCRC = a : RECEIVECRC = b : BINSIZE = n") whose two checksums differ fails the upload.
// progress: Begin(size / blockSize + 1), one Advance per block.
UploadResult UploadFile(AtChannel& channel, PhoneCategory category, const std::filesystem::path& file,
                        int blockSize, Progress& progress);

struct DeleteResult {
    enum class Status {
        kDeleted,      // the phone answered "CRCERR", as a delete expects
        kUnconfirmed,  // the phone gave another answer to both tries
        kRefused,      // the phone refused the command: reply holds its error reply
        kNoPrompt,     // the phone answered the command without its prompt: nothing more sent
        kPhoneGone,    // the command went unanswered
    };
    Status status = Status::kDeleted;
    std::string reply;
};
DeleteResult DeleteEntry(AtChannel& channel, PhoneCategory category, uint16_t index);

// The two checksums of an upload's checksum line, as the phone wrote them; nullopt without one.
struct UploadChecksums {
    std::string sent, received;
    bool Match() const;
};
std::optional<UploadChecksums> FindChecksumLine(std::string_view reply);

}  // namespace quillon
