// quillon-cli diff and carry on a version pair built here: the newer firmware is the older one with
// blocks inserted and removed before and between its tables (every pointer moved with them) and
// one picture redrawn by the maker. A mod made with `edit` on the older one is carried onto it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "core/bitmap.h"
#include "core/bytes.h"
#include "core/lines.h"
#include "core/text.h"
#include "imageio/imagefile.h"
#include "images/image_table.h"
#include "sounds/sound_table.h"
#include "support/firmware_builder.h"
#include "support/smaf_builder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

using support::RunCli;

// The newer version: each edit inserts (count > 0, junk bytes) or removes (count < 0) bytes at an
// offset of the older one.
struct Shift {
    // Offset in the older firmware where the edit applies.
    uint32_t at;
    // Positive: that many junk bytes are inserted before the byte at `at`. Negative: that many
    // bytes are removed, starting at `at`.
    int32_t count;
};

// The older firmware is a 1 MiB E720 demo. The newer one is built from it by the shifts, with
// every table pointer remapped, plus the maker's edit of picture 5. Both are written to a fresh
// folder along with the source Quillon.ini, which Run points the CLI at through --home.
class VersionPair : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = support::FreshTestFolder("cli");
        fs::copy_file(fs::path(QUILLON_SOURCE_DATA) / "Quillon.ini", dir / "Quillon.ini");
        older = demo.Data();
        const uint32_t java = demo.Offset("java"), images = demo.Offset("images"),
                       link2 = demo.Offset("link2");
        // Shifted copies forward from `from`, and Map adds each shift on its own, so both rely on
        // this list being sorted by `at` with no overlapping ranges.
        shifts = {{java + 0x800, 0x200},
                  {images + 0x70, -0x80},
                  {link2 + 0x20, -0x80},
                  {demo.Offset("free0") - 0x200, -0x100}};
        newer = Shifted();
        // The maker's own change: picture 5 (32 x 32 RAW-16) redrawn in part.
        for (uint32_t i = 10; i < 20; ++i) newer[Map(demo.Offset("image4")) + i] ^= 0x5A;
        ASSERT_EQ(WriteWholeFile(P("old.bin"), ToString(older)), "");
        ASSERT_EQ(WriteWholeFile(P("new.bin"), ToString(newer)), "");
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string P(const std::string& name) const { return (dir / name).string(); }
    std::string Get(const std::string& name) const { return ReadWholeFile(P(name)).value_or("<missing>"); }
    support::CliResult Run(const std::string& command) { return RunCli(command + " --home " + dir.string()); }

    // Gives where an offset of the older firmware lands in the newer one. An insert at or before
    // the offset adds its count; a removal subtracts only once the offset is past the removed
    // range. Example: with {0x1000, 0x200} and {0x3000, -0x80}, 0x1000 maps to 0x1200 and 0x4000
    // to 0x4180.
    uint32_t Map(uint32_t offset) const {
        int64_t moved = offset;
        for (const Shift& s : shifts)
            if (s.at <= offset) moved += s.count > 0 ? s.count : (offset >= s.at - s.count ? s.count : 0);
        return static_cast<uint32_t>(moved);
    }

    // Copies the older bytes around each shift, then rewrites every pointer word at its mapped
    // place with its mapped target.
    Bytes Shifted() const {
        Bytes out;
        uint32_t from = 0;
        for (const Shift& s : shifts) {
            out.insert(out.end(), older.begin() + from, older.begin() + s.at);
            if (s.count > 0) {
                // A fixed pattern (3, 10, 17, ...) truncated to a byte, so the junk is the same on
                // every run.
                for (int32_t i = 0; i < s.count; ++i) out.push_back(static_cast<uint8_t>(i * 7 + 3));
                // The inserted bytes come before `at`, so copying resumes at `at` itself.
                from = s.at;
            } else {
                // Skips the removed bytes: copying resumes at `at` plus the number removed.
                from = s.at - s.count;
            }
        }
        out.insert(out.end(), older.begin() + from, older.end());
        // Every pointer of the tables (and the links) follows what it points at.
        std::vector<uint32_t> pointers;
        // The collected offsets are offsets in the older firmware: the address word 4 bytes into
        // each image-table entry, each sound record, each strings header with its list entries
        // from index 1, and the three links.
        for (const ImageTableEntry& e : ReadImageTable(older, demo.Offset("images")).entries)
            pointers.push_back(e.entryOffset + 4);
        for (const SoundLocation& s :
             ReadSoundTable(older, demo.Offset("sound-table"), demo.Model().soundTblLen))
            pointers.push_back(s.record);
        for (int l = 0; l < 3; ++l) {
            const uint32_t header = demo.Offset("strings-header" + std::to_string(l));
            const uint32_t list = ReadU32(&older[header]), count = ReadU32(&older[header + 4]);
            pointers.push_back(header);
            for (uint32_t k = 1; k < count; ++k) pointers.push_back(list + 4 * k);
        }
        for (int i = 0; i < 3; ++i) pointers.push_back(demo.Offset("link" + std::to_string(i)));
        // Each word is read from the older firmware and its target mapped, then written at the
        // mapped place of the word itself. The bytes are laid out by AppendU32 in the form ReadU32
        // reads.
        for (uint32_t p : pointers) {
            Bytes word;
            AppendU32(word, Map(ReadU32(&older[p])));
            std::copy(word.begin(), word.end(), out.begin() + Map(p));
        }
        return out;
    }

    // Fills the picture with one colour, then sets the top-left corner to black and the
    // bottom-right corner to (250, 250, 0), so the two corners differ from the fill.
    std::string Picture(const std::string& name, int w, int h, Rgb colour) {
        Bitmap b(w, h, Bitmap::MakeArgb(colour));
        b.SetColor(0, 0, {0, 0, 0});
        b.SetColor(w - 1, h - 1, {250, 250, 0});
        EXPECT_EQ(SavePicture(b, P(name)), "");
        return P(name);
    }

    // The mod as `edit` options, in the order carry makes its changes: pictures, melodies, strings.
    std::string Mod(bool withTheMakersPicture) {
        const std::string song = P("song.mmf");
        EXPECT_EQ(WriteWholeFile(song, ToString(support::MinimalHpsMelody())), "");
        // Picture 3 is replaced by a 64x64 PNG. Picture 5 is added only when asked, giving carry a
        // picture the maker changed as well.
        std::string options = " --picture 3=" + Picture("wide.png", 64, 64, {30, 90, 200});
        if (withTheMakersPicture) options += " --picture 5=" + Picture("same.bmp", 32, 32, {200, 30, 30});
        // The single quotes keep "Address book" one argument, since RunCli passes the command
        // through the shell.
        return options + " --picture 6=" + Picture("icon.bmp", 40, 40, {10, 200, 10}) +
               " --melody 2=" + song + " --string Messages=Mail --string 'Contacts=Address book'";
    }

    support::FirmwareBuilder demo = support::BuildDemo(support::ShippedModel("E720"), 1u << 20);
    Bytes older, newer;
    std::vector<Shift> shifts;
    fs::path dir;
};

