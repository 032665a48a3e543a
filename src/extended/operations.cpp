/*
 * Replaces melodies and Java entries of the extended lists with copies of files from disk, kept in
 * a scratch folder. It also undoes those replacements and exports the stored files. A replacement
 * reads the source whole and refuses empty input. It writes the copy to ReplacementCopy's path,
 * then records the copy's path and size on the entry and adds the size difference to the region's
 * size2. Restoring deletes the copy and adds the opposite difference, so size2 carries exactly the
 * changes still in force. Java replacements and restores act on a .jad/.jar pair found by
 * JavaPartner. Export reads only the firmware's stored bytes, never the copies.
 */
#include "extended/operations.h"

#include <system_error>

#include "core/codepage.h"
#include "core/lines.h"
#include "core/paths.h"
#include "core/text.h"
#include "java/jad.h"
#include "profiles/sdf_file.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
// Prefix of every new Java path; its length counts against NameField.
const char kS100[] = "e:\\S100\\";

std::string Upper(const std::string& s) { return ToUpperAscii(s); }

// The extension with its dot, upper case; empty when the name has no dot.
std::string Extension(const std::string& name) {
    // rfind takes the last dot, so "a.b.jar" gives ".JAR" and "readme" gives an empty string.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : Upper(name.substr(dot));
}

// Matches ".JAR" or ".JAD" anywhere in the path, not only at its end.
bool IsJavaPair(const std::string& path) {
    const std::string u = Upper(path);
    return u.find(".JAR") != std::string::npos || u.find(".JAD") != std::string::npos;
}

// The record length less 8 bytes; a length of 8 or less gives 0, so every new path is then too
// long.
size_t NameField(const ExtendedState& state) {
    const int64_t length = state.description.javaTableLength;
    return length > 8 ? static_cast<size_t>(length - 8) : 0;
}

// The source bytes stay in memory after writing because their count becomes the entry's
// replacementSize.
struct Copy {
    std::string bytes;
    fs::path target;
};

// kReplaced here only means "go on": each caller continues on kReplaced and returns any other
// result unchanged.
ReplaceResult ReadSource(const fs::path& source, Copy& copy) {
    auto bytes = ReadWholeFile(source.string());
    if (!bytes) return {ReplaceStatus::kFileError, source.string() + ": it cannot be read"};
    copy.bytes = std::move(*bytes);
    return {ReplaceStatus::kReplaced, {}};
}

// A replacement must hold something: an empty section makes the porter refuse the whole patch.
ReplaceResult CheckNotEmpty(const fs::path& source, const Copy& copy) {
    if (copy.bytes.empty()) return {ReplaceStatus::kEmptyFile, Utf8ToCp1251(source.filename().string())};
    return {ReplaceStatus::kReplaced, {}};
}

// WriteWholeFile answers with an empty string on success, otherwise the reason, which is joined to
// the target path.
ReplaceResult WriteCopy(const Copy& copy) {
    if (std::string why = WriteWholeFile(copy.target.string(), copy.bytes); !why.empty())
        return {ReplaceStatus::kFileError, copy.target.string() + ": " + why};
    return {ReplaceStatus::kReplaced, {}};
}

// giveBack is signed and added to size2; callers pass stored size minus replacement size, which
// undoes the change made when replacing. A failed remove is swallowed through ec, so a vanished
// copy still lets the entry be restored.
template <typename Record>
void Forget(Record& r, DataRegion& region, int64_t giveBack) {
    std::error_code ec;
    fs::remove(r.replacement, ec);
    r.replacement.clear();
    r.replacementSize = 0;
    region.size2 += giveBack;
}

