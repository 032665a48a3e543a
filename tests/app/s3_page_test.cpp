// The "s3 Converter" tab driven offscreen: both converters, the exclude list, the patch creator
// and the patch viewer.
#include "app/s3_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <filesystem>

#include "app/exclude_dialog.h"
#include "app/grid.h"
#include "app/patch_view_dialog.h"
#include "app_fixture.h"
#include "core/bitmap.h"
#include "core/lines.h"
#include "images/codecs.h"

namespace fs = std::filesystem;

namespace quillon::testing {
namespace {

// One data record of an S-record file: its load address and data bytes. Records compare by value
// so whole lists can be checked with one EXPECT_EQ.
struct Record {
    uint32_t address;
    Bytes data;
    bool operator==(const Record&) const = default;
};

// The lines of an S-record file, and its data records.
std::vector<std::string> Lines(const std::string& text) {
    // Splits only on CRLF. Text after the last CRLF is dropped, so a file whose final line lacks
    // CRLF would lose that line.
    std::vector<std::string> out;
    for (size_t pos = 0, end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2)
        out.push_back(text.substr(pos, end - pos));
    return out;
}
// Keeps only S3 lines and does not check their checksums. For "S30900000000112233444C", the count
// byte 0x09 minus 4 address bytes and 1 checksum byte leaves 4 data bytes, 11 22 33 44, at address
// 0.
std::vector<Record> Records(const std::string& text) {
    std::vector<Record> out;
    for (const std::string& l : Lines(text)) {
        if (l.rfind("S3", 0) != 0) continue;
        // Reads the two hex digits that start at character i of the line.
        auto byte = [&](size_t i) { return static_cast<uint8_t>(std::stoul(l.substr(i, 2), nullptr, 16)); };
        Record r{static_cast<uint32_t>(std::stoul(l.substr(4, 8), nullptr, 16)), {}};
        // byte(2) is the record's count byte. It is parsed again on every pass of the loop, which
        // is harmless because it never changes.
        for (int i = 0; i < byte(2) - 5; ++i) r.data.push_back(byte(12 + 2 * i));
        out.push_back(r);
    }
    return out;
}

// Drives the page through its widgets and handlers, looked up by object name. Dialogs and prompts
// are answered through the fixture's scripted prompts and onModal.
class S3PageTest : public AppTest {
  protected:
    // Starts the window lazily, so any test can call Page() first. Tab index 4 is assumed to hold
    // the S3Page, hence the unchecked static_cast.
    S3Page& Page() {
        if (!window) Start();
        return *static_cast<S3Page*>(window->PageAt(4));
    }
    template <class T>
    T* W(const char* name) {
        // A missing widget only records a non-fatal failure naming it. The null pointer is still
        // returned to the caller.
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Switching away and back makes the page run its entry logic. Setting the index it already has
    // would emit no tab change.
    void Enter() {
        window->Tabs()->setCurrentIndex(0);
        window->Tabs()->setCurrentIndex(4);
    }
    QTableWidget* Table() { return W<QTableWidget>("TableS3"); }
    std::string P(const std::string& name) { return (temp / name).string(); }
    // "<missing>" stands in for an unreadable file, so comparisons fail with a message instead of
    // throwing.
    std::string Read(const std::string& name) { return ReadWholeFile(P(name)).value_or("<missing>"); }
    void Click(const char* name) { W<QPushButton>(name)->click(); }
    // A firmware with a string, a link with and one without a dimension in the journal.
    void OpenWithChanges() {
        Page();
        Open(MakeDemo());
        Journal& j = window->Ws().journal;
        // The third argument packs 128 in its low half and 32 in its high half, giving the word
        // 0x00200080. The viewer shows it as "128*32". A non-zero value makes the patch 8 bytes,
        // starting 4 bytes before the address.
        j.AppendLinkChange(0x1000, 0x12345678, 128 + 32 * 65536);
        j.AppendStringChange(0x300, "abc\x01");
        // The cast keeps the bit pattern 0xAABBCCDD, which is above the int32_t range. A zero
        // third argument gives a plain 4-byte link.
        j.AppendLinkChange(0x200, static_cast<int32_t>(0xAABBCCDD), 0);
    }
    void SetExcludes(const QString& start, const QString& stop) {
        // The dialog is driven directly and never shown. BOkClick is what copies the grid into the
        // list in force.
        ExcludeDialog* d = Page().Excludes();
        d->findChild<QLineEdit*>("LEStart")->setText(start);
        d->findChild<QLineEdit*>("LEStop")->setText(stop);
        d->BAddRegionClick();
        d->BOkClick();
    }
};

TEST_F(S3PageTest, ControlsAtStartAndOnEachVisit) {
    Page();
    EXPECT_EQ(window->Tabs()->tabText(4), "s3 Converter");
    EXPECT_TRUE(W<QRadioButton>("RBAll")->isChecked());
    EXPECT_TRUE(W<QRadioButton>("RBAllBin")->isChecked());
    // RBone is the "one file" mode for the patch creator.
    EXPECT_TRUE(W<QRadioButton>("RBone")->isChecked());
    EXPECT_FALSE(W<QLineEdit>("LEBinStop")->isEnabled());
    for (const char* bar : {"Ps3Bar", "PBinBar", "PatchBar"})
        EXPECT_TRUE(W<QProgressBar>(bar)->isHidden()) << bar;
    EXPECT_EQ(Table()->columnCount(), 6);
    EXPECT_EQ(Table()->horizontalHeaderItem(2)->text(), QString::fromUtf8("Тип"));

    W<QRadioButton>("RBPartBin")->click();
    EXPECT_TRUE(W<QLineEdit>("LEBinStop")->isEnabled());
    W<QRadioButton>("RBAllBin")->click();
    EXPECT_FALSE(W<QLineEdit>("LEBinStop")->isEnabled());

    // CBDont is cleared, then a fresh visit must tick it again, so the setting does not carry over
    // between visits.
    Enter();
    auto* dont = W<QCheckBox>("CBDont");
    dont->setChecked(false);
    Enter();
    EXPECT_TRUE(dont->isChecked());
}

TEST_F(S3PageTest, ConvertsBothWaysWithTheirMessages) {
    Page();
    std::string data(1000, '\0');
    // The i * 13 values wrap modulo 256, so the 1000 bytes cover many different byte values, not a
    // run of zeros.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
    WriteWholeFile(P("in.bin"), data);

    W<QLineEdit>("LEBinFile")->setText(QString::fromStdString(P("in.bin")));
    prompts.files = {QString::fromStdString(P("out.s3"))};
    Click("BSaveS3");
    EXPECT_EQ(prompts.asked.back().kind, "information");
    EXPECT_EQ(prompts.asked.back().text, Msg(23));
    // After a whole-file conversion the start field reads "0x0".
    EXPECT_EQ(W<QLineEdit>("LEBinStart")->text(), "0x0");
    std::string s3 = Read("out.s3");
    // rfind at position 0 tests that the output begins with this header record, including its
    // CRLF.
    EXPECT_EQ(s3.rfind("S00600004844521B\r\n", 0), 0u);
    EXPECT_EQ(Lines(s3).back(), "S705A002000058");

    // Reading it back with the messages on: the header and end records are read, not ignored.
    Enter();
    W<QCheckBox>("CBDont")->setChecked(false);
    W<QLineEdit>("LEs3File")->setText(QString::fromStdString(P("out.s3")));
    prompts.asked.clear();
    prompts.files = {QString::fromStdString(P("back.bin"))};
    Click("BSaveBin");
    EXPECT_EQ(prompts.CountKind("warning"), 0);
    EXPECT_EQ(prompts.Count(Msg(23)), 1);
    EXPECT_EQ(Read("back.bin"), data);

    // An existing target and "No": nothing happens.
    prompts.asked.clear();
    WriteWholeFile(P("back.bin"), "keep");
    prompts.files = {QString::fromStdString(P("back.bin"))};
    Click("BSaveBin");
    // Msg(4) is the overwrite question. With no queued answer the test expects it declined, and
    // back.bin keeps "keep".
    EXPECT_EQ(prompts.Count(Msg(4)), 1);
    EXPECT_EQ(prompts.Count(Msg(23)), 0);
    EXPECT_EQ(Read("back.bin"), "keep");

    // A checksum error is named even with "Don't show error messages", and no binary is written.
    WriteWholeFile(P("sum.s3"), "S0030000FC\r\nS30900000000112233444C\r\nS309000000045566778839\r\n");
    W<QCheckBox>("CBDont")->setChecked(true);
    W<QRadioButton>("RBPart")->click();
    W<QLineEdit>("LEs3File")->setText(QString::fromStdString(P("sum.s3")));
    prompts.asked.clear();
    prompts.files = {QString::fromStdString(P("sum.bin"))};
    Click("BSaveBin");
    // Exactly two warnings: the checksum one, then Msg(533) as the last prompt.
    ASSERT_EQ(prompts.CountKind("warning"), 2);
    EXPECT_EQ(prompts.Count(Msg(22) + "2"), 1);
    EXPECT_EQ(prompts.Last(), Msg(533));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(P("sum.bin"))));
}

TEST_F(S3PageTest, ConverterFailures) {
    Page();
    WriteWholeFile(P("in.bin"), std::string(32, 'x'));
    // No source: message 20 before any dialog.
    W<QLineEdit>("LEBinFile")->setText(QString::fromStdString(P("none.bin")));
    Click("BSaveS3");
    EXPECT_EQ(prompts.Last(), Msg(20));
    EXPECT_EQ(prompts.CountKind("save"), 0);

    // A part that starts at its stop: message 24, no success message.
    W<QLineEdit>("LEBinFile")->setText(QString::fromStdString(P("in.bin")));
    W<QRadioButton>("RBPartBin")->click();
    // The fields are cleaned before use. "0X10" becomes "0x10", and "1g0" loses its 'g' to read
    // "0x10" too, so start equals stop and Msg(24) is raised.
    W<QLineEdit>("LEBinStart")->setText("0X10");
    W<QLineEdit>("LEBinStop")->setText("1g0");
    prompts.files = {QString::fromStdString(P("o.s3"))};
    Click("BSaveS3");
    EXPECT_EQ(W<QLineEdit>("LEBinStart")->text(), "0x10");
    EXPECT_EQ(W<QLineEdit>("LEBinStop")->text(), "0x10");
    EXPECT_EQ(prompts.Last(), Msg(24));
    EXPECT_EQ(prompts.Count(Msg(23)), 0);
    // After the failure the converter button and patch group are enabled again.
    EXPECT_TRUE(W<QPushButton>("BSaveS3")->isEnabled());
    EXPECT_TRUE(W<QWidget>("GBs3Patch")->isEnabled());

    // Converting a file into itself would destroy it.
    W<QLineEdit>("LEs3File")->setText(QString::fromStdString(P("in.bin")));
    // A Yes is queued for any overwrite question. Even so, the source file must come out unchanged
    // and no success message may appear.
    prompts.answers = {true};
    prompts.files = {QString::fromStdString(P("in.bin"))};
    Click("BSaveBin");
    EXPECT_EQ(Read("in.bin"), std::string(32, 'x'));
    EXPECT_EQ(prompts.Count(Msg(23)), 0);
}

TEST_F(S3PageTest, ExcludeDialogAddsDeletesAndReplacesTheListOnOk) {
    ExcludeDialog* d = Page().Excludes();
    auto* grid = d->findChild<QTableWidget*>("SGExcludes");
    auto* start = d->findChild<QLineEdit*>("LEStart");
    auto* stop = d->findChild<QLineEdit*>("LEStop");
    ASSERT_TRUE(grid && start && stop);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "Start addr");

