// The image link dialog on a demo firmware whose first picture is reached from four places.
#include <QAction>
#include <QLineEdit>
#include <QTableWidget>

#include "app/change_addr_dialog.h"
#include "app/grid.h"
#include "app/images_page.h"
#include "app_fixture.h"
#include "core/text.h"
#include "support/firmware_builder.h"

namespace quillon::testing {
namespace {

// Fixture that opens the demo firmware built for model "E720" and keeps the dialog and its result
// grid. The builder stays alive so that tests can ask it for the offset of any named place in the
// built image.
class ChangeAddrTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // The builder is kept as a member because Offset is called on it throughout the tests to
        // locate pictures, links and the image table.
        demo = std::make_unique<support::FirmwareBuilder>(support::BuildDemo(support::ShippedModel("E720")));
        Start();
        Open(MakeDemo());
        // An ASSERT in SetUp ends the test before any step can dereference a null dialog or grid.
        dialog = window->findChild<TChAddr*>("ChAddr");
        ASSERT_NE(dialog, nullptr);
        grid = dialog->findChild<QTableWidget*>("Finded");
        // The picture's address in the same hex text form that the grid cells and the address
        // edits use, so the two can be compared as strings.
        picture = QString::fromStdString(HexAddress(demo->Offset("image0")));
    }
    QLineEdit* Edit(const char* name) const { return dialog->findChild<QLineEdit*>(name); }
    void OpenAndFind() {
        // Each test opens with the picture's address and the dimension "128*160". The callback
        // records every (address, dimension) pair the dialog reports back, so a test can check how
        // many reports there were and what they held.
        dialog->Open(picture, "128*160", [this](uint32_t a, std::optional<ImageDimension> d) {
            updates.push_back({a, d});
        });
        dialog->BFindAddrClick();
    }
    // Clears the grid first, so the selection holds exactly the given rows. Selecting the column-0
    // index of each row is enough for the dialog to count that row as chosen.
    void Select(const std::vector<int>& rows) {
        grid->clearSelection();
        for (int r : rows)
            grid->selectionModel()->select(grid->model()->index(r, 0), QItemSelectionModel::Select);
    }
    QString Link(const std::string& name) const {
        return QString::fromStdString(HexAddress(demo->Offset(name)));
    }

    std::unique_ptr<support::FirmwareBuilder> demo;
    TChAddr* dialog = nullptr;
    QTableWidget* grid = nullptr;
    QString picture;
    std::vector<std::pair<uint32_t, std::optional<ImageDimension>>> updates;
};

TEST_F(ChangeAddrTest, FindListsEveryLinkInOrderWithTheDimensionInFrontOfTheFirst) {
    OpenAndFind();
    // One search shows Msg(9) once, which is why the second search below brings the count to 2.
    EXPECT_EQ(prompts.Count(Msg(9)), 1);
    ASSERT_EQ(grid->rowCount(), 4);
    // The image table entry's pointer, then the three other links.
    EXPECT_EQ(Cell(grid, 0, 0), QString::fromStdString(HexAddress(demo->Offset("images") + 4)));
    EXPECT_EQ(Cell(grid, 1, 0), Link("link0"));
    EXPECT_EQ(Cell(grid, 2, 0), Link("link1"));
    EXPECT_EQ(Cell(grid, 3, 0), Link("link2"));
    // The old dimension is read from the firmware in front of the first link, not copied from the
    // text given to Open.
    EXPECT_EQ(Edit("LEOldDim")->text(), "128*160");
    // The new address starts out equal to the old one.
    EXPECT_EQ(Edit("LENewAddr")->text(), picture);

    // A search that finds nothing keeps the list and still reports.
    Edit("LEOldAddr")->setText("0x7EADBEEF");
    dialog->BFindAddrClick();
    EXPECT_EQ(prompts.Count(Msg(9)), 2);
    EXPECT_EQ(grid->rowCount(), 4);
    // Opening again empties the list.
    dialog->Open(picture, "128*160", nullptr);
    EXPECT_TRUE(GridIsEmpty(grid));
}

