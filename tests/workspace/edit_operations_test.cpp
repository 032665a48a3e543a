// The editing operations on a demo firmware: the checks that keep a replacement from writing
// where it must not, and table reads that see what pending records will change.
#include "workspace/edit_operations.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/lines.h"
#include "core/text.h"
#include "images/codecs.h"
#include "support/firmware_builder.h"
#include "support/fresh_folder.h"
#include "support/smaf_builder.h"
#include "workspace/save.h"
#include "workspace/workspace.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

// Each test gets a fresh folder, writes the demo firmware into it and opens it in a workspace
// whose scratch area is started first. A failing ASSERT in SetUp stops the test before its body.
// TearDown closes the firmware before it removes the folder.
class EditOperations : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = support::FreshTestFolder("workspace");
        ws.programFolder = dir;
        ASSERT_EQ(ws.StartScratch(), "");
        ASSERT_EQ(WriteWholeFile((dir / "demo.bin").string(), ToString(demo.Data())), "");
        ASSERT_EQ(ws.OpenFirmware((dir / "demo.bin").string()), "");
        ws.model = SelectedModel::From(demo.Model());
    }
    void TearDown() override {
        ws.CloseFirmware();
        fs::remove_all(dir);
    }
    // The firmware's image table, read into the workspace's as "Read Table" and "Import" do.
    void ReadImages() { ReadImageTableRows(ws, demo.Offset("images")); }
    // A picture of w x h whose first pixel is blue: its RAW-16 form does not start with 0.
    static Bitmap Framed(int w, int h) {
        // Adds two pixels each way around a w x h rectangle of one colour, and makes the
        // rectangle's corner at (1, 1) blue.
        Bitmap b;
        PreparePicture(b, w + 2, h + 2);
        b.FillRect(1, 1, w + 1, h + 1, Bitmap::MakeArgb({10, 20, 30}));
        b.SetColor(1, 1, {0, 0, 255});
        return b;
    }
    // Runs ReplacePicture on the row's target, answering yes to placing it in free memory and no
    // to overwriting what follows.
    EditResult Replace(size_t row, const Bitmap& picture, ImageDimension d) {
        auto target = PictureTargetOfRow(ws, row);
        EXPECT_TRUE(target.has_value());
        PictureSource source;
        source.picture = &picture;
        source.dimension = d;
        PictureQuestions yes;
        yes.placeInFreeMemory = [] { return true; };
        yes.overwriteFollowing = [] { return false; };
        return ReplacePicture(ws, *target, source, yes, quiet);
    }

    // Built anew for every test, since gtest creates a fresh fixture for each test.
    support::FirmwareBuilder demo = support::BuildDemo(support::ShippedModel("E720"), 1 << 20);
    fs::path dir;
    Workspace ws;
    NullProgress quiet;
};

TEST_F(EditOperations, LargerPictureSearchesAnEmptyFreeSpaceListBeforeSayingThereIsNoRoom) {
    ASSERT_TRUE(ws.freeSpace.regions.empty());
    ReadImages();
    const Bitmap big = Framed(40, 40);
    const EditResult r = Replace(4, big, {40, 40});  // row 5: a 32 x 32 RAW-16 picture
    // 40*40*2 = 3200 bytes do not fit in the 2048 of a 32 x 32 picture, so the picture moves, even
    // though the free-space list started empty.
    ASSERT_EQ(r.status, EditStatus::kDone);
    EXPECT_TRUE(r.moved);
    EXPECT_EQ(r.address, demo.Offset("free0") + 12);
    ASSERT_EQ(ws.journal.Links().size(), 1u);
    // One link is recorded, 4*8 + 4 = 36 bytes past the image table's start.
    EXPECT_EQ(ws.journal.Links()[0].address, static_cast<int32_t>(demo.Offset("images") + 4 * 8 + 4));
}

TEST_F(EditOperations, MovedPictureIsListedAtItsNewPlaceWithItsTypeByTableReadsAndLoadedTables) {
    ReadImages();
    // The text is taken before the move, so loading it can show the new address only if the
    // pending change is applied to the loaded table.
    const std::string tableFile = ws.imageTable.ToText();  // saved before the move
    const Bitmap big = Framed(40, 40);
    const EditResult r = Replace(4, big, {40, 40});
    ASSERT_TRUE(r.moved);
    // Free memory holds 0xFF bytes, which "Auto Type" would read as WBMP.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "Read Table" : "Open table");
        if (pass == 0)
            ReadImages();
        else
            LoadImageTableFile(ws, tableFile);
        const ImageTableRow& row = *ws.imageTable.Row(4);
        EXPECT_EQ(row.address, static_cast<uint32_t>(r.address));
        EXPECT_EQ(row.dimension, (ImageDimension{40, 40}));
        EXPECT_EQ(row.type, kImageRaw16);
        // 40*40 pixels at two bytes each.
        EXPECT_EQ(row.size, 3200);
    }
    // So a second replacement of the row writes the new place, not the old one.
    const Bitmap again = Framed(40, 40);
    // The same size fits at the moved address, so there is no second move.
    const EditResult second = Replace(4, again, {40, 40});
    ASSERT_EQ(second.status, EditStatus::kDone);
    EXPECT_EQ(second.address, r.address);
    EXPECT_FALSE(second.moved);
}

