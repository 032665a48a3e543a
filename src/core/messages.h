#pragma once
// The numbered message table (1..88 and the texts added after them), the grid header texts and the short name tables.
// All texts are Windows-1251, like everything else the engine holds.
#include <map>
#include <string>
#include <vector>

namespace quillon {

class IniFile;

class Messages {
public:
    static constexpr int kCount = 88;  // the original table; added texts have numbers above it
    Messages();  // the built-in texts
    // Text of message n; an empty text for numbers the table does not have.
    const std::string& operator[](int n) const;
    void Set(int n, std::string text);
    // Replaces every message whose "Mes" + n key in section "Messages" is not empty.
    void ApplyLanguage(const IniFile& language);

private:
    std::map<int, std::string> texts_;
};

// Header texts of the grids, in Windows-1251.
const std::vector<std::string>& ImagesGridHeaders();
const std::vector<std::string>& StrReplaceGridHeaders();
const std::vector<std::string>& Images09GridHeaders();
const std::vector<std::string>& FindedGridHeaders();
const std::vector<std::string>& TableS3GridHeaders();
const std::vector<std::string>& ExcludesGridHeaders();

// "Unknown", "RAW-16", "WBMP", "09" by image type number; "Unknown" outside 0..3.
const std::string& ImageTypeName(int type);
// "String", "Picture", "Addr&Dim", "JavaMIDlet", "Sound/Music", "BIN" by journal list 1..6.
const std::string& ChangeKindName(int list);

}  // namespace quillon
