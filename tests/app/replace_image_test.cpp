// The picture replacement dialog, driven offscreen with scripted prompts on a demo firmware.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "app/grid.h"
#include "app/images_page.h"
#include "app/replace_image_dialog.h"
#include "app_fixture.h"
#include "core/lines.h"
#include "core/text.h"
#include "imageio/imagefile.h"
#include "images/codecs.h"
#include "support/firmware_builder.h"

namespace fs = std::filesystem;

namespace quillon::testing {
namespace {

// Each test gets a started window with the E720 demo opened and the replace dialog, found by its
// object name among the window's children.
class ReplaceImageTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        demo = std::make_unique<support::FirmwareBuilder>(support::BuildDemo(support::ShippedModel("E720")));
        Start();
        Open(MakeDemo());
        prompts.asked.clear();  // the offer to find all resources
        dialog = window->findChild<TFReImage*>("FReImage");
        ASSERT_NE(dialog, nullptr);
    }

    QString Text(const char* name) const { return dialog->findChild<QLineEdit*>(name)->text(); }
    QCheckBox* Check(const char* name) const { return dialog->findChild<QCheckBox*>(name); }
    QPushButton* Button(const char* name) const { return dialog->findChild<QPushButton*>(name); }

    // The demo's picture n as the image table would hand it over.
    ReplaceTarget Target(int n, int width, int height, int type) {
        ReplaceTarget t;
        // Table entries are 8 bytes each: a 16-bit width, a 16-bit height at +2 and a 32-bit
        // picture address at +4, as the save checks below read them. Picture n's entry therefore
        // starts at images + 8 * n.
        t.address = static_cast<int32_t>(demo->Offset("image" + std::to_string(n)));
        t.width = width;
        t.height = height;
        t.type = type;
        t.tableEntry = demo->Offset("images") + 8 * static_cast<uint32_t>(n);
        // Only 09 pictures get a data size, measured from the opened firmware at the picture's
        // address. Other types leave dataSize as ReplaceTarget sets it.
        if (type == kImage09)
            t.dataSize =
                Measure09(window->Ws().Data().subspan(static_cast<size_t>(t.address)), width, height);
        t.lastRow = false;
        // A fixed next-row address, which the dialog shows in LEOldAddr unless the row is the last
        // one.
        t.nextRowAddress = "0x00001234";
        return t;
    }

    // A BMP file of width x height drawn by colour(x, y).
    template <typename F>
    QString Bmp(const std::string& name, int width, int height, F colour) {
        Bitmap b(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) b.SetColor(x, y, colour(x, y));
        std::string path = (temp / name).string();
        // SavePicture returns an empty string on success, so any other text is reported as the
        // failure.
        EXPECT_EQ(SavePicture(b, path), "");
        return QString::fromStdString(path);
    }
    QString Noise(int width, int height) {
        // The channels wrap through uint8_t, so neighbouring pixels differ. The tests that need a
        // larger result assert that the encoded size exceeds the demo picture's size before they
        // rely on it.
        return Bmp("noise.bmp", width, height, [](int x, int y) {
            return Rgb{static_cast<uint8_t>(x * 37 + y * 11), static_cast<uint8_t>(x * 5 + y * 91),
                       static_cast<uint8_t>(x * y * 7)};
        });
    }
    void Import(const QString& file) {
        // The file goes into the queue of scripted file-dialog answers before the import click
        // consumes it.
        prompts.files.push_back(file);
        dialog->BImportImClick();
    }
    Bytes Scratch(size_t n) const {
        // at(n) throws if the journal holds fewer images. An unreadable temp file gives empty
        // bytes, so the comparison fails instead.
        auto text = ReadWholeFile(window->Ws().journal.Images().at(n).tempFile);
        return text ? Bytes(text->begin(), text->end()) : Bytes();
    }

