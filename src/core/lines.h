#pragma once
// ReadCrLine: the line reader of the table and patch files.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/atomic_file.h"

namespace quillon {

// Reads lines from text held in memory: a line ends at CR and the byte after the CR is skipped
// whatever it is (it is taken to be LF); LF alone stays in the line; the end of the text ends the
// last line. Next() gives nullopt once the text is used up.
class CrLineReader {
public:
    explicit CrLineReader(std::string_view text) : text_(text) {}
    std::optional<std::string> Next();
    // The same into line, whose memory is kept from one call to the next (long files of short
    // lines); false where Next gives nullopt.
    bool NextInto(std::string& line);
    bool AtEnd() const { return pos_ >= text_.size(); }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// Reads the lines of a file in 1 MiB blocks, starting at a given file position, so files of any
// size are read in constant memory. A line ends at CR or at LF, and one CR or LF right after that
// end belongs to it (CR LF and LF CR end one line, as do CR and LF alone); the end of the file ends
// the last line. Only the first maxKept bytes of a line are kept; LastLength() tells its length.
class FileLineReader {
public:
    explicit FileLineReader(size_t maxKept = std::string::npos) : maxKept_(maxKept) {}
    ~FileLineReader();
    FileLineReader(const FileLineReader&) = delete;
    FileLineReader& operator=(const FileLineReader&) = delete;

    // Opens path and places the reader at offset start; returns an empty string or why it failed.
    std::string Open(const std::string& path, int64_t start = 0);
    // Called with the size of each block once its lines have all been handed out; answering false
    // stops the reading (Stopped()). Long readers move their progress here.
    void OnBlockDone(std::function<bool(int64_t)> hook) { onBlockDone_ = std::move(hook); }

    // The next line; nullopt at the end of the file, on a read error (Error()) or after a stop.
    std::optional<std::string> Next();
    // The same into line, whose memory is kept from one call to the next (long files of short
    // lines); false where Next gives nullopt.
    bool NextInto(std::string& line);
    size_t LastLength() const { return lastLength_; }
    // The rest of the current block from where the next line starts, for a caller that takes
    // well-formed lines straight from it instead of through NextInto; empty when the block is used
    // up (NextInto then reads on).
    std::string_view Buffered();
    // The caller took the first n bytes of Buffered() as whole lines, each with all of its line end.
    void Skip(size_t n) { pos_ += n; }
    // File offset of the first byte of the line Next gave last.
    int64_t LastLineStart() const { return lastStart_; }
    int64_t FileSize() const { return fileSize_; }
    const std::string& Error() const { return error_; }
    bool Stopped() const { return stopped_; }

private:
    bool Fill();
    int fd_ = -1;
    GuardedFile guard_;  // no output of the program lands on the file while it is read
    size_t maxKept_;
    std::string block_;  // kept at its full size; only blockLength_ bytes hold the file
    size_t blockLength_ = 0;
    size_t pos_ = 0;         // next byte of block_
    int64_t blockStart_ = 0;  // file offset of block_[0]
    int64_t fileSize_ = 0;
    bool skipOneEnd_ = false, eof_ = false, stopped_ = false;
    size_t lastLength_ = 0;
    int64_t lastStart_ = 0;
    std::string error_;
    std::function<bool(int64_t)> onBlockDone_;
};

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
// Writes a whole file through a temporary beside it; returns an empty string or why it failed.
std::string WriteWholeFile(const std::string& path, std::string_view bytes);

}  // namespace quillon