TEST_F(ChangeAddrTest, AddressOnlyAndDimensionChanges) {
    struct Case {
        const char* newDim;
        std::vector<int> rows;
        int32_t prefix;
        std::optional<ImageDimension> shownDim;
    } cases[] = {
        {"128*160", {1}, 0, std::nullopt},  // dimension untouched: only the pointer
        {"128 * 32",
         {1, 2},
         128 + 32 * 65536,
         ImageDimension{128, 32}},  // two rows: same address and dimension
    };
    for (const auto& c : cases) {
        // The journal is cleared between cases, so Links holds only this case's entries.
        window->Ws().journal.DeleteScratchFilesAndClear();
        updates.clear();
        OpenAndFind();
        // The space is ignored and the digits are read as hex even without "0x", which gives the
        // 0x123456 checked below.
        Edit("LENewAddr")->setText("12 3456");
        Edit("LENewDim")->setText(c.newDim);
        Select(c.rows);
        prompts.answers = {true};
        dialog->BChangeAddrClick();
        // &c - cases is the case's index, so the Msg(19) count rises by one per case: each change
        // asks exactly once.
        EXPECT_EQ(prompts.Count(Msg(19)), static_cast<int>(&c - cases) + 1);
        const auto& links = window->Ws().journal.Links();
        ASSERT_EQ(links.size(), c.rows.size()) << c.newDim;
        for (size_t i = 0; i < links.size(); ++i) {
            EXPECT_EQ(links[i].address,
                      static_cast<int32_t>(demo->Offset("link" + std::to_string(c.rows[i] - 1))));
            EXPECT_EQ(links[i].value, 0x123456);
            EXPECT_EQ(links[i].prefix, c.prefix) << c.newDim;
        }
        // The callback fires once per change, however many rows were changed.
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0].first, 0x123456u);
        EXPECT_EQ(updates[0].second, c.shownDim);
        EXPECT_FALSE(dialog->isVisible());
    }
}

TEST_F(ChangeAddrTest, RefusalsAndBadInputRecordNothing) {
    struct Case {
        bool yes;
        const char* newAddr;
        const char* newDim;
        int message;  // the warning shown, 0 for none
    } cases[] = {
        {false, "0x100", "128*160", 0},   // No to message 19
        {true, "0x100", "12x", 14},       // no "*": cannot be split
        {true, "0x100", "*16", 14},       // no width
        {true, "0x100", "16*", 14},       // no height
        {true, "0x100", "70000*16", 14},  // wider than 16 bits
        {true, "", "128*160", 24},        // no address at all
        {true, "0xZZ", "128*160", 24},
    };
    for (const auto& c : cases) {
        // The list of asked prompts is cleared so that back() and Last() refer to this case's
        // prompts only.
        prompts.asked.clear();
        OpenAndFind();
        Edit("LENewAddr")->setText(c.newAddr);
        Edit("LENewDim")->setText(c.newDim);
        Select({0, 1, 2});
        prompts.answers = {c.yes};
        dialog->BChangeAddrClick();
        // The journal is never cleared in this loop, so each case must leave it empty. Message 0
        // marks the refused question, where no warning is checked.
        EXPECT_TRUE(window->Ws().journal.Empty()) << c.newDim << c.newAddr;
        EXPECT_TRUE(updates.empty());
        EXPECT_TRUE(dialog->isVisible());
        if (c.message) {
            ASSERT_EQ(prompts.asked.back().kind, "warning");
            EXPECT_TRUE(prompts.Last().startsWith(Msg(c.message))) << c.newDim << c.newAddr;
        }
    }
}

TEST_F(ChangeAddrTest, AnUntouchedDimensionIsNotWrittenEvenWhenFindShowsAnother) {
    // The row says 64*64 (a table file of another dump, say); the links hold 128*160.
    dialog->Open(picture, "64*64", nullptr);
    dialog->BFindAddrClick();
    ASSERT_EQ(Edit("LEOldDim")->text(), "128*160");
    EXPECT_EQ(Edit("LENewDim")->text(), "64*64");
    Edit("LENewAddr")->setText("0x300000");
    Select({1, 2});
    prompts.answers = {true};
    dialog->BChangeAddrClick();
    const auto& links = window->Ws().journal.Links();
    ASSERT_EQ(links.size(), 2u);
    // The new dimension still equals the text given to Open, so it counts as untouched and no
    // prefix is recorded, even though it differs from the firmware's.
    for (const auto& l : links) EXPECT_EQ(l.prefix, 0);
    // Saved, only the pointers changed: the dimensions in front of them are the firmware's own.
    prompts.answers = {true};
    window->MISaveAllchangesClick();
    ByteView d = window->Ws().Data();
    for (const char* link : {"link0", "link1"}) {
        const uint32_t at = demo->Offset(link);
        // Each link holds a 32-bit pointer, preceded by a 16-bit width at -4 and a 16-bit height
        // at -2.
        EXPECT_EQ(ReadU32(d.data() + at), 0x300000u) << link;
        EXPECT_EQ(ReadU16(d.data() + at - 4), 128) << link;
        EXPECT_EQ(ReadU16(d.data() + at - 2), 160) << link;
    }
}

