// The "Patch Creator&Porter" tab driven offscreen: loading, the description view, applying with
// and without relocation, and the list let go of at open and at close.
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <filesystem>

#include "app/grid.h"
#include "app/patch_porter_page.h"
#include "app_fixture.h"
#include "core/lines.h"
#include "patches/spf_file.h"

namespace fs = std::filesystem;

namespace quillon::testing {
namespace {

// One data section as the tests write it into a patch: the address it aims at, the bytes expected
// there (from), the bytes put there (to), and an id with bytesAfterId, all passed straight to
// AppendSpfData. Made leaves the id empty with 0 after it; Moved gives an id and 8.
struct Change {
    uint32_t address;
    std::string from, to, id;
    int32_t bytesAfterId = 0;
};

class PatchPorterTest : public AppTest {
  protected:
    // The cast holds only while tab 6 is the patch porter page; StartOpen switches to the same
    // index.
    PatchPorterPage& Page() { return *static_cast<PatchPorterPage*>(window->PageAt(6)); }
    QTableWidget* Grid() { return window->findChild<QTableWidget*>("SGPatches"); }
    QTextEdit* About() { return window->findChild<QTextEdit*>("REAboutPatch"); }
    void Click(const char* name) { window->findChild<QPushButton*>(name)->click(); }
    // Starts on the tab with the demo firmware open.
    void StartOpen() {
        Start();
        window->Tabs()->setCurrentIndex(6);
        firmware = MakeDemo();
        Open(firmware);
        prompts.asked.clear();
    }
    // Builds a one-off patch file in the temp folder and expects every step to return an empty
    // error text; the default model "E720" is the demo firmware's model.
    std::string Write(const std::string& file, const std::vector<Change>& changes, const std::string& name,
                      const std::string& model = "E720") {
        const std::string path = (temp / file).string();
        // Any file left at this path by an earlier call in the same test is removed before the
        // patch is opened and written.
        fs::remove(path);
        TSPFfile f;
        NullProgress quiet;
        EXPECT_TRUE(OpenSpf(f, path, quiet).Ok());
        TSPFtitle title{"Quillon", "Ann", "1.0", name, "What it does", model, "E720XXEC1"};
        EXPECT_EQ(WriteSpfTitle(f, title), "");
        for (const Change& c : changes)
            EXPECT_EQ(AppendSpfData(f, 0, c.address, "", ToBytes(c.from), ToBytes(c.to), ToBytes(c.id),
                                    c.bytesAfterId),
                      "");
        return path;
    }
    // The path must be queued as the answer to the file prompt before the open button is clicked,
    // because the click asks for it at once.
    void Load(const std::string& path) {
        prompts.files.push_back(QString::fromStdString(path));
        Click("BPatchOpen");
    }
    // Reads the firmware file from disk each time, so after a save it returns the saved bytes and
    // not the journal's; value() throws if the file cannot be read.
    std::string FirmwareBytes(uint32_t at, size_t n) { return ReadWholeFile(firmware).value().substr(at, n); }
    // The demo's version text at 0x80, "E720XXEC1 REV00 ...", is the place changes aim at.
    Change Made() { return {0x88, FirmwareBytes(0x88, 3), "9.9", "", 0}; }
    // The address 0x500 does not hold the expected bytes, so the section has to be found by its
    // id: the 8 bytes at 0x80 plus bytesAfterId 8 give 0x80 + 8 = 0x88, the same place Made aims
    // at.
    Change Moved() { return {0x500, FirmwareBytes(0x88, 3), "8.8", FirmwareBytes(0x80, 8), 8}; }

