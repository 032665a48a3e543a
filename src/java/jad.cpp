#include "java/jad.h"

#include <dlfcn.h>
#include <zip.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/atomic_file.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

// Every libzip function used here, bound by name at run time.
#define QUILLON_ZIP_FUNCTIONS(X)                                                                            \
    X(zip_discard)                                                                                          \
    X(zip_error_fini)                                                                                       \
    X(zip_error_init_with_code) X(zip_error_strerror) X(zip_fclose) X(zip_file_strerror) X(zip_fopen_index) \
        X(zip_fread) X(zip_name_locate) X(zip_open) X(zip_stat_index) X(zip_strerror)

// libzip and the compression and crypto libraries under it load only when a JAR is read, so
// programs that never open one start without them.
struct ZipApi {
#define QUILLON_ZIP_FUNCTION(name) decltype(&::name) name = nullptr;
    QUILLON_ZIP_FUNCTIONS(QUILLON_ZIP_FUNCTION)
#undef QUILLON_ZIP_FUNCTION
    std::string error;
};

const ZipApi& Zip() {
    static ZipApi api;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = ::dlopen("libzip.so." QUILLON_ZIP_SOVERSION, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!library) {
            const char* why = ::dlerror();
            api.error = "libzip cannot be loaded: " + std::string(why ? why : "unknown error");
            return;
        }
#define QUILLON_ZIP_FUNCTION(name)                                           \
    api.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
    if (!api.name && api.error.empty()) api.error = "libzip lacks " #name;
        QUILLON_ZIP_FUNCTIONS(QUILLON_ZIP_FUNCTION)
#undef QUILLON_ZIP_FUNCTION
    });
    return api;
}

// The attributes a corrected descriptor takes from the archive: the first four from its manifest,
// the last two from the file itself.
constexpr const char* kJadKeys[] = {"MIDlet-1",       "MIDlet-Name",     "MIDlet-Vendor",
                                    "MIDlet-Version", "MIDlet-Jar-Size", "MIDlet-Jar-URL"};
constexpr int kFromManifest = 4;

bool ReadWholeFile(const std::string& path, std::string& out) {
    InputFile in;
    if (!in.Open(path).empty()) return false;
    auto text = in.ReadRest();
    if (!text) return false;
    out = std::move(*text);
    return true;
}

// Descriptors saved by Windows editors start with a UTF-8 byte-order mark, which is no part of the
// first attribute's name.
std::string_view WithoutByteOrderMark(std::string_view text) {
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    if (text.substr(0, kMark.size()) == kMark) text.remove_prefix(kMark.size());
    return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// The name of the attribute a line sets: the text from its start (blanks before it skipped) up to
// its colon. Empty for a line that sets none, such as a wrapped part of a long value, where a
// key's name may well appear further on.
std::string_view AttributeName(std::string_view line) {
    size_t start = 0;
    while (start < line.size() && IsBlank(line[start])) ++start;
    size_t end = start;
    while (end < line.size() && IsNameCharacter(line[end])) ++end;
    const std::string_view name = line.substr(start, end - start);
    while (end < line.size() && IsBlank(line[end])) ++end;
    return end < line.size() && line[end] == ':' ? name : std::string_view();
}

// The value of an attribute line, without the blanks around it.
std::string AttributeValue(std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
    while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
    return std::string(value);
}

// The index in kJadKeys of the attribute a line sets (names compare in any letter case), or -1.
int KeyOf(std::string_view line) {
    const std::string name = ToUpperAscii(AttributeName(line));
    for (int k = 0; k < 6; ++k)
        if (!name.empty() && name == ToUpperAscii(kJadKeys[k])) return k;
    return -1;
}

// The lines of a descriptor, each attribute with the indented lines that continue it (a line that
// starts with a blank and sets no attribute of its own).
std::vector<std::vector<std::string>> DescriptorEntries(std::string_view text) {
    std::vector<std::vector<std::string>> entries;
    for (std::string& line : SplitLines(WithoutByteOrderMark(text))) {
        const bool continues = !line.empty() && IsBlank(line.front()) && AttributeName(line).empty();
        if (continues && !entries.empty())
            entries.back().push_back(std::move(line));
        else
            entries.push_back({std::move(line)});
    }
    return entries;
}

}  // namespace