    // Text is read as hex with or without "0x". Rows are shown zero-padded to 8 upper-case digits,
    // e.g. "9fff" becomes "0x00009FFF".
    start->setText("4000");
    stop->setText("3000");
    d->BAddRegionClick();
    EXPECT_TRUE(GridIsEmpty(grid)) << "stop below start adds nothing";
    start->setText("0x9000");
    stop->setText("9fff");
    d->BAddRegionClick();
    start->setText("100");
    stop->setText("1FF");
    d->BAddRegionClick();
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(Cell(grid, 0, 0), "0x00000100") << "rows kept in ascending order";
    EXPECT_EQ(Cell(grid, 1, 1), "0x00009FFF");
    // Clicking a row copies its start into the edit field.
    d->SGExcludesClick(1);
    EXPECT_EQ(start->text(), "0x00009000");

    // Shown from the tab; closed without "Ok" the list in force stays empty.
    int shown = 0;
    // Returning 0 here is how the test closes the dialog without Ok. The list in force must then
    // stay as it was.
    onModal = [&](QDialog& dlg) {
        ++shown;
        EXPECT_EQ(&dlg, d);
        return 0;
    };
    Click("Bs3Exclude");
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(d->List().empty());

    // The preset replaces the rows; "Ok" replaces the list.
    d->CBStandartSelect(0);
    ASSERT_EQ(grid->rowCount(), 2);
    d->BOkClick();
    EXPECT_EQ(d->List(), (ExcludeList{{0x2000, 0x3FFF}, {0x8000, 0xDFFF}}));
    grid->setCurrentCell(0, 0);
    d->BDeleteRegionClick();
    EXPECT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(d->List().size(), 2u) << "deleting a row changes the list only on Ok";
    d->BOkClick();
    EXPECT_EQ(d->List(), (ExcludeList{{0x8000, 0xDFFF}}));
}