// A Cyrillic letter takes two bytes in UTF-8: cut before the conversion, a name that fits the
// table's field may still be too long for the file system, and cut in its Windows-1251 form it
// loses its extension. The cut comes after the conversion, keeps whole characters and the
// extension, and leaves the name within what a safe file name may hold.
constexpr size_t kMaxKeptExtension = 16;

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte. Example: in "aбв" (61 D0
// B1 D0 B2), at = 2 lands on B1 and moves back to 1. Positions 0 and at or past the end are
// returned as given.
size_t CharacterBoundary(const std::string& s, size_t at) {
    while (at > 0 && at < s.size() && (static_cast<uint8_t>(s[at]) & 0xC0) == 0x80) --at;
    return at;
}

// The extension is kept only when its dot is not the first byte and it spans at most
// kMaxKeptExtension bytes with the dot. The stem is cut to the limit less the extension's length.
// Example: an overlong "…name.jar" keeps ".jar" and cuts its stem to kMaxSafeNameBytes − 4 bytes,
// moved back further if that would split a character.
std::string CutFileName(const std::string& name) {
    if (name.size() <= kMaxSafeNameBytes) return name;
    const size_t dot = name.rfind('.');
    const std::string extension =
        dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxKeptExtension ? name.substr(dot) : "";
    const std::string stem = name.substr(0, name.size() - extension.size());
    return stem.substr(0, CharacterBoundary(stem, kMaxSafeNameBytes - extension.size())) + extension;
}

// Unlike RestoreEntry, this needs no partner, so ForgetReplacements can reach lone entries; an
// entry without a replacement is left untouched.
void RestoreJava(ExtendedState& state, size_t i) {
    extJavaType& j = state.files.java[i];
    if (!j.replacement.empty()) {
        Forget(j, state.Region(3), static_cast<int64_t>(j.size) - j.replacementSize);
        j.newPath.clear();
    }
}

}  // namespace

// The copy is named by list index, so replacing the same entry again writes the same file. Every
// kind but kSounds gets the Java prefix.
fs::path ReplacementCopy(const fs::path& scratch, ExtNode kind, size_t index) {
    return scratch / ((kind == ExtNode::kSounds ? "extSound_" : "extJava_") + std::to_string(index));
}

// Out-of-range indexes and links return the default result, kNothing. All checks run before the
// copy is written, so a refused source leaves no file in the scratch folder.
ReplaceResult ReplaceSound(ExtendedState& state, size_t index, const fs::path& source,
                           const fs::path& scratch) {
    if (index >= state.files.sounds.size()) return {};
    extSndType& s = state.files.sounds[index];
    if (s.link >= 0) return {};
    if (!s.replacement.empty()) return {ReplaceStatus::kAlreadyReplaced, {}};
    const std::string name = source.filename().string();
    // Only the last four characters are examined (the whole name when it has four or fewer),
    // upper-cased, so "song.MMF" passes and "song.mmf.txt" does not.
    if (Upper(name.size() > 4 ? name.substr(name.size() - 4) : name).find(".MMF") == std::string::npos)
        return {ReplaceStatus::kWrongType, {}};
    Copy copy{{}, ReplacementCopy(scratch, ExtNode::kSounds, index)};
    if (auto r = ReadSource(source, copy); r.status != ReplaceStatus::kReplaced) return r;
    if (auto r = CheckNotEmpty(source, copy); r.status != ReplaceStatus::kReplaced) return r;
    // The limit itself is allowed: 524288 bytes passes, 524289 is refused.
    if (static_cast<int64_t>(copy.bytes.size()) > kMaxMelodyBytes)
        return {ReplaceStatus::kTooLarge, Utf8ToCp1251(source.filename().string())};
    if (auto r = WriteCopy(copy); r.status != ReplaceStatus::kReplaced) return r;
    s.replacement = copy.target.string();
    s.replacementSize = static_cast<int64_t>(copy.bytes.size());
    // Example: stored 1000 bytes, replacement 1500 bytes: size2 grows by 500; a smaller file
    // shrinks it.
    state.Region(2).size2 += s.replacementSize - s.size;
    return {ReplaceStatus::kReplaced, {}};
}

// The stem keeps the dot and drops the last three characters, so "…\\game.jad" looks for
// "…\\game.". The first other entry in list order whose path starts with that stem is returned.
int JavaPartner(const ExtendedState& state, size_t index) {
    const auto& list = state.files.java;
    if (index >= list.size()) return -1;
    const std::string& path = list[index].path;
    const std::string stem = path.substr(0, path.size() >= 3 ? path.size() - 3 : 0);
    for (size_t i = 0; i < list.size(); ++i)
        if (i != index && list[i].path.compare(0, stem.size(), stem) == 0) return static_cast<int>(i);
    return -1;
}

