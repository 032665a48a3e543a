// The patch porter: loading checks, the made-for and applied flags, application and relocation.
#include "patches/patch_porter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/firmware.h"
#include "core/journal.h"
#include "core/lines.h"
#include "core/search.h"
#include "core/text.h"
#include "patches/patch_maker.h"
#include "support/fresh_folder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

struct Section {
    uint32_t address;
    Bytes from, to, id;
    int32_t bytesAfterId = 0;
    const char* type = "bin";
};

class Porter : public ::testing::Test {
  public:
    void SetUp() override {
        dir = support::FreshTestFolder("porter");
        journal.SetScratchFolder(dir / "scratch");
        dump.resize(0x10000);
        uint32_t seed = 7;
        for (uint8_t& b : dump) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<uint8_t>(seed >> 16);
        }
        Reopen();
    }
    void TearDown() override {
        firmware.Close();
        fs::remove_all(dir);
    }
    // Writes the dump and opens it as the firmware.
    void Reopen() {
        const std::string path = (dir / "fw.bin").string();
        firmware.Close();  // an open firmware is never written over
        ASSERT_EQ(WriteWholeFile(path, ToString(dump)), "");
        ASSERT_EQ(firmware.Open(path, Firmware::Mode::kReadOnly), "");
    }
    Bytes At(uint32_t address, size_t n) const {
        return Bytes(dump.begin() + address, dump.begin() + address + n);
    }
    // A patch file as the porter reads it; the type is written as given.
    std::string Patch(const std::string& file, const std::vector<Section>& sections, std::string name = "p",
                      std::string program = "Quillon", std::string version = "1.0",
                      std::string fw = "E720XX") {
        std::string text = "[PatchInfo]\r\nProgram=" + program + "\r\nAutor=me\r\nVersion=" + version +
                           "\r\nPatchName=" + name +
                           "\r\nPatchAbout=about\r\n\r\n[Firmware]\r\nPhoneModel=E720\r\n" + "Version=" + fw +
                           "\r\n\r\n";
        int n = 0;
        for (const Section& s : sections) {
            auto hex = [](const Bytes& b) {
                std::string h;
                for (uint8_t x : b) h += HexPair(x);
                return h;
            };
            text += "[Data" + std::to_string(++n) + "]\r\n\r\nType=" + s.type +
                    "\r\nAddress=" + HexAddress(s.address) +
                    "\r\nBytesAfterId=" + std::to_string(s.bytesAfterId) +
                    "\r\nComment=\r\n\r\nFrom=" + hex(s.from) + "\r\n\r\nTo=" + hex(s.to) +
                    "\r\n\r\nid=" + hex(s.id) + "\r\n\r\n";
        }
        const std::string path = (dir / file).string();
        EXPECT_EQ(WriteWholeFile(path, text), "");
        return path;
    }
    PatchLoadResult Load(const std::string& path) {
        NullProgress quiet;
        return porter.Load(path, firmware, quiet);
    }
    // Applies patch index; answers the relocation question with yes; gives every section's report.
    std::vector<SectionReport> Apply(size_t index, bool yes, bool* finished = nullptr,
                                     int32_t startAddr = 0) {
        std::vector<SectionReport> reports;
        ApplyOptions o;
        o.startAddr = startAddr;
        o.askRelocate = [&](const Patches&) {
            ++asked;
            return yes;
        };
        o.onSection = [&](const SectionReport& r) { reports.push_back(r); };
        NullProgress quiet;
        bool done = porter.Apply(index, firmware, journal, cursor, o, quiet);
        if (finished) *finished = done;
        return reports;
    }
    // Where the Bin_ records go and what they write.
    std::vector<std::pair<int32_t, Bytes>> Records() const {
        std::vector<std::pair<int32_t, Bytes>> out;
        // Through Pieces: small records keep their bytes in memory, larger ones in scratch files.
        for (size_t i = 0; i < journal.Bins().size(); ++i) {
            RecordPiece p = journal.Pieces(ChangeKind::kBin, i, 0).at(0);
            out.push_back({static_cast<int32_t>(p.address),
                           p.file.empty() ? p.bytes : ToBytes(ReadWholeFile(p.file).value())});
        }
        return out;
    }

    fs::path dir;
    Bytes dump;
    Firmware firmware;
    Journal journal;
    PatchPorter porter;
    int32_t cursor = 0;
    int asked = 0;
};

