// The resource diff on a demo firmware and copies of it changed by hand: which rows are matched
// with which, what counts as moved, and which changed bytes are left to be named as bytes.
#include "workspace/resource_diff.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/text.h"
#include "sounds/sound_table.h"
#include "strings/language_table.h"
#include "support/firmware_builder.h"

namespace quillon {
namespace {

// D500's first picture is not 128 pixels wide, so its image table stands alone and can grow.
support::FirmwareBuilder& Demo() {
    static support::FirmwareBuilder demo = support::BuildDemo(support::ShippedModel("D500"), 1u << 20);
    return demo;
}

std::vector<std::string> Lines(const Bytes& before, const Bytes& after) {
    const SelectedModel model = SelectedModel::From(Demo().Model());
    NullProgress progress;
    const DumpResources a = ReadResources(before, model, {}, progress);
    const DumpResources b = ReadResources(after, model, {}, progress);
    std::vector<std::string> lines = DiffLines(DiffResources(a, b, progress), a, b);
    lines.pop_back();  // the summary
    return lines;
}

void Put(Bytes& dump, uint32_t at, ByteView bytes) {
    std::copy(bytes.begin(), bytes.end(), dump.begin() + at);
}
void PutWord(Bytes& dump, uint32_t at, uint32_t value) {
    Bytes word;
    AppendU32(word, value);
    Put(dump, at, word);
}
std::string Hex(uint32_t v) { return HexAddress(v); }

TEST(ResourceDiff, NamesEachChangeOnceByTheResourceItBelongsTo) {
    auto& d = Demo();
    const uint32_t gap = d.Offset("java") + 0x200;  // erased flash between two anchors
    const uint32_t five = d.Offset("image4"), entry5 = d.Offset("images") + 4 * 8;
    const uint32_t free0 = d.Offset("free0"), melody3 = d.Offset("melody2");
    const uint32_t melody3Size =
        ReadU32(&d.Data()[d.Offset("sound-table") + 2 * SoundTableStride(d.Model().soundTblLen) + 4]);
    const size_t melodies = ReadSoundTable(d.Data(), d.Offset("sound-table"), d.Model().soundTblLen).size();
    const uint32_t contacts = ReadU32(&d.Data()[d.Offset("strings-list0") + 4 * 4]);
    // A fourth language header that lists language 0's 999 strings again.
    std::vector<std::string> added;
    for (const TableRow& row : ReadLanguageTable(d.Data(), d.Offset("strings-list0"), 1000).rows)
        added.push_back("string 3:" + std::to_string(added.size() + 1) + " changed: \"\" -> \"" +
                        ShownString(row.bytes) + "\"");
    // A larger RAW-16 picture 5 written into free memory, as a replacement moves it there; its first
    // pixel is not black, so its first byte alone reads as WBMP.
    const uint32_t larger = free0 + 12;
    auto enlarge = [&](Bytes& b) {
        for (uint32_t i = 0; i < 48 * 48 * 2; i += 2) b[larger + i] = 0x43, b[larger + i + 1] = 0x16;
        PutWord(b, entry5, 48 | (48 << 16));
        PutWord(b, entry5 + 4, larger);
        PutWord(b, free0 + 8, 12 + 48 * 48 * 2);
    };
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        std::vector<std::string> lines;
        bool backwards = false;  // the changed dump is the older one
    } cases[] = {
        {"equal dumps", [](Bytes&) {}, {}},
        {"bytes less than 16 apart are one range",
         [&](Bytes& b) { b[gap] = 1, b[gap + 13] = 2; },
         {"bytes " + Hex(gap) + "-" + Hex(gap + 13) + " changed (14 bytes)"}},
        {"bytes 16 apart are two",
         [&](Bytes& b) { b[gap] = 1, b[gap + 17] = 2; },
         {"bytes " + Hex(gap) + "-" + Hex(gap) + " changed (1 bytes)",
          "bytes " + Hex(gap + 17) + "-" + Hex(gap + 17) + " changed (1 bytes)"}},
        {"a picture copied into free memory, its entry and the header with it",
         [&](Bytes& b) {
             Put(b, free0 + 12, ByteView(d.Data()).subspan(five, 2048));
             PutWord(b, entry5 + 4, free0 + 12);
             PutWord(b, free0 + 8, 12 + 2048);
         },
         {"picture 5 moved: 32x32 RAW-16 at " + Hex(five) + " -> 32x32 RAW-16 at " + Hex(free0 + 12)}},
        {"a picture redrawn in place keeps its type though its first byte says another",
         [&](Bytes& b) { b[five] = 0x33; },
         {"picture 5 changed: 32x32 RAW-16 at " + Hex(five) + " -> 32x32 RAW-16 at " + Hex(five)}},
        {"a melody changed inside",
         [&](Bytes& b) { b[melody3 + 40] ^= 0xFF; },
         {"melody 3 changed: " + std::to_string(melody3Size) + " bytes at " + Hex(melody3) + " -> " +
          std::to_string(melody3Size) + " bytes at " + Hex(melody3)}},
        {"a melody the maker appended, its wide record whole",
         [&](Bytes& b) {
             const uint32_t table = d.Offset("sound-table"), stride = SoundTableStride(d.Model().soundTblLen);
             Put(b, table + melodies * stride, ByteView(d.Data()).subspan(table + 2 * stride, stride));
         },
         {"melody " + std::to_string(melodies + 1) + " added: " + std::to_string(melody3Size) + " bytes at " +
          Hex(melody3)}},
        {"the maker's own bytes of a wide sound record are bytes",
         [&](Bytes& b) { b[d.Offset("sound-table") + 16 + 12] = 0; },
         {"bytes " + Hex(d.Offset("sound-table") + 28) + "-" + Hex(d.Offset("sound-table") + 28) +
          " changed (1 bytes)"}},
        {"a string, its control characters escaped",
         [&](Bytes& b) {
             Put(b, contacts, Bytes{'C', 'o', 'n', '\t', 'a', 'c', 't', 's'});
         },
         {"string 0:4 changed: \"Contacts\" -> \"Con\\tacts\""}},
        {"a language the maker added, string by string",
         [&](Bytes& b) {
             const uint32_t after = d.Offset("strings-headers") + 3 * 12;
             PutWord(b, after, d.Offset("strings-list0"));
             PutWord(b, after + 4, 1000);
         },
         added},
        {"a larger RAW-16 picture in free memory is the picture's, all of it",
         enlarge,
         {"picture 5 changed: 32x32 RAW-16 at " + Hex(five) + " -> 48x48 RAW-16 at " + Hex(larger)}},
        {"and so it is in the older dump",
         enlarge,
         {"picture 5 changed: 48x48 RAW-16 at " + Hex(larger) + " -> 32x32 RAW-16 at " + Hex(five)},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes after = d.Data();
        c.change(after);
        EXPECT_EQ(c.backwards ? Lines(after, d.Data()) : Lines(d.Data(), after), c.lines);
    }
}

TEST(ResourceDiff, PictureTheMakerInsertedLeavesTheLaterOnesMatched) {
    auto& d = Demo();
    const uint32_t table = d.Offset("images");
    Bytes after = d.Data();
    // A new 16 x 16 RAW-16 picture in erased flash, listed as picture 3; the rest move down a row.
    const uint32_t fresh = d.Offset("java") + 0x400;
    Bytes pixels(512, 0);
    pixels[100] = 0x1F;
    Put(after, fresh, pixels);
    Bytes entry;
    AppendU16(entry, 16);
    AppendU16(entry, 16);
    AppendU32(entry, fresh);
    const ByteView rest = ByteView(d.Data()).subspan(table + 2 * 8, 6 * 8);  // five entries and the end
    Put(after, table + 3 * 8, rest);
    Put(after, table + 2 * 8, entry);
    EXPECT_EQ(Lines(d.Data(), after),
              std::vector<std::string>{"picture 3 added: 16x16 RAW-16 at " + Hex(fresh)});

    // The icon (old row 6, new row 7) redrawn as well: it pairs with its old row as "changed",
    // not with the inserted one.
    after[d.Offset("image5") + 3] ^= 0xFF;
    const auto lines = Lines(d.Data(), after);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("picture 6 changed: 40x40 09 at " + Hex(d.Offset("image5")), 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("picture 3 added: ", 0), 0u) << lines[1];
}

}  // namespace
}  // namespace quillon
