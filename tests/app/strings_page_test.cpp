// The Strings page driven offscreen: search and replace, the replace table, and the language
// tables of the demo firmware, with Cyrillic typed into the fields.
#include "app/strings_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>

#include "app/grid.h"
#include "app_fixture.h"
#include "core/codepage.h"
#include "core/lines.h"
#include "core/text.h"
#include "support/firmware_builder.h"

namespace fs = std::filesystem;

namespace quillon::testing {
namespace {

// Each test starts with the demo firmware open and the Strings page (tab 1) current. The helpers
// find the page's widgets and actions by object name, so a renamed widget on the page breaks these
// lookups.
class StringsPageTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        Start();
        Open(MakeDemo());
        prompts.asked.clear();  // the offer to find all resources
        window->Tabs()->setCurrentIndex(1);
        page = qobject_cast<StringsPage*>(window->PageAt(1));
        ASSERT_NE(page, nullptr);
        // Builds the same E720 demo layout again only to look up offsets by name. The addresses
        // the page shows are compared against these offsets.
        demo = std::make_unique<support::FirmwareBuilder>(support::BuildDemo(support::ShippedModel("E720")));
    }
    template <class T>
    T* W(const char* name) {
        // A missing widget records a failure that names it, but the null pointer is still handed
        // back to the caller.
        T* w = page->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString Text(const char* edit) { return W<QLineEdit>(edit)->text(); }
    void Click(const char* button) { W<QPushButton>(button)->click(); }
    void Trigger(const char* action) { page->findChild<QAction*>(action)->trigger(); }
    // Formats an offset with HexAddress, the same text form the page writes into its address
    // fields and grid cells.
    QString Addr(const std::string& name) { return QString::fromStdString(HexAddress(demo->Offset(name))); }
    // Typed key by key, Cyrillic included (QTest::keyClicks knows only ASCII keys).
    void Type(const char* edit, const QString& text) {
        QLineEdit* e = W<QLineEdit>(edit);
        for (QChar c : text) {
            // The key code is unknown, so the line edit inserts the event's text. That lets any
            // character go in, Cyrillic included.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(e, &press);
            QApplication::sendEvent(e, &release);
        }
    }
    void Search(const QString& text) {
        // Type inserts at the cursor, so the old query is cleared first or the new text would be
        // appended to it.
        W<QLineEdit>("LEStrSearch")->clear();
        Type("LEStrSearch", text);
        Click("BStringFind");
    }
    void FindTables() { Click("BStringTblSearch"); }
    void Choose(const char* list, int index) {
        auto* combo = W<QComboBox>(list);
        combo->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated, so the signal is emitted by hand to run
        // the page's handler as a user's pick would.
        emit combo->activated(index);
    }
    // Column 1 is the text column of the language table. Changing the current cell is what fills
    // LEStrMain.
    void SelectRow(int row) { W<QTableWidget>("SGStringTbl")->setCurrentCell(row, 1); }
    // The pending-changes journal lives in the window's workspace; Modify and Delete Language
    // write to it.
    Journal& J() { return window->Ws().journal; }

    StringsPage* page = nullptr;
    std::unique_ptr<support::FirmwareBuilder> demo;
};

TEST_F(StringsPageTest, SuccessiveFindsWalkOnAndFromBeginStartsAgain) {
    Search("Hello");
    EXPECT_EQ(Text("LEStrStartAddr"), Addr("strings-text0"));
    EXPECT_EQ(Text("LEStrThisStr"), "Hello world");
    EXPECT_EQ(Text("LEStrStrSize"), "11");
    // The stop address is the last byte of the match: 11 bytes starting at the offset end at
    // offset + 10.
    EXPECT_EQ(Text("LEStrStopAddr"), QString::fromStdString(HexAddress(demo->Offset("strings-text0") + 10)));
    Click("BStringFind");
    EXPECT_EQ(Text("LEStrStartAddr"), Addr("strings-text1"));
    EXPECT_EQ(Text("LEStrThisStr"), "Hello again");
    // The Stop button is hidden again once a search has finished.
    EXPECT_TRUE(W<QPushButton>("BStringStop")->isHidden());
    Click("BStringFind");
    // A third find runs past the last "Hello" and raises message 9 once.
    EXPECT_EQ(prompts.Count(Msg(9)), 1);
    EXPECT_EQ(Text("LEStrThisStr"), "Hello again");  // a miss keeps the fields
    // E720 has no StartAddr: "From begin" stays checked and every search finds the first again.
    W<QCheckBox>("CBFromBegin")->setChecked(true);
    // With From begin kept checked, both finds restart at the top and land on the first string
    // again.
    Click("BStringFind");
    Click("BStringFind");
    EXPECT_EQ(Text("LEStrStartAddr"), Addr("strings-text0"));
    EXPECT_TRUE(W<QCheckBox>("CBFromBegin")->isChecked());
    // Nothing typed: message 7.
    W<QLineEdit>("LEStrSearch")->clear();
    Click("BStringFind");
    EXPECT_EQ(prompts.Count(Msg(7)), 1);
}

// Even a single character must advance past the previous match rather than find the same byte
// again.
TEST_F(StringsPageTest, AOneCharacterTextFindsTheNextOccurrenceEachTime) {
    Search("H");
    const QString first = Text("LEStrStartAddr");
    Click("BStringFind");
    const QString second = Text("LEStrStartAddr");
    EXPECT_GT(ParseHexAddress(second.toStdString()), ParseHexAddress(first.toStdString()));
    EXPECT_EQ(prompts.Count(Msg(9)), 0);
}

TEST_F(StringsPageTest, CyrillicIsSearchedInBothCodePagesAndShownAsCyrillic) {
    // The Windows-1251 string lies first, so it is the one found while the CWinUtf box is
    // unchecked.
    Search(QString::fromUtf8("Сообщ"));
    EXPECT_EQ(Text("LEStrStartAddr"), Addr("strings-cp1251"));
    EXPECT_EQ(Text("LEStrThisStr"), QString::fromUtf8("Сообщения"));

    // The queued answer accepts message 8, which is raised when the code-page box changes after a
    // find.
    prompts.answers = {true};  // message 8: the fields are emptied
    W<QCheckBox>("CWinUtf")->setChecked(true);
    EXPECT_EQ(prompts.Count(Msg(8)), 1);
    EXPECT_TRUE(Text("LEStrThisStr").isEmpty());
    EXPECT_TRUE(Text("LEStrStartAddr").isEmpty());
    W<QCheckBox>("CBFromBegin")->setChecked(true);
    Search(QString::fromUtf8("Мен"));
    EXPECT_EQ(Text("LEStrStartAddr"), Addr("strings-utf8"));
    // Four Cyrillic letters take two bytes each in UTF-8, so the found size is 8.
    EXPECT_EQ(Text("LEStrStrSize"), "8");
    EXPECT_EQ(page->FoundBytes(), "Меню");  // the UTF-8 bytes as stored
    // CResUtf changes only how the result is shown; FoundBytes stays the stored UTF-8 both before
    // and after.
    W<QCheckBox>("CResUtf")->setChecked(true);
    EXPECT_EQ(Text("LEStrThisStr"), QString::fromUtf8("Меню"));
    W<QCheckBox>("CResUtf")->setChecked(false);
    EXPECT_EQ(page->FoundBytes(), "Меню");
}

TEST_F(StringsPageTest, DecliningTheCodePageChangePutsTheBoxBackAskingOnce) {
    Search("Hello");
    prompts.answers = {false};
    // Declining puts the box back unchecked, and that programmatic restore must not raise message
    // 8 a second time.
    W<QCheckBox>("CWinUtf")->setChecked(true);
    EXPECT_FALSE(W<QCheckBox>("CWinUtf")->isChecked());
    EXPECT_EQ(prompts.Count(Msg(8)), 1);
    EXPECT_EQ(Text("LEStrThisStr"), "Hello world");
    // The guard was used up: the next change asks again.
    prompts.answers = {true};
    W<QCheckBox>("CWinUtf")->setChecked(true);
    EXPECT_EQ(prompts.Count(Msg(8)), 2);
    EXPECT_TRUE(W<QCheckBox>("CWinUtf")->isChecked());
}

TEST_F(StringsPageTest, TypedCyrillicReplacementIsStoredAsWindows1251AndJournaled) {
    Search(QString::fromUtf8("Сообщ"));
    Type("LEStrReplace", QString::fromUtf8("Письма"));
    // With CBeos checked, the grid shows the replacement ending in QChar(1), and the journal bytes
    // later end in a zero byte.
    W<QCheckBox>("CBeos")->setChecked(true);
    Click("BAddStr");
    auto* grid = W<QTableWidget>("SGStrReplaceTbl");
    ASSERT_EQ(GridDataRows(grid), 1);
    EXPECT_EQ(Cell(grid, 0, 1), QString::fromUtf8("Сообщ"));
    EXPECT_EQ(Cell(grid, 0, 2), Addr("strings-cp1251"));
    // Column 5 holds 7: "Письма" is six one-byte letters in Windows-1251 plus the terminator.
    // Column 3 is the start + 6 beside it.
    EXPECT_EQ(Cell(grid, 0, 3), QString::fromStdString(HexAddress(demo->Offset("strings-cp1251") + 6)));
    EXPECT_EQ(Cell(grid, 0, 4), QString::fromUtf8("Письма") + QChar(1));
    EXPECT_EQ(Cell(grid, 0, 5), "7");
    EXPECT_EQ(Cell(grid, 0, 6), "0");
    EXPECT_EQ(prompts.CountKind("question"), 0);  // shorter than the found string

    // Adding the same row a second time raises message 5 and leaves the grid at one row.
    Click("BAddStr");
    EXPECT_EQ(prompts.Count(Msg(5)), 1);
    EXPECT_EQ(GridDataRows(grid), 1);

    W<QCheckBox>("CBFromBegin")->setChecked(true);
    Search("Hello");
    W<QLineEdit>("LEStrReplace")->clear();
    Type("LEStrReplace", "Hi");
    Click("BAddStr");
    ASSERT_EQ(GridDataRows(grid), 2);
    Trigger("MIStrModify");
    // Modify with no row checked records nothing and says so on the result line.
    EXPECT_EQ(window->LastResult(), "Modify File: no row is checked; nothing was recorded.");
    EXPECT_TRUE(J().Empty());
    SetRowChecked(grid, 0, true);
    // Only checked rows are journaled and then taken off the grid; the "Hello" row was unchecked
    // and stays.
    Trigger("MIStrModify");
    EXPECT_EQ(window->LastResult(),
              "Modify File: strings recorded as pending changes: 1; did not fit into free memory: 0.");
    ASSERT_EQ(J().Strings().size(), 1u);
    EXPECT_EQ(J().Strings()[0].address, static_cast<int32_t>(demo->Offset("strings-cp1251")));
    EXPECT_EQ(J().Strings()[0].bytes, Utf8ToCp1251("Письма") + std::string(1, '\0'));
    ASSERT_EQ(GridDataRows(grid), 1);  // the unchecked row stays
    EXPECT_EQ(Cell(grid, 0, 1), "Hello");
    EXPECT_EQ(page->Replacements().entries.size(), 1u);

    // Select All, Unselect All, Delete Selected, Delete All.
    Click("BStrSelect");
    EXPECT_TRUE(IsRowChecked(grid, 0));
    Click("BStrUnselect");
    EXPECT_FALSE(IsRowChecked(grid, 0));
    // With no row checked, Delete Selected removes nothing.
    Click("BStrDeleteSelected");
    EXPECT_EQ(GridDataRows(grid), 1);
    Click("BStrDelete");
    EXPECT_EQ(GridDataRows(grid), 0);
    EXPECT_TRUE(page->Replacements().entries.empty());
}

TEST_F(StringsPageTest, FindTableFillsBothListsAndReadsAChosenLanguage) {
    // A marker value that the table search must leave untouched in the shared search cursor.
    window->Ws().searchCursor = 1234;
    FindTables();
    // The table search ends with message 9 as an information box.
    EXPECT_EQ(prompts.asked.back().kind, "information");
    EXPECT_EQ(prompts.asked.back().text, Msg(9));
    EXPECT_EQ(window->Ws().searchCursor, 1234);
    auto* first = W<QComboBox>("CStrLang");
    auto* second = W<QComboBox>("CStrLang2");
    ASSERT_EQ(first->count(), 2);
    ASSERT_EQ(second->count(), 1);
    // Each list item is the table's address followed by a count. The grids below show one row
    // fewer than that count: 1499 for 1500 and 999 for 1000.
    EXPECT_EQ(first->itemText(0), Addr("strings-list0") + " 1000");
    EXPECT_EQ(first->itemText(1), Addr("strings-list1") + " 1003");
    EXPECT_EQ(second->itemText(0), Addr("strings-list2") + " 1500");
    EXPECT_TRUE(W<QPushButton>("BReadTbl")->isEnabled());

    Choose("CStrLang2", 0);
    auto* grid = W<QTableWidget>("SGStringTbl");
    ASSERT_EQ(grid->rowCount(), 1499);
    EXPECT_EQ(Cell(grid, 0, 0), Addr("strings-utf8"));
    EXPECT_EQ(Cell(grid, 0, 1), QString::fromUtf8("Меню"));  // "Decode UTF-8" is checked at start
    SelectRow(1);
    EXPECT_EQ(Text("LEStrMain"), QString::fromUtf8("Привет"));

    // Choosing in the other list clears this one's choice; the 255-byte string is read whole.
    Choose("CStrLang", 0);
    // Only one of the two lists holds a choice at a time.
    EXPECT_EQ(second->currentIndex(), -1);
    W<QCheckBox>("CBTblUTF")->setChecked(false);
    ASSERT_EQ(grid->rowCount(), 999);
    EXPECT_EQ(Cell(grid, 2, 0), Addr("strings-long"));
    // A 255-byte string comes back whole, not cut short.
    EXPECT_EQ(Cell(grid, 2, 1), QString(255, 'L'));
}

TEST_F(StringsPageTest, EditSelectedHandsTheStringAndItsPointerToSearchAndReplace) {
    FindTables();
    Choose("CStrLang2", 0);
    SelectRow(0);
    Click("BEditStr");
    // Edit Selected sets both code-page boxes itself without raising message 8.
    EXPECT_EQ(prompts.Count(Msg(8)), 0);
    EXPECT_TRUE(W<QCheckBox>("CWinUtf")->isChecked());
    EXPECT_TRUE(W<QCheckBox>("CResUtf")->isChecked());
    EXPECT_EQ(Text("LEStrSearch"), QString::fromUtf8("Меню"));
    EXPECT_EQ(Text("LEStrThisStr"), QString::fromUtf8("Меню"));
    EXPECT_EQ(Text("LEStrStartAddr"), Addr("strings-utf8"));
    EXPECT_EQ(Text("LEStrStrSize"), "8");
    EXPECT_EQ(Text("LEStrStopAddr"), QString::fromStdString(HexAddress(demo->Offset("strings-utf8") + 7)));
    // Row 0's pointer sits 4 bytes past the start of list2. That slot is kept so a longer
    // replacement can be repointed.
    EXPECT_EQ(window->Ws().languages.editedPointerSlot,
              static_cast<int32_t>(demo->Offset("strings-list2") + 4));

    // Longer, with a known pointer: message 49; no free space left, so message 50 and added in place.
    // (An empty free-space list is searched first: a full region keeps the search from running.)
    window->Ws().freeSpace.AddRegion(demo->Offset("free0"), kFreeSpaceHeader);
    Type("LEStrReplace", QString::fromUtf8("Главное меню"));
    prompts.answers = {true};
    Click("BAddStr");
    EXPECT_EQ(prompts.Count(Msg(49)), 1);
    EXPECT_EQ(prompts.Count(Msg(50)), 1);
    auto* grid = W<QTableWidget>("SGStrReplaceTbl");
    EXPECT_EQ(Cell(grid, 0, 2), Addr("strings-utf8"));
    // Column 6 is "1" here, where a pointer is known, and "0" for the plain find earlier.
    EXPECT_EQ(Cell(grid, 0, 6), "1");
    // The replacement is stored as the UTF-8 decoding of its Windows-1251 bytes.
    EXPECT_EQ(page->Replacements().entries[0].replacement, CyrToUtf8(Utf8ToCp1251("Главное меню")));
}

TEST_F(StringsPageTest, DeleteLanguageFreesItsMemoryAndAPlacedStringUsesIt) {
    FindTables();
    Choose("CStrLang", 0);
    prompts.answers = {true};
    Click("BDelLang");
    EXPECT_EQ(prompts.Count(Msg(41)), 1);
    // The fifth link repoints header0 from the deleted list0 to list1.
    ASSERT_EQ(J().Links().size(), 5u);
    EXPECT_EQ(J().Links()[4].address, static_cast<int32_t>(demo->Offset("strings-header0")));
    EXPECT_EQ(J().Links()[4].value, static_cast<int32_t>(demo->Offset("strings-list1")));
    // The freed table becomes a free region starting 4 bytes into list0, beside the one already
    // there.
    ASSERT_EQ(window->Ws().freeSpace.regions.size(), 2u);
    EXPECT_EQ(window->Ws().freeSpace.regions[0].start,
              static_cast<int32_t>(demo->Offset("strings-list0") + 4));
    EXPECT_EQ(W<QComboBox>("CStrLang")->itemText(0), "Deleted");
    EXPECT_EQ(GridDataRows(W<QTableWidget>("SGStringTbl")), 0);

    // Choosing the deleted entry says so and reads nothing.
    Choose("CStrLang", 0);
    EXPECT_EQ(prompts.asked.back().kind, "warning");
    EXPECT_TRUE(prompts.Last().contains("deleted"));
    EXPECT_EQ(GridDataRows(W<QTableWidget>("SGStringTbl")), 0);

    // The last language of its list has none to stand in for it: refused, nothing recorded.
    Choose("CStrLang2", 0);
    prompts.answers = {true};
    Click("BDelLang");
    EXPECT_TRUE(prompts.Last().contains("cannot be deleted"));
    EXPECT_EQ(J().Links().size(), 5u);

    // A longer string with a pointer now goes into the freed memory.
    SelectRow(0);
    Click("BEditStr");
    Type("LEStrReplace", QString::fromUtf8("Главное меню"));
    prompts.answers = {true};
    Click("BAddStr");
    const auto& e = page->Replacements().entries.at(0);
    EXPECT_TRUE(e.placed);
    // The longer string is placed at the start of the region freed by the deletion.
    EXPECT_EQ(e.address, window->Ws().freeSpace.regions[0].start);
    SetRowChecked(W<QTableWidget>("SGStrReplaceTbl"), 0, true);
    Click("BStrModify");
    ASSERT_EQ(J().Links().size(), 6u);
    EXPECT_EQ(J().Links()[5].address, static_cast<int32_t>(demo->Offset("strings-list2") + 4));
    // The string's link points 12 bytes into that region. It is written into the pointer slot
    // recorded by Edit Selected.
    EXPECT_EQ(J().Links()[5].value, window->Ws().freeSpace.regions[0].start + 12);
    EXPECT_EQ(J().Strings().back().address, J().Links()[5].value);
}

TEST_F(StringsPageTest, DeletingALanguageAgainAfterFindingTheTablesAnewIsRefused) {
    FindTables();
    Choose("CStrLang", 0);
    prompts.answers = {true};
    Click("BDelLang");
    ASSERT_EQ(J().Links().size(), 5u);
    // The dump still holds the old header until the journal is saved.
    FindTables();
    Choose("CStrLang", 0);
    prompts.answers = {true};
    Click("BDelLang");
    // The second deletion is refused with message 124. No link or free region is added, and the
    // list entry keeps its address and count.
    EXPECT_EQ(prompts.Count(Msg(124)), 1);
    EXPECT_EQ(J().Links().size(), 5u);
    EXPECT_EQ(window->Ws().freeSpace.regions.size(), 2u);
    EXPECT_EQ(W<QComboBox>("CStrLang")->itemText(0), Addr("strings-list0") + " 1000");
}

TEST_F(StringsPageTest, ExportImportRecalculateAndPatchTheTable) {
    FindTables();
    Choose("CStrLang", 1);  // Windows-1251 Russian
    W<QCheckBox>("CBTblUTF")->setChecked(false);
    auto* grid = W<QTableWidget>("SGStringTbl");
    EXPECT_EQ(Cell(grid, 1, 1), QString::fromUtf8("Сообщения"));
    const QString file = QString::fromStdString((temp / "lang1.txt").string());
    prompts.files = {file};
    Trigger("ExportTable1");
    auto text = ReadWholeFile(file.toStdString());
    ASSERT_TRUE(text.has_value());
    // rfind at position 0 tests that the file starts with this header. TableLength reads 1002 for
    // the list entry counted as 1003.
    EXPECT_EQ(text->rfind("Language Table. Created by Quillon. TableLength: 1002\r\n", 0), 0u);

    // Exporting again over the file asks message 4; No writes nothing.
    prompts.files = {file};
    Trigger("ExportTable1");
    // No answer is queued for message 4, so the file is not written over.
    EXPECT_EQ(prompts.Count(Msg(4)), 1);

    // An edited file comes back with the new text; the table is only the grid until patched.
    std::string edited = *text;
    // The export is in Windows-1251, so the edit swaps the encoded bytes.
    edited.replace(edited.find(Utf8ToCp1251("Сообщения")), Utf8ToCp1251("Сообщения").size(),
                   Utf8ToCp1251("Почта"));
    WriteWholeFile((temp / "edited.txt").string(), edited);
    prompts.files = {QString::fromStdString((temp / "edited.txt").string())};
    prompts.answers = {true};
    Trigger("ImportTable1");
    EXPECT_EQ(prompts.Count(Msg(57)), 1);
    EXPECT_EQ(Cell(grid, 1, 1), QString::fromUtf8("Почта"));
    // Import changes only the grid; nothing reaches the journal until a patch is created.
    EXPECT_TRUE(J().Empty());

    // A file of another kind is refused and the grid stays.
    WriteWholeFile((temp / "other.txt").string(), "Image table\r\n");
    prompts.files = {QString::fromStdString((temp / "other.txt").string())};
    Trigger("ImportTable1");
    // A file without the language-table header is refused with message 58, and the grid keeps the
    // imported text.
    EXPECT_TRUE(prompts.Last().startsWith(Msg(58)));
    EXPECT_EQ(Cell(grid, 1, 1), QString::fromUtf8("Почта"));

    prompts.answers = {true};
    Trigger("ReCalculateTable1");
    const uint32_t first = demo->Offset("strings-text1");
    // Recalculating packs the strings from strings-text1. "Hello again" is 11 bytes plus its zero,
    // so row 1 starts at +12, and "Почта" plus its zero moves row 2 on by 6.
    EXPECT_EQ(Cell(grid, 1, 0),
              QString::fromStdString(HexAddress(first + 12)));  // "Hello again" and its zero
    EXPECT_EQ(Cell(grid, 2, 0), QString::fromStdString(HexAddress(first + 12 + 6)));

    Trigger("CreatePatchforTable1");
    // The patch records one link and one string for each of the 1002 rows.
    ASSERT_EQ(J().Links().size(), 1002u);
    ASSERT_EQ(J().Strings().size(), 1002u);
    // Row 1's pointer slot is 8 bytes past the list start: 4 bytes per slot after row 0's slot at
    // +4.
    EXPECT_EQ(J().Links()[1].address, static_cast<int32_t>(demo->Offset("strings-list1") + 8));
    EXPECT_EQ(J().Links()[1].value, static_cast<int32_t>(first + 12));
    EXPECT_EQ(J().Strings()[1].bytes, Utf8ToCp1251("Почта") + std::string(1, '\0'));
}

TEST_F(StringsPageTest, StopButtonsSetTheStopFlagAndOpeningClearsThePage) {
    // Each Stop button only sets the shared flag; the test clears the flag between the two clicks.
    Click("BStringStop");
    EXPECT_TRUE(window->Ws().stopSearch);
    window->Ws().stopSearch = false;
    Click("BStringTblStop");
    EXPECT_TRUE(window->Ws().stopSearch);
    window->Ws().stopSearch = false;

    FindTables();
    Choose("CStrLang", 0);
    SelectRow(0);
    Click("BEditStr");
    // Opening another dump empties both lists and the grid, forgets the edited pointer slot and
    // disables Read.
    Open(MakeDemo("E720", "other.bin"));
    EXPECT_EQ(W<QComboBox>("CStrLang")->count(), 0);
    EXPECT_EQ(GridDataRows(W<QTableWidget>("SGStringTbl")), 0);
    EXPECT_EQ(window->Ws().languages.editedPointerSlot, 0);
    EXPECT_FALSE(W<QPushButton>("BReadTbl")->isEnabled());
}

}  // namespace
}  // namespace quillon::testing