TEST_F(Porter, PatchHoldingFromIsMadeForThisFirmwareAndAppliesWithoutAsking) {
    const std::string path =
        Patch("a.spf", {{0x100, At(0x100, 4), {1, 2, 3, 4}, {}}, {0x2000, At(0x2000, 2), {9, 9}, {}}});
    ASSERT_EQ(Load(path).status, PatchLoadStatus::kLoaded);
    const Patches& p = porter.List().at(0);
    EXPECT_TRUE(p.madeForThisFirmware);
    EXPECT_FALSE(p.applied);
    EXPECT_EQ(p.author, "me");
    EXPECT_EQ(p.description, "about");
    EXPECT_EQ(p.phoneModel, "E720");
    EXPECT_EQ(p.firmwareVersion, "E720XX");

    auto reports = Apply(0, false);
    EXPECT_EQ(asked, 0);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].result, SectionResult::kApplied);
    EXPECT_EQ(Records(), (std::vector<std::pair<int32_t, Bytes>>{{0x100, {1, 2, 3, 4}}, {0x2000, {9, 9}}}));
    EXPECT_TRUE(porter.List()[0].applied);
}

TEST_F(Porter, MadeForAndAppliedFlagsFollowTheSections) {
    const Bytes to{0xEE, 0xEF};
    struct Case {
        const char* what;
        // Per section: 'f' the firmware holds From, 't' it holds To, 'n' neither.
        std::string holds;
        bool madeFor, applied;
        const char* shown;
    } cases[] = {
        {"all From", "ff", true, false, "no"},
        {"all To", "tt", true, true, "yes"},
        {"From then To", "ft", true, false, "part"},
        {"neither", "n", false, false, "no"},
        {"neither, then From", "nf", false, false, "no"},
        // A byte that holds To by chance makes nothing trusted at its own address.
        {"neither, then To", "nt", false, false, "no"},
        {"To, then neither", "tn", false, false, "no"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::vector<Section> sections;
        for (size_t i = 0; i < c.holds.size(); ++i) {
            const uint32_t a = 0x400 + static_cast<uint32_t>(i) * 0x100;
            Bytes here = At(a, 2);
            if (c.holds[i] == 't') sections.push_back({a, Bytes{1, 1}, here, {}});
            if (c.holds[i] == 'f') sections.push_back({a, here, to, {}});
            if (c.holds[i] == 'n') sections.push_back({a, Bytes{1, 1}, Bytes{2, 2}, {}});
        }
        const std::string name = "case" + std::to_string(++n);
        ASSERT_EQ(Load(Patch(name + ".spf", sections, name)).status, PatchLoadStatus::kLoaded) << c.what;
        EXPECT_EQ(porter.List().back().madeForThisFirmware, c.madeFor) << c.what;
        EXPECT_EQ(porter.List().back().applied, c.applied) << c.what;
        EXPECT_STREQ(AppliedText(porter.List().back()), c.shown) << c.what;
    }
}

TEST_F(Porter, RefusedPatchesLeaveTheListAsItWas) {
    const Section good{0x100, At(0x100, 1), {0}, {}};
    ASSERT_EQ(Load(Patch("first.spf", {good}, "first")).status, PatchLoadStatus::kLoaded);
    struct Case {
        const char* what;
        std::string path;
        PatchLoadStatus status;
    } cases[] = {
        {"loaded twice", Patch("again.spf", {good}, "first"), PatchLoadStatus::kDuplicate},
        {"another program's patch", Patch("other.spf", {good}, "o", "Patcher"), PatchLoadStatus::kNotOurs},
        {"address 1", Patch("addr.spf", {{1, At(1, 1), {0}, {}}}, "addr"), PatchLoadStatus::kBadSection},
        {"type MMF", Patch("mmf.spf", {{0x100, At(0x100, 1), {0}, {}, 0, "MMF"}}, "mmf"),
         PatchLoadStatus::kBadSection},
        {"empty To", Patch("to.spf", {{0x100, At(0x100, 1), {}, {}}}, "to"), PatchLoadStatus::kBadSection},
        {"From and To of different lengths", Patch("len.spf", {{0x100, At(0x100, 2), {0}, {}}}, "len"),
         PatchLoadStatus::kBadSection},
        {"a bad section after a good one", Patch("late.spf", {good, {0x100, {}, {1}, {}}}, "late"),
         PatchLoadStatus::kBadSection},
    };
    for (const Case& c : cases) {
        PatchLoadResult r = Load(c.path);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(porter.Size(), 1u) << c.what;
    }
    EXPECT_EQ(Load(Patch("late2.spf", {good, {0x100, {}, {1}, {}}}, "late2")).patchName, "late2");
}

TEST_F(Porter, PatchWithoutNameVersionAndFirmwareIsRefusedOnlyWhileTheListIsEmpty) {
    const Section s{0x100, At(0x100, 1), {0}, {}};
    EXPECT_EQ(Load(Patch("empty.spf", {s}, "", "Quillon", "", "")).status, PatchLoadStatus::kDuplicate);
    ASSERT_EQ(Load(Patch("named.spf", {s}, "named")).status, PatchLoadStatus::kLoaded);
    EXPECT_EQ(Load(Patch("empty.spf", {s}, "", "Quillon", "", "")).status, PatchLoadStatus::kLoaded);
}

TEST_F(Porter, RelocationFindsTheIdAndChecksFrom) {
    // The change was made at 0x800 in another version; here its place is at 0x3000.
    const Bytes id = At(0x3000 - 8, 8), from = At(0x3000, 4);
    const std::string path = Patch("moved.spf", {{0x800, from, {7, 7, 7, 7}, id, 8}});
    ASSERT_EQ(Load(path).status, PatchLoadStatus::kLoaded);
    EXPECT_FALSE(porter.List()[0].madeForThisFirmware);

    auto declined = Apply(0, false);
    ASSERT_EQ(declined.size(), 1u);
    EXPECT_EQ(declined[0].result, SectionResult::kDeclined);
    EXPECT_TRUE(journal.Bins().empty());

    auto reports = Apply(0, true);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].result, SectionResult::kRelocated);
    EXPECT_EQ(reports[0].address, 0x800u);
    EXPECT_EQ(reports[0].target, 0x3000u);
    EXPECT_EQ(Records(), (std::vector<std::pair<int32_t, Bytes>>{{0x3000, {7, 7, 7, 7}}}));
    EXPECT_EQ(asked, 2);
}