// diff exits 1 when something differs, 0 for identical firmwares and 2 for bad usage.
TEST_F(VersionPair, DiffNamesWhatTheMakerMovedAsMovedAndWhatHeRedrewAsChanged) {
    auto r = Run("diff " + P("old.bin") + " " + P("new.bin"));
    EXPECT_EQ(r.code, 1) << r.err;
    // Every picture except 5 moved without change; picture 5 also changed in content.
    for (int n : {1, 2, 3, 4, 6, 7}) {
        SCOPED_TRACE(n);
        EXPECT_NE(r.out.find("picture " + std::to_string(n) + " moved: "), std::string::npos) << r.out;
    }
    const uint32_t five = demo.Offset("image4");
    EXPECT_NE(r.out.find("picture 5 changed: 32x32 RAW-16 at " + HexAddress(five) + " -> 32x32 RAW-16 at " +
                         HexAddress(Map(five)) + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("melody 1 moved: "), std::string::npos) << r.out;
    // The string pointers were remapped but their text was left alone, so no string line appears.
    EXPECT_EQ(r.out.find("string "), std::string::npos) << "the strings moved but none changed\n" << r.out;
    EXPECT_NE(r.out.find("7 pictures, 5 melodies, 0 strings, "), std::string::npos) << r.out;
    // The tables at addresses given one per firmware, as the maker moved them: the same report.
    auto at = [&](const char* name) {
        return HexAddress(demo.Offset(name)) + "," + HexAddress(Map(demo.Offset(name)));
    };
    auto given = Run("diff " + P("old.bin") + " " + P("new.bin") + " --image-table " + at("images") +
                     " --sound-table " + at("sound-table"));
    EXPECT_EQ(given.code, 1) << given.err;
    EXPECT_EQ(given.out, r.out);

    auto same = Run("diff " + P("old.bin") + " " + P("old.bin"));
    EXPECT_EQ(same.code, 0) << same.err;
    EXPECT_EQ(same.out, "0 pictures, 0 melodies, 0 strings, 0 byte ranges differ\n");

    fs::create_directory(dir / "folder");
    struct Case {
        const char* name;
        std::string args;
    } bad[] = {
        {"a missing file", P("old.bin") + " " + P("none.bin")},
        {"a folder", P("folder") + " " + P("new.bin")},
        {"one firmware", P("old.bin")},
        {"a table address that is no number", P("old.bin") + " " + P("new.bin") + " --image-table x"},
        {"a table address past the end", P("old.bin") + " " + P("new.bin") + " --sound-table 0x7FFFFFFF"},
        {"three table addresses for two firmwares",
         P("old.bin") + " " + P("new.bin") + " --image-table 1,2,3"},
        {"an unknown model", P("old.bin") + " " + P("new.bin") + " --model NONE"},
        {"a misspelt option", P("old.bin") + " " + P("new.bin") + " --htm " + P("r.html")},
        {"a report onto an input", P("old.bin") + " " + P("new.bin") + " --html " + P("new.bin")},
    };
    // Each bad case exits 2 with a message on standard error.
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        auto r = Run("diff " + c.args);
        EXPECT_EQ(r.code, 2) << r.out << r.err;
        EXPECT_NE(r.err, "");
    }
    // Only the misspelt --htm case would name r.html, and it is refused. The --html case aims at
    // new.bin, which must stay byte for byte the newer firmware.
    EXPECT_FALSE(fs::exists(P("r.html")));
    EXPECT_EQ(Get("new.bin"), ToString(newer));
}