// A source that is not a .jad replaces only the selected entry and must share its extension. A
// .jad source replaces the selected entry together with its partner.
ReplaceResult ReplaceJava(ExtendedState& state, size_t index, const fs::path& source,
                          const fs::path& scratch) {
    auto& list = state.files.java;
    if (index >= list.size()) return {};
    const std::string fileName = source.filename().string();
    if (Extension(fileName) != ".JAD") {
        extJavaType& j = list[index];
        if (Extension(fileName) != Extension(j.path)) return {ReplaceStatus::kWrongType, {}};
        if (!j.replacement.empty()) return {ReplaceStatus::kAlreadyReplaced, {}};
        // Length is checked after converting to Windows-1251, where each character takes one byte.
        const std::string newPath = kS100 + Utf8ToCp1251(fileName);
        if (newPath.size() > NameField(state)) return {ReplaceStatus::kNameTooLong, newPath};
        Copy copy{{}, ReplacementCopy(scratch, ExtNode::kJava, index)};
        if (auto r = ReadSource(source, copy); r.status != ReplaceStatus::kReplaced) return r;
        if (auto r = CheckNotEmpty(source, copy); r.status != ReplaceStatus::kReplaced) return r;
        if (auto r = WriteCopy(copy); r.status != ReplaceStatus::kReplaced) return r;
        j.replacement = copy.target.string();
        j.replacementSize = static_cast<int64_t>(copy.bytes.size());
        j.newPath = newPath;
        state.Region(3).size2 += j.replacementSize - j.size;
        return {ReplaceStatus::kReplaced, {}};
    }

    // The pair branch also runs when the selected entry is a .jar, as long as the source is a
    // .jad.
    if (!IsJavaPair(list[index].path)) return {};
    const int partner = JavaPartner(state, index);
    if (partner < 0) return {};
    // The partner is replaced with it, so a partner that has a replacement must be restored first
    // too, or its copy and its count would be lost.
    if (!list[index].replacement.empty() || !list[partner].replacement.empty())
        return {ReplaceStatus::kAlreadyReplaced, {}};
    const std::string src = source.string();
    // The last four characters are ".jad" in some case. Example: "C:/g/Game.jad" tries
    // "C:/g/Game.jar", then "C:/g/Game.JAR".
    const std::string base = src.substr(0, src.size() - 4);
    fs::path jar = base + ".jar";
    std::error_code ec;
    if (!fs::is_regular_file(jar, ec)) jar = base + ".JAR";
    if (!fs::is_regular_file(jar, ec)) return {ReplaceStatus::kJarMissing, {}};
    // The roles come from the table's paths, not from the source, so each copy lands on the entry
    // of its own type.
    const bool selectedIsArchive = Upper(list[index].path).find(".JAR") != std::string::npos;
    const size_t archive = selectedIsArchive ? index : static_cast<size_t>(partner);
    const size_t descriptor = selectedIsArchive ? static_cast<size_t>(partner) : index;
    // An empty suite name refuses the pair and reports the descriptor's path.
    const std::string name = MakeSuiteName(src);
    if (name.empty()) return {ReplaceStatus::kNoSuiteName, src};
    const std::string jadPath = kS100 + name + ".jad", jarPath = kS100 + name + ".jar";
    // Only the .jad path is measured: the .jar path has the same length.
    if (jadPath.size() > NameField(state)) return {ReplaceStatus::kNameTooLong, jadPath};

    Copy jad{{}, ReplacementCopy(scratch, ExtNode::kJava, descriptor)};
    Copy jarCopy{{}, ReplacementCopy(scratch, ExtNode::kJava, archive)};
    // Every read and empty check runs before any write, so a refusal leaves nothing in the scratch
    // folder.
    if (auto r = ReadSource(source, jad); r.status != ReplaceStatus::kReplaced) return r;
    if (auto r = ReadSource(jar, jarCopy); r.status != ReplaceStatus::kReplaced) return r;
    if (auto r = CheckNotEmpty(source, jad); r.status != ReplaceStatus::kReplaced) return r;
    if (auto r = CheckNotEmpty(jar, jarCopy); r.status != ReplaceStatus::kReplaced) return r;
    // If either write fails, both copies are removed; removing one never written fails quietly
    // through ec. A half-written pair is never left behind.
    for (const Copy* c : {&jad, &jarCopy})
        if (auto r = WriteCopy(*c); r.status != ReplaceStatus::kReplaced) {
            fs::remove(jad.target, ec);
            fs::remove(jarCopy.target, ec);
            return r;
        }
    // Entries are changed only once both copies exist, and each adds its own size difference to
    // region 3.
    for (auto [i, copy, path] :
         {std::tuple{descriptor, &jad, jadPath}, std::tuple{archive, &jarCopy, jarPath}}) {
        extJavaType& j = list[i];
        j.replacement = copy->target.string();
        j.replacementSize = static_cast<int64_t>(copy->bytes.size());
        j.newPath = path;
        state.Region(3).size2 += j.replacementSize - j.size;
    }
    return {ReplaceStatus::kReplaced, {}};
}

