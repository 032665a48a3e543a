#include "patches/patch_porter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/firmware.h"
#include "core/journal.h"
#include "patches/multi_search.h"
#include "patches/span_hash.h"

namespace quillon {

namespace {
// From and To of any size are compared and copied in pieces of this many bytes.
constexpr int64_t kPiece = 1 << 20;
constexpr int kSectionsPerProgressStep = 256;
// How many runs of sections on either side of one its order is checked against.
constexpr size_t kOrderReach = 8;

// True when the firmware holds value at address; a place that runs past its end holds nothing.
bool Holds(const Firmware& firmware, TSPFfile& file, int64_t address, const SpfHexValue& value) {
    if (value.bytes <= 0 || !firmware.Contains(address, value.bytes)) return false;
    if (!value.small.empty())
        return std::memcmp(firmware.View(address, value.bytes).data(), value.small.data(),
                           value.small.size()) == 0;
    Bytes piece;
    for (int64_t at = 0; at < value.bytes; at += kPiece) {
        const int64_t n = std::min(kPiece, value.bytes - at);
        piece.resize(static_cast<size_t>(n));
        if (!ReadSpfHex(file, value, at, piece.size(), piece.data())) return false;
        if (std::memcmp(firmware.View(address + at, n).data(), piece.data(), piece.size()) != 0) return false;
    }
    return true;
}

std::string AppendTo(Journal& journal, TSPFfile& file, const SpfHexValue& to, int64_t target) {
    if (!to.small.empty()) {
        journal.AppendSmallBinChange(to.small, static_cast<int32_t>(target));
        return {};
    }
    int64_t at = 0;
    return journal.AppendBinChangeFrom(static_cast<int32_t>(target), to.bytes, [&](Bytes& piece) {
        const int64_t n = std::min(kPiece, to.bytes - at);
        if (n <= 0) return std::string();
        piece.resize(static_cast<size_t>(n));
        if (!ReadSpfHex(file, to, at, piece.size(), piece.data()))
            return std::string("the patch file changed while it was read");
        at += n;
        return std::string();
    });
}

std::vector<Skipped> AsSkipped(const std::vector<std::pair<int64_t, int64_t>>& ranges) {
    std::vector<Skipped> out;
    out.reserve(ranges.size());
    for (const auto& [start, end] : ranges) out.push_back({start, end});
    return out;
}

// True when the id stands at the place at: every byte of it that the patch does not change itself
// (changed, moved by shift) is the firmware's. An id longer than is kept in memory is not looked at.
bool IdStands(const Firmware& firmware, const SpfSectionLayout& s, int64_t at,
              const std::vector<Skipped>& changed, int64_t shift) {
    if (s.id.bytes <= 0 || s.id.small.empty()) return true;
    if (!firmware.Contains(at, s.id.bytes)) return false;
    const ByteView here = firmware.View(at, s.id.bytes);
    auto it = std::upper_bound(changed.begin(), changed.end(), at - shift,
                               [](int64_t p, const Skipped& r) { return p < r.end; });
    for (int64_t i = 0; i < s.id.bytes; ++i) {
        const int64_t p = at + i - shift;
        while (it != changed.end() && it->end <= p) ++it;
        if (it != changed.end() && it->start <= p) continue;
        if (here[static_cast<size_t>(i)] != s.id.small[static_cast<size_t>(i)]) return false;
    }
    return true;
}

// Whether what vouches for each section's place (SpansOfPlace: the bytes next to it and the way on
// to its id, print by print, and where the run beyond it ends, hashed whole) is what the patch was
// made over, for sections[k] at places[k].
// A section whose patch vouches for nothing there holds.
std::vector<bool> PlacesHold(ByteView data, const std::vector<Skipped>& changed,
                             const std::vector<const SpfSectionLayout*>& sections,
                             const std::vector<int64_t>& places) {
    std::vector<bool> hold(sections.size(), true);
    std::vector<PlaceSpans> spans;
    std::vector<size_t> spanOf;
    for (size_t k = 0; k < sections.size(); ++k) {
        const SpfSectionLayout& s = *sections[k];
        if (!s.between || !HasWay(s.bytesAfterId, s.id.bytes)) continue;
        spans.push_back(SpansOfPlace(places[k], s.from.bytes, s.bytesAfterId, s.id.bytes, s.after,
                                     places[k] - s.address));
        spanOf.push_back(k);
        hold[k] = PlacePrintsAgree(spans.back(), s.blocks, PlacePrints(data, changed, spans.back()));
    }
    HashPlaces(data, changed, spans);
    for (size_t j = 0; j < spans.size(); ++j)
        if (!spans[j].inside || spans[j].hash != *sections[spanOf[j]]->between) hold[spanOf[j]] = false;
    return hold;
}

// The first pair of sections (by number) that change a byte in common, or nothing.
std::optional<std::pair<int, int>> Overlap(std::vector<std::tuple<int64_t, int64_t, int>> ranges) {
    std::sort(ranges.begin(), ranges.end());
    std::optional<std::pair<int, int>> found;
    int64_t reach = -1;
    int reacher = 0;
    for (const auto& [start, end, section] : ranges) {
        if (start < reach) {
            std::pair<int, int> pair{std::min(reacher, section), std::max(reacher, section)};
            if (!found || pair < *found) found = pair;
        }
        if (end > reach) {
            reach = end;
            reacher = section;
        }
    }
    return found;
}
}  // namespace

const char* AppliedText(const Patches& patch) {
    const auto in = std::count(patch.sectionsIn.begin(), patch.sectionsIn.end(), true);
    if (patch.applied || (in > 0 && in == static_cast<std::ptrdiff_t>(patch.sectionsIn.size()))) return "yes";
    return in > 0 ? "part" : "no";
}

bool SpfSectionValid(const SpfData& s) {
    return s.type != 0 && !s.from.empty() && !s.to.empty() && s.address >= 2 && s.from.size() == s.to.size();
}

bool SpfSectionValid(const SpfSectionLayout& s) {
    return s.type != 0 && s.from.bytes > 0 && s.to.bytes > 0 && s.address >= 2 && s.from.bytes == s.to.bytes;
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

    // Made for this firmware only when every section's own address holds its From or its To: one
    // byte that holds To by chance in a moved version must not make the others trusted there.
    const int count = patch.file.DataCount();
    bool madeFor = true;
    std::vector<bool> holdsTo(static_cast<size_t>(count), false);
    std::vector<std::tuple<int64_t, int64_t, int>> ranges;
    ranges.reserve(static_cast<size_t>(count));
    std::vector<SpfSectionLayout> layouts(static_cast<size_t>(count));
    for (int i = 1; i <= count; ++i) {
        SpfSectionLayout& section = layouts[static_cast<size_t>(i - 1)];
        ReadSpfLayout(patch.file, i, section);
        if (!SpfSectionValid(section)) return {PatchLoadStatus::kBadSection, std::to_string(i), patch.name};
        ranges.emplace_back(section.address, int64_t{section.address} + section.from.bytes, i);
        if (madeFor) {
            holdsTo[static_cast<size_t>(i - 1)] = Holds(firmware, patch.file, section.address, section.to);
            madeFor = holdsTo[static_cast<size_t>(i - 1)] ||
                      Holds(firmware, patch.file, section.address, section.from);
        }
        if (i % kSectionsPerProgressStep == 0 && !progress.Proceed())
            return {PatchLoadStatus::kStopped, {}, {}};
    }
    // Two sections on one byte would both be reported applied while the later silently wins.
    if (auto pair = Overlap(ranges))
        return {PatchLoadStatus::kOverlap,
                std::to_string(pair->first) + " and " + std::to_string(pair->second), patch.name};
    for (const auto& [start, end, section] : ranges) patch.ranges.emplace_back(start, end);
    std::sort(patch.ranges.begin(), patch.ranges.end());
    // Old bytes at the section's address prove little where they are common (0xFF of a free
    // region): the section's id, and the bytes from it to the change, must stand there too.
    if (madeFor) {
        const std::vector<Skipped> changed = AsSkipped(patch.ranges);
        std::vector<const SpfSectionLayout*> sections;
        std::vector<int64_t> places;
        for (const SpfSectionLayout& s : layouts) {
            if (!IdStands(firmware, s, int64_t{s.address} - s.bytesAfterId, changed, 0)) {
                madeFor = false;
                break;
            }
            sections.push_back(&s);
            places.push_back(s.address);
        }
        if (madeFor) {
            const std::vector<bool> hold = PlacesHold(firmware.Data(), changed, sections, places);
            madeFor = std::all_of(hold.begin(), hold.end(), [](bool b) { return b; });
        }
    }
    patch.madeForThisFirmware = madeFor;
    patch.sectionsIn = madeFor ? holdsTo : std::vector<bool>(static_cast<size_t>(count), false);
    patch.applied =
        madeFor && count > 0 && std::all_of(holdsTo.begin(), holdsTo.end(), [](bool b) { return b; });
    PatchLoadResult result{PatchLoadStatus::kLoaded, {}, patch.name};
    patches_.push_back(std::move(patch));
    return result;
}

bool PatchPorter::Apply(size_t index, const Firmware& firmware, Journal& journal, int32_t& searchCursor,
                        const ApplyOptions& options, Progress& progress) {
    stopped_ = false;
    Patches& patch = patches_.at(index);
    TSPFfile& file = patch.file;
    struct Step {
        SectionReport report;
        SpfSectionLayout section;
        size_t pattern = 0;
        bool search = false;
    };
    std::vector<Step> steps;
    std::optional<SectionReport> ending;
    const int count = file.DataCount();

    // First every section is read and decided as far as its own address decides it, asking about
    // relocation section by section as before.
    progress.SetPosition(0);
    progress.Begin(count);
    for (int i = 1; i <= count; ++i) {
        Step step;
        step.report.section = i;
        ReadSpfLayout(file, i, step.section);
        const SpfSectionLayout& s = step.section;
        step.report.address = s.address;
        if (!SpfSectionValid(s)) {
            step.report.result = SectionResult::kBadSection;
            ending = step.report;
            break;
        }
        const bool holdsTo = patch.madeForThisFirmware && Holds(firmware, file, s.address, s.to);
        const bool holdsFrom =
            patch.madeForThisFirmware && !holdsTo && Holds(firmware, file, s.address, s.from);
        if (holdsTo && options.skipAlreadyApplied) {
            step.report.result = SectionResult::kAlreadyApplied;
            step.report.target = s.address;
        } else if (holdsTo || holdsFrom) {
            step.report.result = SectionResult::kApplied;
            step.report.target = s.address;
        } else if (!options.askRelocate || !options.askRelocate(patch)) {
            step.report.result = SectionResult::kDeclined;
        } else if (s.id.bytes <= 0) {
            step.report.result = SectionResult::kNoId;
            ending = step.report;
            break;
        } else {
            // An id longer than the search takes is never found.
            step.report.result = SectionResult::kNotFound;
            step.search = s.id.bytes <= static_cast<int64_t>(MultiPatternSearch::kMaxLength);
        }
        steps.push_back(std::move(step));
        if (i % kSectionsPerProgressStep == 0) {
            progress.Advance(kSectionsPerProgressStep);
            if (!progress.Proceed()) return !(stopped_ = true);
        }
    }

    // Then every id in one pass: its first occurrence from StartAddr on, and how many of its
    // occurrences have From after them (two are enough to call the place ambiguous).
    MultiPatternSearch search;
    std::vector<std::vector<size_t>> users;
    for (size_t k = 0; k < steps.size(); ++k) {
        if (!steps[k].search) continue;
        steps[k].pattern = search.Add(steps[k].section.id.small);
        users.resize(search.Count());
        users[steps[k].pattern].push_back(k);
    }
    if (search.Count() > 0) {
        std::vector<int64_t> first(search.Count(), -1);
        std::vector<int> holders(steps.size(), 0);
        const bool ran =
            search.Run(firmware.Data(), std::max<int64_t>(0, options.startAddr), progress,
                       [&](size_t pattern, int64_t at) {
                           if (first[pattern] < 0) first[pattern] = at;
                           bool more = false;
                           for (size_t k : users[pattern]) {
                               const SpfSectionLayout& s = steps[k].section;
                               if (holders[k] < 2 && Holds(firmware, file, at + s.bytesAfterId, s.from))
                                   ++holders[k];
                               more = more || holders[k] < 2;
                           }
                           return more;
                       });
        if (!ran) return !(stopped_ = true);
        const std::vector<Skipped> changed = AsSkipped(patch.ranges);
        std::vector<size_t> placed;
        for (size_t k = 0; k < steps.size(); ++k) {
            Step& step = steps[k];
            if (!step.search) continue;
            const SpfSectionLayout& s = step.section;
            const int64_t found = first[step.pattern];
            // As the single search did: the cursor ends on the id's last byte, or at 0 on a miss.
            searchCursor = found >= 0 ? static_cast<int32_t>(found + s.id.bytes - 1) : 0;
            // An id at offset 0 counts as not found.
            if (found <= 0) continue;
            // A copy of the place elsewhere holds what the patch vouches for as well as the place
            // itself, and the place itself may hold it no longer (a byte edited next to it): the
            // bytes alone never choose between two places.
            if (holders[k] >= 2) {
                step.report.result = SectionResult::kAmbiguous;
                continue;
            }
            const int64_t target = found + s.bytesAfterId;
            if (Holds(firmware, file, target, s.from)) {
                step.report.result =
                    target == s.address ? SectionResult::kApplied : SectionResult::kRelocated;
            } else if (options.skipAlreadyApplied && Holds(firmware, file, target, s.to)) {
                step.report.result = SectionResult::kAlreadyApplied;
            } else {
                continue;
            }
            step.report.target = static_cast<uint32_t>(target);
            placed.push_back(k);
        }

        // The bytes between the id and the place, where the patch vouches for them.
        {
            std::vector<const SpfSectionLayout*> sections;
            std::vector<int64_t> places;
            for (size_t k : placed) {
                sections.push_back(&steps[k].section);
                places.push_back(steps[k].report.target);
            }
            const std::vector<bool> hold = PlacesHold(firmware.Data(), changed, sections, places);
            for (size_t j = 0; j < placed.size(); ++j)
                if (!hold[j]) steps[placed[j]].report.result = SectionResult::kGapDiffers;
        }
        std::erase_if(placed, [&](size_t k) { return steps[k].report.result == SectionResult::kGapDiffers; });

        // A version moves its code in blocks, in their order: the sections on either side of a
        // change moved as it did, or a block inserted or removed between them moved one side.
        // Sections whose ids took them out of that order, or one alone whose id took it elsewhere,
        // are a guess (the maker changed their ids and left a copy of their place), unless a
        // distant id vouches for the one's place, in order, while nothing of its old bytes stands
        // where the sections beside it moved.
        std::sort(placed.begin(), placed.end(),
                  [&](size_t a, size_t b) { return steps[a].section.address < steps[b].section.address; });
        auto shiftOf = [&](size_t k) { return int64_t{steps[k].report.target} - steps[k].section.address; };
        auto targetOf = [&](size_t j) { return steps[placed[j]].report.target; };
        // Runs of sections next to each other that moved by one distance: [first, end) of placed.
        std::vector<std::pair<size_t, size_t>> groups;
        for (size_t j = 0; j < placed.size(); ++j) {
            if (j == 0 || shiftOf(placed[j]) != shiftOf(placed[j - 1]))
                groups.emplace_back(j, j + 1);
            else
                groups.back().second = j + 1;
        }
        std::vector<size_t> uncertain;
        for (size_t g = 0; g < groups.size() && groups.size() > 1; ++g) {
            const auto [first, end] = groups[g];
            // Out of the order of more of the sections around them than they are, they are in a
            // copy of their place.
            size_t against = 0;
            for (size_t h = g > kOrderReach ? g - kOrderReach : 0;
                 h < std::min(groups.size(), g + kOrderReach + 1); ++h) {
                const bool inverted = h < g ? targetOf(groups[h].second - 1) >= targetOf(first)
                                            : h > g && targetOf(end - 1) >= targetOf(groups[h].first);
                if (inverted) against += groups[h].second - groups[h].first;
            }
            bool certain = against < end - first;
            if (end - first == 1) {
                const SpfSectionLayout& s = steps[placed[first]].section;
                auto oldBytesAtShiftOf = [&](size_t other) {
                    return Holds(firmware, file, int64_t{s.address} + shiftOf(placed[other]), s.from);
                };
                const bool oldBytesBeside = (first > 0 && oldBytesAtShiftOf(first - 1)) ||
                                            (end < placed.size() && oldBytesAtShiftOf(end));
                // Only a place that its way to a distant id vouches for: a copy of the place holds
                // the few bytes of an id just before the change as well as the place itself.
                certain = certain && HasWay(s.bytesAfterId, s.id.bytes) && s.between && !oldBytesBeside;
            }
            if (certain) continue;
            const int64_t beside = shiftOf(placed[g > 0 ? groups[g - 1].first : groups[g + 1].first]);
            for (size_t j = first; j < end; ++j) {
                SectionReport& r = steps[placed[j]].report;
                r.shift = shiftOf(placed[j]);
                r.besideShift = beside;
                uncertain.push_back(placed[j]);
            }
        }
        for (size_t k : uncertain) steps[k].report.result = SectionResult::kUncertain;
    }

    // No byte is written by two patches: the later one's section gives way.
    for (Step& step : steps) {
        SectionReport& r = step.report;
        if (r.result != SectionResult::kApplied && r.result != SectionResult::kRelocated &&
            r.result != SectionResult::kAlreadyApplied)
            continue;
        const int64_t start = r.target, end = start + step.section.from.bytes;
        auto it = std::upper_bound(written_.begin(), written_.end(), start,
                                   [](int64_t at, const Written& w) { return at < w.end; });
        for (; it != written_.end() && it->start < end; ++it) {
            if (it->patch == index) continue;
            r.result = SectionResult::kOverlapsPatch;
            r.detail = patches_[it->patch].name;
            break;
        }
    }

    // Then the records, as one change; a stop takes back every one this apply added.
    ChangeGroup group(journal);
    const size_t before = journal.Count(ChangeKind::kBin);
    progress.SetPosition(0);
    progress.Begin(static_cast<int64_t>(steps.size()));
    for (size_t k = 0; k < steps.size(); ++k) {
        SectionReport& r = steps[k].report;
        if (r.result == SectionResult::kApplied || r.result == SectionResult::kRelocated) {
            if (std::string why = AppendTo(journal, file, steps[k].section.to, r.target); !why.empty()) {
                r.result = SectionResult::kJournalFailed;
                r.detail = why;
                ending = r;
                steps.resize(k);
                break;
            }
        }
        if ((k + 1) % kSectionsPerProgressStep == 0) {
            progress.Advance(kSectionsPerProgressStep);
            if (!progress.Proceed()) {
                journal.DropBinChangesFrom(before);
                return !(stopped_ = true);
            }
        }
    }

    for (const Step& step : steps) {
        const SectionReport& r = step.report;
        if (r.result != SectionResult::kApplied && r.result != SectionResult::kRelocated) continue;
        written_.push_back({r.target, int64_t{r.target} + step.section.from.bytes, index});
    }
    std::sort(written_.begin(), written_.end(),
              [](const Written& a, const Written& b) { return a.end < b.end; });
    if (patch.sectionsIn.size() != static_cast<size_t>(count))
        patch.sectionsIn.assign(static_cast<size_t>(count), false);
    for (const Step& step : steps) {
        const SectionResult r = step.report.result;
        if (r == SectionResult::kApplied || r == SectionResult::kRelocated ||
            r == SectionResult::kAlreadyApplied)
            patch.sectionsIn[static_cast<size_t>(step.report.section - 1)] = true;
        if (options.onSection) options.onSection(step.report);
    }
    patch.applied =
        count > 0 && std::all_of(patch.sectionsIn.begin(), patch.sectionsIn.end(), [](bool b) { return b; });
    if (ending && options.onSection) options.onSection(*ending);
    return !ending;
}

std::optional<size_t> PatchPorter::Overlapping(size_t index, const std::vector<size_t>& others) const {
    const auto& mine = patches_.at(index).ranges;
    for (size_t other : others) {
        if (other == index || other >= patches_.size()) continue;
        const auto& theirs = patches_[other].ranges;
        // Both lists are sorted and free of overlaps within themselves: one walk finds a shared byte.
        size_t i = 0, j = 0;
        while (i < mine.size() && j < theirs.size()) {
            if (mine[i].second <= theirs[j].first)
                ++i;
            else if (theirs[j].second <= mine[i].first)
                ++j;
            else
                return other;
        }
    }
    return std::nullopt;
}

}  // namespace quillon
