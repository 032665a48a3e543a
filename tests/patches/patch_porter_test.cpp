// The patch porter: loading checks, the made-for and applied flags, application and relocation.
#include "patches/patch_porter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/firmware.h"
#include "core/journal.h"
#include "core/lines.h"
#include "core/text.h"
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
        for (const BinChange& b : journal.Bins())
            out.push_back({b.address, ToBytes(ReadWholeFile(b.tempFile).value())});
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
    } cases[] = {
        {"all From", "ff", true, false},
        {"all To", "tt", true, true},
        {"From then To", "ft", true, true},
        {"neither", "n", false, false},
        {"neither, then From", "nf", false, false},
        {"neither, then To: later sections count only by To", "nt", true, true},
        {"To, then neither", "tn", false, false},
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
    // The id occurs twice; with StartAddr past the first, the second place is used.
    const Bytes id{0xA5, 0x5A, 0xC3, 0x3C, 0x96, 0x69};
    std::copy(id.begin(), id.end(), dump.begin() + 0x1000);
    std::copy(id.begin(), id.end(), dump.begin() + 0x6000);
    const Bytes after = At(0x1006, 2);
    std::copy(after.begin(), after.end(), dump.begin() + 0x6006);
    Reopen();
    ASSERT_EQ(Load(Patch("twice.spf", {{0x800, At(0x6006, 2), {0, 0}, id, 6}})).status,
              PatchLoadStatus::kLoaded);
    auto low = Apply(0, true);
    EXPECT_EQ(low.at(0).target, 0x1006u);
    auto high = Apply(0, true, nullptr, 0x2000);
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

TEST_F(Porter, SectionHoldingNeitherIsNotWrittenAtItsAddressEvenInAPatchMadeForThisFirmware) {
    // Section 1 matches nothing here; section 2 holds To, which makes the patch count as made for it.
    ASSERT_EQ(Load(Patch("mixed.spf", {{0x400, {1, 1}, {2, 2}, {}}, {0x500, {3}, At(0x500, 1), {}}})).status,
              PatchLoadStatus::kLoaded);
    ASSERT_TRUE(porter.List()[0].madeForThisFirmware);
    auto reports = Apply(0, false);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].result, SectionResult::kDeclined);
    EXPECT_EQ(reports[1].result, SectionResult::kApplied);
    EXPECT_EQ(Records(), (std::vector<std::pair<int32_t, Bytes>>{{0x500, At(0x500, 1)}}));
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

}  // namespace
}  // namespace quillon
