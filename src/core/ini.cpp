/*
 * Parses INI text into one Line per physical line, recording whether it is a section header, a key
 * line or other text, and writes the lines back verbatim, joined with CR LF. Lookups find the
 * first header whose name matches without regard to case, then scan its key lines up to the next
 * header. Set edits the line list in memory, replacing a key's line in place or inserting a new
 * one. Save writes the whole text through an AtomicFile opened under the guard id that Reload or
 * the last successful Save recorded, then records the new id.
 */
#include "core/ini.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/atomic_file.h"
#include "core/text.h"

namespace quillon {

// The lines are cleared first, so a file that cannot be opened or read leaves an empty list and
// returns false.
bool IniFile::Reload() {
    lines_.clear();
    InputFile in;
    if (!in.Open(path_).empty()) return false;
    guardId_ = in.GuardId();
    const auto text = in.ReadRest();
    if (!text) return false;
    Parse(*text);
    return true;
}

bool IniFile::Exists() const {
    std::error_code ec;
    return std::filesystem::is_regular_file(path_, ec);
}

void IniFile::Parse(const std::string& text) {
    lines_.clear();
    // A file saved by an editor that marks UTF-8 starts with a byte-order mark, not with its first key.
    size_t pos = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    // A line ends at CR, at LF or at CR LF, and a CR LF pair counts as one break: "a\r\r\nb" gives
    // "a", "" and "b". A break at the very end adds no empty line, because the loop stops once pos
    // reaches the size.
    while (pos < text.size()) {
        size_t nl = text.find_first_of("\r\n", pos);
        std::string raw = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (nl == std::string::npos) {
            pos = text.size();
        } else {
            pos = nl + 1;
            if (text[nl] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
        }
        Line line{raw, {}, {}, {}};
        std::string t = Trim(raw);
        // The name runs from the '[' to the first ']', trimmed; anything after that ']' is
        // ignored, so "[ Main ] ;x" names section "Main".
        if (t.size() >= 2 && t.front() == '[' && t.find(']') != std::string::npos) {
            line.section = Trim(t.substr(1, t.find(']') - 1));
            if (line.section.empty()) line.section = " ";  // still a header; matches nothing useful
        } else if (!t.empty() && t[0] != ';') {
            size_t eq = t.find('=');
            if (eq != std::string::npos && eq > 0) {
                line.key = Trim(t.substr(0, eq));
                line.value = Trim(t.substr(eq + 1));
            }
        }
        lines_.push_back(std::move(line));
    }
}

std::string IniFile::Text() const {
    std::string out;
    // Every line gets CR LF, the last one included, so LF-only files and files without a final
    // break come back with CR LF after each line.
    for (const Line& l : lines_) out += l.text + "\r\n";
    return out;
}

// Only the first matching header counts, so keys under a later header of the same name are never
// found.
int IniFile::FindSection(const std::string& section) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (!lines_[i].section.empty() && EqualsNoCase(lines_[i].section, section))
            return static_cast<int>(i);
    return -1;
}

// The scan stops at the next header, and the first matching key wins.
int IniFile::FindKey(int sectionLine, const std::string& key) const {
    for (size_t i = sectionLine + 1; i < lines_.size() && lines_[i].section.empty(); ++i)
        if (!lines_[i].key.empty() && EqualsNoCase(lines_[i].key, key)) return static_cast<int>(i);
    return -1;
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
    int s = FindSection(section);
    if (s < 0) return std::nullopt;
    int k = FindKey(s, key);
    if (k < 0) return std::nullopt;
    return lines_[k].value;
}

std::string IniFile::Read(const std::string& section, const std::string& key,
                          const std::string& fallback) const {
    return Get(section, key).value_or(fallback);
}

bool IniFile::HasSection(const std::string& section) const { return FindSection(section) >= 0; }

std::vector<std::string> IniFile::Keys(const std::string& section) const {
    std::vector<std::string> keys;
    int s = FindSection(section);
    if (s < 0) return keys;
    // Keys come as written, in file order, with any duplicates included.
    for (size_t i = s + 1; i < lines_.size() && lines_[i].section.empty(); ++i)
        if (!lines_[i].key.empty()) keys.push_back(lines_[i].key);
    return keys;
}

// When Save fails, the new value still stays set in memory.
std::string IniFile::Write(const std::string& section, const std::string& key, const std::string& value) {
    Set(section, key, value);
    return Save();
}

std::string IniFile::Save() const {
    if (path_.empty()) return {};
    // Rewriting the file this object read is no output landing on an input.
    AtomicFile out;
    std::string why = out.Open(path_, AtomicFile::Access::kWrites, guardId_);
    if (why.empty()) {
        out.Write(Text());
        why = out.Commit();
    }
    if (!why.empty()) return "cannot write " + path_ + ": " + why;
    // The guard is updated only after a successful commit, so the next Save replaces the file just
    // written.
    guardId_ = out.GuardId();
    return {};
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& rawValue) {
    const std::string value = EscapeControls(rawValue);
    Line line{key + "=" + value, {}, key, value};
    int s = FindSection(section);
    if (s < 0) {
        // A new section goes at the end, separated by one blank line unless the list is empty or
        // already ends blank.
        if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back({"", {}, {}, {}});
        lines_.push_back({"[" + section + "]", section, {}, {}});
        lines_.push_back(line);
    } else {
        int k = FindKey(s, key);
        if (k >= 0) {
            // The key keeps its spelling from the file: setting "volume" over "Volume=3" writes
            // "Volume=...".
            line.key = lines_[k].key;
            line.text = line.key + "=" + value;
            lines_[k] = line;
        } else {
            // After the section's last key, before any blank lines that separate it from the next.
            size_t at = s + 1;
            // Example: a header at 0, keys at 1 and 2, a blank at 3 and the next header at 4 give
            // at = 3. Comment lines count as non-blank, so a key can land after a trailing
            // comment.
            for (size_t i = s + 1; i < lines_.size() && lines_[i].section.empty(); ++i)
                if (!Trim(lines_[i].text).empty()) at = i + 1;
            lines_.insert(lines_.begin() + static_cast<long>(at), line);
        }
    }
}

}  // namespace quillon