TEST_F(Porter, RelocationRefusals) {
    struct Case {
        const char* what;
        std::function<Section(Porter&)> make;
        int32_t startAddr;
    } cases[] = {
        {"id found only at 0",
         [](Porter& t) {
             return Section{0x800, t.At(0x10, 2), {1, 1}, t.At(0, 16), 16};
         },
         0},
        {"From not at the place found",
         [](Porter& t) {
             return Section{0x800, Bytes{1, 2}, {1, 1}, t.At(0x5000, 8), 8};
         },
         0},
        {"the place runs past the end",
         [](Porter& t) {
             return Section{0x800, t.At(0xFFF0, 8), Bytes(8, 0), t.At(0xFFE8, 8), 0x14};
         },
         0},
        {"id longer than 64 bytes",
         [](Porter& t) {
             return Section{0x800, t.At(0x2000, 2), {1, 1}, t.At(0x1F00, 0x100), 0x100};
         },
         0},
        {"id before StartAddr only",
         [](Porter& t) {
             return Section{0x800, t.At(0x1008, 2), {1, 1}, t.At(0x1000, 8), 8};
         },
         0x2000},
    };
    int n = 0;
    for (const Case& c : cases) {
        journal.DeleteScratchFilesAndClear();
        porter.Clear();
        const std::string name = "r" + std::to_string(++n);
        ASSERT_EQ(Load(Patch(name + ".spf", {c.make(*this)}, name)).status, PatchLoadStatus::kLoaded)
            << c.what;
        auto reports = Apply(0, true, nullptr, c.startAddr);
        ASSERT_EQ(reports.size(), 1u) << c.what;
        EXPECT_EQ(reports[0].result, SectionResult::kNotFound) << c.what;
        EXPECT_TRUE(journal.Bins().empty()) << c.what;
    }
}

TEST_F(Porter, RelocationSearchStartsAtStartAddr) {
    // The id occurs twice with From after both: from 0 the place is ambiguous; with StartAddr past
    // the first, the second place is the only one.
    const Bytes id{0xA5, 0x5A, 0xC3, 0x3C, 0x96, 0x69};
    std::copy(id.begin(), id.end(), dump.begin() + 0x1000);
    std::copy(id.begin(), id.end(), dump.begin() + 0x6000);
    const Bytes after = At(0x1006, 2);
    std::copy(after.begin(), after.end(), dump.begin() + 0x6006);
    Reopen();
    ASSERT_EQ(Load(Patch("twice.spf", {{0x800, At(0x6006, 2), {0, 0}, id, 6}})).status,
              PatchLoadStatus::kLoaded);
    auto low = Apply(0, true);
    EXPECT_EQ(low.at(0).result, SectionResult::kAmbiguous);
    EXPECT_TRUE(journal.Bins().empty());
    auto high = Apply(0, true, nullptr, 0x2000);
    EXPECT_EQ(high.at(0).result, SectionResult::kRelocated);
    EXPECT_EQ(high.at(0).target, 0x6006u);
    EXPECT_EQ(cursor, 0x6005) << "the search leaves the cursor on the id's last byte";
}

TEST_F(Porter, SectionWithoutIdEndsTheCommandKeepingWhatWentIn) {
    const Bytes id = At(0x3000 - 4, 4);
    ASSERT_EQ(Load(Patch("noid.spf", {{0x800, At(0x3000, 2), {1, 1}, id, 4}, {0x900, {1}, {2}, {}}})).status,
              PatchLoadStatus::kLoaded);
    bool finished = true;
    auto reports = Apply(0, true, &finished);
    EXPECT_FALSE(finished);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].result, SectionResult::kNoId);
    EXPECT_EQ(journal.Bins().size(), 1u);
}

