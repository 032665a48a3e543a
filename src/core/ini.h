#pragma once
// INI files as the settings, language and patch files use them: Windows-1251 bytes, section and
// key names matched without regard to case, values taken as they stand (surrounding blanks
// dropped), CR LF lines. A write changes one key in place and keeps every other line and the order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string path) : path_(std::move(path)) { Reload(); }

    // Reads the file again; a missing file reads as empty.
    bool Reload();
    const std::string& Path() const { return path_; }
    bool Exists() const;

    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    std::string Read(const std::string& section, const std::string& key, const std::string& fallback = {}) const;
    bool HasSection(const std::string& section) const;
    std::vector<std::string> Keys(const std::string& section) const;

    // Sets one key and writes the file at once; returns an empty string or why it failed.
    std::string Write(const std::string& section, const std::string& key, const std::string& value);
    // Sets one key in memory only; Save writes all of them in one go. A control character in value
    // is written as an escape (\r, \x1B, ...): a line break would start a line of its own.
    void Set(const std::string& section, const std::string& key, const std::string& value);
    std::string Save() const;

    // Parses text held in memory (tests, and files already read).
    void Parse(const std::string& text);
    std::string Text() const;

private:
    struct Line {
        std::string text;
        std::string section;  // for a header line: its name; empty otherwise
        std::string key;      // for a key line: the key as written; empty otherwise
        std::string value;
    };
    int FindSection(const std::string& section) const;
    int FindKey(int sectionLine, const std::string& key) const;
    std::string path_;
    std::vector<Line> lines_;
    // The guard under which the file was last read or written, so Save may replace it.
    mutable uint64_t guardId_ = 0;
};

}  // namespace quillon