TEST_F(VersionPair, CarriedModEqualsTheSameEditsMadeOnTheNewerVersionByHand) {
    auto modded = Run("edit " + P("old.bin") + Mod(false) + " --out " + P("modded.bin"));
    ASSERT_EQ(modded.code, 0) << modded.err;
    // And a few bytes outside every resource, where the porter has to find them again.
    std::string mod = Get("modded.bin");
    // The poked bytes belong to no resource, so carry must place them itself, at Map(poke) in the
    // newer firmware.
    const uint32_t poke = demo.Offset("image5") + 0x600;
    mod.replace(poke, 4, "\x12\x34\x56\x78", 4);
    ASSERT_EQ(WriteWholeFile(P("modded.bin"), mod), "");

    auto diff = Run("diff " + P("old.bin") + " " + P("modded.bin"));
    EXPECT_EQ(diff.code, 1);
    EXPECT_NE(diff.out.find("picture 3 changed: 64x32 WBMP at "), std::string::npos) << diff.out;
    // "0:2" is list 0, entry 2, whose pointer sits at strings-list0 + 8 and points to "Messages".
    EXPECT_NE(diff.out.find("string 0:2 changed: \"Messages\" -> \"Mail\"\n"), std::string::npos) << diff.out;
    EXPECT_NE(
        diff.out.find("bytes " + HexAddress(poke) + "-" + HexAddress(poke + 3) + " changed (4 bytes)\n"),
        std::string::npos)
        << diff.out;
    // Pictures 3 and 6, melody 2, the strings Messages and Contacts, and the one poked range.
    EXPECT_NE(diff.out.find("\n2 pictures, 1 melodies, 2 strings, 1 byte ranges differ\n"), std::string::npos)
        << "table records and free-memory headers go with their resources\n"
        << diff.out;

    auto carried =
        Run("carry " + P("old.bin") + " " + P("modded.bin") + " " + P("new.bin") + " --out " + P("a.bin"));
    ASSERT_EQ(carried.code, 0) << carried.out << carried.err;
    for (const char* line : {"picture 3 carried\n", "picture 6 carried\n", "melody 2 carried\n",
                             "string 0:2 carried\n", "string 0:4 carried\n"})
        EXPECT_NE(carried.out.find(line), std::string::npos) << line << carried.out;
    // carry reports where it ported the poked range, which must equal the mapped offset.
    EXPECT_NE(carried.out.find("-" + HexAddress(poke + 3) + " ported to " + HexAddress(Map(poke)) + "\n"),
              std::string::npos)
        << carried.out;

    // The same edits applied to the newer firmware, plus the poke at its mapped place, must give
    // the same bytes as carry.
    auto byHand = Run("edit " + P("new.bin") + Mod(false) + " --out " + P("b.bin"));
    ASSERT_EQ(byHand.code, 0) << byHand.err;
    std::string b = Get("b.bin");
    b.replace(Map(poke), 4, "\x12\x34\x56\x78", 4);
    EXPECT_TRUE(Get("a.bin") == b) << "carry and the hand-made edit differ";
    EXPECT_EQ(Get("new.bin"), ToString(newer)) << "an input is never written";

    // Carried again onto its own result: everything is there already, nothing changes.
    auto again =
        Run("carry " + P("old.bin") + " " + P("modded.bin") + " " + P("a.bin") + " --out " + P("again.bin"));
    EXPECT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_EQ(again.out.find("not carried"), std::string::npos) << again.out;
    EXPECT_TRUE(Get("again.bin") == Get("a.bin"));
}