TEST_F(Porter, OverlappingSectionsAreRefusedAtLoading) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, size_t>> sections;  // address, length
        PatchLoadStatus status;
        std::string detail;
    } cases[] = {
        {"section 2 inside section 1", {{0x100, 8}, {0x104, 1}}, PatchLoadStatus::kOverlap, "1 and 2"},
        {"in file order reversed",
         {{0x300, 1}, {0x104, 1}, {0x100, 8}},
         PatchLoadStatus::kOverlap,
         "2 and 3"},
        {"the same address twice",
         {{0x100, 1}, {0x200, 1}, {0x100, 1}},
         PatchLoadStatus::kOverlap,
         "1 and 3"},
        {"touching is no overlap", {{0x100, 8}, {0x108, 1}, {0xFF, 1}}, PatchLoadStatus::kLoaded, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::vector<Section> sections;
        for (auto [a, len] : c.sections) sections.push_back({a, At(a, len), Bytes(len, 0x11), {}});
        const std::string name = "o" + std::to_string(++n);
        PatchLoadResult r = Load(Patch(name + ".spf", sections, name));
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.detail, c.detail) << c.what;
        EXPECT_EQ(r.patchName, name) << c.what;
    }
    EXPECT_EQ(porter.Size(), 1u);
}

// A moved version: the code at 0x2000 moved to 0x2400, and every byte in between moved too. One
// old address holds the section's new byte by chance; one id occurs twice with From after both.
TEST_F(Porter, RelocationTrustsOnlyThePlaceItFinds) {
    const Bytes original = dump;
    std::copy(original.begin() + 0x2000, original.begin() + 0x8000, dump.begin() + 0x2400);
    const auto sectionAt = [&](uint32_t old, uint8_t to) {
        return Section{old, Bytes{original[old]}, Bytes{to},
                       Bytes(original.begin() + old - 16, original.begin() + old), 16};
    };
    Section chance = sectionAt(0x3000, 0x42);
    dump[0x3000] = 0x42;  // the old address holds To by chance
    Section plain = sectionAt(0x3100, static_cast<uint8_t>(original[0x3100] + 1));
    Section done = sectionAt(0x3200, static_cast<uint8_t>(original[0x3200] + 1));
    dump[0x3600] = done.to[0];  // already applied at its new place
    Section twice = sectionAt(0x3300, static_cast<uint8_t>(original[0x3300] + 1));
    // The id and From of section 4 once more, after the moved code.
    std::copy(original.begin() + 0x3300 - 16, original.begin() + 0x3301, dump.begin() + 0x9000);
    Section firstOnly = sectionAt(0x3400, static_cast<uint8_t>(original[0x3400] + 1));
    // Section 5's id once more, before its place, but without From after it: the first occurrence
    // decides, and holds something else.
    std::copy(original.begin() + 0x3400 - 16, original.begin() + 0x3400, dump.begin() + 0x1000);
    dump[0x1010] = static_cast<uint8_t>(original[0x3400] ^ 0xFF);
    Reopen();

    ASSERT_EQ(Load(Patch("moved.spf", {chance, plain, done, twice, firstOnly})).status,
              PatchLoadStatus::kLoaded);
    EXPECT_FALSE(porter.List()[0].madeForThisFirmware);
    ApplyOptions o;
    o.skipAlreadyApplied = true;
    o.askRelocate = [](const Patches&) { return true; };
    std::vector<SectionReport> reports;
    o.onSection = [&](const SectionReport& r) { reports.push_back(r); };
    NullProgress quiet;
    EXPECT_TRUE(porter.Apply(0, firmware, journal, cursor, o, quiet));
    ASSERT_EQ(reports.size(), 5u);
    const std::pair<SectionResult, uint32_t> expected[] = {
        {SectionResult::kRelocated, 0x3400},
        {SectionResult::kRelocated, 0x3500},
        {SectionResult::kAlreadyApplied, 0x3600},
        {SectionResult::kAmbiguous, 0},
        {SectionResult::kNotFound, 0},
    };
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(reports[i].section, static_cast<int>(i + 1));
        EXPECT_EQ(reports[i].result, expected[i].first) << "section " << i + 1;
        EXPECT_EQ(reports[i].target, expected[i].second) << "section " << i + 1;
    }
    EXPECT_EQ(Records(), (std::vector<std::pair<int32_t, Bytes>>{{0x3400, chance.to}, {0x3500, plain.to}}));
    EXPECT_STREQ(AppliedText(porter.List()[0]), "part");
}

