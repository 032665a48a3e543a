#include "core/lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/atomic_file.h"

namespace quillon {

std::optional<std::string> CrLineReader::Next() {
    if (pos_ >= text_.size()) return std::nullopt;
    size_t cr = text_.find('\r', pos_);
    if (cr == std::string_view::npos) {
        std::string line(text_.substr(pos_));
        pos_ = text_.size();
        return line;
    }
    std::string line(text_.substr(pos_, cr - pos_));
    pos_ = cr + 2;  // the byte after CR is skipped unconditionally
    return line;
}

namespace {
constexpr size_t kLineBlock = 1 << 20;
}  // namespace

FileLineReader::~FileLineReader() {
    if (fd_ >= 0) ::close(fd_);
}

std::string FileLineReader::Open(const std::string& path, int64_t start) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::string why = fd_ < 0 ? std::strerror(errno) : "it is not a file";
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return why;
    }
    guard_ = GuardedFile(fd_, path, GuardedFile::Role::kInput);
    fileSize_ = st.st_size;
    blockLength_ = 0;
    pos_ = 0;
    blockStart_ = std::clamp<int64_t>(start, 0, fileSize_);
    skipOneEnd_ = eof_ = stopped_ = false;
    error_.clear();
    return {};
}

// Reads the next block after the current one; false at the end of the file or on a failure.
bool FileLineReader::Fill() {
    if (eof_ || stopped_ || fd_ < 0) return false;
    if (blockLength_ > 0) {
        const int64_t done = static_cast<int64_t>(blockLength_);
        blockStart_ += done;
        blockLength_ = 0;
        pos_ = 0;
        if (onBlockDone_ && !onBlockDone_(done)) {
            stopped_ = true;
            return false;
        }
    }
    block_.resize(kLineBlock);  // once: a string's resize writes every new byte
    ssize_t got;
    do got = ::pread(fd_, block_.data(), block_.size(), blockStart_);
    while (got < 0 && errno == EINTR);
    if (got <= 0) {
        if (got < 0) error_ = std::strerror(errno);
        eof_ = true;
        return false;
    }
    blockLength_ = static_cast<size_t>(got);
    return true;
}

std::string_view FileLineReader::Buffered() {
    if (skipOneEnd_ && pos_ < blockLength_) {
        skipOneEnd_ = false;
        if (block_[pos_] == '\r' || block_[pos_] == '\n') ++pos_;
    }
    if (skipOneEnd_) return {};
    return std::string_view(block_.data() + pos_, blockLength_ - pos_);
}

std::optional<std::string> FileLineReader::Next() {
    std::string line;
    if (!NextInto(line)) return std::nullopt;
    return line;
}

bool FileLineReader::NextInto(std::string& line) {
    line.clear();
    lastLength_ = 0;
    bool started = false;
    for (;;) {
        if (pos_ >= blockLength_ && !Fill()) {
            // The end of the file ends the last line; a stop or a failure ends nothing.
            return started && !stopped_ && error_.empty();
        }
        if (skipOneEnd_) {
            skipOneEnd_ = false;
            if (block_[pos_] == '\r' || block_[pos_] == '\n') {
                ++pos_;
                continue;
            }
        }
        if (!started) {
            started = true;
            lastStart_ = blockStart_ + static_cast<int64_t>(pos_);
        }
        // memchr in short windows: quicker than a byte loop on long files of short lines, and a file
        // with only one kind of line end is not searched to the block's end for the other kind.
        size_t q = pos_;
        for (const char* base = block_.data(); q < blockLength_;) {
            const size_t window = std::min<size_t>(blockLength_ - q, 128);
            const char* nl = static_cast<const char*>(std::memchr(base + q, '\n', window));
            const size_t before = nl ? static_cast<size_t>(nl - (base + q)) : window;
            const char* cr = static_cast<const char*>(std::memchr(base + q, '\r', before));
            if (cr || nl) {
                q = static_cast<size_t>((cr ? cr : nl) - base);
                break;
            }
            q += window;
        }
        const size_t n = q - pos_;
        if (line.size() < maxKept_) line.append(block_, pos_, std::min(n, maxKept_ - line.size()));
        lastLength_ += n;
        pos_ = q;
        if (q < blockLength_) {
            ++pos_;
            skipOneEnd_ = true;
            return true;
        }
    }
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    InputFile in;
    if (!in.Open(path).empty()) return std::nullopt;
    return in.ReadRest();
}

std::string WriteWholeFile(const std::string& path, std::string_view bytes) {
    return WriteFileAtomically(path, bytes);
}

}  // namespace quillon