    // Path of the demo firmware, set by StartOpen.
    std::string firmware;
};

TEST_F(PatchPorterTest, LoadedPatchShowsItsRowAndDescription) {
    StartOpen();
    // The patch's model value "E720/D500" names two models; it is the first of the two loads in
    // this test.
    Load(Write("a.spf", {Made()}, "Clock", "E720/D500"));
    // The first prompt is the open dialog, with the patch file filter as its text.
    ASSERT_EQ(prompts.asked.at(0).kind, "open");
    EXPECT_EQ(prompts.asked.at(0).text, "Samsung Patch File|*.spf");
    EXPECT_EQ(prompts.CountKind("warning"), 0) << prompts.Last().toStdString();
    QTableWidget* g = Grid();
    ASSERT_EQ(g->rowCount(), 1);
    EXPECT_TRUE(HasRowCheckBox(g, 0));
    EXPECT_FALSE(IsRowChecked(g, 0));
    EXPECT_EQ(Cell(g, 0, 1), "Clock");
    EXPECT_EQ(Cell(g, 0, 2), "1.0");
    EXPECT_EQ(Cell(g, 0, 3), "E720XXEC1");
    EXPECT_EQ(Cell(g, 0, 4), "Graphic");
    EXPECT_EQ(Cell(g, 0, 5), "no");
    // Column 0 holds only the row's check box, so its header is empty; the other five match the
    // cells checked above.
    const QStringList headers{"", "Patch", "Version", "Firmware", "Kind", "Applied"};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(g->horizontalHeaderItem(c)->text(), headers[c]);

    // The model name E720 lies inside the patch's model value: no red line.
    const QString text = About()->toPlainText();
    // The description starts with Msg(200), then the author and the patch text on the next line.
    EXPECT_TRUE(text.startsWith(Msg(200) + "Ann\nWhat it does")) << text.toStdString();
    EXPECT_FALSE(text.contains(Msg(60)));
    QTextBlock first = About()->document()->begin();
    // The first fragment of the description is drawn in dark green, (0, 0x80, 0).
    EXPECT_EQ(first.begin().fragment().charFormat().foreground().color(), QColor(0, 0x80, 0));

    // "D500" does not contain the demo's model E720, so selecting this row adds Msg(60) as the
    // last line, in red.
    Load(Write("b.spf", {Made()}, "Other", "D500"));
    ASSERT_EQ(g->rowCount(), 2);
    Page().SGPatchesSelectCell(1);
    EXPECT_TRUE(About()->toPlainText().endsWith(Msg(60)));
    EXPECT_EQ(About()->document()->lastBlock().begin().fragment().charFormat().foreground().color(),
              QColor(Qt::red));
    // Going back to row 0 rebuilds the view, so the red line of the previous selection does not
    // carry over.
    Page().SGPatchesSelectCell(0);
    EXPECT_FALSE(About()->toPlainText().contains(Msg(60)));
}

TEST_F(PatchPorterTest, RefusedPatchesAreNamedAndNotAdded) {
    StartOpen();
    const std::string clock = Write("a.spf", {Made()}, "Clock");
    Load(clock);
    struct Case {
        const char* what;
        std::string path;
        QString warning;
    } cases[] = {
        {"loaded twice", clock, Msg(64)},
        {"address 1", Write("one.spf", {{1, "\x01", "\x02", ""}}, "One"), Msg(62) + "\"One\""},
        {"another program's patch", (temp / "other.spf").string(),
         Msg(62) + "\"" + QString::fromStdString((temp / "other.spf").string()) + "\""},
        {"a file that is gone", (temp / "gone.spf").string(),
         Msg(62) + "\"" + QString::fromStdString((temp / "gone.spf").string()) + "\""},
    };
    // A hand-written file whose PatchInfo names another program; its warning names the file path,
    // not a patch name. It is written only after the case table is built, since the table needs
    // only its path.
    WriteWholeFile((temp / "other.spf").string(), "[PatchInfo]\r\nProgram=Patcher\r\nPatchName=x\r\n");
    for (const Case& c : cases) {
        // Cleared for each case, so one warning per load is counted and the Clock patch is the
        // only one held in the porter and the grid after every refusal.
        prompts.asked.clear();
        Load(c.path);
        EXPECT_EQ(prompts.CountKind("warning"), 1) << c.what;
        EXPECT_EQ(prompts.Last(), c.warning) << c.what;
        EXPECT_EQ(Page().Porter().Size(), 1u) << c.what;
        EXPECT_EQ(GridDataRows(Grid()), 1) << c.what;
    }
    // The missing-file case must not leave a file behind.
    EXPECT_FALSE(fs::exists(temp / "gone.spf")) << "loading never creates a patch file";
}

TEST_F(PatchPorterTest, ApplyingWithNothingCheckedChangesNothing) {
    StartOpen();
    Load(Write("a.spf", {Made()}, "Clock"));
    Load(Write("m.spf", {Moved()}, "Moved"));
    // Neither row is checked, so applying journals nothing and asks no question.
    Click("BPatchApply");
    EXPECT_TRUE(window->Ws().journal.Empty());
    EXPECT_EQ(prompts.CountKind("question"), 0);
    EXPECT_EQ(Cell(Grid(), 0, 5), "no");
}

TEST_F(PatchPorterTest, PatchForAnotherVersionLandsAtItsRelocatedPlace) {
    StartOpen();
    Load(Write("m.spf", {Moved()}, "Moved"));
    // Checks every row, so the single Moved patch is chosen.
    Click("BPatchSel");
    // The relocation question, Msg(61) naming the patch, is answered No.
    prompts.answers = {false};
    Click("BPatchApply");
    EXPECT_EQ(prompts.Count(Msg(61).arg("\"Moved\"")), 1);
    EXPECT_TRUE(window->Ws().journal.Empty()) << "No leaves the section out";
    // A row left out stays checked, so the same apply can be tried again.
    EXPECT_TRUE(IsRowChecked(Grid(), 0));

    // Answered Yes this time: the id found at 0x80 plus 8 puts the section at 0x88.
    prompts.answers = {true};
    Click("BPatchApply");
    const auto& bins = window->Ws().journal.Bins();
    ASSERT_EQ(bins.size(), 1u);
    EXPECT_EQ(bins[0].address, 0x88);
    EXPECT_EQ(ToString(window->Ws().journal.Pieces(ChangeKind::kBin, 0, 0).at(0).bytes), "8.8");
    // A fully applied row is unchecked and marked "yes".
    EXPECT_FALSE(IsRowChecked(Grid(), 0));
    EXPECT_EQ(Cell(Grid(), 0, 5), "yes");
    EXPECT_EQ(window->LastResult(),
              "Patches applied: 0 sections at their own addresses, 1 sections relocated.");

    // Answers the save confirmation.
    prompts.answers = {true};
    window->MISaveAllchangesClick();
    // The version text "E720XXEC1 REV..." had "1 R" at 0x88 to 0x8A; writing "8.8" there makes the
    // 12 bytes from 0x80 read "E720XXEC8.8E".
    EXPECT_EQ(FirmwareBytes(0x80, 12), "E720XXEC8.8E");
}

TEST_F(PatchPorterTest, IdFoundNowhereIsReported) {
    StartOpen();
    Change c = Moved();
    // An id that appears nowhere in the firmware, so the section cannot be placed.
    c.id = "no such bytes!";
    Load(Write("m.spf", {c}, "Lost"));
    Click("BPatchSel");
    prompts.answers = {true};
    Click("BPatchApply");
    // The failure names the patch once with Msg(63); nothing is journaled and the row stays "no".
    EXPECT_EQ(prompts.Count(Msg(63).arg("\"Lost\"")), 1);
    EXPECT_TRUE(window->Ws().journal.Empty());
    EXPECT_EQ(Cell(Grid(), 0, 5), "no");
}

TEST_F(PatchPorterTest, PatchPlacedInPartShowsPartAndOverlapsAreRefused) {
    StartOpen();
    Change lost = Moved();
    lost.address = 0x600;
    lost.id = "no such bytes!";
    // The first section relocates to 0x88, the second one's id is found nowhere.
    Load(Write("m.spf", {Moved(), lost}, "Half"));
    Click("BPatchSel");
    prompts.answers = {true, true};
    Click("BPatchApply");
    EXPECT_EQ(prompts.Count(Msg(63).arg("\"Half\"")), 1);
    EXPECT_EQ(window->Ws().journal.Bins().size(), 1u);
    // One section out of two applied marks the row "part".
    EXPECT_EQ(Cell(Grid(), 0, 5), "part");
    // The stop button is enabled only while a job runs, so it is off again once the apply has
    // returned.
    EXPECT_FALSE(window->findChild<QPushButton*>("BPatchStop")->isEnabled()) << "Stop only while a job runs";

    prompts.asked.clear();
    Change inside = Made();
    // One byte at 0x89 falls inside Made's three bytes 0x88 to 0x8A.
    inside.address = 0x89;
    inside.from = FirmwareBytes(0x89, 1);
    inside.to = "7";
    Load(Write("o.spf", {Made(), inside}, "Overlap"));
    // The overlap is found at load time; sections are counted from 1, so the two sections are
    // named 1 and 2.
    EXPECT_EQ(prompts.Last(), Msg(62) + "\"Overlap\"\nData sections 1 and 2 change the same bytes.");
    // The refused patch is not added; only "Half" stays in the porter.
    EXPECT_EQ(Page().Porter().Size(), 1u);
}

TEST_F(PatchPorterTest, AppliedSavedAndLoadedAgainShowsYes) {
    StartOpen();
    const std::string patch = Write("a.spf", {Made()}, "Clock");
    Load(patch);
    Click("BPatchSel");
    Click("BPatchApply");
    // The bytes at 0x88 are already the expected ones, so the section goes to its own address
    // without a question.
    EXPECT_EQ(prompts.CountKind("question"), 0) << "a patch made for this firmware asks nothing";
    ASSERT_EQ(window->Ws().journal.Bins().size(), 1u);
    EXPECT_EQ(window->Ws().journal.Bins()[0].address, 0x88);
    // Answers the save confirmation.
    prompts.answers = {true};
    window->MISaveAllchangesClick();

    // Opening a firmware, even the same file again, lets go of the loaded patches and empties the
    // grid.
    Open(firmware);
    EXPECT_EQ(Page().Porter().Size(), 0u) << "opening a firmware lets go of the loaded patches";
    EXPECT_TRUE(GridIsEmpty(Grid()));
    Load(patch);
    // The saved firmware now holds "9.9" at 0x88, so the patch loaded again reads as applied.
    EXPECT_EQ(Cell(Grid(), 0, 5), "yes");
}

TEST_F(PatchPorterTest, SelectionButtonsAndCloseLetGoOfThePatches) {
    StartOpen();
    Load(Write("a.spf", {Made()}, "A"));
    Load(Write("b.spf", {Made()}, "B"));
    Click("BPatchSel");
    EXPECT_TRUE(IsRowChecked(Grid(), 0) && IsRowChecked(Grid(), 1));
    Click("BPatchUnSel");
    EXPECT_FALSE(IsRowChecked(Grid(), 0) || IsRowChecked(Grid(), 1));
    // Closing the window lets go of the loaded patches as well.
    window->close();
    EXPECT_EQ(Page().Porter().Size(), 0u);
}

}  // namespace
}  // namespace quillon::testing
