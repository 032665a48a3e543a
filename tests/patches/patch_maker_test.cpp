// Patches made from two dumps: the runs, their ids, the stand-in identity, and the refusals.
#include "patches/patch_maker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/atomic_file.h"
#include "core/lines.h"
#include "core/text.h"
#include "patches/span_hash.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

// Byte i holds i mod 256. In a 256-byte dump, every byte value occurs once, but in longer dumps
// every stretch repeats every 256 bytes.
Bytes Counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
    return b;
}

// Two changed bytes with 7 unchanged bytes between them form one run: 0x40 and 0x48 give 9 bytes.
// With 8 unchanged bytes they stay two runs. Gaps of 4 chain 0x20 through 0x2F into one 16-byte
// run.
TEST(DiffDumps, RunsMergeWhenCloserThanEightBytes) {
    struct Case {
        const char* what;
        std::vector<size_t> changed;                        // offsets changed in the new dump
        std::vector<std::pair<uint32_t, size_t>> sections;  // address, length
    } cases[] = {
        {"one byte", {0x40}, {{0x40, 1}}},
        {"gap of 7 merges", {0x40, 0x48}, {{0x40, 9}}},
        {"gap of 8 does not", {0x40, 0x49}, {{0x40, 1}, {0x49, 1}}},
        {"a run at the very end", {0xFE, 0xFF}, {{0xFE, 2}}},
        {"chains of close runs are one", {0x20, 0x25, 0x2A, 0x2F}, {{0x20, 0x10}}},
    };
    for (const Case& c : cases) {
        Bytes old = Counting(0x100), neu = old;
        for (size_t at : c.changed) neu[at] ^= 0xFF;
        auto changes = DiffDumps(old, neu, 16);
        ASSERT_EQ(changes.size(), c.sections.size()) << c.what;
        for (size_t i = 0; i < changes.size(); ++i) {
            const PatchChange& ch = changes[i];
            EXPECT_EQ(ch.address, c.sections[i].first) << c.what;
            ASSERT_EQ(ch.from.size(), c.sections[i].second) << c.what;
            // from and to are the old and new bytes over the whole run, including the unchanged
            // bytes inside a merged run.
            EXPECT_EQ(ch.from, Bytes(old.begin() + ch.address, old.begin() + ch.address + ch.from.size()))
                << c.what;
            EXPECT_EQ(ch.to, Bytes(neu.begin() + ch.address, neu.begin() + ch.address + ch.to.size()))
                << c.what;
        }
    }
}

// The id is the idBytes bytes that end just before the change. It is cut to at most 64 bytes: both
// 64 and 200 start at 0x40. It never starts before offset 1: a change at 0x10 gets the 15 bytes
// from 1, and one at 2 gets a single byte. bytesAfterId is the distance from the id's start to the
// change.
TEST(DiffDumps, IdIsTheBytesJustBeforeTheRunAndNeverStartsAtZero) {
    struct Case {
        uint32_t at;
        size_t idBytes;
        uint32_t idStart;
    } cases[] = {{0x80, 16, 0x70}, {0x80, 64, 0x40}, {0x80, 200, 0x40}, {0x10, 16, 1},
                 {0x11, 16, 1},    {0x12, 16, 2},    {2, 16, 1}};
    for (const Case& c : cases) {
        Bytes old = Counting(0x100), neu = old;
        neu[c.at] ^= 0xFF;
        auto changes = DiffDumps(old, neu, c.idBytes);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].id, Bytes(old.begin() + c.idStart, old.begin() + c.at))
            << c.at << " " << c.idBytes;
        EXPECT_EQ(changes[0].bytesAfterId, static_cast<int32_t>(c.at - c.idStart));
    }
}