TEST_F(EditOperations, SavedRaw16PictureWithALightFirstPixelStaysRaw16WhenItsRoomSaysSo) {
    ReadImages();
    const ImageDimension d = *ws.imageTable.Row(0)->dimension;
    ASSERT_EQ(ws.imageTable.Row(0)->type, kImageRaw16);
    const Bitmap light = Framed(d.width, d.height);
    // Saving and then clearing the journal writes the picture into the firmware itself, and its
    // blue first pixel makes the first byte non-zero.
    ASSERT_EQ(Replace(0, light, d).status, EditStatus::kDone);
    ASSERT_TRUE(ws.journal.SaveAllChanges(ws.firmware, 0).Ok());
    ws.journal.DeleteScratchFilesAndClear();
    ASSERT_NE(ws.Data()[demo.Offset("image0")], 0) << "the first byte alone now says WBMP";
    ReadImages();
    // The row still reads as RAW-16 because its room says so, whatever the first byte is.
    EXPECT_EQ(ws.imageTable.Row(0)->type, kImageRaw16);
    EXPECT_EQ(ws.imageTable.Row(2)->type, kImageWbmp) << "a WBMP picture stays WBMP";
}

TEST_F(EditOperations, PictureInFreeMemoryIsReplacedInTheTypeItsRoomHolds) {
    ReadImages();
    // Row 3 is a 64 x 32 WBMP picture; a white 128 x 64 one moves into free memory and, saved,
    // starts with a zero byte, which alone says RAW-16 (16384 bytes where it has 1024).
    Bitmap white;
    // White at 128 x 64 takes 128*64*2 = 16384 bytes as RAW-16, but 128*64/8 = 1024 as WBMP.
    PreparePicture(white, 130, 66);
    white.FillRect(1, 1, 129, 65, Bitmap::MakeArgb({255, 255, 255}));
    const EditResult moved = Replace(2, white, {128, 64});
    ASSERT_TRUE(moved.moved);
    ASSERT_TRUE(SaveAllChanges(ws).Ok());
    ws.journal.DeleteScratchFilesAndClear();
    // With the journal and the free-space list cleared, only the saved firmware describes the
    // moved picture.
    ws.freeSpace.Clear();
    ASSERT_EQ(ws.Data()[static_cast<size_t>(moved.address)], 0);
    ReadImages();
    const uint32_t free0 = demo.Offset("free0");
    // The region's used end is free0 plus the 32-bit value 8 bytes into the region.
    const int64_t usedEnd = free0 + ReadU32(ws.Data().data() + free0 + 8);

    // Replacing again must keep WBMP at 1024 bytes; RAW-16 at 16384 would run past usedEnd.
    const EditResult again = Replace(2, white, {128, 64});
    ASSERT_EQ(again.status, EditStatus::kDone) << again.detail;
    EXPECT_FALSE(again.moved);
    EXPECT_EQ(again.address, moved.address);
    EXPECT_EQ(again.size, 1024);
    EXPECT_LE(again.address + again.size, usedEnd) << "nothing is written past the region's used end";
    EXPECT_EQ(ws.journal.Images().back().type, kImageWbmp);

    // A room that holds neither type: the picture is refused with the reason.
    auto target = PictureTargetOfRow(ws, 2);
    ASSERT_TRUE(target);
    // A 128 x 128 room with the old size its type gives, and default-constructed questions.
    target->dimension = {128, 128};
    target->oldSize = OldPictureSize(target->type, target->dimension, 0);
    PictureSource source;
    source.picture = &white;
    source.dimension = {128, 64};
    const EditResult none = ReplacePicture(ws, *target, source, {}, quiet);
    EXPECT_EQ(none.status, EditStatus::kNoRoom);
    EXPECT_NE(none.detail.find("room for"), std::string::npos) << none.detail;
}

TEST_F(EditOperations, SoundRecordMustHoldTheRowsAddressAndSizeBeforeItTakesANewSize) {
    // Each case puts the row's record at a different place; only the table's first record, the
    // row's own, is accepted.
    const uint32_t table = demo.Offset("sound-table"), stride = 16;
    const uint32_t melody0 = demo.Offset("melody0");
    const auto size0 = static_cast<uint32_t>(support::DemoHpsMelody().size());
    struct Case {
        const char* name;
        uint32_t record;
        EditStatus status;
    } cases[] = {
        {"its own record", table, EditStatus::kDone},
        {"a value that wraps past the end", 0xFFFFFFFC, EditStatus::kBadSoundRecord},
        {"past the end of the firmware", static_cast<uint32_t>(ws.FirmwareSize() - 4),
         EditStatus::kBadSoundRecord},
        {"another melody's record", table + stride, EditStatus::kBadSoundRecord},
    };
    const Bytes song = support::DemoHpsMelody();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The journal and the table are reset for each case, so one case's records cannot affect
        // the next.
        ws.journal.DeleteScratchFilesAndClear();
        ws.soundTable.Clear();
        ws.soundTable.Append({"Sound_1", HexAddress(melody0), std::to_string(size0), "MMF", c.record});
        // The question answers no.
        const EditResult r = ReplaceMelody(ws, 0, song, [] { return false; });
        EXPECT_EQ(r.status, c.status);
        if (c.status == EditStatus::kDone) {
            ASSERT_EQ(ws.journal.Links().size(), 1u);
            // The size link lands 4 bytes into the row's own record.
            EXPECT_EQ(ws.journal.Links()[0].address, static_cast<int32_t>(table + 4));
        } else {
            EXPECT_TRUE(ws.journal.Empty()) << "nothing is recorded";
        }
    }
}