TEST_F(ChangeAddrTest, WithoutASelectionTheCurrentRowIsTakenOrNoLinkIsChosen) {
    OpenAndFind();
    Edit("LENewAddr")->setText("0x300000");
    grid->clearSelection();
    // NoUpdate moves the current index to row 2 without selecting it. This is the case where the
    // dialog falls back to the current row.
    grid->selectionModel()->setCurrentIndex(grid->model()->index(2, 0), QItemSelectionModel::NoUpdate);
    ASSERT_TRUE(grid->selectedRanges().isEmpty());
    prompts.answers = {true};
    dialog->BChangeAddrClick();
    const auto& links = window->Ws().journal.Links();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].address, static_cast<int32_t>(demo->Offset("link1")));
    EXPECT_FALSE(dialog->isVisible());

    // Nothing chosen at all: said so, before any question, and the dialog stays.
    OpenAndFind();
    grid->clearSelection();
    // With neither a selection nor a current index, no row is chosen at all.
    grid->selectionModel()->clearCurrentIndex();
    prompts.asked.clear();
    prompts.answers = {true};
    dialog->BChangeAddrClick();
    // Only the warning is shown; the confirmation question that would use the queued answer never
    // comes.
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].kind, "warning");
    EXPECT_EQ(prompts.asked[0].text, Msg(142));
    // links is a reference into the journal, so it shows that the journal still holds only the
    // earlier entry.
    EXPECT_EQ(links.size(), 1u);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(ChangeAddrTest, ChangeAddrOfTheImageTableUpdatesItsRow) {
    auto* page = dynamic_cast<ImagesPage*>(window->PageAt(0));
    ASSERT_NE(page, nullptr);
    // This local grid is the Images page's table, and it hides the fixture's result grid.
    QTableWidget* grid = page->ImagesGrid();
    ImageTableRow wallpaper;
    wallpaper.name = "wallpaper";
    wallpaper.address = demo->Offset("image0");
    wallpaper.dimension = ImageDimension{128, 160};
    window->Ws().imageTable.Append(wallpaper);
    // The page is told that the table changed, so its grid gains the new row before the menu
    // action reads row 0.
    page->ImageTableChanged();
    const int row = 0;
    grid->setCurrentCell(row, 0);
    // The menu action opens the dialog prefilled from the current row's address and dimension.
    window->findChild<QAction*>("MIImageChangeAddr")->trigger();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(Edit("LEOldAddr")->text(), picture);
    EXPECT_EQ(Edit("LENewDim")->text(), "128*160");
    dialog->BFindAddrClick();
    Edit("LENewAddr")->setText("0x200000");
    Edit("LENewDim")->setText("128*32");
    Select({0});
    prompts.answers = {true};
    dialog->BChangeAddrClick();
    EXPECT_EQ(Cell(grid, row, 1), "0x00200000");
    EXPECT_EQ(Cell(grid, row, 3), "128*32");
    EXPECT_EQ(window->Ws().imageTable.Row(0)->address, 0x200000u);
    EXPECT_EQ(window->Ws().imageTable.Row(0)->dimension, (ImageDimension{128, 32}));
    ASSERT_EQ(window->Ws().journal.Links().size(), 1u);
    // Saved, the table entry holds the new size and address.
    prompts.answers = {true};
    window->MISaveAllchangesClick();
    ByteView d = window->Ws().Data();
    const uint32_t entry = demo->Offset("images");
    // The entry's eight bytes are, in little-endian order, width 0x80 = 128 and height 0x20 = 32
    // as 16-bit values, then the pointer 0x00200000.
    EXPECT_EQ(Bytes(d.begin() + entry, d.begin() + entry + 8), Bytes({0x80, 0, 0x20, 0, 0, 0, 0x20, 0}));
}

}  // namespace
}  // namespace quillon::testing