// plain.bin is the shifted firmware without the maker's XOR, so picture 5 is changed only by the
// mod.
TEST_F(VersionPair, LargerRawPictureMovedIntoFreeMemoryIsNamedOnceAndCarriedWhole) {
    // The newer version without the maker's picture; the mod a 48 x 48 picture 5 (a 32 x 32 RAW-16
    // one) whose first pixel is not black, so its first byte alone would read as WBMP.
    ASSERT_EQ(WriteWholeFile(P("plain.bin"), ToString(Shifted())), "");
    ASSERT_EQ(SavePicture(Bitmap(48, 48, Bitmap::MakeArgb({200, 30, 30})), P("larger.png")), "");
    const std::string larger = " --picture 5=" + P("larger.png");
    ASSERT_EQ(Run("edit " + P("old.bin") + larger + " --out " + P("modded.bin")).code, 0);
    // Reads picture 5's new address from the modded image table: entry 4 starts at images + 4 * 8
    // (8-byte entries), and its address word sits 4 bytes in.
    const uint32_t placed = ReadU32(reinterpret_cast<const uint8_t*>(Get("modded.bin").data()) +
                                    demo.Offset("images") + 4 * 8 + 4);

    auto diff = Run("diff " + P("old.bin") + " " + P("modded.bin"));
    EXPECT_EQ(diff.code, 1) << diff.err;
    // The whole report is exact: one line for picture 5 and no byte-range line, since the bytes
    // written where the larger picture now lies go with that picture.
    EXPECT_EQ(diff.out, "picture 5 changed: 32x32 RAW-16 at " + HexAddress(demo.Offset("image4")) +
                            " -> 48x48 RAW-16 at " + HexAddress(placed) +
                            "\n1 pictures, 0 melodies, 0 strings, 0 byte ranges differ\n");

    auto carried =
        Run("carry " + P("old.bin") + " " + P("modded.bin") + " " + P("plain.bin") + " --out " + P("a.bin"));
    EXPECT_EQ(carried.code, 0) << carried.out << carried.err;
    // rfind at position 0 checks that the report starts with this line.
    EXPECT_EQ(carried.out.rfind("picture 5 carried\n", 0), 0u) << carried.out;
    ASSERT_EQ(Run("edit " + P("plain.bin") + larger + " --out " + P("b.bin")).code, 0);
    EXPECT_TRUE(Get("a.bin") == Get("b.bin")) << "carry and the hand-made edit differ";
}