std::string ReadTextLine(std::string_view text, size_t& pos) {
    std::string line;
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c == '\r' || c == '\n') break;
        line += c;
    }
    return line;
}

std::string ReadJarManifest(const std::string& jarPath, std::string& manifest) {
    if (!Zip().error.empty()) return Zip().error;
    // The archive is often found beside a descriptor rather than named: no output may land on it
    // while it is read, nor later in the same command. zip_open says in its own words why a file
    // cannot be opened.
    InputFile guard;
    (void)guard.Open(jarPath);
    int code = 0;
    zip_t* zip = Zip().zip_open(jarPath.c_str(), ZIP_RDONLY, &code);
    if (!zip) {
        zip_error_t error;
        Zip().zip_error_init_with_code(&error, code);
        std::string why = Zip().zip_error_strerror(&error);
        Zip().zip_error_fini(&error);
        return why;
    }
    std::string why;
    const zip_int64_t index = Zip().zip_name_locate(zip, "META-INF/MANIFEST.MF", ZIP_FL_NOCASE);
    zip_stat_t st;
    if (index < 0 || Zip().zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE)) {
        why = "the archive holds no META-INF/MANIFEST.MF";
    } else if (st.size > kMaxManifestSize) {
        // The size is what the archive's directory claims, not what it holds: a few bytes of a
        // damaged JAR must not make the reader set aside gigabytes.
        why = "the archive's META-INF/MANIFEST.MF claims " + std::to_string(st.size) + " bytes, more than " +
              std::to_string(kMaxManifestSize);
    } else if (zip_file_t* f = Zip().zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0)) {
        manifest.assign(static_cast<size_t>(st.size), '\0');
        const zip_int64_t n = Zip().zip_fread(f, manifest.data(), st.size);
        if (n != static_cast<zip_int64_t>(st.size)) why = Zip().zip_file_strerror(f);
        Zip().zip_fclose(f);
    } else {
        why = Zip().zip_strerror(zip);
    }
    Zip().zip_discard(zip);
    return why;
}

std::string JadPathFor(const std::string& jarPath) {
    if (jarPath.size() < 3) return jarPath + ".jad";
    return jarPath.substr(0, jarPath.size() - 3) + "jad";
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

std::vector<std::string> ManifestEntries(std::string_view manifest) {
    std::vector<std::string> entries;
    for (std::string& line : SplitLines(manifest)) {
        if (!line.empty() && line.front() == ' ' && !entries.empty())
            entries.back().append(line, 1);
        else
            entries.push_back(std::move(line));
    }
    return entries;
}

std::string FindJadFor(const std::string& jarPath) {
    const fs::path wanted = JadPathFor(jarPath);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(wanted, ec))) return wanted.string();
    // A descriptor written on another system may carry ".JAD" or ".Jad": that one is corrected
    // rather than a second one made beside it.
    const std::string stem = wanted.stem().string();
    const fs::path folder = wanted.has_parent_path() ? wanted.parent_path() : fs::path(".");
    std::string found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        if (name.stem().string() == stem && ToUpperAscii(name.extension().string()) == ".JAD" &&
            (found.empty() || name.string() < fs::path(found).filename().string()))
            found = (wanted.has_parent_path() ? it->path() : name).string();
    }
    return found.empty() ? wanted.string() : found;
}

