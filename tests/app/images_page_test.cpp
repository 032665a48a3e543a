// Page 0 driven offscreen: the dump viewer's boxes and moves, both image grids and their commands.
#include "app/images_page.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>

#include "app/grid.h"
#include "app/textconv.h"
#include "app/zoomed_picture.h"
#include "app_fixture.h"
#include "core/lines.h"
#include "core/text.h"
#include "imageio/imagefile.h"
#include "images/image_table.h"
#include "images/viewer.h"
#include "support/firmware_builder.h"

namespace fs = std::filesystem;

namespace quillon::testing {
namespace {

// Each test opens a demo whose builder reports the offsets of its image table ("images") and
// pictures ("image0"...), from which the expected hex texts and addresses are computed. W looks a
// widget up by object name and records a failure when it is missing. Its default type is
// QLineEdit, since most boxes are line edits.
class ImagesPageTest : public AppTest {
  protected:
    // Opens the E720 demo; the builder tells where it put the table and the pictures.
    void OpenDemo(const std::string& model = "E720") {
        Start();
        demo = std::make_unique<support::FirmwareBuilder>(support::BuildDemo(support::ShippedModel(model)));
        Open(MakeDemo(model));
        page = static_cast<ImagesPage*>(window->PageAt(0));
    }
    template <typename T = QLineEdit>
    T* W(const char* name) {
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The boxes act on Return, so setting the text alone would change nothing.
    void Enter(const char* box, const QString& text) {
        W(box)->setText(text);
        QTest::keyClick(W(box), Qt::Key_Return);
    }
    void Click(const char* button) { W<QPushButton>(button)->click(); }
    ViewerState& V() { return window->Ws().viewer; }
    QTableWidget* Images09() { return W<QTableWidget>("Images09"); }
    QTableWidget* Images() { return page->ImagesGrid(); }
    QString Hex(const std::string& name) { return QString::fromStdString(HexAddress(demo->Offset(name))); }
    // Fills the firmware-table grid (Images09) from the demo's table address.
    void ReadDemoTable() {
        W("LETableAddr")->setText(Hex("images"));
        Click("BImgReadTbl");
    }
    // The firmware table entry a row carries must describe the picture in the row's address cell.
    void ExpectEntriesMatchAddresses(QTableWidget* grid, int addressColumn) {
        for (int r = 0; r < GridDataRows(grid); ++r) {
            // Each table entry is 8 bytes apart, and its second 32-bit word, at entry + 4, holds
            // the address the row's cell must show.
            uint32_t entry = Entry(grid, r);
            ASSERT_NE(entry, 0u) << r;
            uint32_t address = ReadU32(&demo->Data()[entry + 4]);
            EXPECT_EQ(QString::fromStdString(HexAddress(address)), Cell(grid, r, addressColumn)) << r;
        }
    }
    // The table entry a row of either grid carries.
    uint32_t Entry(QTableWidget* grid, int r) {
        // Rows of the user table map to imageTable rows, and rows of Images09 map to the page's
        // found list.
        if (grid == Images()) return Table().Row(static_cast<size_t>(r))->tableEntry;
        return page->Found().at(static_cast<size_t>(r)).tableEntry;
    }
    const ImageTableModel& Table() { return window->Ws().imageTable; }
    std::unique_ptr<support::FirmwareBuilder> demo;
    ImagesPage* page = nullptr;
};

TEST_F(ImagesPageTest, OpenDrawsTheDumpAtZeroAndMovesWarnAtTheEnds) {
    OpenDemo();
    EXPECT_EQ(W("EIndex")->text(), "0");
    EXPECT_EQ(W("EHex")->text(), "0x00000000");
    EXPECT_EQ(V().imageType, kImageRaw16);
    // Steps: Up and Down move by 256 bytes, Right and Left by 2, and Next and Prev by 81920 (640 *
    // 128). A zero message means no prompt may appear; otherwise exactly one warning with that
    // message. The first three steps, below address 0, are refused and stay at 0.
    const int64_t S = window->Ws().FirmwareSize();
    struct Step {
        const char* button;
        int64_t expected;
        int message;
    } steps[] = {
        {"BImageDown", 0, 2},   {"BImageLeft", 0, 2},    {"BImagePrev", 0, 2},
        {"BImageUp", 256, 0},   {"BImageRight", 258, 0}, {"BImageNext", 258 + 81920, 0},
        {"BImagePrev", 258, 0}, {"BImageDown", 2, 0},    {"BImageLeft", 2, 2},
    };
    for (const auto& s : steps) {
        // The prompt count is taken before each click so that exactly one new warning, or none, is
        // checked.
        size_t asked = prompts.asked.size();
        Click(s.button);
        EXPECT_EQ(V().imageAddress, s.expected) << s.button;
        if (s.message) {
            ASSERT_EQ(prompts.asked.size(), asked + 1) << s.button;
            EXPECT_EQ(prompts.asked.back().kind, "warning");
            EXPECT_EQ(prompts.asked.back().text, Msg(s.message)) << s.button;
        } else {
            EXPECT_EQ(prompts.asked.size(), asked) << s.button;
        }
    }
    // "Up" one screen before the end is refused; the last address is reached with "Right".
    Enter("EIndex", QString::number(S - 640 * 128));
    Click("BImageUp");
    EXPECT_EQ(prompts.asked.back().text, Msg(3));
    EXPECT_EQ(V().imageAddress, S - 640 * 128);
    Enter("EIndex", QString::number(S - 2));
    Click("BImageRight");
    EXPECT_EQ(V().imageAddress, S - 2);
    // Past the end of the file the dump shows black, not what the previous view left.
    EXPECT_EQ(page->DumpPicture().Color(2, 1), (Rgb{0, 0, 0}));
    EXPECT_EQ(page->DumpPicture().Color(5, 7), (Rgb{0, 0, 0}));
    // A move always redraws as RAW-16.
    Enter("EHex", Hex("image1"));
    EXPECT_EQ(V().imageType, kImage09);
    Click("BImageRight");
    EXPECT_EQ(V().imageType, kImageRaw16);
    EXPECT_EQ(V().currentTableEntry, 0u);
}

TEST_F(ImagesPageTest, TypedAddressesAndSizes) {
    OpenDemo();
    // "Auto Type": a 0x09 byte shows an "09" picture, a 0 byte the dump.
    Enter("EHex", "0x" + Hex("image1").mid(2).toLower());
    EXPECT_EQ(V().imageAddress, static_cast<int32_t>(demo->Offset("image1")));
    EXPECT_EQ(V().imageType, kImage09);
    EXPECT_EQ(W("EIndex")->text(), QString::number(demo->Offset("image1")));
    Enter("Ewidth", "64");
    Enter("Eheight", "64");
    // The shapes picture: a dotted red and dark frame, white inside.
    EXPECT_EQ(page->PhoneDisplay().Color(1, 1), Rgb565ToColor(ColorToRgb565({220, 30, 30})));
    EXPECT_EQ(page->PhoneDisplay().Color(2, 1), Rgb565ToColor(ColorToRgb565({20, 20, 20})));
    EXPECT_EQ(page->PhoneDisplay().Color(3, 3), (Rgb{255, 255, 255}));
    EXPECT_GT(V().imageDataSize, 0);
    // image0 starts with a 0 byte, so it is shown as the RAW-16 dump.
    Enter("EIndex", QString::number(demo->Offset("image0")));
    EXPECT_EQ(V().imageType, kImageRaw16);

    // Widths out of range are ignored but still redraw; the box shows the width kept.
    for (const char* bad : {"0", "321", ""}) {
        Enter("Ewidth", bad);
        EXPECT_EQ(V().imageWidth, 64) << bad;
        EXPECT_EQ(W("Ewidth")->text(), "64") << bad;
    }
    Enter("Eheight", "241");
    EXPECT_EQ(V().imageHeight, 64);
    // Non-digits are dropped, so "3a2" becomes 32.
    Enter("Ewidth", "3a2");  // digits only: 32
    EXPECT_EQ(V().imageWidth, 32);
    auto* ud = W<UpDown>("UDWidth");
    ud->StepBy(1);
    EXPECT_EQ(V().imageWidth, 33);
    EXPECT_EQ(W("Ewidth")->text(), "33");
    W<UpDown>("UDHeight")->StepBy(-1);
    EXPECT_EQ(V().imageHeight, 63);
    ud->StepBy(1000);
    EXPECT_EQ(V().imageWidth, 320);

    // An address at or past the end keeps the old one; an empty box means the current one.
    const int32_t before = V().imageAddress;
    // An address equal to the firmware size is already past the last byte.
    Enter("EIndex", QString::number(window->Ws().FirmwareSize()));
    EXPECT_EQ(V().imageAddress, before);
    Enter("EHex", "");
    EXPECT_EQ(V().imageAddress, 0);
    Enter("EIndex", "");
    EXPECT_EQ(V().imageAddress, 0);
    // A chosen format overrides the first byte.
    W<QRadioButton>("RBWbmp")->click();
    EXPECT_EQ(V().imageType, kImageWbmp);
    Enter("EHex", Hex("image1"));
    EXPECT_EQ(V().imageType, kImageWbmp);
}

TEST_F(ImagesPageTest, FindAndReadTheTableThenSelectRows) {
    OpenDemo();
    // Find fills the table address and ends with message 9. Afterwards Find is visible again and
    // Stop is hidden.
    Click("BImageTblFind");
    EXPECT_EQ(W("LETableAddr")->text(), Hex("images"));
    EXPECT_EQ(prompts.asked.back().text, Msg(9));
    EXPECT_TRUE(W<QPushButton>("BImageTblFind")->isVisibleTo(page));
    EXPECT_FALSE(W<QPushButton>("BImageTblStop")->isVisibleTo(page));
    // The address is typed without "0x" and with a trailing space, and reading rewrites it in the
    // canonical form.
    W("LETableAddr")->setText(Hex("images").mid(2) + " ");
    Click("BImgReadTbl");
    EXPECT_EQ(W("LETableAddr")->text(), Hex("images"));
    ASSERT_EQ(GridDataRows(Images09()), 7);
    EXPECT_EQ(Cell(Images09(), 0, 0), Hex("image0"));
    EXPECT_EQ(Cell(Images09(), 0, 1), "128*160");
    EXPECT_EQ(Cell(Images09(), 2, 1), "64*32");
    ExpectEntriesMatchAddresses(Images09(), 0);

    // Selecting a row shows its picture in its own format and remembers its table entry.
    Images09()->setCurrentCell(2, 0);
    EXPECT_EQ(V().imageType, kImageWbmp);
    EXPECT_EQ(V().imageWidth, 64);
    EXPECT_EQ(V().imageHeight, 32);
    EXPECT_EQ(V().currentTableEntry, demo->Offset("images") + 16);
    EXPECT_EQ(page->PhoneDisplay().Color(1, 1), (Rgb{0, 0, 0}));  // the battery's frame
    Images09()->setCurrentCell(1, 0);
    EXPECT_EQ(V().imageType, kImage09);
    EXPECT_EQ(V().imageAddress, static_cast<int32_t>(demo->Offset("image1")));

    // A table of nothing, and a table address past the end.
    W("LETableAddr")->setText(QString::fromStdString(HexAddress(demo->Offset("images") + 7 * 8)));
    Click("BImgReadTbl");
    EXPECT_TRUE(GridIsEmpty(Images09()));
    W("LETableAddr")->setText("0x7FFFFFF");
    Click("BImgReadTbl");
    EXPECT_EQ(prompts.asked.back().text, Msg(3));

    // Another model's pattern is not in this firmware.
    window->FindAction("MID500")->trigger();
    Click("BImageTblFind");
    EXPECT_EQ(prompts.asked.back().text, Msg(16));
    EXPECT_TRUE(W("LETableAddr")->text().isEmpty());
}

// Erased flash (1 MiB of 0xFF) never ends a table read from 0x100. The read stops at
// kMaxImageTableEntries rows, the last entry at 0x100 + 8 * (limit - 1), with one warning (140)
// naming the limit.
TEST_F(ImagesPageTest, ReadTableInErasedFlashStopsAtTheLimitAndSaysSo) {
    Start();
    page = static_cast<ImagesPage*>(window->PageAt(0));
    const std::string erased = (temp / "erased.bin").string();
    ASSERT_EQ(WriteWholeFile(erased, std::string(1 << 20, '\xFF')), "");
    Open(erased);
    W("LETableAddr")->setText("0x100");
    Click("BImgReadTbl");
    EXPECT_EQ(GridDataRows(Images09()), static_cast<int>(kMaxImageTableEntries));
    EXPECT_EQ(page->Found().size(), kMaxImageTableEntries);
    EXPECT_EQ(page->Found().back().tableEntry, 0x100 + 8 * (kMaxImageTableEntries - 1));
    EXPECT_EQ(prompts.CountKind("warning"), 1);
    EXPECT_EQ(prompts.Last(), Msg(140).arg(kMaxImageTableEntries));
}

TEST_F(ImagesPageTest, SaveTableOntoTheOpenFirmwareIsRefusedAndTheFirmwareStays) {
    OpenDemo();
    ReadDemoTable();
    page->findChild<QAction*>("MIImageImportSearched")->trigger();
    ASSERT_GT(GridDataRows(Images()), 0);
    const std::string firmware = window->Ws().firmware.Path();
    const std::string before = *ReadWholeFile(firmware);
    // Queued files answer the next file dialog, and queued answers answer the next question.
    prompts.files.push_back(QString::fromStdString(firmware));
    prompts.answers.push_back(true);  // "replace it?" would be Yes
    Click("BImageSaveTab");
    // Message 300 appears and the firmware's bytes are unchanged, even with Yes queued.
    EXPECT_TRUE(prompts.Last().contains(Msg(300))) << prompts.Last().toStdString();
    EXPECT_EQ(*ReadWholeFile(firmware), before);
}

TEST_F(ImagesPageTest, ScanFindsTheNinePictures) {
    OpenDemo();
    // A leading space and no "0x" are accepted. The scan's rows have no size text and no table
    // entry (0).
    W("LEImage09Addr")->setText(" " + Hex("images").mid(2));
    Click("BImageFind");
    EXPECT_EQ(W("LEImage09Addr")->text(), Hex("images"));
    EXPECT_EQ(prompts.asked.back().text, Msg(9));
    QStringList found;
    for (int r = 0; r < GridDataRows(Images09()); ++r) {
        found << Cell(Images09(), r, 0);
        EXPECT_TRUE(Cell(Images09(), r, 1).isEmpty());
        EXPECT_EQ(Entry(Images09(), r), 0u);
    }
    for (const char* name : {"image1", "image3", "image5"})
        EXPECT_TRUE(found.contains(Hex(name))) << name << " " << found.join(",").toStdString();
}

TEST_F(ImagesPageTest, ImportSortSaveOpenAndExportKeepTableEntries) {
    OpenDemo();
    ReadDemoTable();
    page->findChild<QAction*>("MIImageImportSearched")->trigger();
    ASSERT_EQ(GridDataRows(Images()), 7);
    // Imported rows are named Image_1 to Image_7. Column 4 shows "1*" for the WBMP row and "16*"
    // for the others.
    const char* types[] = {"RAW-16", "09", "WBMP", "09", "RAW-16", "09", "09"};
    for (int r = 0; r < 7; ++r) {
        EXPECT_EQ(Cell(Images(), r, 0), QString("Image_%1").arg(r + 1));
        EXPECT_EQ(Cell(Images(), r, 5), types[r]) << r;
        EXPECT_EQ(Cell(Images(), r, 4), r == 2 ? "1*" : "16*") << r;
    }
    // The RAW-16 size is 128 * 160 * 2 = 40960, and the WBMP size is 64 * 32 / 8 = 256.
    EXPECT_EQ(Cell(Images(), 0, 2), "40960");
    EXPECT_EQ(Cell(Images(), 2, 2), "256");
    // The "09" size is measured: the bytes up to the next picture's start, less alignment.
    const int size1 = Cell(Images(), 1, 2).toInt();
    EXPECT_GT(size1, 0);
    EXPECT_LE(size1, static_cast<int>(demo->Offset("image2") - demo->Offset("image1")));
    EXPECT_GT(size1, static_cast<int>(demo->Offset("image2") - demo->Offset("image1")) - 4);
    ExpectEntriesMatchAddresses(Images(), 1);

    // After every sort, each row's table entry still matches its address, so entries travel with
    // their rows.
    for (const char* sort : {"MIImageSortByName", "MIImageSortByType", "MIImageSortByAddress"}) {
        page->findChild<QAction*>(sort)->trigger();
        ExpectEntriesMatchAddresses(Images(), 1);
    }
    // By address: the two entries of one picture stay in their order.
    EXPECT_EQ(Cell(Images(), 1, 0), "Image_2");
    EXPECT_EQ(Cell(Images(), 2, 0), "Image_7");
    EXPECT_EQ(Cell(Images(), 0, 0), "Image_1");
    page->findChild<QAction*>("MIImageSortByType")->trigger();
    EXPECT_EQ(Cell(Images(), 0, 5), "09");
    EXPECT_EQ(Cell(Images(), 6, 5), "WBMP");

    // Save and open again: the same columns and table entries.
    const QString table = QString::fromStdString((temp / "table.txt").string());
    prompts.files.push_back(table);
    Click("BImageSaveTab");
    std::vector<QStringList> before;
    std::vector<uint> entries;
    for (int r = 0; r < 7; ++r) {
        QStringList cells;
        for (int c = 0; c < 6; ++c) cells << Cell(Images(), r, c);
        before.push_back(cells);
        entries.push_back(Entry(Images(), r));
    }
    page->findChild<QAction*>("MIImageDeleteAll")->trigger();
    EXPECT_TRUE(GridIsEmpty(Images()));
    prompts.files.push_back(table);
    Click("BImageOpenTab");
    ASSERT_EQ(GridDataRows(Images()), 7);
    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 6; ++c) EXPECT_EQ(Cell(Images(), r, c), before[r][c]) << r << "," << c;
        EXPECT_EQ(Entry(Images(), r), entries[r]) << r;
    }
    // Replacing the file needs a Yes.
    const std::string saved = *ReadWholeFile((temp / "table.txt").string());
    // Saved lines start with a 3-digit row number, such as "001 Image_".
    EXPECT_NE(saved.find("001 Image_"), std::string::npos);
    // Deleting a row makes the grid differ from the file. A No to replacing it (message 4) must
    // leave the saved text unchanged.
    Images()->setCurrentCell(0, 0);
    Click("BImageDel");
    prompts.files.push_back(table);
    prompts.answers.push_back(false);
    Click("BImageSaveTab");
    EXPECT_EQ(prompts.asked.back().text, Msg(4));
    EXPECT_EQ(*ReadWholeFile((temp / "table.txt").string()), saved);