TEST_F(VersionPair, LargerMelodyIsCarriedOnceWithTheRowsItsBytesReach) {
    // Melody 5 shares melody 1's bytes, and melody 1 grown to melody 2's 143 bytes runs over the
    // start of melody 2: three rows differ, one change makes them all.
    const auto records = ReadSoundTable(older, demo.Offset("sound-table"), demo.Model().soundTblLen);
    // Melody 5 starts at melody 1's address, so the larger melody 1 changes melody 5's row too.
    ASSERT_EQ(records.at(4).address, records[0].address);
    ASSERT_EQ(WriteWholeFile(P("second.mmf"),
                             ToString(ByteView(older).subspan(records[1].address, records[1].size))),
              "");
    const std::string larger = " --melody 1=" + P("second.mmf") + " --allow-larger";
    ASSERT_EQ(Run("edit " + P("old.bin") + larger + " --out " + P("modded.bin")).code, 0);

    auto carried = Run("carry " + P("old.bin") + " " + P("modded.bin") + " " + P("new.bin") +
                       " --allow-larger --out " + P("a.bin"));
    EXPECT_EQ(carried.code, 0) << carried.err;
    // Everything before "Saved" is exactly one line for each table row the change reaches.
    EXPECT_EQ(carried.out.substr(0, carried.out.find("Saved")),
              "melody 1 carried\nmelody 2 carried\nmelody 5 carried\n");
    ASSERT_EQ(Run("edit " + P("new.bin") + larger + " --out " + P("b.bin")).code, 0);
    EXPECT_TRUE(Get("a.bin") == Get("b.bin")) << "carry and the hand-made edit differ";
}

TEST_F(VersionPair, PictureTheMakerChangedTooIsNotCarriedAndNothingIsWrittenUnlessPartial) {
    // Mod(true) also replaces picture 5, which the maker changed in new.bin.
    ASSERT_EQ(Run("edit " + P("old.bin") + Mod(true) + " --out " + P("modded.bin")).code, 0);
    const std::string carry = "carry " + P("old.bin") + " " + P("modded.bin") + " " + P("new.bin");

    auto refused = Run(carry + " --out " + P("a.bin"));
    // Without --partial, one refused resource makes carry exit 1 and write no output.
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.out.find("picture 5 not carried: the maker changed it too"), std::string::npos)
        << refused.out;
    EXPECT_NE(refused.out.find("picture 3 carried\n"), std::string::npos) << refused.out;
    EXPECT_FALSE(fs::exists(P("a.bin")));

    // --partial still exits 1, but it writes everything else. The result must match the mod made
    // by hand on new.bin without picture 5.
    auto partial = Run(carry + " --partial --out " + P("a.bin"));
    EXPECT_EQ(partial.code, 1) << partial.err;
    ASSERT_EQ(Run("edit " + P("new.bin") + Mod(false) + " --out " + P("b.bin")).code, 0);
    EXPECT_TRUE(Get("a.bin") == Get("b.bin")) << "--partial writes what could be carried";

    struct Case {
        const char* name;
        std::string args;
    } bad[] = {
        {"two outputs", carry + " --out " + P("x.bin") + " --spf " + P("x.spf")},
        {"no output", carry},
        {"output onto an input", carry + " --out " + P("new.bin")},
        {"two firmwares", "carry " + P("old.bin") + " " + P("new.bin") + " --out " + P("x.bin")},
        {"a misspelt option", carry + " --out " + P("x.bin") + " --partail 1"},
        {"in place", carry + " --in-place --out " + P("x.bin")},
    };
    // Each case must exit 2 and leave no x.bin. The loop ends by checking that new.bin was not
    // written.
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        auto r = Run(c.args);
        EXPECT_EQ(r.code, 2) << r.out << r.err;
        EXPECT_FALSE(fs::exists(P("x.bin")));
    }
    EXPECT_EQ(Get("new.bin"), ToString(newer));
}