TEST_F(S3PageTest, TableListsTheJournalSortedAndEmptiesOnTabSwitch) {
    OpenWithChanges();
    Enter();
    QTableWidget* t = Table();
    ASSERT_EQ(t->rowCount(), 3);
    // Rows come sorted by address: 0x200, 0x300, then 0xFFC (0x1000 minus 4, with size 8 for the
    // dimension word). Column 5 is compared by prefix because the string cell carries a trailing
    // NUL.
    const char* expected[3][5] = {{"1", "Addr&Dim", "0x00000200", "4", "0xAABBCCDD"},
                                  {"0", "String", "0x00000300", "4", "abc"},
                                  {"0", "Addr&Dim", "0x00000FFC", "8", "0x12345678 0x00200080"}};
    for (int r = 0; r < 3; ++r) {
        EXPECT_TRUE(HasRowCheckBox(t, r));
        EXPECT_FALSE(IsRowChecked(t, r));
        for (int c = 1; c <= 4; ++c) EXPECT_EQ(Cell(t, r, c), expected[r][c - 1]) << r << "," << c;
        EXPECT_TRUE(Cell(t, r, 5).startsWith(expected[r][4])) << r;
    }
    EXPECT_EQ(Cell(t, 0, 1), "1") << "the index within its own list, not the row";
    EXPECT_EQ(Cell(t, 1, 5), QString("abc") + QChar(0)) << "the string keeps its terminator";

    Click("Bs3SelAll");
    for (int r = 0; r < 3; ++r) EXPECT_TRUE(IsRowChecked(t, r));
    // Leaving the tab empties the grid. Returning rebuilds it from the journal with every row
    // unchecked.
    window->Tabs()->setCurrentIndex(0);
    EXPECT_TRUE(GridIsEmpty(t));
    window->Tabs()->setCurrentIndex(4);
    EXPECT_FALSE(IsRowChecked(t, 0)) << "check marks do not survive a visit elsewhere";
}

