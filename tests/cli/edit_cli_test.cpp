// quillon-cli edit on the demo firmware: the window's replacements from the command line, saved
// into a copy, into the firmware itself, or written as a patch that gives the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "cli/cli_run.h"
#include "core/bitmap.h"
#include "core/bytes.h"
#include "core/freespace.h"
#include "core/lines.h"
#include "core/text.h"
#include "imageio/imagefile.h"
#include "images/codecs.h"
#include "support/firmware_builder.h"
#include "support/smaf_builder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

using support::RunCli;

// Fixture for the edit command. Each test gets a fresh folder holding the shipped Quillon.ini and
// a demo.bin built from the E720 demo. The copy of those bytes in `original` lets a test prove
// that the input was never written.
class EditCli : public ::testing::Test {
  protected:
    // The order matters here: the folder must exist before the ini is copied into it. Edit passes
    // this same folder as --home, so the CLI reads its settings from the copied Quillon.ini.
    void SetUp() override {
        dir = support::FreshTestFolder("cli");
        fs::copy_file(fs::path(QUILLON_SOURCE_DATA) / "Quillon.ini", dir / "Quillon.ini");
        // These are the exact bytes written to demo.bin, kept so tests can compare outputs and the
        // untouched input against them.
        original = ToString(demo.Data());
        // ASSERT inside SetUp stops the test when demo.bin cannot be written, so no case runs
        // against a missing firmware.
        ASSERT_EQ(WriteWholeFile(P("demo.bin"), original), "");
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    // An unreadable file yields the text "<missing>" instead of throwing, so a comparison with
    // expected bytes fails with a readable message.
    std::string Get(const std::string& name) const { return ReadWholeFile(P(name)).value_or("<missing>"); }
    // Builds "edit <folder>/<firmware> --home <folder> <rest>". `rest` carries the changes and the
    // output option (--out, --in-place, --spf, --s3, --patch).
    support::CliResult Edit(const std::string& firmware, const std::string& rest) {
        return RunCli("edit " + P(firmware) + " --home " + dir.string() + " " + rest);
    }
    // A picture file of w x h in a colour whose RAW-16 and WBMP forms are not all zero.
    std::string Picture(const std::string& name, int w, int h) {
        // Every pixel gets the ARGB of (10, 20, 30) except pixel (0, 0), which is set apart. A
        // failed save is reported through EXPECT, but the path is still returned so the test runs
        // on.
        Bitmap b(w, h, Bitmap::MakeArgb({10, 20, 30}));
        b.SetColor(0, 0, {0, 0, 200});
        EXPECT_EQ(SavePicture(b, P(name)), "");
        return P(name);
    }
    // Reads the 32-bit value at byte offset `at` of a dump with ReadU32. Used for table entries
    // and for the free-region header's used count at +8.
    static uint32_t Word(const std::string& dump, uint32_t at) {
        return ReadU32(reinterpret_cast<const uint8_t*>(dump.data()) + at);
    }
    // dump with the S3 records of an S-record file written over it.
    static std::string WithS3(std::string dump, const std::string& s3) {
        // Applies each S3 record to the dump. The two hex digits at 2 give the count of bytes that
        // follow, which covers the 4 address bytes, the data and 1 checksum byte, so there are
        // count - 5 data bytes. For example, a count of 0x09 gives 4 data bytes starting at the
        // 8-digit address at 4, read two digits each from position 12.
        std::istringstream lines(s3);
        std::string line;
        while (std::getline(lines, line)) {
            // Only lines beginning with "S3" carry data, so header and end records are skipped.
            if (line.rfind("S3", 0) != 0) continue;
            const int count = std::stoi(line.substr(2, 2), nullptr, 16);
            const auto address = std::stoul(line.substr(4, 8), nullptr, 16);
            // dump.at throws std::out_of_range for a record reaching past the dump, so a stray
            // address fails the test instead of growing the string.
            for (int i = 0; i < count - 5; ++i)
                dump.at(address + i) = static_cast<char>(std::stoi(line.substr(12 + 2 * i, 2), nullptr, 16));
        }
        return dump;
    }
    // The image table entry of picture row (from 1).
    uint32_t Entry(int row) const { return demo.Offset("images") + 8 * (row - 1); }

    // Built once per test from the shipped E720 model. Offset(name) gives the byte position of a
    // named part such as "images", "free0" or "melody1".
    support::FirmwareBuilder demo = support::BuildDemo(support::ShippedModel("E720"));
    fs::path dir;
    std::string original;
};

// Row 5 at 40 x 40 in RAW-16 needs 40*40*2 = 3200 bytes, more than its 2048. Row 3 at 64 x 64 in
// WBMP needs 64*64/8 = 512, more than its 256. Both must land in the first free region, inside
// what its header books, without overlapping.
TEST_F(EditCli, LargerPicturesOfTwoRunsGetSeparateFreeMemoryThatTheHeaderBooks) {
    // Row 5 is a 32 x 32 RAW-16 picture (2048 bytes), row 3 a 64 x 32 WBMP one (256 bytes).
    auto first = Edit("demo.bin", "--picture 5=" + Picture("big.bmp", 40, 40) + " --out " + P("a.bin"));
    ASSERT_EQ(first.code, 0) << first.err;
    // The second run edits a.bin, the first run's output, so its allocation has to respect the
    // used count the first run booked.
    auto second = Edit("a.bin", "--picture 3=" + Picture("wide.png", 64, 64) + " --out " + P("b.bin"));
    ASSERT_EQ(second.code, 0) << second.err;

    const std::string b = Get("b.bin");
    const uint32_t five = Word(b, Entry(5) + 4), three = Word(b, Entry(3) + 4);
    // The first word of an 8-byte entry packs width in the low 16 bits and height in the high 16:
    // 40 + 40*65536. The word at +4 is the picture's address.
    EXPECT_EQ(Word(b, Entry(5)), 40u + 40u * 65536) << "the entry takes the new width and height";
    EXPECT_EQ(Word(b, Entry(3)), 64u + 64u * 65536);
    const uint32_t free0 = demo.Offset("free0");
    // The used count sits 8 bytes into the region header and is counted from free0, so it includes
    // the 12-byte header itself.
    const uint32_t used = Word(b, free0 + 8);
    // Each picture must start after the 12-byte header and end within free0 + used, that is,
    // inside the booked part of the region.
    for (auto [at, size] : {std::pair{five, 40u * 40 * 2}, std::pair{three, 64u * 64 / 8}}) {
        EXPECT_GE(at, free0 + 12);
        EXPECT_LE(at + size, free0 + used) << "the region header books " << HexAddress(at);
    }
    // 3200 and 512 are the new sizes of rows 5 and 3; one must end before the other starts.
    EXPECT_TRUE(five + 3200 <= three || three + 512 <= five) << "the two pictures overlap";
    // Used goes from 12 (only the header) to 3212 = 12 + 3200 after the first run moves row 5 out.
    EXPECT_EQ(first.out, "Picture 5 at " + HexAddress(five) +
                             ", 3200 bytes, moved into free memory; Addr&Dim at " + HexAddress(Entry(5) + 4) +
                             "\nFree memory at " + HexAddress(free0) + ": used 12 -> 3212\nSaved to " +
                             P("a.bin") + "\n");
    EXPECT_EQ(Get("demo.bin"), original) << "the input is never written";
    // The first run's picture is still there after the second.
    const std::string a = Get("a.bin");
    // The second run must not reuse the 3200 bytes the first run booked for row 5.
    EXPECT_EQ(b.substr(five, 3200), a.substr(five, 3200));
}

// Row 2 maps to the part named "melody1". The song replaces it at the same address, and the sound
// table found by sound-table --find must then show that address with the song's size.
TEST_F(EditCli, MelodyGoesInPlaceAndItsTableRecordTakesTheNewSize) {
    const Bytes song = support::DemoHpsMelody();
    ASSERT_EQ(WriteWholeFile(P("song.mmf"), ToString(song)), "");
    auto r = Edit("demo.bin", "--melody 2=" + P("song.mmf") + " --out " + P("out.bin"));
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string out = Get("out.bin");
    const uint32_t melody = demo.Offset("melody1");
    EXPECT_EQ(out.substr(melody, song.size()), ToString(song));
    auto table = RunCli("sound-table " + P("out.bin") + " --find --model E720 --home " + dir.string());
    ASSERT_EQ(table.code, 0) << table.err;
    // Drops the first line of sound-table's output; the record of row 2 is expected on the second.
    const std::string second = table.out.substr(table.out.find('\n') + 1);
    // Cuts the line at the first space found from position 11 on, which the check expects to leave
    // the address and the size.
    EXPECT_EQ(second.substr(0, second.find(' ', 11)), HexAddress(melody) + " " + std::to_string(song.size()));
}

// Each case writes song.mmf and expects the refusal code and reason. Too large gives 1 and the
// --allow-larger hint; input that is not SMAF, or is empty, gives 2 even with --allow-larger.
// Afterwards the larger melody goes through with --allow-larger and a warning.
TEST_F(EditCli, MelodiesThatCannotTakeTheirPlaceAreRefusedWithTheReason) {
    // Row 1 holds the Handyphone melody, which is smaller than the Mobile one.
    const Bytes larger = support::DemoMobileMelody();
    ASSERT_GT(larger.size(), support::DemoHpsMelody().size());
    struct Case {
        const char* name;
        std::string bytes;
        std::string options;
        std::string says;
        int code;  // a file that is no melody is bad input
    } cases[] = {
        {"larger", ToString(larger), "", "(--allow-larger takes it)", 1},
        {"not SMAF", "RIFF and so on", " --allow-larger", "it is not SMAF", 2},
        {"empty", "", " --allow-larger", "the file is empty", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(WriteWholeFile(P("song.mmf"), c.bytes), "");
        auto r = Edit("demo.bin", "--melody 1=" + P("song.mmf") + c.options + " --out " + P("out.bin"));
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The same out.bin path is reused, so a file left by any earlier case would also fail this
        // check.
        EXPECT_FALSE(fs::exists(P("out.bin")));
    }
    ASSERT_EQ(WriteWholeFile(P("song.mmf"), ToString(larger)), "");
    auto allowed = Edit("demo.bin", "--melody 1=" + P("song.mmf") + " --allow-larger --out " + P("out.bin"));
    EXPECT_EQ(allowed.code, 0) << allowed.err;
    // The window asks before a melody grows over what follows; here the user is told what it is.
    const uint32_t next = demo.Offset("melody1");
    // The warning depends on the demo layout. If melody 1 plus the larger size reaches the start
    // of "melody1", the warning names melody 2 and its address; otherwise it speaks of the
    // following bytes in general.
    if (demo.Offset("melody0") + larger.size() > next) {
        EXPECT_NE(allowed.err.find("it overwrites melody 2 (" + HexAddress(next) + ")"), std::string::npos)
            << allowed.err;
    } else {
        EXPECT_NE(allowed.err.find("it overwrites the bytes that follow its place"), std::string::npos)
            << allowed.err;
    }
}

// --string and --string-utf8 are applied in one run. "Мена" is four Cyrillic letters of two UTF-8
// bytes each, hence the 8 bytes compared at "strings-utf8".
TEST_F(EditCli, StringsOfBothEncodingsInOneCommand) {
    auto r = Edit("demo.bin", "--string 'Messages=Mail' --string-utf8 'Меню=Мена' --out " + P("out.bin"));
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string out = Get("out.bin");
    EXPECT_EQ(out.substr(demo.Offset("strings-utf8"), 8), "Мена");
    // The plain string must be followed by a NUL, so the shorter "Mail" ends where the text ends.
    EXPECT_NE(out.find(std::string("Mail") + '\0'), std::string::npos);
}

// The new text is 26 characters plus its NUL, 27 bytes, too long for the 12 bytes of "Hello world"
// plus NUL. It goes into free memory, and the pointer in the list entry at "strings-list0" + 4 is
// rewritten to it.
TEST_F(EditCli, LongerStringMovesIntoFreeMemoryThroughItsPointer) {
    auto r = Edit("demo.bin", "--string 'Hello world=Hello wide wonderful world' --out " + P("out.bin"));
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string out = Get("out.bin");
    const uint32_t slot = demo.Offset("strings-list0") + 4;
    const uint32_t moved = Word(out, slot);
    EXPECT_NE(moved, demo.Offset("strings-text0"));
    EXPECT_EQ(out.substr(moved, 27), std::string("Hello wide wonderful world") + '\0');
    EXPECT_EQ(out.substr(demo.Offset("strings-text0"), 12), original.substr(demo.Offset("strings-text0"), 12))
        << "the old place is left alone";
    // Used grows from 12 to 39, the header plus the 27 bytes of the moved string.
    EXPECT_EQ(r.out, "String at " + HexAddress(moved) + ", 27 bytes, moved into free memory; Addr&Dim at " +
                         HexAddress(slot) + "\nFree memory at " + HexAddress(demo.Offset("free0")) +
                         ": used 12 -> 39\nSaved to " + P("out.bin") + "\n");
}

// The same change set is run three ways: into a copy, as an .spf patch applied with apply-patch,
// and as that patch fed back through edit --patch. All three must give identical bytes, and
// different bytes from the original.
TEST_F(EditCli, PatchFileGivesTheSameBytesAsTheCopy) {
    const std::string changes = "--picture 5=" + Picture("big.bmp", 40, 40) + " --melody 2=" + P("song.mmf") +
                                " --string 'Messages=Mail' --link " + std::to_string(demo.Offset("image0")) +
                                "=0x1234";
    // song.mmf is written after `changes` is built but before any run reads it; only the path is
    // needed to build the string.
    ASSERT_EQ(WriteWholeFile(P("song.mmf"), ToString(support::DemoHpsMelody())), "");
    auto copy = Edit("demo.bin", changes + " --out " + P("copy.bin"));
    ASSERT_EQ(copy.code, 0) << copy.err;
    auto spf = Edit("demo.bin", changes + " --spf " + P("all.spf") + " --author Ann");
    ASSERT_EQ(spf.code, 0) << spf.err;
    auto applied = RunCli("apply-patch " + P("demo.bin") + " " + P("all.spf") + " --out " + P("patched.bin") +
                          " --home " + dir.string());
    ASSERT_EQ(applied.code, 0) << applied.err;
    EXPECT_TRUE(Get("patched.bin") == Get("copy.bin"));
    EXPECT_FALSE(Get("copy.bin") == original);
    // The patch as a change of edit itself.
    auto ported = Edit("demo.bin", "--patch " + P("all.spf") + " --out " + P("ported.bin"));
    ASSERT_EQ(ported.code, 0) << ported.err;
    EXPECT_TRUE(Get("ported.bin") == Get("copy.bin"));
}

// The firmware is first saved in place. Its printed restore patch is then combined with a newer
// string change, and each output route must yield the original firmware with "Post box" where
// "Messages" was. No free memory may be booked, because the restore moves the picture back.
TEST_F(EditCli, AfterUndoingASaveTheNewerChangeHoldsInEveryOutput) {
    // The firmware as a user saved it: a picture moved into free memory, a string changed.
    auto saved = Edit(
        "demo.bin", "--picture 5=" + Picture("big.bmp", 40, 40) + " --string 'Messages=Mail box' --in-place");
    ASSERT_EQ(saved.code, 0) << saved.err;
    const size_t named = saved.out.find("Restore patch: ");
    ASSERT_NE(named, std::string::npos) << saved.out;
    // 15 is the length of "Restore patch: "; the path runs from there to the end of that line.
    const std::string restore = saved.out.substr(named + 15, saved.out.find('\n', named) - named - 15);
    const std::string savedDump = Get("demo.bin");

    // Its restore patch and a new change of the same string in one go: the firmware as it was,
    // with the newer string, and no free memory booked for the picture the patch moved back.
    const std::string changes = "--patch " + restore + " --string 'Mail box=Post box'";
    std::string expected = original;
    // "Messages" and "Post box" are both 8 characters, so the replacement keeps every other byte
    // at its place.
    expected.replace(original.find("Messages"), 8, "Post box");
    struct Route {
        const char* name;
        std::string output;
        std::function<std::string()> result;
    } routes[] = {
        {"--out", "--out " + P("out.bin"), [&] { return Get("out.bin"); }},
        {"--spf", "--spf " + P("p.spf"),
         [&] {
             // demo.bin now holds the in-place save, so the patch is applied to the saved dump and
             // not to the original.
             auto applied = RunCli("apply-patch " + P("demo.bin") + " " + P("p.spf") + " --out " +
                                   P("applied.bin") + " --home " + dir.string());
             EXPECT_EQ(applied.code, 0) << applied.err;
             return Get("applied.bin");
         }},
        {"--s3", "--s3 " + P("p.s3") + " --restore " + P("r.s3"),
         [&] { return WithS3(savedDump, Get("p.s3")); }},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        auto r = Edit("demo.bin", changes + " " + route.output);
        ASSERT_EQ(r.code, 0) << r.err;
        // No "Free memory at" line means this run booked nothing in a free region.
        EXPECT_EQ(r.out.find("Free memory at"), std::string::npos) << r.out;
        EXPECT_TRUE(route.result() == expected);
    }
    // Applying the restore records to the expected result must give back exactly the dump as it
    // was saved.
    EXPECT_TRUE(WithS3(expected, Get("r.s3")) == savedDump)
        << "the S-record restore gives back the saved dump";
}

// The patch, made with make-patch, writes 100 bytes 0x100 into the first free region. Edit must
// place a new picture clear of them and book the region up to its end. Applied alone in place, the
// patch must still raise the used count over its own bytes.
TEST_F(EditCli, PatchBytesInAFreeRegionAreNeitherHandedOutNorLeftUnbooked) {
    // The patch writes 100 bytes at 0x100 into the region.
    const uint32_t free0 = demo.Offset("free0"), at = free0 + 0x100;
    std::string modded = original;
    // Bytes run 0x5A, 0x5B and so on, so each differs from its neighbour and make-patch sees all
    // 100 as changed.
    for (uint32_t i = 0; i < 100; ++i) modded[at + i] = static_cast<char>(0x5A + i);
    ASSERT_EQ(WriteWholeFile(P("modded.bin"), modded), "");
    auto made = RunCli("make-patch " + P("demo.bin") + " " + P("modded.bin") + " --out " + P("p.spf") +
                       " --home " + dir.string());
    ASSERT_EQ(made.code, 0) << made.err;

    auto both = Edit("demo.bin", "--patch " + P("p.spf") + " --picture 5=" + Picture("big.bmp", 40, 40) +
                                     " --out " + P("a.bin"));
    ASSERT_EQ(both.code, 0) << both.err;
    const std::string a = Get("a.bin");
    const uint32_t five = Word(a, Entry(5) + 4);
    EXPECT_GE(five, at + 100) << "the picture is not put over the patch's bytes";
    EXPECT_EQ(a.substr(at, 100), modded.substr(at, 100));
    // The booked count must reach at least the end of the 3200-byte picture.
    EXPECT_GE(free0 + Word(a, free0 + 8), five + 3200);

    auto alone = Edit("demo.bin", "--patch " + P("p.spf") + " --in-place");
    ASSERT_EQ(alone.code, 0) << alone.err;
    // 0x100 + 100 is the end of the patch's bytes counted from the region start, the same base as
    // the used count.
    EXPECT_EQ(Word(Get("demo.bin"), free0 + 8), 0x100u + 100) << "the next session must not hand them out";
}

// A region header is planted 0x800 into the first region: the magic, then the words 0x100 and 12.
// Edit must keep every allocation clear of it, leave its 12 bytes as they are, and name it in its
// output.
TEST_F(EditCli, AHeaderInsideARegionKeepsItsBytesAndIsNamed) {
    // A second header 0x800 into the first region: whichever is real, nothing from it on goes out.
    const uint32_t free0 = demo.Offset("free0"), inner = free0 + 0x800;
    std::string dump = original;
    Bytes header(kFreeSpaceMagic, kFreeSpaceMagic + 4);
    AppendU32(header, 0x100);
    AppendU32(header, 12);
    dump.replace(inner, header.size(), ToString(header));
    ASSERT_EQ(WriteWholeFile(P("demo.bin"), dump), "");
    // Row 3, a 64 x 32 WBMP picture, grows to 512 bytes; row 5 to 3200, more than is left before it.
    auto r = Edit("demo.bin", "--picture 3=" + Picture("wide.png", 64, 64) +
                                  " --picture 5=" + Picture("big.bmp", 40, 40) + " --out " + P("a.bin"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("left out: the \"dQLN\" header at " + HexAddress(inner)), std::string::npos)
        << r.out;
    const std::string a = Get("a.bin");
    const uint32_t three = Word(a, Entry(3) + 4), five = Word(a, Entry(5) + 4);
    // The 512-byte WBMP fits in the 0x800 before the inner header, so it must end at or before it.
    EXPECT_LE(three + 512, inner);
    // The 3200 bytes do not fit before the inner header. Row 5 must lie either wholly before the
    // region or beyond 0x100 bytes past the inner header.
    EXPECT_TRUE(five + 3200 <= free0 || five >= inner + 0x100) << HexAddress(five);
    EXPECT_EQ(a.substr(inner, 12), ToString(header));
}

// Each failing change follows a link change that would succeed. Whether the output is --out,
// --in-place or --s3 with --restore, nothing may be written. A missing target exits 1 and an
// unreadable picture file exits 2.
TEST_F(EditCli, ChangeThatCannotBeMadeWritesNothing) {
    struct Case {
        const char* name;
        std::string change;
        int code;
    } cases[] = {
        {"no such row", "--picture 99=" + Picture("p.bmp", 8, 8), 1},
        {"no such string", "--string 'Not in there=x'", 1},
        {"no link", "--link 0x12345679=0x10", 1},
        {"unreadable picture", "--picture 1=" + P("missing.bmp"), 2},
    };
    // The refusal for a link names the value that no link holds.
    auto noLink = Edit("demo.bin", "--link 0x12345679=0x10 --out " + P("out.bin"));
    EXPECT_NE(noLink.err.find("no link holds 0x12345679"), std::string::npos) << noLink.err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good change first: the refusal of the second still writes nothing.
        const std::string both = "--link " + std::to_string(demo.Offset("image0")) + "=0x1234 " + c.change;
        auto out = Edit("demo.bin", both + " --out " + P("out.bin"));
        EXPECT_EQ(out.code, c.code) << out.err;
        EXPECT_FALSE(fs::exists(P("out.bin")));
        auto inPlace = Edit("demo.bin", both + " --in-place");
        EXPECT_EQ(inPlace.code, c.code) << inPlace.err;
        EXPECT_EQ(Get("demo.bin"), original);
        auto s3 = Edit("demo.bin", both + " --s3 " + P("p.s3") + " --restore " + P("r.s3"));
        EXPECT_EQ(s3.code, c.code);
        EXPECT_FALSE(fs::exists(P("p.s3")) || fs::exists(P("r.s3")));
    }
}

// Usage errors, all exiting 2 with demo.bin untouched: no output option, both --out and
// --in-place, a row that is not a number, no change at all, and --out naming the input firmware.
TEST_F(EditCli, UsageErrorsExitTwo) {
    for (const std::string& words :
         {std::string("--link 1=2"), std::string("--link 1=2 --out ") + P("a.bin") + " --in-place",
          std::string("--picture x=a.bmp --out ") + P("a.bin"), std::string("--out ") + P("a.bin"),
          std::string("--link 1=2 --out ") + P("demo.bin")}) {
        SCOPED_TRACE(words);
        EXPECT_EQ(Edit("demo.bin", words).code, 2);
    }
    EXPECT_EQ(Get("demo.bin"), original);
}

// --s3 writes both the patch and its restore as S-records and leaves the firmware alone.
// --in-place then writes "Mail" and a NUL where "Messages" starts.
TEST_F(EditCli, InPlaceSavesIntoTheFirmwareAndS3WritesThePatchAndItsRestore) {
    auto s3 = Edit("demo.bin", "--string 'Messages=Mail' --s3 " + P("p.s3") + " --restore " + P("r.s3"));
    ASSERT_EQ(s3.code, 0) << s3.err;
    EXPECT_NE(Get("p.s3").find("S3"), std::string::npos);
    EXPECT_NE(Get("r.s3").find("S3"), std::string::npos);
    EXPECT_EQ(Get("demo.bin"), original);

    auto saved = Edit("demo.bin", "--string 'Messages=Mail' --in-place");
    ASSERT_EQ(saved.code, 0) << saved.err;
    const std::string now = Get("demo.bin");
    const size_t at = original.find("Messages");
    EXPECT_EQ(now.substr(at, 5), std::string("Mail") + '\0');
}

}  // namespace
}  // namespace quillon
