#pragma once
// ReadCrLine: the line reader of the table and patch files.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// Reads lines from text held in memory: a line ends at CR and the byte after the CR is skipped
// whatever it is (it is taken to be LF); LF alone stays in the line; the end of the text ends the
// last line. Next() gives nullopt once the text is used up.
class CrLineReader {
public:
    explicit CrLineReader(std::string_view text) : text_(text) {}
    std::optional<std::string> Next();
    bool AtEnd() const { return pos_ >= text_.size(); }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
// Writes a whole file through a temporary beside it; returns an empty string or why it failed.
std::string WriteWholeFile(const std::string& path, std::string_view bytes);

}  // namespace quillon