// A linear congruential generator that keeps bits 16 to 23 of each state. A fixed seed makes every
// run build the same dump.
Bytes Noise(size_t n, uint32_t seed) {
    Bytes b(n);
    for (uint8_t& x : b) {
        seed = seed * 1103515245u + 12345u;
        x = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

// Counts overlapping matches too, since each new search starts one byte after the last match
// began.
size_t Occurrences(const Bytes& data, const Bytes& pattern) {
    size_t n = 0;
    for (auto it = data.begin();
         (it = std::search(it, data.end(), pattern.begin(), pattern.end())) != data.end(); ++it)
        ++n;
    return n;
}

// The old dump is 64 KiB of noise with one change at 0x8000. In the FF case at the dump's start,
// -(0x80C8 - 56 - 0x8000) is -144, so the id starts at 0x8090. Its 64 bytes are the run's last 56
// FF bytes and then 8 bytes of noise.
TEST(DiffDumps, EveryIdOccursOnceInTheOldDump) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> shape;  // makes the old dump repetitive around the change at 0x8000
        int32_t bytesAfterId;               // expected; 0 to check uniqueness only
    } cases[] = {
        {"the 16 bytes before occur once", [](Bytes&) {}, 16},
        {"the 20 bytes before occur elsewhere: widened to the next width, 24",
         [](Bytes& b) { std::copy(b.begin() + 0x8000 - 20, b.begin() + 0x8000, b.begin() + 0x2000); }, 24},
        {"the id occurs right after the place too",
         [](Bytes& b) { std::copy(b.begin() + 0x8000 - 30, b.begin() + 0x8000, b.begin() + 0x8010); }, 32},
        {"after a long FF run, with a longer one earlier: the id reaches 8 bytes out of its start",
         [](Bytes& b) {
             std::fill(b.begin() + 0x8000 - 300, b.begin() + 0x8000, 0xFF);
             std::fill(b.begin() + 0x1000, b.begin() + 0x1400, 0xFF);
             std::fill(b.begin() + 0x8001, b.begin() + 0x8001 + 600, 0xFF);  // farther than the start
         },
         300 + 8},
        {"inside an FF run that starts the dump: the id is the run's end, after the change",
         [](Bytes& b) { std::fill(b.begin(), b.begin() + 0x80C8, 0xFF); }, -(0x80C8 - 56 - 0x8000)},
        {"after a repeated 100-byte stretch",
         [](Bytes& b) { std::copy(b.begin() + 0x8000 - 100, b.begin() + 0x8000, b.begin() + 0x3000); }, 0},
    };
    for (const Case& c : cases) {
        Bytes old = Noise(0x10000, 5);
        c.shape(old);
        Bytes neu = old;
        neu[0x8000] ^= 0x5A;
        auto changes = DiffDumps(old, neu, 16);
        ASSERT_EQ(changes.size(), 1u) << c.what;
        const PatchChange& ch = changes[0];
        EXPECT_TRUE(ch.idUnique) << c.what;
        ASSERT_LE(ch.id.size(), 64u) << c.what;
        // The id lies wholly before the change or wholly after it.
        ASSERT_TRUE(ch.bytesAfterId >= static_cast<int32_t>(ch.id.size()) || ch.bytesAfterId <= -1) << c.what;
        // A negative bytesAfterId puts the start after the change: -144 gives 0x8000 + 144.
        const size_t idStart = static_cast<size_t>(0x8000 - ch.bytesAfterId);
        EXPECT_GE(idStart, 1u) << c.what;
        EXPECT_TRUE(
            std::equal(ch.id.begin(), ch.id.end(), old.begin() + static_cast<std::ptrdiff_t>(idStart)))
            << c.what;
        EXPECT_EQ(Occurrences(old, ch.id), 1u) << c.what;
        // Only an id apart from its change needs the bytes between vouched for.
        EXPECT_EQ(ch.between.has_value(), HasWay(ch.bytesAfterId, static_cast<int64_t>(ch.id.size())))
            << c.what;
        if (c.bytesAfterId != 0) {
            EXPECT_EQ(ch.bytesAfterId, c.bytesAfterId) << c.what;
        }
    }
}

TEST(DiffDumps, ChangesWithoutAnyUniqueRunBeforeThemAreMarked) {
    // The dump repeats every 256 bytes: no run of any length occurs once.
    Bytes old = Counting(0x4000), neu = old;
    neu[0x1080] ^= 0xFF;
    neu[0x2080] ^= 0xFF;
    auto changes = DiffDumps(old, neu, 16);
    ASSERT_EQ(changes.size(), 2u);
    for (const PatchChange& ch : changes) {
        EXPECT_FALSE(ch.idUnique);
        // With no unique run, the plain 16-byte id that ends at the change is kept, with
        // bytesAfterId 16.
        EXPECT_EQ(ch.id, Bytes(old.begin() + ch.address - 16, old.begin() + ch.address))
            << "the plain id stays";
        EXPECT_EQ(ch.bytesAfterId, 16);
    }
}

// Changes that reach the dump's end leave no room for an id after them; the search must not
// look for one past either edge.
TEST(DiffDumps, ChangesUpToTheDumpsEdges) {
    // In the first case only offsets 0 and 1 are unchanged. Since an id never starts at 0, a
    // positive bytesAfterId leaves byte 1 as the only possible id.
    const Bytes old = Counting(0x4000);
    struct Case {
        const char* what;
        size_t from, to;  // the changed bytes
    } cases[] = {{"every byte but the first two", 2, 0x4000}, {"the last byte", 0x3FFF, 0x4000}};
    for (const Case& c : cases) {
        Bytes neu = old;
        for (size_t i = c.from; i < c.to; ++i) neu[i] ^= 0x5A;
        auto changes = DiffDumps(old, neu, 16);
        ASSERT_EQ(changes.size(), 1u) << c.what;
        EXPECT_EQ(changes[0].address, c.from) << c.what;
        EXPECT_EQ(changes[0].from.size(), c.to - c.from) << c.what;
        EXPECT_GT(changes[0].bytesAfterId, 0) << c.what;
    }
}