    // Export: one numbered file per row, as BMP or PNG by the chosen name.
    prompts.files.push_back(QString::fromStdString((temp / "pic.bmp").string()));
    page->findChild<QAction*>("MIImportAllImages")->trigger();
    for (int r = 1; r <= 6; ++r) EXPECT_TRUE(fs::exists(temp / ("pic" + std::to_string(r) + ".bmp"))) << r;
    EXPECT_FALSE(fs::exists(temp / "pic7.bmp"));
    prompts.files.push_back(QString::fromStdString((temp / "shot.png").string()));
    page->findChild<QAction*>("MIImportAllImages")->trigger();
    for (int r = 0; r < 6; ++r) {
        // Each PNG has the width and height from the row's dimension column (3).
        auto pic = LoadPicture((temp / ("shot" + std::to_string(r + 1) + ".png")).string());
        ASSERT_TRUE(pic) << r;
        auto d = ParseDimension(FromQ(Cell(Images(), r, 3)));
        EXPECT_EQ(pic->Width(), d->width) << r;
        EXPECT_EQ(pic->Height(), d->height) << r;
    }
    EXPECT_FALSE(window->StatusProgress()->isVisible());
    // An existing file is replaced only on Yes.
    auto stamp = fs::last_write_time(temp / "pic1.bmp");
    // pic1 is cut to 10 bytes. The answers No, then Yes, go to pic1 and pic2, so pic1 stays 10
    // bytes and pic2 is rewritten.
    fs::resize_file(temp / "pic1.bmp", 10);
    prompts.answers = {false, true};
    prompts.files.push_back(QString::fromStdString((temp / "pic.bmp").string()));
    page->findChild<QAction*>("MIImportAllImages")->trigger();
    EXPECT_EQ(fs::file_size(temp / "pic1.bmp"), 10u);
    EXPECT_GT(fs::file_size(temp / "pic2.bmp"), 10u);
    (void)stamp;
}

TEST_F(ImagesPageTest, ExportNamesTheRowsItCannotDraw) {
    OpenDemo();
    auto& table = window->Ws().imageTable;
    // Four rows: a drawable RAW-16 row, one 400 wide, a scanned "09" row with no dimension, and
    // one whose address lies outside the firmware.
    table.Append({"wallpaper", demo->Offset("image0"), 0, ImageDimension{128, 160}, kImageRaw16, 0});
    table.Append({"too wide", demo->Offset("image0"), 0, ImageDimension{400, 16}, kImageRaw16, 0});
    table.Append({"scanned", demo->Offset("image1"), 0, std::nullopt, kImage09, 0});
    table.Append({"outside", 0x7FFFFFF0u, 0, ImageDimension{8, 8}, kImageRaw16, 0});
    // The model was edited directly, so the grid must be told to repaint.
    page->ImageTableChanged();
    prompts.files.push_back(QString::fromStdString((temp / "pic.bmp").string()));
    page->findChild<QAction*>("MIImportAllImages")->trigger();
    EXPECT_TRUE(fs::exists(temp / "pic1.bmp"));
    for (const char* skipped : {"pic2.bmp", "pic3.bmp", "pic4.bmp"}) EXPECT_FALSE(fs::exists(temp / skipped));
    // A row with nothing to draw is passed over as a click on it shows nothing; the others are named.
    ASSERT_EQ(prompts.CountKind("warning"), 1);
    // Only pic1 is written. The scanned row is skipped silently, and rows 2 and 4 are named in one
    // warning, one line each, after message 143.
    const QStringList lines = prompts.Last().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], Msg(143));
    EXPECT_TRUE(lines[1].startsWith("2 too wide: 400*16")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("4 outside: 0x7FFFFFF0")) << lines[2].toStdString();
}