TEST_F(S3PageTest, PatchInOneFileAndInDifferentFiles) {
    OpenWithChanges();
    Enter();
    QTableWidget* t = Table();
    // Rows 0 and 1 are the 0x200 link and the 0x300 string.
    SetRowChecked(t, 0, true);
    SetRowChecked(t, 1, true);
    prompts.files = {QString::fromStdString(P("patch.s3"))};
    Click("BCreateS3");
    EXPECT_EQ(prompts.Last(), Msg(23));
    EXPECT_EQ(window->LastResult(), Msg(495).arg(QString::fromStdString(P("patch.s3"))));
    std::string one = Read("patch.s3");
    auto lines = Lines(one);
    // Header, one record per checked change, and the end record.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "S00600004844521B");
    EXPECT_EQ(lines.back(), "S705A002000058");
    EXPECT_EQ(Records(one),
              (std::vector<Record>{{0x200, {0xDD, 0xCC, 0xBB, 0xAA}}, {0x300, {'a', 'b', 'c', 0}}}));

    // Different files: one per checked row, named by its grid row, each framed; no file of the
    // chosen name. The link with a dimension starts 4 bytes early, the dimension word first.
    W<QRadioButton>("RBdifferent")->click();
    SetRowChecked(t, 0, false);
    SetRowChecked(t, 2, true);
    prompts.files = {QString::fromStdString(P("many.s3"))};
    Click("BCreateS3");
    EXPECT_FALSE(fs::exists(P("many.s3")));
    EXPECT_FALSE(fs::exists(P("many_1.s3")));
    std::string second = Read("many_2.s3"), third = Read("many_3.s3");
    EXPECT_EQ(Lines(second).front(), "S00600004844521B");
    EXPECT_EQ(Lines(second).back(), "S705A002000058");
    EXPECT_EQ(Records(second), (std::vector<Record>{{0x300, {'a', 'b', 'c', 0}}}));
    EXPECT_EQ(Records(third),
              (std::vector<Record>{{0xFFC, {0x80, 0x00, 0x20, 0x00, 0x78, 0x56, 0x34, 0x12}}}));
    // Eight bytes fit in one record, so the file has just header, record and end.
    EXPECT_EQ(Lines(third).size(), 3u);
}