// Pictures, sounds and Java pairs are restored here; kRoot and out-of-range indexes give false.
bool RestoreEntry(ExtendedState& state, ExtNode kind, size_t index) {
    switch (kind) {
        case ExtNode::kPictures: {
            if (index >= state.files.pictures.size()) return false;
            extImgType& p = state.files.pictures[index];
            if (p.replacement.empty()) return false;
            // A picture's copy starts with 4 bytes of width and height.
            Forget(p, state.Region(1), 4 - p.replacementSize + p.size);
            return true;
        }
        case ExtNode::kSounds: {
            if (index >= state.files.sounds.size()) return false;
            extSndType& s = state.files.sounds[index];
            if (s.replacement.empty()) return false;
            Forget(s, state.Region(2), static_cast<int64_t>(s.size) - s.replacementSize);
            return true;
        }
        case ExtNode::kJava: {
            if (index >= state.files.java.size() || !IsJavaPair(state.files.java[index].path)) return false;
            const int partner = JavaPartner(state, index);
            if (partner < 0) return false;
            // The result is read before restoring, because RestoreJava clears the replacements it
            // would check.
            const bool any = !state.files.java[index].replacement.empty() ||
                             !state.files.java[static_cast<size_t>(partner)].replacement.empty();
            RestoreJava(state, index);
            RestoreJava(state, static_cast<size_t>(partner));
            return any;
        }
        case ExtNode::kRoot:
            break;
    }
    return false;
}

// Restoring comes before Clear because it needs the entries to find copies and sizes.
void ForgetReplacements(ExtendedState& state) {
    for (size_t i = 0; i < state.files.pictures.size(); ++i) RestoreEntry(state, ExtNode::kPictures, i);
    for (size_t i = 0; i < state.files.sounds.size(); ++i) RestoreEntry(state, ExtNode::kSounds, i);
    // Entries of no pair cannot be restored through RestoreEntry, yet they may hold a copy.
    for (size_t i = 0; i < state.files.java.size(); ++i) RestoreJava(state, i);
    state.files.Clear();
}

std::string ExportName(const ExtendedState& state, ExtNode kind, size_t index) {
    // Sounds are numbered from 1 (index 0 gives "Sound_1.mmf"), with no range check.
    if (kind == ExtNode::kSounds) return "Sound_" + std::to_string(index + 1) + ".mmf";
    if (kind != ExtNode::kJava || index >= state.files.java.size()) return {};
    std::string name = DecodeSuiteName(state.files.java[index].path);
    if (size_t cut = name.rfind('\\'); cut != std::string::npos) name.erase(0, cut + 1);
    // The cut comes after conversion to UTF-8, so its byte limit applies to the name as written to
    // disk.
    return MendFileName(CutFileName(Cp1251ToUtf8(name)));
}

// Unknown kinds, out-of-range indexes and zero sizes return an empty string without writing.
std::string ExportEntry(const ExtendedState& state, ByteView data, ExtNode kind, size_t index,
                        const fs::path& folder, fs::path* written) {
    uint32_t address = 0, size = 0;
    if (kind == ExtNode::kSounds && index < state.files.sounds.size()) {
        address = state.files.sounds[index].address;
        size = state.files.sounds[index].size;
    } else if (kind == ExtNode::kJava && index < state.files.java.size()) {
        address = state.files.java[index].address;
        size = state.files.java[index].size;
    } else {
        return {};
    }
    if (size == 0) return {};
    const fs::path target = folder / ExportName(state, kind, index);
    // The sum is taken in 64 bits, so it cannot wrap: address 0xFFFFFFF0 plus 0x20 gives
    // 0x100000010, which exceeds any data size.
    if (static_cast<uint64_t>(address) + size > data.size())
        return target.string() + ": the stored file reaches past the end of the firmware";
    // Set before writing, so the caller learns the target even when the write fails.
    if (written) *written = target;
    const auto bytes = data.subspan(address, size);
    if (std::string why =
            WriteWholeFile(target.string(), {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        !why.empty())
        return target.string() + ": " + why;
    return {};
}

}  // namespace quillon