TEST_F(ImagesPageTest, AddDeleteRenameAndTheHooks) {
    OpenDemo();
    // With no picture shown, Add refuses with message 6.
    Click("BImageAdd");
    EXPECT_EQ(prompts.asked.back().text, Msg(6));
    EXPECT_TRUE(GridIsEmpty(Images()));
    Enter("EHex", Hex("image1"));
    W("LEImageTblName")->setText("Logo");
    // The new row takes the viewer's type and data size, and the name box is emptied.
    Click("BImageAdd");
    ASSERT_EQ(GridDataRows(Images()), 1);
    EXPECT_EQ(Cell(Images(), 0, 1), Hex("image1"));
    EXPECT_EQ(Cell(Images(), 0, 5), "09");
    EXPECT_EQ(Cell(Images(), 0, 2), QString::number(V().imageDataSize));
    EXPECT_TRUE(W("LEImageTblName")->text().isEmpty());
    W("LEImageTblName")->setText("Same picture");
    // The same picture under another name is refused (message 5), and the name box is still
    // emptied.
    Click("BImageAdd");
    EXPECT_EQ(prompts.asked.back().text, Msg(5));
    EXPECT_EQ(GridDataRows(Images()), 1);
    EXPECT_TRUE(W("LEImageTblName")->text().isEmpty());

    // A picture chosen from the firmware table keeps its entry.
    ReadDemoTable();
    // Adding from the firmware table keeps the entry (+16), the 64*32 dimension and "1*".
    Images09()->setCurrentCell(2, 0);
    W("LEImageTblName")->setText("Battery");
    Click("BImageAdd");
    ASSERT_EQ(GridDataRows(Images()), 2);
    EXPECT_EQ(Entry(Images(), 1), demo->Offset("images") + 16);
    EXPECT_EQ(Cell(Images(), 1, 3), "64*32");
    EXPECT_EQ(Cell(Images(), 1, 4), "1*");

    // Clicking a table row shows it again; the phone display shows the logo.
    page->ShowTableRow(0);
    EXPECT_EQ(V().imageType, kImage09);
    EXPECT_EQ(V().imageAddress, static_cast<int32_t>(demo->Offset("image1")));

    // In-place rename: an empty text keeps the name.
    auto rename = [&](const QString& text) {
        Images()->setCurrentCell(0, 0);
        Images()->editItem(Images()->item(0, 0));
        auto* editor = Images()->findChild<QLineEdit*>("EImages");
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();  // the delegate commits through a queued call
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    rename("");
    EXPECT_EQ(Cell(Images(), 0, 0), "Logo");
    rename("Operator logo");
    EXPECT_EQ(Cell(Images(), 0, 0), "Operator logo");
    EXPECT_EQ(Table().Row(0)->name, "Operator logo");  // kept when the grid is painted again

    // An unset hook makes the menu item do nothing. Set hooks run once per trigger.
    int importExport = 0, changeAddr = 0;
    page->onImportExport = nullptr;  // unset: nothing happens
    page->findChild<QAction*>("MIImageImportExport")->trigger();
    page->onImportExport = [&] { ++importExport; };
    page->onChangeAddr = [&] { ++changeAddr; };
    page->findChild<QAction*>("MIImageImportExport")->trigger();
    page->findChild<QAction*>("MIImageChangeAddr")->trigger();
    EXPECT_EQ(importExport, 1);
    EXPECT_EQ(changeAddr, 1);

    // Deleting Logo leaves Battery in row 0 with its entry, and BImageDel then removes the last
    // row.
    Images()->setCurrentCell(0, 0);
    page->findChild<QAction*>("MIImageDeleteSelected")->trigger();
    ASSERT_EQ(GridDataRows(Images()), 1);
    EXPECT_EQ(Cell(Images(), 0, 0), "Battery");
    EXPECT_EQ(Entry(Images(), 0), demo->Offset("images") + 16);
    Click("BImageDel");
    EXPECT_TRUE(GridIsEmpty(Images()));
}

TEST_F(ImagesPageTest, ReadoutTabSwitchAndNoFirmware) {
    Start();
    page = static_cast<ImagesPage*>(window->PageAt(0));
    // With no firmware, these buttons and a typed index show nothing, and the type stays 0.
    for (const char* b : {"BImageUp", "BImageFind", "BImageTblFind", "BImageAdd", "BImageSaveTab"}) Click(b);
    Enter("EIndex", "100");
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_EQ(V().imageType, 0);

    demo = std::make_unique<support::FirmwareBuilder>(support::BuildDemo(support::ShippedModel("E720")));
    Open(MakeDemo());
    Enter("EHex", Hex("image2"));
    Enter("Ewidth", "64");
    Enter("Eheight", "32");
    EXPECT_EQ(V().imageType, kImageWbmp);
    QWidget* phone = W<QWidget>("PhoneIm");
    // A pointer move on the phone display reports the pixel's coordinates and colour, here a black
    // pixel of the WBMP picture.
    QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), phone->mapToGlobal(QPointF(1, 1)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(phone, &move);
    EXPECT_EQ(W("Emove")->text(), "x: 1  y: 1");
    EXPECT_EQ(W("Ecolor")->text(), "r: 0  g: 0  b: 0");

    // Leaving the page empties both address boxes, and the display is redrawn white with a black
    // pixel at (0,0).
    window->Tabs()->setCurrentIndex(1);
    EXPECT_TRUE(W("EHex")->text().isEmpty());
    EXPECT_TRUE(W("EIndex")->text().isEmpty());
    EXPECT_EQ(page->PhoneDisplay().Color(1, 1), (Rgb{255, 255, 255}));
    EXPECT_EQ(page->PhoneDisplay().Color(0, 0), (Rgb{0, 0, 0}));

    // Opening a firmware empties both grids.
    window->Tabs()->setCurrentIndex(0);
    ReadDemoTable();
    page->findChild<QAction*>("MIImageImportSearched")->trigger();
    // Opening another firmware empties both grids and puts the dump back at 0.
    Open(MakeDemo("E720", "again.bin"));
    EXPECT_TRUE(GridIsEmpty(Images09()));
    EXPECT_TRUE(GridIsEmpty(Images()));
    EXPECT_EQ(W("EIndex")->text(), "0");
}

TEST_F(ImagesPageTest, ZoomShowsEveryPixelAsASharpSquareAndThePointerStillNamesIt) {
    OpenDemo();
    Enter("EHex", Hex("image2"));
    Enter("Ewidth", "64");
    Enter("Eheight", "32");
    auto* zoom = W<QComboBox>("CBImageZoom");
    auto* phone = W<QLabel>("PhoneIm");
    auto* dump = W<QLabel>("Image");
    const QImage one = phone->pixmap().toImage();
    ASSERT_EQ(one.size(), QSize(kPhoneDisplayWidth, kPhoneDisplayHeight));

    // The factors 2, 4, then 1 scale both the label and the dump, and the last returns to the
    // original size.
    for (int factor : {2, 4, 1}) {
        zoom->setCurrentText(QString("%1x").arg(factor));
        const QImage shown = phone->pixmap().toImage();
        ASSERT_EQ(shown.size(), one.size() * factor);
        EXPECT_EQ(phone->size(), shown.size());
        EXPECT_EQ(dump->pixmap().size(), QSize(kDumpPictureSize, kDumpPictureSize) * factor);
        // No smoothing: each picture pixel is a factor x factor square of its own colour.
        for (QPoint p : {QPoint(0, 0), QPoint(1, 1), QPoint(10, 3), QPoint(64, 32)})
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx)
                    ASSERT_EQ(shown.pixel(p.x() * factor + dx, p.y() * factor + dy), one.pixel(p));
        // The pointer reads the picture's own pixel.
        const QPointF at(3 * factor + factor - 1, 2 * factor);
        QMouseEvent move(QEvent::MouseMove, at, phone->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(phone, &move);
        EXPECT_EQ(W("Emove")->text(), "x: 3  y: 2");
    }

    // Fit: the largest whole factor the view's room allows, never below 1x (the room itself is
    // only known in a shown window).
    auto* view = window->findChild<ZoomedPicture*>("PhoneImView");
    ASSERT_NE(view, nullptr);
    zoom->setCurrentText("Fit");
    ASSERT_EQ(view->Zoom(), ZoomedPicture::kFit);
    EXPECT_GE(view->Factor(), 1);
    // It shows the picture (with its 1-pixel frame), not the empty canvas around it.
    const auto& v = window->Ws().viewer;
    // For a 64*32 picture at factor 1, the pixmap is 66*34: the picture plus its frame, without
    // the empty canvas.
    EXPECT_EQ(phone->pixmap().size(), QSize(v.imageWidth + 2, v.imageHeight + 2) * view->Factor());
}

}  // namespace
}  // namespace quillon::testing