TEST_F(S3PageTest, RestoreHoldsTheFirmwareAndExcludesCutPatches) {
    OpenWithChanges();
    Enter();
    QTableWidget* t = Table();
    // All rows checked, then the string row cleared. The restore covers only the two links.
    Click("Bs3SelAll");
    SetRowChecked(t, 1, false);
    prompts.files = {QString::fromStdString(P("restore.s3"))};
    Click("BCreateRest");
    EXPECT_EQ(prompts.Last(), Msg(23));
    // Nothing has been saved yet, so the restore holds the firmware's current bytes at each
    // patched range.
    ByteView fw = window->Ws().Data();
    EXPECT_EQ(Records(Read("restore.s3")),
              (std::vector<Record>{{0x200, Bytes(fw.begin() + 0x200, fw.begin() + 0x204)},
                                   {0xFFC, Bytes(fw.begin() + 0xFFC, fw.begin() + 0x1004)}}));
    EXPECT_EQ(Lines(Read("restore.s3")).size(), 4u);

    // An excluded range through the middle of the 8-byte link patch.
    SetExcludes("FFE", "1001");
    prompts.files = {QString::fromStdString(P("cut.s3"))};
    Click("BCreateS3");
    EXPECT_EQ(Records(Read("cut.s3")),
              (std::vector<Record>{
                  {0x200, {0xDD, 0xCC, 0xBB, 0xAA}}, {0xFFC, {0x80, 0x00}}, {0x1002, {0x34, 0x12}}}));
}

TEST_F(S3PageTest, RestoreAfterTheSaveGivesBackTheBytesTheSaveOverwrote) {
    OpenWithChanges();
    const Bytes before = window->Ws().firmware.Read(0x200, 4);
    // Answers the save confirmation with Yes.
    prompts.answers = {true};
    window->MISaveAllchangesClick();
    ASSERT_NE(window->Ws().firmware.Read(0x200, 4), before);
    Enter();
    Click("Bs3SelAll");
    prompts.files = {QString::fromStdString(P("undo.s3"))};
    Click("BCreateRest");
    EXPECT_EQ(prompts.Last(), Msg(23));
    const std::vector<Record> records = Records(Read("undo.s3"));
    ASSERT_FALSE(records.empty());
    // The first record is the 0x200 link. After the save its restore must hold the bytes read
    // before the save, not the patched ones.
    EXPECT_EQ(records.front(), (Record{0x200, before}));
}

// With changes listed but none checked, neither command asks for a file or writes one.
TEST_F(S3PageTest, NoRowCheckedWritesNothingAndSaysSo) {
    OpenWithChanges();
    Enter();
    // Each command is checked in turn. The name is compared as std::string because comparing two
    // const char* would compare pointers.
    for (const char* command : {"Create s3 patch", "Create restore"}) {
        SCOPED_TRACE(command);
        prompts.files = {QString::fromStdString(P("none.s3"))};
        W<QPushButton>(command == std::string("Create s3 patch") ? "BCreateS3" : "BCreateRest")->click();
        EXPECT_EQ(window->LastResult(), Msg(494).arg(command));
        EXPECT_EQ(prompts.CountKind("save"), 0);
        EXPECT_FALSE(fs::exists(P("none.s3")));
    }
}