// The one-pass search must answer exactly as a search per section from the same start would.
TEST_F(Porter, OnePassSearchGivesTheFirstOccurrenceOfEachId) {
    // Few distinct byte values, so short ids occur many times and overlap each other.
    uint32_t seed = 11;
    for (uint8_t& b : dump) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>((seed >> 16) % 3);
    }
    Reopen();
    std::vector<Section> sections;
    for (uint32_t i = 0; i < 120; ++i) {
        const uint32_t len = 1 + i % 12, at = 0x100 + i * 0x1F3;
        // From is whatever follows the id's first occurrence, so each section has a place.
        sections.push_back({at + 0x40,
                            {},
                            {9},
                            Bytes(dump.begin() + at, dump.begin() + at + len),
                            static_cast<int32_t>(len)});
    }
    for (int32_t start : {0, 0x3000}) {
        std::vector<int64_t> firsts;
        for (Section& s : sections) {
            int32_t c = start;
            const int64_t found =
                FindPattern(firmware.Data(), c, s.id, start == 0, *std::make_unique<NullProgress>());
            firsts.push_back(found);
            s.from = found > 0 ? Bytes{dump[static_cast<size_t>(found) + s.id.size()]} : Bytes{7};
        }
        porter.Clear();
        journal.DeleteScratchFilesAndClear();
        ASSERT_EQ(
            Load(Patch("many" + std::to_string(start) + ".spf", sections, "many" + std::to_string(start)))
                .status,
            PatchLoadStatus::kLoaded);
        auto reports = Apply(0, true, nullptr, start);
        ASSERT_EQ(reports.size(), sections.size());
        for (size_t i = 0; i < sections.size(); ++i) {
            const int64_t want = firsts[i] > 0 ? firsts[i] + static_cast<int64_t>(sections[i].id.size()) : -1;
            // A place that its neighbours do not confirm is still the place the search found.
            const bool placed = reports[i].result == SectionResult::kRelocated ||
                                reports[i].result == SectionResult::kApplied ||
                                reports[i].result == SectionResult::kUncertain;
            // Ids this short are followed by the same byte elsewhere too: then no place is guessed.
            if (reports[i].result == SectionResult::kAmbiguous) continue;
            EXPECT_EQ(placed ? int64_t{reports[i].target} : -1, want)
                << "section " << i + 1 << " from " << start;
        }
    }
}

TEST_F(Porter, StoppedApplyAddsNothing) {
    std::vector<Section> many;
    for (uint32_t i = 0; i < 600; ++i)
        many.push_back({0x100 + i * 16, At(0x100 + i * 16, 4), Bytes(4, 0), {}});
    ASSERT_EQ(Load(Patch("many.spf", many)).status, PatchLoadStatus::kLoaded);
    ApplyOptions o;
    int told = 0;
    o.onSection = [&](const SectionReport&) { ++told; };
    // Stopped while reading the sections (a step each 256), and twice while adding the records.
    for (int stopAfter : {0, 2, 3}) {
        CountingProgress stop;
        stop.stopAfter = stopAfter;
        EXPECT_FALSE(porter.Apply(0, firmware, journal, cursor, o, stop)) << stopAfter;
        EXPECT_TRUE(porter.Stopped()) << stopAfter;
        EXPECT_TRUE(journal.Bins().empty()) << stopAfter;
        EXPECT_EQ(told, 0) << stopAfter;
        EXPECT_STREQ(AppliedText(porter.List()[0]), "no") << stopAfter;
    }
    if (fs::exists(journal.ScratchFolder())) {
        EXPECT_TRUE(fs::is_empty(journal.ScratchFolder())) << "no scratch file stays behind";
    }
    NullProgress quiet;
    EXPECT_TRUE(porter.Apply(0, firmware, journal, cursor, o, quiet));
    EXPECT_FALSE(porter.Stopped());
    EXPECT_EQ(journal.Bins().size(), 600u);
}

TEST_F(Porter, SectionsOfMegabytesAreComparedAndAppliedInPieces) {
    dump.resize(6 << 20);
    for (size_t i = 0x10000; i < dump.size(); ++i) dump[i] = static_cast<uint8_t>(i * 31 + (i >> 20));
    Reopen();
    Bytes to(3 << 20);
    for (size_t i = 0; i < to.size(); ++i) to[i] = static_cast<uint8_t>(i * 7);
    const uint32_t at = (1 << 20) + 5;
    ASSERT_EQ(Load(Patch("big.spf", {{at, At(at, to.size()), to, {}}})).status, PatchLoadStatus::kLoaded);
    EXPECT_TRUE(porter.List()[0].madeForThisFirmware);
    auto reports = Apply(0, false);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].result, SectionResult::kApplied);
    EXPECT_EQ(Records(), (std::vector<std::pair<int32_t, Bytes>>{{static_cast<int32_t>(at), to}}));

    // One byte off at the end of From: the section no longer holds here.
    Bytes from = At(at, to.size());
    from.back() ^= 1;
    ASSERT_EQ(Load(Patch("off.spf", {{at, from, to, {}}}, "off")).status, PatchLoadStatus::kLoaded);
    EXPECT_FALSE(porter.List()[1].madeForThisFirmware);
}