// Each process gets its own folder in the temp directory, removed after every test.
class MakePatch : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quillon-makepatch-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// The three refusals come from a dump one byte longer, an identical dump, and a change at offset
// 1.
TEST_F(MakePatch, RefusesWhatCannotBeAPatch) {
    const std::string out = (dir / "p.spf").string();
    Bytes old = Counting(0x100);
    Bytes changedAt1 = old;
    changedAt1[1] = 0x77;
    struct Case {
        const char* what;
        Bytes neu;
        MakePatchStatus status;
    } cases[] = {
        {"different sizes", Counting(0x101), MakePatchStatus::kSizesDiffer},
        {"the same bytes", old, MakePatchStatus::kSameDumps},
        {"a change in the first two bytes", changedAt1, MakePatchStatus::kChangeAtStart},
    };
    for (const Case& c : cases) {
        // The title is empty and ids are 16 bytes. No refusal may leave a file behind.
        EXPECT_EQ(MakePatchFile(old, c.neu, {}, 16, out).status, c.status) << c.what;
        EXPECT_FALSE(fs::exists(out)) << c.what;
    }
}

// An older file already lies at out and is replaced. With 4-byte ids, the second run's id is the
// bytes at 0x8C to 0x8F. The title's program becomes "Quillon", but its patch name is kept.
TEST_F(MakePatch, WritesOneBinSectionPerRunUnderQuillonsTitle) {
    const std::string out = (dir / "p.spf").string();
    ASSERT_EQ(WriteWholeFile(out, "an older patch"), "");
    Bytes old = Counting(0x100), neu = old;
    neu[0x40] = 1;
    neu[0x90] = 2;
    TSPFtitle title;
    title.program = "something else";
    title.patchName = "two";
    MakePatchResult r = MakePatchFile(old, neu, title, 4, out);
    ASSERT_EQ(r.status, MakePatchStatus::kOk) << r.detail;
    EXPECT_EQ(r.sections, 2u);
    // Only the patch is in the folder, so no temporary file remains beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary left";
    TSPFfile f;
    NullProgress quiet;
    ASSERT_TRUE(OpenSpf(f, out, quiet).Ok());
    TSPFtitle t;
    ReadSpfTitle(f, t);
    EXPECT_EQ(t.program, "Quillon");
    EXPECT_EQ(t.patchName, "two");
    ASSERT_EQ(f.DataCount(), 2);
    SpfData d;
    // Index 2 gives the run at 0x90, so the sections are read counting from 1.
    ASSERT_EQ(ReadSpfData(f, 2, d), 0);
    EXPECT_EQ(d.type, 1);
    EXPECT_EQ(d.address, 0x90u);
    EXPECT_EQ(d.from, Bytes{0x90});
    EXPECT_EQ(d.to, Bytes{2});
    EXPECT_EQ(d.id, (Bytes{0x8C, 0x8D, 0x8E, 0x8F}));
    EXPECT_EQ(d.bytesAfterId, 4);
}

TEST_F(MakePatch, AFullDiskLeavesTheOlderPatchAndNoPartOfTheNewOne) {
    const std::string out = (dir / "p.spf").string();
    ASSERT_EQ(WriteWholeFile(out, "an older patch"), "");
    Bytes old = Counting(0x4000), neu = old;
    // Changes at every 0x100 from 0x100 lie far apart, which gives 63 separate sections to write.
    for (size_t at = 0x100; at < 0x4000; at += 0x100) neu[at] ^= 0xFF;
    // Full before the title, inside the title, inside a section, before the last section.
    for (int64_t budget : {0, 40, 300, 5000}) {
        AtomicFile::FailWritesAfterForTesting(budget);
        MakePatchResult r = MakePatchFile(old, neu, {}, 16, out);
        // The write limit is turned off again at once, so the checks and later tests write
        // normally.
        AtomicFile::FailWritesAfterForTesting(-1);
        EXPECT_EQ(r.status, MakePatchStatus::kWriteFailed) << budget;
        EXPECT_EQ(r.detail, "No space left on device") << budget;
        // Each failed attempt leaves the older patch's text intact and no temporary file in the
        // folder.
        EXPECT_EQ(ReadWholeFile(out), "an older patch") << budget;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << budget;
    }
}

TEST_F(MakePatch, NamesTheSectionsWhoseIdIsNotUnique) {
    Bytes old = Counting(0x4000), neu = old;
    neu[0x1080] ^= 0xFF;
    neu[0x2080] ^= 0xFF;
    MakePatchResult r = MakePatchFile(old, neu, {}, 16, (dir / "p.spf").string());
    ASSERT_EQ(r.status, MakePatchStatus::kOk);
    // Both runs lie in a dump that repeats every 256 bytes. The sections are named by their
    // number, counting from 1, and by their address.
    EXPECT_EQ(r.idsNotUnique, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(r.idsNotUniqueAt, (std::vector<uint32_t>{0x1080, 0x2080}));
}

}  // namespace
}  // namespace quillon