// With an empty journal both commands report Msg(504) with their own name and never open a save
// dialog.
TEST_F(S3PageTest, EmptyJournalAndMissingFiles) {
    Page();
    Open(MakeDemo());
    Enter();
    Click("BCreateS3");
    EXPECT_EQ(window->LastResult(), Msg(504).arg("Create s3 patch"));
    Click("BCreateRest");
    EXPECT_EQ(window->LastResult(), Msg(504).arg("Create restore"));
    EXPECT_EQ(prompts.CountKind("save"), 0);

    // A picture whose scratch file is gone: message 20 names it, and no success is claimed.
    Journal& j = window->Ws().journal;
    ASSERT_EQ(j.AppendImageChange(Bytes{9, 1, 2, 3}, 0x400, 2 + 2 * 65536), "");
    j.AppendLinkChange(0x500, 1, 0);
    // Removing the picture's scratch file makes that row unreadable when the patch is built.
    fs::remove(j.Images()[0].tempFile);
    Enter();
    Click("Bs3SelAll");
    prompts.files = {QString::fromStdString(P("p.s3"))};
    Click("BCreateS3");
    // The failure message is Msg(20), a newline, and the missing scratch path.
    EXPECT_TRUE(prompts.Count(Msg(20) + "\n" + QString::fromStdString(j.Images()[0].tempFile)) == 1);
    EXPECT_EQ(prompts.Count(Msg(23)), 0);
    // The patch is still written without the picture. The link value 1 appears as 01 00 00 00.
    EXPECT_EQ(Records(Read("p.s3")), (std::vector<Record>{{0x500, {1, 0, 0, 0}}}));
}

TEST_F(S3PageTest, ViewerShowsStringLinkAndPicture) {
    OpenWithChanges();
    Journal& j = window->Ws().journal;
    Bitmap red;
    PreparePicture(red, 6, 4);
    red.FillRect(1, 1, 5, 3, 0xFFFF0000);
    Bytes encoded = Encode09(red, 4, 2, 0, false, 0);
    // At 0x10 the picture sorts to grid row 0, ahead of the 0x200, 0x300 and 0xFFC rows.
    ASSERT_EQ(j.AppendImageChange(encoded, 0x10, 4 + 2 * 65536), "");
    Enter();
    QTableWidget* t = Table();
    PatchViewDialog* v = Page().Viewer();
    QString memo;
    bool pictureShown = false;
    QRgb pixel = 0, outside = 0;
    int shown = 0;
    onModal = [&](QDialog&) {
        ++shown;
        // The memo text is captured only while the memo is visible, so a picture view leaves memo
        // empty.
        memo = v->Memo()->isHidden() ? QString() : v->Memo()->toPlainText();
        pictureShown = !v->Picture()->isHidden();
        QImage img = v->Picture()->pixmap().toImage();
        pixel = img.pixel(0, 0);
        // (10, 10) lies outside the picture drawn. Only its low 24 bits are compared, with white.
        outside = img.pixel(10, 10);
        return 0;
    };
    auto doubleClick = [&](int row) {
        // TableS3DblClick acts on the current row, so the cell is selected first.
        t->setCurrentCell(row, 1);
        Page().TableS3DblClick();
    };
    ASSERT_EQ(Cell(t, 0, 2), "Picture");
    doubleClick(0);
    EXPECT_TRUE(pictureShown);
    EXPECT_EQ(qRed(pixel), 255);
    EXPECT_EQ(qGreen(pixel), 0);
    EXPECT_EQ(outside & 0xFFFFFF, 0xFFFFFFu);
    doubleClick(2);
    EXPECT_EQ(memo, "abc");
    doubleClick(3);
    EXPECT_EQ(memo, "Address= 0x12345678\nDimension= 128*32");
    doubleClick(1);
    EXPECT_EQ(memo, "Address= 0xAABBCCDD");
    // One modal per double click. After the last one closes, the memo is hidden and cleared.
    EXPECT_EQ(shown, 4);
    EXPECT_TRUE(v->Memo()->isHidden());
    EXPECT_TRUE(v->Memo()->toPlainText().isEmpty());
}

}  // namespace
}  // namespace quillon::testing