TEST_F(Porter, AlreadyAppliedSectionsCanBeLeftOut) {
    ASSERT_EQ(
        Load(Patch("done.spf", {{0x400, {1}, At(0x400, 1), {}}, {0x500, At(0x500, 1), {3}, {}}})).status,
        PatchLoadStatus::kLoaded);
    ApplyOptions o;
    o.skipAlreadyApplied = true;
    std::vector<SectionResult> results;
    o.onSection = [&](const SectionReport& r) { results.push_back(r.result); };
    NullProgress quiet;
    ASSERT_TRUE(porter.Apply(0, firmware, journal, cursor, o, quiet));
    EXPECT_EQ(results, (std::vector<SectionResult>{SectionResult::kAlreadyApplied, SectionResult::kApplied}));
    EXPECT_EQ(journal.Bins().size(), 1u);
}

TEST_F(Porter, StoppedLoadAddsNothing) {
    std::vector<Section> many;
    for (uint32_t i = 0; i < 200; ++i)
        many.push_back({0x100 + i * 16, At(0x100 + i * 16, 8), Bytes(8, 0), At(0x10, 60), 0});
    const std::string path = Patch("many.spf", many);
    // Padding so the indexing takes more than one block.
    std::string text = ReadWholeFile(path).value() + std::string(3 << 20, ' ');
    ASSERT_EQ(WriteWholeFile(path, text), "");
    CountingProgress stop;
    stop.stopAfter = 0;
    EXPECT_EQ(porter.Load(path, firmware, stop).status, PatchLoadStatus::kStopped);
    EXPECT_EQ(porter.Size(), 0u);
}

TEST_F(Porter, AppliedSavedAndLoadedAgainShowsApplied) {
    const std::string path = Patch("save.spf", {{0x100, At(0x100, 3), {5, 6, 7}, {}}});
    ASSERT_EQ(Load(path).status, PatchLoadStatus::kLoaded);
    Apply(0, false);
    const std::string saved = (dir / "saved.bin").string();
    ASSERT_EQ(WriteWholeFile(saved, ToString(dump)), "");
    Firmware out;
    ASSERT_EQ(out.Open(saved), "");
    ASSERT_TRUE(journal.SaveAllChanges(out, 0).Ok());
    porter.Clear();
    NullProgress quiet;
    ASSERT_EQ(porter.Load(path, out, quiet).status, PatchLoadStatus::kLoaded);
    EXPECT_TRUE(porter.List()[0].applied);
    EXPECT_TRUE(porter.List()[0].madeForThisFirmware);
}

// Versions of a dump with a free region: the patch made from it by make-patch, and where each
// version must get its change, or that it must get none.
class PortedVersions : public Porter {
  public:
    static constexpr uint32_t kPad = 0x4000, kPadEnd = 0x9000, kChange = 0x7000;
    void SetUp() override {
        Porter::SetUp();
        std::fill(dump.begin() + kPad, dump.begin() + kPadEnd, 0xFF);
        a = dump;
    }
    // The patch that changes the free region at kChange (far from any byte that occurs once) and
    // a byte of code at 0x2000.
    std::string MakeFreeRegionPatch(const std::string& name) {
        Bytes a2 = a;
        a2[kChange] = 0x12;
        a2[kChange + 1] = 0x34;
        a2[0x2000] ^= 0x5A;
        TSPFtitle title;
        title.patchName = name;
        const std::string path = (dir / (name + ".spf")).string();
        EXPECT_EQ(MakePatchFile(a, a2, title, 16, path).status, MakePatchStatus::kOk);
        return path;
    }
    static Bytes Without(const Bytes& b, size_t at, size_t n) {
        Bytes out = b;
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(at),
                  out.begin() + static_cast<std::ptrdiff_t>(at + n));
        return out;
    }
    static Bytes Inserted(const Bytes& b, size_t at, size_t n) {
        Bytes out = b;
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), n, 0x33);
        return out;
    }
    static Bytes Edited(Bytes b, size_t at) {
        b[at] ^= 0x5A;
        return b;
    }
    // b with a's bytes [from, to) copied over its bytes at at.
    Bytes CopiedOver(Bytes b, size_t from, size_t to, size_t at) const {
        std::copy(a.begin() + static_cast<std::ptrdiff_t>(from), a.begin() + static_cast<std::ptrdiff_t>(to),
                  b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    }
    Bytes a;
};

