#pragma once
// The .jad descriptor of a Java application, made or corrected from its .jar, and the suite names
// under which the phone's file system keeps applications.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// One line from pos: up to and including a CR or an LF, which are not part of it. A CR LF pair
// therefore gives the line and then an empty line.
std::string ReadTextLine(std::string_view text, size_t& pos);

// A manifest is a few lines of text; one that claims more than this is refused.
constexpr size_t kMaxManifestSize = 1 << 20;
// The member META-INF/MANIFEST.MF of a JAR, read straight from the archive. Returns an empty
// string or why it could not be read.
std::string ReadJarManifest(const std::string& jarPath, std::string& manifest);

// The JAR's path with its last three characters replaced by "jad" (GAME.JAR gives GAME.jad).
std::string JadPathFor(const std::string& jarPath);

// The lines of a text; a CR LF pair, a lone CR and a lone LF each end one line.
std::vector<std::string> SplitLines(std::string_view text);
// The entries of a JAR manifest: a line that starts with one blank continues the line before it
// (the format wraps lines at 72 bytes), so it is joined to it without that blank.
std::vector<std::string> ManifestEntries(std::string_view manifest);
// The descriptor beside the JAR: an existing one whose extension is "jad" in any letter case,
// else JadPathFor's name.
std::string FindJadFor(const std::string& jarPath);

struct JadResult {
    std::string error;         // empty when the JAD was written
    bool writeFailed = false;  // the error is why the descriptor could not be written
    std::string jadPath;
};
// Writes the JAD beside the JAR: the manifest's MIDlet-1, -Name, -Vendor and -Version entries (or,
// for one the manifest lacks, the old JAD's own), the JAR's true size and file name, then every
// other line of the old JAD in its order, each ended by CR LF. An attribute is named from the start
// of its line (blanks before it and a byte-order mark before the file skipped) up to its colon, in
// any letter case. A JAR that cannot be read or has no manifest leaves everything untouched.
JadResult CreateCorrectJad(const std::string& jarPath);

// Vendor + "_" + name + "_suite", encoded: characters below '0' as "%00" and two hex digits,
// "#" before each capital letter. The values are those of the JAD's first MIDlet-Vendor and
// MIDlet-Name attributes, without the blanks around them. Empty when the JAD names no vendor or no
// name (or is unreadable).
std::string MakeSuiteName(const std::string& jadPath);
std::string EncodeSuiteName(std::string_view text);
std::string DecodeSuiteName(std::string_view text);

}  // namespace quillon