TEST_F(EditOperations, MelodyThatIsEmptyTooLargeOrNotSmafIsRefusedWithTheReason) {
    ws.soundTable.Append({"Sound_1", HexAddress(demo.Offset("melody0")), "600000", "MMF", 0});
    Bytes huge = support::DemoHpsMelody();
    // 524289 is one byte past the 524288 limit named in the refusal.
    huge.resize(524289, 0);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* says;
    } cases[] = {
        {"empty", {}, "the file is empty"},
        {"above 524288 bytes", huge, "524289 bytes, more than 524288"},
        {"not SMAF", ToBytes("MMMD but nothing after it"), "it is not SMAF: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The question answers yes, so a refusal cannot come from it.
        const EditResult r = ReplaceMelody(ws, 0, c.bytes, [] { return true; });
        EXPECT_EQ(r.status, EditStatus::kBadMelody);
        EXPECT_NE(r.detail.find(c.says), std::string::npos) << r.detail;
        EXPECT_TRUE(ws.journal.Empty());
    }
}

TEST_F(EditOperations, LinkDimensionFollowsTheChangeAddressDialogsRule) {
    struct Case {
        const char* shown;
        const char* typed;
        std::optional<int32_t> packed;
    } cases[] = {
        {"128*160", "128*160", 0},
        {"128*160", " 128 * 160 ", 0},
        {"128*160", "128*32", 128 + 32 * 65536},
        {"128*160", "128", std::nullopt},
        {"128*160", "*32", std::nullopt},
        {"1*1", "70000*1", std::nullopt},
    };
    // Text equal to the shown text, spaces aside, gives 0. A different width*height packs as width
    // + height*65536, e.g. 128*32 gives 2097280. A missing part, or the 70000*1 case, gives no
    // value.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shown) + " -> " + c.typed);
        EXPECT_EQ(LinkDimension(c.shown, c.typed), c.packed);
    }
}

TEST_F(EditOperations, PatchSectionWithoutOnePlaceIsNotApplied) {
    // The section's id occurs twice with its From after both: no place is guessed, and the edit
    // must not count the patch as applied.
    std::string bytes = ToString(demo.Data());
    const std::string id = "\xA5\x5A\xC3\x3C\x96\x69", from = "\x11\x22";
    // own is 0x300 bytes before the end; its two bytes are zeroed so From is not found at the
    // patch's Address.
    const size_t own = bytes.size() - 0x300;
    bytes.replace(own, 2, std::string(2, '\0'));
    // The id and From, 8 bytes, are written 0x200 and 0x100 bytes before the end, which gives the
    // id two places.
    for (size_t at : {bytes.size() - 0x200, bytes.size() - 0x100}) bytes.replace(at, 8, id + from);
    // The firmware is closed before the altered copy is opened in its place.
    ws.CloseFirmware();
    ASSERT_EQ(WriteWholeFile((dir / "twice.bin").string(), bytes), "");
    ASSERT_EQ(ws.OpenFirmware((dir / "twice.bin").string()), "");
    const std::string patch = (dir / "twice.spf").string();
    ASSERT_EQ(WriteWholeFile(patch,
                             "[PatchInfo]\r\nProgram=Quillon\r\nAutor=me\r\nVersion=1\r\n"
                             "PatchName=twice\r\nPatchAbout=\r\n\r\n[Firmware]\r\nPhoneModel=E720\r\n"
                             "Version=other\r\n\r\n[Data1]\r\n\r\nType=bin\r\nAddress=" +
                                 HexAddress(static_cast<uint32_t>(own)) +
                                 "\r\nBytesAfterId=6\r\nComment=\r\n\r\nFrom=1122\r\n\r\n"
                                 "To=3344\r\n\r\nid=A55AC33C9669\r\n\r\n"),
              "");
    // The edit must report kNotApplied with its reason and record no bin change.
    const EditResult r = ApplyPatchFile(ws, patch, true, quiet);
    EXPECT_EQ(r.status, EditStatus::kNotApplied);
    EXPECT_NE(r.detail.find("more than one place"), std::string::npos) << r.detail;
    EXPECT_TRUE(ws.journal.Bins().empty());
}

}  // namespace
}  // namespace quillon