TEST_F(VersionPair, MelodyOrStringTheMakerChangedTooIsRefusedWithNothingWrittenWhateverTheOutput) {
    ASSERT_EQ(Run("edit " + P("old.bin") + Mod(false) + " --out " + P("modded.bin")).code, 0);
    // melody2 is the builder's zero-based "melody1". messages is the address of "Messages", read
    // from entry 2 of strings list 0.
    const uint32_t melody2 = demo.Offset("melody1"),
                   messages = ReadU32(&older[demo.Offset("strings-list0") + 8]);
    struct Maker {
        const char* line;
        std::function<void(Bytes&)> change;
    } makers[] = {
        {"melody 2 not carried: the maker changed it too", [&](Bytes& b) { b[Map(melody2) + 40] ^= 0xFF; }},
        {"string 0:2 not carried: the new firmware holds \"Massages\" there, the old one \"Messages\"\n",
         [&](Bytes& b) { b[Map(messages) + 1] = 'a'; }},
    };
    // Firmware, SPF and S3-with-restore outputs must all be refused alike.
    const std::string outputs[] = {" --out " + P("a.bin"), " --spf " + P("a.spf"),
                                   " --s3 " + P("a.s3") + " --restore " + P("r.s3")};
    for (const Maker& maker : makers) {
        // Each maker change starts from a fresh copy of newer, so the changes don't add up.
        Bytes version = newer;
        maker.change(version);
        ASSERT_EQ(WriteWholeFile(P("made.bin"), ToString(version)), "");
        for (const std::string& output : outputs) {
            SCOPED_TRACE(std::string(maker.line) + output);
            auto r = Run("carry " + P("old.bin") + " " + P("modded.bin") + " " + P("made.bin") + output);
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_NE(r.out.find(maker.line), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("picture 3 carried\n"), std::string::npos) << r.out;
            for (const char* file : {"a.bin", "a.spf", "a.s3", "r.s3"})
                EXPECT_FALSE(fs::exists(P(file))) << file;
        }
    }
}

TEST_F(VersionPair, StringTheModEmptiedIsRefusedWithTheReason) {
    std::string modded = ToString(older);
    // Zeroing the first byte of "Messages" makes it an empty string in the mod.
    modded[ReadU32(&older[demo.Offset("strings-list0") + 8])] = 0;  // "Messages"
    ASSERT_EQ(WriteWholeFile(P("modded.bin"), modded), "");
    auto r =
        Run("carry " + P("old.bin") + " " + P("modded.bin") + " " + P("new.bin") + " --out " + P("a.bin"));
    EXPECT_EQ(r.code, 1) << r.err;
    // The whole output is this one line: the empty string is the only difference, and it is
    // refused.
    EXPECT_EQ(r.out,
              "string 0:2 not carried: an empty string is neither replaced nor written as a replacement\n");
    EXPECT_FALSE(fs::exists(P("a.bin")));
}

TEST_F(VersionPair, HtmlReportIsOnePageWithThePicturesInline) {
    ASSERT_EQ(Run("edit " + P("old.bin") + Mod(false) + " --out " + P("modded.bin")).code, 0);
    // A string that would be markup if the page took it as it is.
    std::string modded = Get("modded.bin");
    // The first 8 bytes of string 3 of list 0 become "<script>". The expected cell holds it
    // escaped, followed by the string's remaining bytes.
    modded.replace(ReadU32(&older[demo.Offset("strings-list0") + 4 * 3]), 8, "<script>");
    ASSERT_EQ(WriteWholeFile(P("modded.bin"), modded), "");
    auto r = Run("diff " + P("old.bin") + " " + P("modded.bin") + " --html " + P("report.html"));
    EXPECT_EQ(r.code, 1) << r.err;
    const std::string page = Get("report.html");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    // Pictures 3 and 6, old and new, each at twice its size.
    size_t images = 0;
    // Counts inline PNG images: pictures 3 and 6, each old and new.
    for (size_t at = page.find("src=\"data:image/png;base64,"); at != std::string::npos;
         at = page.find("src=\"data:image/png;base64,", at + 1))
        ++images;
    EXPECT_EQ(images, 4u);
    EXPECT_NE(page.find("width=128 height=128"), std::string::npos) << "64 x 64 at 2x";
    EXPECT_NE(page.find("image-rendering:pixelated"), std::string::npos) << "sharp pixels";
    EXPECT_NE(page.find("<td>Messages</td><td>Mail</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>&lt;script&gt;LLL"), std::string::npos);
    // The tag appears only escaped, so the page holds no raw script element.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    // Nothing outside the page: every reference is data.
    for (const char* attribute : {"src=", "href=", "url("})
        for (size_t at = page.find(attribute); at != std::string::npos; at = page.find(attribute, at + 1))
            EXPECT_EQ(page.compare(at + std::strlen(attribute), 6, "\"data:"), 0) << page.substr(at, 40);
    // Three strings now differ: the two from the mod and the one overwritten with the tag.
    EXPECT_NE(page.find("2 pictures, 1 melodies, 3 strings, 0 byte ranges differ"), std::string::npos);
}

}  // namespace
}  // namespace quillon
