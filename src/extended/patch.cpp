/*
 * Builds an SPF patch that moves the melodies or the Java files into their data region. Collect
 * makes a first section for the rebuilt table, whose new bytes carry each file's new address. It
 * then adds one section per file, taken from the replacement copy or the firmware. CheckPlaces
 * refuses any layout that leaves the region or the firmware, covers another table or overlaps
 * another section. Only after that are each file section's "from" bytes read at its new place.
 * CreateExtendedPatch writes the title and sections to a temporary file and puts it over the
 * target only when everything succeeded.
 */
#include "extended/patch.h"

#include <algorithm>

#include "core/atomic_file.h"
#include "core/lines.h"
#include "core/text.h"

namespace quillon {
namespace {

constexpr int kBin = 0;
// Count of leading "from" bytes passed to AppendSpfData as a section's id, capped at the section's
// size.
constexpr size_t kSoundTableId = 128;
constexpr size_t kSoundId = 12;
constexpr size_t kJavaId = 16;

// "from" is what the firmware holds at address now, "to" what the patch writes there.
struct Section {
    uint32_t address = 0;
    std::string comment;
    Bytes from, to;
    size_t idLength = 0;
};

// Has no bounds check of its own; every caller first confirms the range with Inside.
Bytes Slice(ByteView data, uint64_t at, size_t n) {
    return Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Written as a subtraction after at <= size, so at + n never has to be formed. Example: size 100,
// at 90, n 20 gives 20 > 10, false.
bool Inside(ByteView data, uint64_t at, uint64_t n) { return at <= data.size() && n <= data.size() - at; }

// To is the replacement's bytes or the stored ones; From what the firmware holds at the new place.
std::string FileSection(ByteView data, const std::string& replacement, int64_t replacementSize,
                        uint32_t address, uint32_t size, uint32_t newAddress, Section& s) {
    // The copy must still have the size recorded at replacement time; a copy changed on disk since
    // is refused. Only "to" and the address are set here, and "from" comes later in Collect.
    if (!replacement.empty()) {
        auto bytes = ReadWholeFile(replacement);
        if (!bytes || static_cast<int64_t>(bytes->size()) != replacementSize)
            return "the replacement copy " + replacement + " cannot be read";
        s.to.assign(bytes->begin(), bytes->end());
    } else {
        if (!Inside(data, address, size)) return s.comment + " lies past the end of the firmware";
        s.to = Slice(data, address, size);
    }
    s.address = newAddress;
    return {};
}

// Half-open ranges: [0,10) and [10,20) touch but do not overlap, since 10 < 10 is false.
struct Extent {
    std::string name;
    uint64_t start = 0, end = 0;
    bool Overlaps(uint64_t from, uint64_t to) const { return from < end && start < to; }
};

// The three tables as read, each with its end record, which ends the table only while it stays.
std::vector<Extent> Tables(const ExtendedState& state) {
    const FirmwareDescription& d = state.description;
    std::vector<Extent> out;
    // Tables with no address or no record length are left out.
    auto add = [&](const char* name, int64_t at, uint64_t records, uint64_t length) {
        if (at > 0 && length > 0)
            out.push_back(
                {name, static_cast<uint64_t>(at), static_cast<uint64_t>(at) + (records + 1) * length});
    };
    // Example: 5 pictures of 8-byte records span 6 × 8 = 48 bytes with the end record. The Java
    // table counts javaSlots, not list entries.
    add("the table of pictures", d.imageTable, state.files.pictures.size(), 8);
    add("the Table of Sounds", d.soundTable, state.files.sounds.size(), SoundRecordLength(d));
    if (d.javaTableLength > 8)
        add("the Table of Java", d.javaTable, state.files.javaSlots,
            static_cast<uint64_t>(d.javaTableLength));
    return out;
}

std::string RegionName(const DataRegion& r, int n) {
    return "Region" + std::to_string(n) + " (" + HexAddress(static_cast<uint32_t>(r.start)) + ", " +
           std::to_string(r.size) + " bytes)";
}

// A profile whose region is damaged would make the patch write anywhere: over the tables, over
// other files, past the firmware. The first section that would do so is named; empty when none.
std::string CheckPlaces(const std::vector<Section>& sections, const std::vector<Extent>& tables,
                        const std::string& ownTable, const DataRegion& region, uint64_t firmwareSize) {
    const uint64_t regionEnd = static_cast<uint64_t>(region.start) + static_cast<uint64_t>(region.size);
    for (size_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        const uint64_t from = s.address, to = from + s.to.size();
        const bool isTable = i == 0;
        if (!isTable && to > regionEnd)
            return s.comment + " would end at " + HexAddress(static_cast<uint32_t>(to)) +
                   ", past the region's end " + HexAddress(static_cast<uint32_t>(regionEnd)) + ".";
        if (to > firmwareSize) return s.comment + " would end past the end of the firmware.";
        for (const Extent& t : tables)
            if (!(isTable && t.name == ownTable) && t.Overlaps(from, to))
                return s.comment + " would be written over " + t.name + " at " +
                       HexAddress(static_cast<uint32_t>(t.start)) + ".";
    }
    std::vector<const Section*> byAddress;
    for (const Section& s : sections) byAddress.push_back(&s);
    // After sorting by address, checking neighbours is enough: if a overlaps a later c, it ends
    // past c's start and so past every section between them.
    std::sort(byAddress.begin(), byAddress.end(),
              [](const Section* a, const Section* b) { return a->address < b->address; });
    for (size_t i = 1; i < byAddress.size(); ++i) {
        const Section &a = *byAddress[i - 1], &b = *byAddress[i];
        if (static_cast<uint64_t>(a.address) + a.to.size() > b.address)
            return a.comment + " and " + b.comment + " would be written over each other at " +
                   HexAddress(b.address) + ".";
    }
    return {};
}

// The status is preset to kFailed, so a FileSection refusal reports a failure. The checks for no
// data region, no table and a bad region set their own status.
std::string Collect(const ExtendedState& state, ByteView data, ExtPatchKind kind, std::vector<Section>& out,
                    ExtPatchResult& result) {
    const FirmwareDescription& d = state.description;
    const int regionNumber = kind == ExtPatchKind::kSounds ? 2 : 3;
    const DataRegion& region = state.Region(regionNumber);
    result.status = ExtPatchStatus::kFailed;
    if (region.start == 0) {
        result.status = ExtPatchStatus::kNoTable;
        return "the profile gives no data region for these files";
    }
    std::string ownTable;
    if (kind == ExtPatchKind::kSounds) {
        const auto& list = state.files.sounds;
        const size_t stride = SoundRecordLength(d);
        // The slice holds only the listed records, without the end record that Tables counts.
        if (d.soundTable == 0 || list.empty() || !Inside(data, d.soundTable, list.size() * stride)) {
            result.status = ExtPatchStatus::kNoTable;
            return "the firmware lists no melodies";
        }
        ownTable = "the Table of Sounds";
        Section table{static_cast<uint32_t>(d.soundTable),
                      "Table of Sounds",
                      Slice(data, d.soundTable, list.size() * stride),
                      {},
                      kSoundTableId};
        table.to = table.from;
        BuildSoundTable(state, table.to);
        out.push_back(table);
        for (size_t i = 0; i < list.size(); ++i) {
            const extSndType& m = list[i];
            // Links are skipped: they get no section of their own.
            if (m.link >= 0) continue;
            Section s{0, "Sound_" + std::to_string(i + 1), {}, {}, kSoundId};
            // The new address is the first 4 bytes of record i in the rebuilt table.
            const uint32_t newAddress = ReadU32(table.to.data() + i * stride);
            if (auto why =
                    FileSection(data, m.replacement, m.replacementSize, m.address, m.size, newAddress, s);
                !why.empty())
                return why;
            out.push_back(std::move(s));
        }
    } else {
        const auto& list = state.files.java;
        const size_t span = JavaTableSpan(state);
        const size_t length = static_cast<size_t>(std::max<int64_t>(0, d.javaTableLength));
        if (d.javaTable == 0 || list.empty() || length <= 8 || !Inside(data, d.javaTable, span)) {
            result.status = ExtPatchStatus::kNoTable;
            return "the firmware lists no Java files";
        }
        ownTable = "the Table of Java";
        Section table{
            static_cast<uint32_t>(d.javaTable), "Table of Java", Slice(data, d.javaTable, span), {}, length};
        table.to = table.from;
        BuildJavaTable(state, table.to);
        out.push_back(table);
        for (size_t i = 0; i < list.size(); ++i) {
            const extJavaType& j = list[i];
            Section s{0, "Java_" + std::to_string(i + 1), {}, {}, kJavaId};
            // The new address is the last 4 bytes of the entry's slot record. Example: length 72,
            // slot 2 gives offset 3 × 72 − 4 = 212, inside record 2 (bytes 144 to 215).
            const uint32_t newAddress = ReadU32(table.to.data() + (j.slot + 1) * length - 4);
            if (auto why =
                    FileSection(data, j.replacement, j.replacementSize, j.address, j.size, newAddress, s);
                !why.empty())
                return why;
            // A stored file of no bytes has nothing to move, and an empty section would make the
            // porter refuse the whole patch.
            if (s.to.empty()) continue;
            out.push_back(std::move(s));
        }
    }
    if (std::string why = CheckPlaces(out, Tables(state), ownTable, region, data.size()); !why.empty()) {
        result.status = ExtPatchStatus::kBadRegion;
        result.region = RegionName(region, regionNumber);
        return why;
    }
    // Read only after CheckPlaces has proved each new place lies inside the firmware. Index 0 is
    // skipped because the table's "from" was already sliced.
    for (size_t i = 1; i < out.size(); ++i) out[i].from = Slice(data, out[i].address, out[i].to.size());
    return {};
}

}  // namespace

ExtPatchResult CreateExtendedPatch(const ExtendedState& state, ByteView data, ExtPatchKind kind,
                                   TSPFtitle title, const std::string& path, Progress& progress) {
    ExtPatchResult result;
    const DataRegion& region = state.Region(kind == ExtPatchKind::kSounds ? 2 : 3);
    // Refused before any file is opened when the used count exceeds the region.
    if (region.size < region.size2) {
        result.status = ExtPatchStatus::kNoRoom;
        return result;
    }
    std::vector<Section> sections;
    if (result.detail = Collect(state, data, kind, sections, result); !result.detail.empty()) return result;

    title.program = "Quillon";
    title.phoneModel = state.description.phoneModel;
    title.firmwareVersion = state.description.version;
    // Written beside the target and moved over it at the end, so a failure leaves the old file as
    // it was and no half patch behind.
    AtomicFile out;
    TSPFfile file;
    // OpenSpf reports to a silent progress, so the caller's progress counts only sections.
    NullProgress quiet;
    // Every failure closes the SPF file, discards the temporary file and reports no sections
    // written.
    auto fail = [&](ExtPatchStatus status, std::string why) {
        CloseSpf(file);
        out.Discard();
        result.status = status;
        result.detail = std::move(why);
        result.sections = 0;
        return result;
    };
    if (std::string why = out.Open(path, AtomicFile::Access::kByName); !why.empty())
        return fail(ExtPatchStatus::kFailed, "cannot write " + path + ": " + why);
    if (SpfOpenResult r = OpenSpf(file, out.TempPath(), quiet); !r.Ok())
        return fail(ExtPatchStatus::kFailed, "cannot write " + path + ": " + r.detail);
    if (std::string why = WriteSpfTitle(file, title); !why.empty()) return fail(ExtPatchStatus::kFailed, why);
    progress.Begin(static_cast<int64_t>(sections.size()));
    for (const Section& s : sections) {
        const ByteView id(s.from.data(), std::min(s.idLength, s.from.size()));
        if (std::string why = AppendSpfData(file, kBin, s.address, s.comment, s.from, s.to, id, 0);
            !why.empty())
            return fail(ExtPatchStatus::kFailed, why);
        ++result.sections;
        progress.Advance(1);
        // Stopping through progress gives kStopped with no detail; the target stays as it was.
        if (!progress.Proceed()) return fail(ExtPatchStatus::kStopped, {});
    }
    // Closed before Commit so the file is complete before it replaces the target.
    CloseSpf(file);
    if (std::string why = out.Commit(); !why.empty())
        return fail(ExtPatchStatus::kFailed, "cannot write " + path + ": " + why);
    result.status = ExtPatchStatus::kWritten;
    return result;
}

}  // namespace quillon