TEST_F(PortedVersions, AChangeGoesOnlyWhereTheBytesFromItsIdToItAreTheOnesItWasMadeOver) {
    // A version whose shifts and edits this table names; the change sits 0x3000 bytes into a run of
    // 0xFF, 0x2000 bytes before its end.
    struct Case {
        const char* what;
        Bytes version;
        bool madeFor;
        int64_t change;  // where the free-region change must go; -1: skipped
        SectionResult result;
    } cases[] = {
        {"the same version", a, true, kChange, SectionResult::kApplied},
        {"everything after 0x100 moved by 1000 bytes", Inserted(a, 0x100, 1000), false, kChange + 1000,
         SectionResult::kRelocated},
        {"the padding 5 bytes shorter between the id and the change", Without(a, kPad + 0x100, 5), false, -1,
         SectionResult::kGapDiffers},
        // Which side of the change lost them cannot be told apart: the change has no certain place.
        {"the padding 5 bytes shorter after the change", Without(a, kChange + 0x100, 5), false, -1,
         SectionResult::kGapDiffers},
        {"the padding 5 bytes longer before the change", Inserted(a, kPad + 0x100, 5), false, -1,
         SectionResult::kGapDiffers},
        // A byte edited in place shifts nothing: it costs a block of the way, not the place.
        {"a byte of the padding edited in place", Edited(a, kPad + 0x100), true, kChange,
         SectionResult::kApplied},
        {"a byte of the code before the padding edited in place", Edited(a, kPad - 0x80), true, kChange,
         SectionResult::kApplied},
        // Found 5 bytes on, but the only other change did not move: uncertain.
        {"5 bytes inserted just before the padding", Inserted(a, kPad - 0x10, 5), false, -1,
         SectionResult::kUncertain},
        // The id and From once more further on, in a copy of the region's end: even where only
        // one of the two holds all the patch vouches for, a copy may hold it as well as the place
        // (whose bytes the maker edited) and the bytes alone never choose.
        {"everything moved, and the end of the padding copied further on",
         CopiedOver(Inserted(a, 0x100, 1000), kChange - 0x40, kPadEnd + 0x40, 0xA400), false, -1,
         SectionResult::kAmbiguous},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dump = c.version;
        Reopen();
        porter.Clear();
        journal.DeleteScratchFilesAndClear();
        ASSERT_EQ(Load(MakeFreeRegionPatch("v" + std::to_string(++n))).status, PatchLoadStatus::kLoaded);
        EXPECT_EQ(porter.List()[0].madeForThisFirmware, c.madeFor);
        auto reports = Apply(0, true);
        ASSERT_EQ(reports.size(), 2u);
        // Sections are in address order: the code byte, then the free region.
        // The code byte moved only where everything after 0x100 did.
        const bool moved = !std::equal(a.begin() + 0x100, a.begin() + 0x2100, c.version.begin() + 0x100);
        EXPECT_EQ(reports[0].target, moved ? 0x2000u + 1000 : 0x2000u);
        EXPECT_EQ(reports[1].address, kChange);
        EXPECT_EQ(reports[1].result, c.result);
        bool written = false;
        for (const auto& [at, bytes] : Records()) {
            if (bytes != Bytes{0x12, 0x34}) continue;
            written = true;
            EXPECT_EQ(at, c.change);
        }
        EXPECT_EQ(written, c.change >= 0);
    }
}

// The bytes that end the run a change sits in are changed by the same patch, so every hash leaves
// them out: the run's length must still be checked, by the bytes after them.
TEST_F(PortedVersions, ARunWhoseEndsThePatchChangesStillHasItsLengthChecked) {
    Bytes a2 = a;
    a2[kChange] = 0x12;
    a2[kPad - 1] ^= 0x5A;
    a2[kPadEnd] ^= 0x5A;
    const std::string path = (dir / "ends.spf").string();
    TSPFtitle title;
    title.patchName = "ends";
    ASSERT_EQ(MakePatchFile(a, a2, title, 16, path).status, MakePatchStatus::kOk);
    // The run 0x100 bytes longer: on which side of the change cannot be told.
    dump = a;
    dump.insert(dump.begin() + kPad + 0x10, 0x100, 0xFF);
    Reopen();
    ASSERT_EQ(Load(path).status, PatchLoadStatus::kLoaded);
    auto reports = Apply(0, true);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1].address, kChange);
    EXPECT_EQ(reports[1].result, SectionResult::kGapDiffers);
    for (const auto& [at, bytes] : Records()) EXPECT_NE(bytes, Bytes{0x12}) << at;
}