JadResult CreateCorrectJad(const std::string& jarPath) {
    JadResult result;
    std::string manifest;
    if (std::string why = ReadJarManifest(jarPath, manifest); !why.empty()) {
        result.error = why;
        return result;
    }
    std::error_code ec;
    const auto jarSize = fs::file_size(jarPath, ec);
    if (ec) {
        result.error = ec.message();
        return result;
    }
    result.jadPath = FindJadFor(jarPath);
    if (fs::equivalent(result.jadPath, jarPath, ec)) {
        result.error = "the descriptor would replace the archive itself";
        return result;
    }

    // The first entry of each name counts: a later one of the same name is a slip of the maker.
    std::array<std::string, 6> generated;
    for (const std::string& entry : ManifestEntries(WithoutByteOrderMark(manifest))) {
        const int k = KeyOf(entry);
        if (k >= 0 && k < kFromManifest && generated[k].empty()) generated[k] = entry;
    }
    generated[4] = "MIDlet-Jar-Size: " + std::to_string(jarSize);
    generated[5] = "MIDlet-Jar-URL: " + fs::path(jarPath).filename().string();

    std::string old;
    ReadWholeFile(result.jadPath, old);
    // A rewritten entry goes with its continuation lines; every other line stays as it was. An
    // attribute the manifest lacks keeps the descriptor's own entry, since a phone needs it whether
    // it lives in the archive or in the descriptor alone.
    std::array<std::string, 6> kept;
    std::string others;
    for (const std::vector<std::string>& entry : DescriptorEntries(old)) {
        const int k = KeyOf(entry.front());
        if (k < 0) {
            for (const std::string& line : entry) others += line + "\r\n";
            continue;
        }
        if (k >= kFromManifest || !generated[k].empty() || !kept[k].empty()) continue;
        std::string_view first = entry.front();
        while (IsBlank(first.front())) first.remove_prefix(1);
        kept[k] = std::string(first) + "\r\n";
        for (size_t i = 1; i < entry.size(); ++i) kept[k] += entry[i] + "\r\n";
    }
    std::string text;
    for (size_t k = 0; k < generated.size(); ++k) {
        if (generated[k].size() >= 3)
            text += generated[k] + "\r\n";
        else
            text += kept[k];
    }
    text += others;
    if (std::string why = WriteFileAtomically(result.jadPath, text); !why.empty()) {
        result.error = why;
        result.writeFailed = true;
    }
    return result;
}

std::string MakeSuiteName(const std::string& jadPath) {
    std::string jad;
    if (!ReadWholeFile(jadPath, jad)) return {};
    std::string name, vendor;
    bool nameSeen = false, vendorSeen = false;
    for (const std::vector<std::string>& entry : DescriptorEntries(jad)) {
        const std::string key = ToUpperAscii(AttributeName(entry.front()));
        if (key == "MIDLET-NAME" && !nameSeen) {
            name = AttributeValue(entry.front());
            nameSeen = true;
        } else if (key == "MIDLET-VENDOR" && !vendorSeen) {
            vendor = AttributeValue(entry.front());
            vendorSeen = true;
        }
    }
    if (name.empty() || vendor.empty()) return {};
    return EncodeSuiteName(vendor + "_" + name + "_suite");
}

std::string EncodeSuiteName(std::string_view text) {
    std::string out;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x30) {
            out += "%00";
            out += HexPair(u);
        } else {
            if (c >= 'A' && c <= 'Z') out += '#';
            out += c;
        }
    }
    return out;
}

std::string DecodeSuiteName(std::string_view text) {
    std::string s(text);
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '#') {
            s.erase(i, 1);
        } else if (s[i] == '%') {
            const std::string digits = s.substr(i + 1, 4);
            s.erase(i, 1 + digits.size());
            const auto code = ParseNumber("0x" + digits);
            // Text is 8-bit: a code beyond one byte has no character to stand for.
            if (code && *code > 20 && *code <= 0xFF) s.insert(i, 1, static_cast<char>(*code));
            i = i >= 3 ? i - 3 : 0;
        } else {
            ++i;
        }
    }
    return s;
}

}  // namespace quillon
