#include "patches/patch_porter.h"

#include <algorithm>

#include "core/firmware.h"
#include "core/journal.h"
#include "core/search.h"

namespace quillon {

namespace {
// True when the firmware holds bytes at address; a place that runs past its end holds nothing.
bool Holds(const Firmware& firmware, int64_t address, ByteView bytes) {
    if (!firmware.Contains(address, static_cast<int64_t>(bytes.size()))) return false;
    ByteView here = firmware.View(address, static_cast<int64_t>(bytes.size()));
    return std::equal(here.begin(), here.end(), bytes.begin(), bytes.end());
}
}  // namespace

bool SpfSectionValid(const SpfData& s) {
    return s.type != 0 && !s.from.empty() && !s.to.empty() && s.address >= 2 && s.from.size() == s.to.size();
}

int ReadSpfSection(TSPFfile& file, int index, SpfData& out) {
    out = SpfData{};
    return ReadSpfData(file, index, out);
}

PatchLoadResult PatchPorter::Load(const std::string& path, const Firmware& firmware, Progress& progress) {
    Patches patch;
    SpfOpenResult opened = OpenSpf(patch.file, path, progress);
    if (opened.status == SpfOpenStatus::kStopped) return {PatchLoadStatus::kStopped, {}, {}};
    if (!opened.Ok()) return {PatchLoadStatus::kCannotOpen, opened.detail, {}};
    TSPFtitle title;
    ReadSpfTitle(patch.file, title);
    if (title.program.find(kSpfProgramTitle) == std::string::npos) return {PatchLoadStatus::kNotOurs, {}, {}};
    patch.author = title.autor;
    patch.name = title.patchName;
    patch.version = title.version;
    patch.description = title.patchAbout;
    patch.phoneModel = title.phoneModel;
    patch.firmwareVersion = title.firmwareVersion;

    // The table compared with always has a row: an empty list shows one empty row, which a patch
    // without name, version and firmware version matches.
    auto same = [&](const std::string& name, const std::string& version, const std::string& firmwareVersion) {
        return name == patch.name && version == patch.version && firmwareVersion == patch.firmwareVersion;
    };
    bool duplicate = patches_.empty() && same({}, {}, {});
    for (const Patches& p : patches_) duplicate = duplicate || same(p.name, p.version, p.firmwareVersion);
    if (duplicate) return {PatchLoadStatus::kDuplicate, {}, patch.name};

    // Once a section holds neither From nor To, the later ones count only by whether they hold To.
    bool madeFor = true;
    for (int i = 1; i <= patch.file.DataCount(); ++i) {
        SpfData section;
        ReadSpfSection(patch.file, i, section);
        if (!SpfSectionValid(section)) return {PatchLoadStatus::kBadSection, std::to_string(i), patch.name};
        if (!Holds(firmware, section.address, section.from)) madeFor = false;
        if (!madeFor) {
            patch.applied = Holds(firmware, section.address, section.to);
            madeFor = patch.applied;
        }
    }
    patch.madeForThisFirmware = madeFor;
    PatchLoadResult result{PatchLoadStatus::kLoaded, {}, patch.name};
    patches_.push_back(std::move(patch));
    return result;
}

bool PatchPorter::Apply(size_t index, const Firmware& firmware, Journal& journal, int32_t& searchCursor,
                        const ApplyOptions& options, Progress& progress) {
    Patches& patch = patches_.at(index);
    auto tell = [&](const SectionReport& r) {
        if (options.onSection) options.onSection(r);
    };
    for (int i = 1; i <= patch.file.DataCount(); ++i) {
        SpfData section;
        ReadSpfSection(patch.file, i, section);
        SectionReport report;
        report.section = i;
        report.address = section.address;
        if (!SpfSectionValid(section)) {
            report.result = SectionResult::kBadSection;
            tell(report);
            return false;
        }
        const bool holdsFrom = Holds(firmware, section.address, section.from);
        const bool holdsTo = Holds(firmware, section.address, section.to);
        if (options.skipAlreadyApplied && holdsTo) {
            report.result = SectionResult::kAlreadyApplied;
            tell(report);
            continue;
        }
        // A section's own address is trusted only when it holds the bytes the patch expects there,
        // even in a patch taken as made for this firmware.
        bool ok = patch.madeForThisFirmware && (holdsFrom || holdsTo);
        int64_t target = section.address;
        if (!ok) {
            if (!options.askRelocate || !options.askRelocate(patch)) {
                report.result = SectionResult::kDeclined;
                tell(report);
                continue;
            }
            if (section.id.empty()) {
                report.result = SectionResult::kNoId;
                tell(report);
                return false;
            }
            int64_t found;
            if (options.startAddr != 0) {
                searchCursor = options.startAddr;
                found = FindPattern(firmware.Data(), searchCursor, section.id, false, progress);
            } else {
                found = FindPattern(firmware.Data(), searchCursor, section.id, true, progress);
            }
            // An id at offset 0 counts as not found.
            if (found > 0) {
                target = found + section.bytesAfterId;
                ok = Holds(firmware, target, section.from);
            }
            if (!ok) {
                report.result = SectionResult::kNotFound;
                tell(report);
                continue;
            }
        }
        if (std::string why = journal.AppendBinChange(section.to, static_cast<int32_t>(target));
            !why.empty()) {
            report.result = SectionResult::kJournalFailed;
            report.detail = why;
            tell(report);
            return false;
        }
        patch.applied = true;
        report.target = static_cast<uint32_t>(target);
        report.result = target == section.address ? SectionResult::kApplied : SectionResult::kRelocated;
        tell(report);
    }
    return true;
}

}  // namespace quillon