// A block inserted on either side of a change moves its neighbours by other distances than it:
// where a distant id vouches for its place, in their order, and their distances find nothing of
// its old bytes, its own id places it. Its neighbours' ids stand just before them: alone between
// two blocks, they would be a guess.
TEST_F(PortedVersions, ASectionBetweenTwoInsertedBlocksIsPlacedByItsDistantId) {
    // 0xB000-0xB800 repeats 0xA000-0xA800: the bytes just before 0xB400 occur twice.
    std::copy(a.begin() + 0xA000, a.begin() + 0xA800, a.begin() + 0xB000);
    Bytes a2 = a;
    const uint32_t places[] = {0x1000, 0x1400, 0xB400, 0xD000, 0xD400};
    for (uint32_t at : places) a2[at] ^= 0x77;
    const std::string path = (dir / "between.spf").string();
    TSPFtitle title;
    title.patchName = "between";
    ASSERT_EQ(MakePatchFile(a, a2, title, 16, path).status, MakePatchStatus::kOk);
    dump = Inserted(Inserted(a, 0xC800, 0x80), 0x9800, 0x40);
    ASSERT_NE(dump[0xB400], a[0xB400]);         // where the sections before it moved
    ASSERT_NE(dump[0xB400 + 0xC0], a[0xB400]);  // and where those after it moved
    Reopen();
    ASSERT_EQ(Load(path).status, PatchLoadStatus::kLoaded);
    auto reports = Apply(0, true);
    ASSERT_EQ(reports.size(), 5u);
    const uint32_t expected[] = {0x1000, 0x1400, 0xB440, 0xD0C0, 0xD4C0};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reports[i].target, expected[i]);
        EXPECT_EQ(reports[i].result, i < 2 ? SectionResult::kApplied : SectionResult::kRelocated);
    }
}

TEST_F(PortedVersions, ASectionWhoseIdMovesItAwayFromItsNeighboursIsSkipped) {
    // Five changes in code; the version moved everything by 0x40, holds a copy of the area of the
    // third far away, and the original lost the id of the third.
    Bytes a2 = a;
    const uint32_t places[] = {0x1000, 0x1400, 0x1800, 0x1C00, 0x2000};
    for (uint32_t at : places) a2[at] ^= 0x77;
    const std::string path = (dir / "five.spf").string();
    TSPFtitle title;
    title.patchName = "five";
    ASSERT_EQ(MakePatchFile(a, a2, title, 16, path).status, MakePatchStatus::kOk);
    dump = Inserted(a, 0x100, 0x40);
    std::copy(a.begin() + 0x1700, a.begin() + 0x1900, dump.begin() + 0xC000);
    for (uint32_t i = 1; i <= 64; ++i) dump[0x1800 + 0x40 - i] ^= 0x01;
    Reopen();
    ASSERT_EQ(Load(path).status, PatchLoadStatus::kLoaded);
    auto reports = Apply(0, true);
    ASSERT_EQ(reports.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        if (i == 2) {
            EXPECT_EQ(reports[i].result, SectionResult::kUncertain);
            EXPECT_EQ(reports[i].besideShift, 0x40);
            continue;
        }
        EXPECT_EQ(reports[i].result, SectionResult::kRelocated);
        EXPECT_EQ(reports[i].target, places[i] + 0x40);
    }
    EXPECT_EQ(Records().size(), 4u);
}

TEST_F(Porter, ALaterPatchNeverWritesTheBytesOfAnEarlierOne) {
    ASSERT_EQ(Load(Patch("a.spf", {{0x100, At(0x100, 8), Bytes(8, 1), {}}}, "a")).status,
              PatchLoadStatus::kLoaded);
    ASSERT_EQ(
        Load(Patch("b.spf", {{0x104, At(0x104, 8), Bytes(8, 2), {}}, {0x400, At(0x400, 2), {3, 3}, {}}}, "b"))
            .status,
        PatchLoadStatus::kLoaded);
    ASSERT_EQ(Load(Patch("c.spf", {{0x108, At(0x108, 2), {4, 4}, {}}}, "c")).status,
              PatchLoadStatus::kLoaded);
    EXPECT_EQ(porter.Overlapping(1, {0, 2}), std::optional<size_t>(0));
    EXPECT_EQ(porter.Overlapping(2, {0}), std::nullopt) << "touching is no overlap";
    EXPECT_EQ(porter.Overlapping(2, {1}), std::optional<size_t>(1));
    Apply(0, false);
    auto second = Apply(1, false);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].result, SectionResult::kOverlapsPatch);
    EXPECT_EQ(second[0].detail, "a");
    EXPECT_EQ(second[1].result, SectionResult::kApplied);
    // c touches a's bytes but shares none; b's refused section wrote nothing to meet.
    EXPECT_EQ(Apply(2, false).at(0).result, SectionResult::kApplied);
    EXPECT_EQ(Records(), (std::vector<std::pair<int32_t, Bytes>>{
                             {0x100, Bytes(8, 1)}, {0x400, {3, 3}}, {0x108, {4, 4}}}));
}

}  // namespace
}  // namespace quillon