    // A row of the image table, painted on the page.
    void AddRow(const std::string& name, const std::string& picture, std::optional<ImageDimension> dimension,
                int type, uint32_t entry) {
        window->Ws().imageTable.Append({name, demo->Offset(picture), 0, dimension, type, entry});
        // Tells the page that the table changed, so its grid shows the new row.
        Page()->ImageTableChanged();
    }
    ImagesPage* Page() const { return dynamic_cast<ImagesPage*>(window->PageAt(0)); }
    // "Import/Export" of the image table's row.
    void ImportExport(int row) {
        Page()->ImagesGrid()->setCurrentCell(row, 0);
        // Triggers the same menu action a user would use on the selected grid row.
        window->findChild<QAction*>("MIImageImportExport")->trigger();
    }
    // Takes the byte count, the third part of the "W x H x bytes" text. For example, "32 x 32 x
    // 2048" gives 2048.
    int64_t NewSize() const { return Text("LENewSize").section(" x ", 2).toLongLong(); }

    std::unique_ptr<support::FirmwareBuilder> demo;
    TFReImage* dialog = nullptr;
};

TEST_F(ReplaceImageTest, SameSizeRaw16GivesOnePictureRecordAndNoLinkChange) {
    ReplaceTarget t = Target(4, 32, 32, kImageRaw16);
    dialog->Open(t);
    // A 32 x 32 raw16 picture takes 2 bytes per pixel: 32 * 32 * 2 = 2048.
    EXPECT_EQ(Text("LEOldSize"), "32 x 32 x 2048");
    EXPECT_EQ(Text("LENewSize"), "");
    EXPECT_EQ(Text("LEOldAddr"), "0x00001234");
    QString file = Bmp("same.bmp", 32, 32, [](int x, int y) {
        return Rgb{uint8_t(x * 8), uint8_t(y * 8), 200};
    });
    Import(file);
    EXPECT_EQ(Text("LENewSize"), "32 x 32 x 2048");
    EXPECT_EQ(prompts.CountKind("warning"), 0);  // message 11 only for another size

    dialog->BReplaceImClick();
    // Same size means no question and no link change; the picture is recorded in place.
    EXPECT_EQ(prompts.CountKind("question"), 0);
    const Journal& j = window->Ws().journal;
    ASSERT_EQ(j.Images().size(), 1u);
    EXPECT_TRUE(j.Links().empty());
    EXPECT_EQ(j.Images()[0].address, t.address);
    // The journal packs the width into the low 16 bits and the height into the high ones: 32 + 32
    // * 65536.
    EXPECT_EQ(j.Images()[0].dims, 32 + 32 * 65536);
    EXPECT_EQ(fs::path(j.Images()[0].tempFile), window->Ws().scratch.Path() / "Image0.tmp");
    // Bitmap coordinates start at 1 here, so a 32 x 32 picture needs a 33 x 33 bitmap with pixel
    // (x, y) of the BMP at (x + 1, y + 1).
    Bitmap expected(33, 33);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            expected.SetColor(x + 1, y + 1, Rgb{uint8_t(x * 8), uint8_t(y * 8), 200});
    EXPECT_EQ(Scratch(0), EncodeRaw16(expected, 32, 32));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(ReplaceImageTest, Larger09PictureOfATableRowMovesIntoFreeMemory) {
    // The scripted Yes answers the free-space search's prompt. The demo then yields two regions.
    prompts.answers = {true};
    window->FindAction("MIFindFreeSpace")->trigger();
    ASSERT_EQ(window->Ws().freeSpace.regions.size(), 2u);
    ReplaceTarget t = Target(1, 64, 64, kImage09);
    ASSERT_GT(t.dataSize, 0);
    dialog->Open(t);
    Import(Noise(64, 64));
    const int64_t newSize = Text("LENewSize").section(" x ", 2).toLongLong();
    ASSERT_GT(newSize, t.dataSize);

    prompts.answers = {true};  // message 66
    dialog->BReplaceImClick();
    EXPECT_EQ(prompts.Count(Msg(66)), 1);
    EXPECT_EQ(prompts.Count(Msg(18)), 0);
    const Journal& j = window->Ws().journal;
    ASSERT_EQ(j.Images().size(), 1u);
    ASSERT_EQ(j.Links().size(), 1u);
    // The picture lands 12 bytes into the first free region, and that region's used count grows by
    // the same 12 plus the picture size.
    const int32_t moved = static_cast<int32_t>(demo->Offset("free0")) + 12;  // even: no padding
    EXPECT_EQ(j.Images()[0].address, moved);
    // The link re-points the address field at entry + 4. Its prefix carries the packed width and
    // height, as dims does for the image.
    EXPECT_EQ(j.Links()[0].address, static_cast<int32_t>(t.tableEntry + 4));
    EXPECT_EQ(j.Links()[0].value, moved);
    EXPECT_EQ(j.Links()[0].prefix, 64 + 64 * 65536);
    EXPECT_EQ(window->Ws().freeSpace.regions[0].used, 12 + newSize);
    // Once the move is recorded, nothing stays reserved in free memory.
    EXPECT_EQ(window->Ws().freeSpace.TotalReserved(), 0);
    Bytes encoded = Scratch(0);
    ASSERT_EQ(static_cast<int64_t>(encoded.size()), newSize);

    // After saving, the table entry points at the moved picture, which reads back whole.
    prompts.answers = {true};
    // Saving applies the journal to the firmware data; Yes answers its prompt.
    window->MISaveAllchangesClick();
    ByteView d = window->Ws().Data();
    EXPECT_EQ(ReadU16(d.data() + t.tableEntry), 64);
    EXPECT_EQ(ReadU16(d.data() + t.tableEntry + 2), 64);
    EXPECT_EQ(ReadU32(d.data() + t.tableEntry + 4), static_cast<uint32_t>(moved));
    EXPECT_EQ(Bytes(d.begin() + moved, d.begin() + moved + newSize), encoded);
    Bitmap shown(65, 65);
    // Decode09 returns the number of bytes it consumed. Equal to newSize, this shows the moved
    // picture decodes whole from its new place.
    EXPECT_EQ(Decode09(d.subspan(static_cast<size_t>(moved)), 64, 64, shown), newSize);
    // The old place is left as it was.
    EXPECT_EQ(d[static_cast<size_t>(t.address)], 0x09);
}

TEST_F(ReplaceImageTest, NoRoomInFreeMemoryRecordsNothingAndKeepsTheDialogOpen) {
    ReplaceTarget t = Target(1, 64, 64, kImage09);
    // A full region: an empty list would be searched first, and the demo has room.
    window->Ws().freeSpace.AddRegion(0x100, kFreeSpaceHeader);
    dialog->Open(t);
    Import(Noise(64, 64));
    prompts.answers = {true};
    // Yes to message 66 tries the move, which then fails with message 50. Nothing is journaled and
    // the dialog stays open for another try.
    dialog->BReplaceImClick();
    EXPECT_EQ(prompts.Count(Msg(50)), 1);
    EXPECT_TRUE(window->Ws().journal.Empty());
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(ReplaceImageTest, LargerPictureOfARowAddedByHandOnlyWarnsWithMessage18) {
    ReplaceTarget t = Target(1, 64, 64, kImage09);
    // A table entry of 0 means there is no table entry to re-point, so moving is never offered.
    t.tableEntry = 0;
    dialog->Open(t);
    Import(Noise(64, 64));
    dialog->BReplaceImClick();  // No to message 18
    EXPECT_EQ(prompts.Count(Msg(18)), 1);
    EXPECT_EQ(prompts.Count(Msg(66)), 0);
    EXPECT_TRUE(window->Ws().journal.Empty());
    EXPECT_TRUE(dialog->isVisible());

    // Yes to message 18 writes the larger picture at its old address, with no link.
    prompts.answers = {true};
    dialog->BReplaceImClick();
    EXPECT_EQ(prompts.Count(Msg(66)), 0);
    const Journal& j = window->Ws().journal;
    ASSERT_EQ(j.Images().size(), 1u);
    EXPECT_EQ(j.Images()[0].address, t.address);
    EXPECT_TRUE(j.Links().empty());
}

TEST_F(ReplaceImageTest, OtherSizeWarnsOnImportAsksOnReplaceAndIsCutTo320x240) {
    ReplaceTarget t = Target(0, 128, 160, kImageRaw16);
    dialog->Open(t);
    Import(Bmp("big.bmp", 400, 300, [](int x, int y) { return Rgb{uint8_t(x), uint8_t(y), 0}; }));
    EXPECT_EQ(prompts.Count(Msg(11)), 1);
    // A 400 x 300 BMP is cut to 320 x 240 on import: 320 * 240 * 2 = 153600 bytes of raw16.
    EXPECT_EQ(Text("LENewSize"), "320 x 240 x 153600");
    dialog->BReplaceImClick();  // No to message 17
    EXPECT_EQ(prompts.Count(Msg(17)), 1);
    EXPECT_TRUE(window->Ws().journal.Empty());
    prompts.answers = {true, false, true};  // 17 yes, 66 no, 18 yes: written in place
    dialog->BReplaceImClick();
    const Journal& j = window->Ws().journal;
    ASSERT_EQ(j.Images().size(), 1u);
    EXPECT_EQ(j.Images()[0].address, t.address);
    EXPECT_EQ(j.Images()[0].dims, 320 + 240 * 65536);
    EXPECT_TRUE(j.Links().empty());
    Bytes stored = Scratch(0);
    ASSERT_EQ(stored.size(), 153600u);
    // The last pixel of the first row is the BMP's pixel (319, 0).
    EXPECT_EQ(ReadU16(&stored[2 * 319]), ColorToRgb565(Rgb{uint8_t(319), 0, 0}));
}

TEST_F(ReplaceImageTest, TransparencyOffAvoidsTheModelColourAndOnTurnsTheKeyIntoIt) {
    const Rgb magenta{255, 0, 255}, key{0, 128, 0}, white{255, 255, 255};
    auto picture = [&](int x, int) { return x == 0 ? magenta : x == 1 ? key : white; };
    ReplaceTarget t = Target(5, 4, 1, kImage09);
    t.dataSize = 100000;  // never too large: this test is about colours only
    const QString file = Bmp("keyed.bmp", 4, 1, picture);
    // T is the RGB565 value of the model's transparent colour from the settings.
    const uint16_t T = ColorToRgb565(SettingsColor(window->Ws().model.transparent));

    // Nothing imported yet: the box cannot be checked.
    dialog->Open(t);
    // Before any import, clicking the box neither checks it nor starts picking a key colour.
    Check("CBTransp")->click();
    EXPECT_FALSE(Check("CBTransp")->isChecked());
    EXPECT_FALSE(dialog->Picking());

    Import(file);
    // With the box off, the BMP's first pixel comes back as T + 1, one RGB565 value from the
    // transparent colour, while the key pixel keeps its own colour.
    dialog->BReplaceImClick();
    // 5 x 2 because bitmap coordinates start at 1: BMP pixel x sits at (x + 1, 1).
    Bitmap off(5, 2);
    Decode09(Scratch(0), 4, 1, off);
    EXPECT_EQ(ColorToRgb565(off.Color(1, 1)), T + 1);
    EXPECT_EQ(ColorToRgb565(off.Color(2, 1)), ColorToRgb565(key));

    dialog->Open(t);
    Import(file);
    // Checking after an import starts picking and disables Replace until a pixel is clicked.
    Check("CBTransp")->click();
    EXPECT_TRUE(dialog->Picking());
    EXPECT_FALSE(Button("BReplaceIm")->isEnabled());
    // Frame point (2, 1) is BMP pixel x = 1, the key colour.
    dialog->ReImageMouseMove(2, 1);  // over the key pixel inside the frame
    dialog->ReImageClick();
    EXPECT_FALSE(dialog->Picking());
    EXPECT_TRUE(Button("BReplaceIm")->isEnabled());
    EXPECT_TRUE(Check("CBTransp")->isChecked());
    EXPECT_EQ(dialog->KeyColor(), key);
    dialog->BReplaceImClick();
    Bitmap on(5, 2);
    // The second replace is the journal's second image, stored in Image1.tmp.
    Decode09(Scratch(1), 4, 1, on);
    EXPECT_EQ(ColorToRgb565(on.Color(2, 1)), T);
    EXPECT_EQ(ColorToRgb565(on.Color(1, 1)), T);  // the picture's own magenta stays as it is then
    EXPECT_EQ(fs::path(window->Ws().journal.Images()[1].tempFile), window->Ws().scratch.Path() / "Image1.tmp");

    // A new import unchecks the box.
    dialog->Open(t);
    Import(file);
    EXPECT_FALSE(Check("CBTransp")->isChecked());
}

TEST_F(ReplaceImageTest, AutoNextAddressRoundsUpToEven) {
    ReplaceTarget t;
    t.address = 0x1000;
    t.width = 43;
    t.height = 56;
    t.type = kImageWbmp;
    t.lastRow = false;
    t.nextRowAddress = "0x00001200";
    // The box is checked before Open and stays checked through it.
    Check("CBAutoNextAddr")->setChecked(true);
    dialog->Open(t);
    Import(Bmp("w.bmp", 43, 56, [](int x, int) { return x % 2 ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; }));
    // WBMP packs one bit per pixel without row padding: 43 * 56 = 2408 bits, which is 301 bytes.
    EXPECT_EQ(Text("LENewSize"), "43 x 56 x 301");
    // 0x1000 + 301 = 0x112D is odd, so the next address is rounded up to 0x112E.
    EXPECT_EQ(Text("LENewAddr"), "0x0000112E");
    // Unchecking clears the suggestion, and checking again recomputes it from the imported size.
    Check("CBAutoNextAddr")->click();
    EXPECT_EQ(Text("LENewAddr"), "");
    Check("CBAutoNextAddr")->click();
    EXPECT_EQ(Text("LENewAddr"), "0x0000112E");
    // On the last row there is no next picture to tell about.
    t.lastRow = true;
    dialog->Open(t);
    EXPECT_EQ(Text("LEOldAddr"), "");
    Import(Bmp("w.bmp", 43, 56, [](int, int) { return Rgb{0, 0, 0}; }));
    EXPECT_EQ(Text("LENewAddr"), "");
    // WBMP pictures are encoded, not copied from a stale buffer.
    dialog->BReplaceImClick();
    ASSERT_EQ(window->Ws().journal.Images().size(), 1u);
    // The all-black picture encodes as 301 bytes of 0xFF.
    EXPECT_EQ(Scratch(0), Bytes(301, 0xFF));
}

TEST_F(ReplaceImageTest, ExportWritesTheOldPictureAndAsksBeforeReplacingAFile) {
    // A 320 x 240 phone display with coordinates starting at 1. Only the 3 x 4 corner holds the
    // old picture.
    Bitmap display(321, 241);
    for (int y = 1; y <= 4; ++y)
        for (int x = 1; x <= 3; ++x) display.SetColor(x, y, Rgb{uint8_t(x * 50), uint8_t(y * 50), 7});
    ReplaceTarget t = Target(4, 3, 4, kImageRaw16);
    t.phoneDisplay = &display;
    dialog->Open(t);
    const std::string out = (temp / "old.bmp").string();
    prompts.files = {QString::fromStdString(out)};
    dialog->BExportImClick();
    auto saved = LoadPicture(out);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Width(), 3);
    EXPECT_EQ(saved->Height(), 4);
    // Saved pixel (2, 3), counted from 0, is display pixel (3, 4): 3 * 50 = 150 and 4 * 50 = 200.
    EXPECT_EQ(saved->Color(2, 3), (Rgb{150, 200, 7}));
    // Exists now: No keeps the file.
    WriteWholeFile(out, "keep");
    prompts.files = {QString::fromStdString(out)};
    dialog->BExportImClick();
    // No answer is scripted for message 4, so the replace is refused and the file keeps its
    // content.
    EXPECT_EQ(prompts.Count(Msg(4)), 1);
    EXPECT_EQ(ReadWholeFile(out), std::string("keep"));
}

TEST_F(ReplaceImageTest, UnreadablePictureIsReportedAndNothingIsImported) {
    dialog->Open(Target(4, 32, 32, kImageRaw16));
    const std::string bad = (temp / "bad.bmp").string();
    WriteWholeFile(bad, "BM not really");
    Import(QString::fromStdString(bad));
    // The warning names the file, LENewSize stays empty and Replace records nothing.
    EXPECT_EQ(prompts.CountKind("warning"), 1);
    EXPECT_TRUE(prompts.Last().contains("bad.bmp"));
    EXPECT_EQ(Text("LENewSize"), "");
    dialog->BReplaceImClick();
    EXPECT_TRUE(window->Ws().journal.Empty());
}

TEST_F(ReplaceImageTest, ImportExportOfTheImageTableOpensForTheCurrentRow) {
    auto* page = dynamic_cast<ImagesPage*>(window->PageAt(0));
    ASSERT_NE(page, nullptr);
    QTableWidget* grid = page->ImagesGrid();
    const struct {
        const char* name;
        const char* picture;
        std::optional<ImageDimension> dimension;
        int type;
        uint32_t entry;
    } rows[] = {{"shapes", "image1", ImageDimension{64, 64}, kImage09, demo->Offset("images") + 8},
                {"battery", "image2", ImageDimension{64, 32}, kImageWbmp, demo->Offset("images") + 16},
                {"no size", "image4", std::nullopt, kImageRaw16, 0}};
    // The rows cover a 09 picture and a WBMP picture with table entries, plus a raw16 row with
    // neither size nor entry.
    for (const auto& r : rows) AddRow(r.name, r.picture, r.dimension, r.type, r.entry);
    QAction* importExport = window->findChild<QAction*>("MIImageImportExport");
    ASSERT_NE(importExport, nullptr);
    grid->setCurrentCell(0, 0);
    importExport->trigger();
    ASSERT_TRUE(dialog->isVisible());
    const int32_t size09 = Measure09(window->Ws().Data().subspan(demo->Offset("image1")), 64, 64);
    EXPECT_EQ(Text("LEOldSize"), QString("64 x 64 x %1").arg(size09));
    // The old address shown is the address of the next grid row.
    EXPECT_EQ(Text("LEOldAddr"), Cell(grid, 1, 1));
    // The old side shows the picture as the phone display drew it.
    const Bitmap& old = dialog->findChild<PictureBox*>("OldImage")->Picture();
    for (auto [x, y] : {std::pair{1, 1}, std::pair{33, 20}, std::pair{64, 64}})
        EXPECT_EQ(old.Pixel(x, y), page->PhoneDisplay().Pixel(x, y)) << x << "," << y;
    // Outside the picture, the old side's bitmap is 0xFFFFFFFF.
    EXPECT_EQ(old.Pixel(65, 65), 0xFFFFFFFFu);

    // With free memory found and Yes to message 66, the picture moves. The link targets row 0's
    // entry + 4.
    prompts.answers = {true};
    window->FindAction("MIFindFreeSpace")->trigger();
    Import(Noise(64, 64));
    prompts.answers = {true};
    dialog->BReplaceImClick();
    ASSERT_EQ(window->Ws().journal.Links().size(), 1u);
    EXPECT_EQ(window->Ws().journal.Links()[0].address, static_cast<int32_t>(rows[0].entry + 4));

    // A row without width*height cannot be drawn: nothing opens.
    grid->setCurrentCell(2, 0);
    importExport->trigger();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(ReplaceImageTest, AMovedPictureIsShownAndReplacedAgainAtItsNewPlace) {
    prompts.answers = {true};
    window->FindAction("MIFindFreeSpace")->trigger();
    const uint32_t entry = demo->Offset("images") + 8;
    AddRow("shapes", "image1", ImageDimension{64, 64}, kImage09, entry);
    QTableWidget* grid = Page()->ImagesGrid();
    const Journal& j = window->Ws().journal;

    ImportExport(0);
    ASSERT_TRUE(dialog->isVisible());
    Import(Noise(64, 64));
    const int64_t firstSize = NewSize();
    prompts.answers = {true};  // message 66
    dialog->BReplaceImClick();
    ASSERT_EQ(j.Links().size(), 1u);
    const uint32_t moved = static_cast<uint32_t>(j.Links()[0].value);
    ASSERT_NE(moved, demo->Offset("image1"));
    // The row names the new place, and shows the picture that will be written there.
    const ImageTableRow& row = *window->Ws().imageTable.Row(0);
    EXPECT_EQ(row.address, moved);
    EXPECT_EQ(row.size, firstSize);
    EXPECT_EQ(Cell(grid, 0, 1), QString::fromStdString(HexAddress(moved)));
    // Showing the row points the viewer at the moved picture and its new size.
    Page()->ShowTableRow(0);
    EXPECT_EQ(window->Ws().viewer.imageAddress, static_cast<int32_t>(moved));
    EXPECT_EQ(window->Ws().viewer.imageDataSize, firstSize);

    // A smaller picture now fits the new place: written there, the table entry left alone.
    ImportExport(0);
    EXPECT_EQ(Text("LEOldSize"), QString("64 x 64 x %1").arg(firstSize));
    Import(Bmp("flat.bmp", 64, 64, [](int, int) { return Rgb{10, 200, 30}; }));
    // No prompt at all: the smaller picture fits its new place.
    const size_t asked = prompts.asked.size();
    dialog->BReplaceImClick();
    EXPECT_EQ(prompts.asked.size(), asked);
    ASSERT_EQ(j.Images().size(), 2u);
    EXPECT_EQ(j.Images()[1].address, static_cast<int32_t>(moved));
    EXPECT_EQ(j.Links().size(), 1u);

    // A larger one moves again: the entry, pointing at the copy once saved, is re-pointed.
    ImportExport(0);
    Import(Noise(64, 80));
    ASSERT_GT(NewSize(), firstSize);
    prompts.answers = {true, true};  // messages 17 and 66
    dialog->BReplaceImClick();
    ASSERT_EQ(j.Links().size(), 2u);
    const uint32_t movedAgain = static_cast<uint32_t>(j.Links()[1].value);
    EXPECT_NE(movedAgain, moved);
    EXPECT_EQ(window->Ws().imageTable.Row(0)->address, movedAgain);

    // The saved entry holds the second move and height 80, and the table row's size is exactly the
    // byte count the picture decodes from.
    prompts.answers = {true};
    window->MISaveAllchangesClick();
    ByteView d = window->Ws().Data();
    EXPECT_EQ(ReadU32(d.data() + entry + 4), movedAgain);
    EXPECT_EQ(ReadU16(d.data() + entry + 2), 80);
    EXPECT_EQ(window->Ws().imageTable.Row(0)->dimension, (ImageDimension{64, 80}));
    Bitmap shown(65, 81);
    EXPECT_EQ(Decode09(d.subspan(movedAgain), 64, 80, shown), window->Ws().imageTable.Row(0)->size);
}

// The first free region's used count is taken before the cases, and every case must leave it
// unchanged.
TEST_F(ReplaceImageTest, ATableEntryThatDoesNotHoldThePictureIsNotRepointed) {
    prompts.answers = {true};
    window->FindAction("MIFindFreeSpace")->trigger();
    const int32_t usedBefore = window->Ws().freeSpace.regions[0].used;
    const uint32_t size = static_cast<uint32_t>(window->Ws().FirmwareSize());
    struct Case {
        const char* what;
        uint32_t entry;
    } cases[] = {
        {"the battery's entry, as a table of another dump may name it", demo->Offset("images") + 16},
        {"an entry past the end of the firmware", size - 4},
        {"an entry far past the end", 0xFFFFFFF0u},
    };
    for (const auto& c : cases) {
        ReplaceTarget t = Target(1, 64, 64, kImage09);
        t.tableEntry = c.entry;
        dialog->Open(t);
        Import(Noise(64, 64));
        // The log is cleared after the import, so only the replace's prompts are counted. Two Yes
        // answers are queued, but only the warning appears.
        prompts.asked.clear();
        prompts.answers = {true, true};
        dialog->BReplaceImClick();
        ASSERT_EQ(prompts.asked.size(), 1u) << c.what;
        EXPECT_EQ(prompts.asked[0].kind, "warning");
        // Message 141 names the entry and the picture address, both formatted by HexAddress.
        EXPECT_EQ(prompts.asked[0].text,
                  Msg(141).arg(QString::fromStdString(HexAddress(c.entry)),
                               QString::fromStdString(HexAddress(static_cast<uint32_t>(t.address)))))
            << c.what;
        EXPECT_TRUE(window->Ws().journal.Empty()) << c.what;
        EXPECT_EQ(window->Ws().freeSpace.regions[0].used, usedBefore);
        EXPECT_EQ(window->Ws().freeSpace.TotalReserved(), 0);
        EXPECT_TRUE(dialog->isVisible());
    }
}

}  // namespace
}  // namespace quillon::testing
