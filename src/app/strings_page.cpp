/*
 * Builds and drives the Strings tab in two halves. The left half searches the firmware for a typed
 * string, shows the hit, and queues replacements in the page's own table_. sgStrReplaceTbl_ shows
 * table_'s entries row for row, and Modify File turns the checked entries into journal changes.
 * The right half finds the language tables into ws().languages, lists their headers in two combo
 * boxes by group, and reads the chosen language into sgStringTbl_; from there it edits, imports,
 * exports, recalculates, patches or deletes. thisStr_ carries the found string to Add, and
 * ws().languages.editedPointerSlot carries a table row's pointer slot from Edit Selected to Add; a
 * plain search resets that slot to 0.
 */
#include "app/strings_page.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app_progress.h"
#include "app/grid.h"
#include "app/main_window.h"
#include "app/textconv.h"
#include "app/widgets.h"
#include "core/codepage.h"
#include "core/lines.h"
#include "core/messages.h"
#include "core/text.h"
#include "strings/string_search.h"
#include "workspace/edit_operations.h"
#include "workspace/workspace.h"

namespace quillon {

namespace {
// The same limit the search box caption shows; both the search and the replace edits are capped at
// it.
constexpr int kMaxTyped = 64;
const char kTableFilter[] = "Table (*.txt)|*.txt|All files|*.*";
// Texts added to the message table for this page.
constexpr int kMsgDeletedChosen = 120;
// Maps each refusal to its message number. 0 means no message: for Deleted, for NoStrings, and for
// OtherStrings, which the caller reports itself with the other language's name.
int DeleteRefusal(DeleteLanguageOutcome outcome) {
    switch (outcome) {
        case DeleteLanguageOutcome::NoReplacement:
            return 121;
        case DeleteLanguageOutcome::StringsTooSmall:
            return 122;
        case DeleteLanguageOutcome::ListOutside:
            return 123;
        case DeleteLanguageOutcome::Overlap:
            return 124;
        case DeleteLanguageOutcome::OtherList:
            return 125;
        case DeleteLanguageOutcome::Deleted:
        case DeleteLanguageOutcome::NoStrings:
        case DeleteLanguageOutcome::OtherStrings:
            break;
    }
    return 0;
}

// The action is added to owner; with Qt::ActionsContextMenu, the owner's actions make up its
// right-click menu in the order they were added.
QAction* MenuItem(QWidget* owner, const char* name, const char* caption) {
    auto* a = new QAction(caption, owner);
    a->setObjectName(name);
    owner->addAction(a);
    return a;
}
// A labelled edit with its label above it.
QLineEdit* Labelled(QWidget* parent, QBoxLayout* into, const char* name, const char* caption, bool readOnly) {
    QLabel* label = nullptr;
    QLineEdit* edit = MakeLabelledEdit(parent, name, caption, &label);
    edit->setReadOnly(readOnly);
    auto* box = new QVBoxLayout;
    box->setSpacing(1);
    box->addWidget(label);
    box->addWidget(edit);
    into->addLayout(box);
    return edit;
}
}  // namespace

StringsPage::StringsPage(MainWindow& main) : Page(main, "TSStrings") {
    auto* layout = new QHBoxLayout(this);
    auto* left = new QWidget(this);
    auto* right = new QWidget(this);
    // Equal stretch gives the search side and the table side half the width each.
    layout->addWidget(left, 1);
    layout->addWidget(right, 1);
    BuildSearchSide(left);
    BuildTableSide(right);
}

void StringsPage::BuildSearchSide(QWidget* side) {
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);

    // The double ampersand shows one "&" in Qt's group box title.
    auto* search = new QGroupBox("Search && Replace (Maximum string length = 64)", side);
    search->setObjectName("GBStrSearch");
    auto* s = new QVBoxLayout(search);
    auto* fields = new QHBoxLayout;
    leStrSearch_ = Labelled(search, fields, "LEStrSearch", "String for Search:", false);
    leStrReplace_ = Labelled(search, fields, "LEStrReplace", "String for Replace:", false);
    leStrSearch_->setMaxLength(kMaxTyped);
    leStrReplace_->setMaxLength(kMaxTyped);
    s->addLayout(fields);
    auto* row = new QHBoxLayout;
    cWinUtf_ = CheckBox(search, "CWinUtf", "UTF-8 string");
    cbFromBegin_ = CheckBox(search, "CBFromBegin", "From begin");
    bStringFind_ = Button(search, "BStringFind", "Find String");
    bStringStop_ = Button(search, "BStringStop", "Stop Search");
    // Stop Search takes the place of Find String only while a search runs.
    bStringStop_->hide();
    row->addWidget(cWinUtf_);
    row->addWidget(cbFromBegin_);
    row->addStretch();
    row->addWidget(bStringFind_);
    row->addWidget(bStringStop_);
    s->addLayout(row);
    iBar_ = new QProgressBar(search);
    iBar_->setObjectName("Ibar");
    iBar_->setTextVisible(false);
    iBar_->setMaximumHeight(12);
    s->addWidget(iBar_);
    column->addWidget(search);

    auto* result = new QGroupBox("Search Result", side);
    result->setObjectName("GBStrResult");
    auto* r = new QVBoxLayout(result);
    auto* line1 = new QHBoxLayout;
    leStrThisStr_ = Labelled(result, line1, "LEStrThisStr", "Searched:", true);
    leStrStrSize_ = Labelled(result, line1, "LEStrStrSize", "String size:", true);
    // The found string takes four parts of the row's width and its size one.
    line1->setStretch(0, 4);
    line1->setStretch(1, 1);
    r->addLayout(line1);
    cResUtf_ = CheckBox(result, "CResUtf", "UTF-8 Decoding");
    r->addWidget(cResUtf_);
    auto* line2 = new QHBoxLayout;
    leStrStartAddr_ = Labelled(result, line2, "LEStrStartAddr", "Start Address: ", true);
    leStrStopAddr_ = Labelled(result, line2, "LEStrStopAddr", "Stop Address: ", true);
    r->addLayout(line2);
    auto* line3 = new QHBoxLayout;
    cbEos_ = CheckBox(result, "CBeos", "Add End of String code (#0)");
    QPushButton* add = Button(result, "BAddStr", "Add to String Table");
    line3->addWidget(cbEos_);
    line3->addStretch();
    line3->addWidget(add);
    r->addLayout(line3);
    column->addWidget(result);

    auto* tableBox = new QGroupBox("String Replace Table", side);
    tableBox->setObjectName("GBStrReplaceTbl");
    auto* t = new QVBoxLayout(tableBox);
    sgStrReplaceTbl_ = new QTableWidget(tableBox);
    sgStrReplaceTbl_->setObjectName("SGStrReplaceTbl");
    sgStrReplaceTbl_->setToolTip("Table of strings");
    SetupGrid(sgStrReplaceTbl_, StrReplaceGridHeaders());
    sgStrReplaceTbl_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Wider than the classic 31, 78 and 76 so the check box and full addresses fit in Qt's fonts.
    const int widths[] = {44, 231, 90, 90, 232, 66, 36};
    for (int c = 0; c < 7; ++c) sgStrReplaceTbl_->setColumnWidth(c, widths[c]);
    // The context menu repeats Delete Selected, Delete All and Modify File; the buttons and the
    // menu entries call the same slots.
    sgStrReplaceTbl_->setContextMenuPolicy(Qt::ActionsContextMenu);
    QAction* miDeleteSelected = MenuItem(sgStrReplaceTbl_, "MIStrDeleteSelected", "Delete Selected");
    QAction* miDelete = MenuItem(sgStrReplaceTbl_, "MIStrDelete", "Delete All");
    auto* separator = new QAction(sgStrReplaceTbl_);
    separator->setSeparator(true);
    sgStrReplaceTbl_->addAction(separator);
    QAction* miModify = MenuItem(sgStrReplaceTbl_, "MIStrModify", "Modify File (Selected Strings)");
    t->addWidget(sgStrReplaceTbl_);
    auto* buttons = new QHBoxLayout;
    QPushButton* modify = Button(tableBox, "BStrModify", "Modify File");
    QPushButton* deleteAll = Button(tableBox, "BStrDelete", "Delete All");
    QPushButton* deleteSelected = Button(tableBox, "BStrDeleteSelected", "Delete Selected");
    QPushButton* selectAll = Button(tableBox, "BStrSelect", "Select All");
    QPushButton* unselectAll = Button(tableBox, "BStrUnselect", "Unselect All");
    for (QPushButton* b : {modify, deleteAll, deleteSelected, selectAll, unselectAll}) buttons->addWidget(b);
    t->addLayout(buttons);
    column->addWidget(tableBox, 1);

    connect(bStringFind_, &QPushButton::clicked, this, &StringsPage::BStringFindClick);
    connect(bStringStop_, &QPushButton::clicked, this, &StringsPage::BStringStopClick);
    connect(cWinUtf_, &QCheckBox::toggled, this, &StringsPage::CWinUtfClick);
    connect(cbFromBegin_, &QCheckBox::toggled, this, &StringsPage::CBFromBeginClick);
    connect(cResUtf_, &QCheckBox::toggled, this, &StringsPage::CResUtfClick);
    connect(add, &QPushButton::clicked, this, &StringsPage::BAddStrClick);
    connect(deleteAll, &QPushButton::clicked, this, &StringsPage::MIStrDeleteClick);
    connect(miDelete, &QAction::triggered, this, &StringsPage::MIStrDeleteClick);
    connect(deleteSelected, &QPushButton::clicked, this, &StringsPage::MIStrDeleteSelectedClick);
    connect(miDeleteSelected, &QAction::triggered, this, &StringsPage::MIStrDeleteSelectedClick);
    connect(modify, &QPushButton::clicked, this, &StringsPage::MIStrModifyClick);
    connect(miModify, &QAction::triggered, this, &StringsPage::MIStrModifyClick);
    connect(selectAll, &QPushButton::clicked, this, &StringsPage::BStrSelectClick);
    connect(unselectAll, &QPushButton::clicked, this, &StringsPage::BStrUnselectClick);
}

void StringsPage::BuildTableSide(QWidget* side) {
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    auto* box = new QGroupBox("Firmware String Table Search", side);
    box->setObjectName("GBStringTbl");
    column->addWidget(box);
    auto* v = new QVBoxLayout(box);

    auto* buttons = new QHBoxLayout;
    bStringTblSearch_ = Button(box, "BStringTblSearch", "Find Table");
    bStringTblStop_ = Button(box, "BStringTblStop", "Stop Search");
    bStringTblStop_->hide();
    bReadTbl_ = Button(box, "BReadTbl", "Read Table");
    // Read stays disabled until a table search or ReadLanguagesFrom fills the language lists.
    bReadTbl_->setEnabled(false);
    bEditStr_ = Button(box, "BEditStr", "Edit Selected");
    bDelLang_ = Button(box, "BDelLang", "Delete Language");
    for (QPushButton* b : {bStringTblSearch_, bStringTblStop_, bReadTbl_, bEditStr_, bDelLang_})
        buttons->addWidget(b);
    v->addLayout(buttons);

    auto* lists = new QGridLayout;
    auto* l1 = new QLabel("Messages Lang:", box);
    l1->setObjectName("LStrLang");
    auto* l2 = new QLabel("Menu Language:", box);
    l2->setObjectName("LStrLang2");
    cStrLang_ = new QComboBox(box);
    cStrLang_->setObjectName("CStrLang");
    cStrLang2_ = new QComboBox(box);
    cStrLang2_->setObjectName("CStrLang2");
    lists->addWidget(l1, 0, 0);
    lists->addWidget(cStrLang_, 0, 1);
    lists->addWidget(l2, 1, 0);
    lists->addWidget(cStrLang2_, 1, 1);
    lists->setColumnStretch(1, 1);
    v->addLayout(lists);
    cbTblUtf_ = CheckBox(box, "CBTblUTF", "Decode UTF-8");
    // Table rows are shown through Utf8ToCyr unless this box is cleared.
    cbTblUtf_->setChecked(true);
    v->addWidget(cbTblUtf_);

    sgStringTbl_ = new QTableWidget(box);
    sgStringTbl_->setObjectName("SGStringTbl");
    sgStringTbl_->setToolTip("Firmware String Table");
    SetupGrid(sgStringTbl_, QStringList{"Address", "String"});
    sgStringTbl_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Width 66 plus 24 for the hex address column.
    sgStringTbl_->setColumnWidth(0, 66 + 24);
    sgStringTbl_->setColumnWidth(1, 197);
    sgStringTbl_->setContextMenuPolicy(Qt::ActionsContextMenu);
    QAction* import = MenuItem(sgStringTbl_, "ImportTable1", "Import Table");
    QAction* exportTable = MenuItem(sgStringTbl_, "ExportTable1", "Export Table");
    auto* separator = new QAction(sgStringTbl_);
    separator->setSeparator(true);
    sgStringTbl_->addAction(separator);
    QAction* recalc = MenuItem(sgStringTbl_, "ReCalculateTable1", "ReCalculate Table");
    QAction* patch = MenuItem(sgStringTbl_, "CreatePatchforTable1", "Create Patch for Table");
    v->addWidget(sgStringTbl_, 1);

    auto* main = new QVBoxLayout;
    QLabel* label = nullptr;
    leStrMain_ = MakeLabelledEdit(box, "LEStrMain", "String: ", &label);
    leStrMain_->setReadOnly(true);
    main->addWidget(label);
    main->addWidget(leStrMain_);
    v->addLayout(main);
    pStrFind_ = new QProgressBar(box);
    pStrFind_->setObjectName("PStrFind");
    pStrFind_->setTextVisible(false);
    pStrFind_->setMaximumHeight(12);
    v->addWidget(pStrFind_);

    connect(bStringTblSearch_, &QPushButton::clicked, this, &StringsPage::BStringTblSearchClick);
    connect(bStringTblStop_, &QPushButton::clicked, this, &StringsPage::BStringTblStopClick);
    connect(bReadTbl_, &QPushButton::clicked, this, &StringsPage::BReadTblClick);
    connect(bEditStr_, &QPushButton::clicked, this, &StringsPage::BEditStrClick);
    connect(bDelLang_, &QPushButton::clicked, this, &StringsPage::BDelLangClick);
    // QComboBox::activated fires only on a user's choice, so the setCurrentIndex calls in
    // ShowLanguageLists and CStrLangChange read nothing on their own.
    connect(cStrLang_, &QComboBox::activated, this, [this] { CStrLangChange(cStrLang_); });
    connect(cStrLang2_, &QComboBox::activated, this, [this] { CStrLangChange(cStrLang2_); });
    connect(sgStringTbl_, &QTableWidget::itemSelectionChanged, this, &StringsPage::SGStringTblClick);
    // Switching the decoding redraws every row and the string under the cursor.
    connect(cbTblUtf_, &QCheckBox::toggled, this, [this] {
        ShowStringTable();
        SGStringTblClick();
    });
    connect(import, &QAction::triggered, this, &StringsPage::ImportTable1Click);
    connect(exportTable, &QAction::triggered, this, &StringsPage::ExportTable1Click);
    connect(recalc, &QAction::triggered, this, &StringsPage::ReCalculateTable1Click);
    connect(patch, &QAction::triggered, this, &StringsPage::CreatePatchforTable1Click);
}

void StringsPage::FirmwareOpened() {
    // A new firmware makes every queued replacement and the language state useless, so all of it
    // goes, and Read waits for a new table search.
    table_.DeleteAll();
    ClearGrid(sgStrReplaceTbl_);
    cStrLang_->clear();
    cStrLang2_->clear();
    ClearLanguageTable();
    bReadTbl_->setEnabled(false);
}

// ---- Search and replace ----

void StringsPage::BStringFindClick() {
    if (!ws().firmwareOpen) return;
    // An empty search text is refused with message 7.
    if (leStrSearch_->text().isEmpty()) {
        prompts().Warning(main_.Msg(7));
        return;
    }
    // While the search runs, Stop Search is the only one of these controls in reach; it sets
    // ws().stopSearch through BStringStopClick.
    bStringFind_->hide();
    bStringStop_->show();
    for (QWidget* w : std::initializer_list<QWidget*>{leStrSearch_, cWinUtf_, cbFromBegin_})
        w->setEnabled(false);

    StringQuery query{FromQ(leStrSearch_->text()), cWinUtf_->isChecked(), cbFromBegin_->isChecked(),
                      ws().model.startAddr};
    AppProgress progress(iBar_, ws());
    // FindString runs to its end here, starting from ws().searchCursor. It may change
    // query.fromBegin, which the box then shows.
    FoundString found = FindString(ws().Data(), ws().searchCursor, query, progress);
    cbFromBegin_->setChecked(query.fromBegin);

    bStringFind_->show();
    bStringStop_->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{leStrSearch_, cWinUtf_, cbFromBegin_})
        w->setEnabled(true);
    // A negative address means nothing was found; the result fields keep the previous hit.
    if (found.address < 0) {
        prompts().Warning(main_.Msg(9));
        return;
    }
    // A plain search hit has no pointer slot, so any slot left by Edit Selected is dropped.
    ws().languages.editedPointerSlot = 0;
    // thisStr_ holds the text as shown, converted by Utf8ToCyr when UTF-8 Decoding is checked; the
    // size field is the raw byte count.
    thisStr_ = cResUtf_->isChecked() ? Utf8ToCyr(found.bytes) : found.bytes;
    leStrStrSize_->setText(QString::number(found.bytes.size()));
    // The stop address is inclusive: 5 bytes at 0x1000 end at 0x1004.
    leStrStopAddr_->setText(
        ToQ(HexAddress(static_cast<uint32_t>(found.address + static_cast<int64_t>(found.bytes.size()) - 1))));
    ShowFoundString();
    leStrStartAddr_->setText(ToQ(HexAddress(static_cast<uint32_t>(found.address))));
}

void StringsPage::BStringStopClick() {
    if (ws().firmwareOpen) ws().stopSearch = true;
}

void StringsPage::ShowFoundString() { leStrThisStr_->setText(ToQ(thisStr_)); }

void StringsPage::CWinUtfClick() {
    // Putting the box back fires this again; that second call only clears the guard.
    if (cWinUtfGuard_) {
        cWinUtfGuard_ = false;
        return;
    }
    if (!ws().firmwareOpen) return;
    // Changing the search encoding asks message 8. Yes clears every search field and thisStr_; no
    // puts the box back.
    if (prompts().Question(main_.Msg(8))) {
        for (QLineEdit* e :
             {leStrSearch_, leStrReplace_, leStrStartAddr_, leStrStopAddr_, leStrThisStr_, leStrStrSize_})
            e->clear();
        thisStr_.clear();
        return;
    }
    // The guard makes the toggled signal from the next line return at once.
    cWinUtfGuard_ = true;
    cWinUtf_->setChecked(!cWinUtf_->isChecked());
}

void StringsPage::CBFromBeginClick() {
    // Checking From begin empties the progress bar; clearing it leaves the bar as it is.
    if (cbFromBegin_->isChecked()) iBar_->setValue(0);
}

void StringsPage::CResUtfClick() {
    if (!ws().firmwareOpen) return;
    // Each toggle converts the kept text in place, with Utf8ToCyr when checked and CyrToUtf8 when
    // cleared, so repeated toggles convert it back and forth.
    thisStr_ = cResUtf_->isChecked() ? Utf8ToCyr(thisStr_) : CyrToUtf8(thisStr_);
    ShowFoundString();
}

void StringsPage::BAddStrClick() {
    if (!ws().firmwareOpen) return;
    AddRequest r;
    r.search = FromQ(leStrSearch_->text());
    r.replace = FromQ(leStrReplace_->text());
    r.found = thisStr_;
    r.startAddrText = FromQ(leStrStartAddr_->text());
    r.sizeText = FromQ(leStrStrSize_->text());
    r.endOfString = cbEos_->isChecked();
    r.utf8 = cWinUtf_->isChecked();
    // A pointer slot from Edit Selected travels with the request; after a plain search it is 0.
    r.pointerSlot = ws().languages.editedPointerSlot;
    // An empty free-space list is searched before a longer string hears "not enough".
    OnDemandProgress progress(main_.StatusProgress(), ws());
    AddOutcome outcome = AddStringReplacement(
        ws(), table_, r, [this] { return prompts().Question(main_.Msg(49)); }, progress);
    switch (outcome) {
        // These two outcomes add no entry, so they return before any grid row is appended.
        case AddOutcome::NotEnoughInformation:
            prompts().Warning(main_.Msg(10));
            return;
        case AddOutcome::Duplicate:
            prompts().Warning(main_.Msg(5));
            return;
        case AddOutcome::NoFreeSpace:
            prompts().Warning(main_.Msg(50));
            break;
        case AddOutcome::Added:
        case AddOutcome::Placed:
            break;
    }
    // The grid row for the newest entry is appended, keeping grid row k matched to
    // table_.entries[k].
    AppendReplaceRow(table_.entries.back());
}

void StringsPage::AppendReplaceRow(const StrTable& e) {
    // Column 0 is left for the row's check mark. The end address is inclusive, so 4 bytes at
    // 0x2000 end at 0x2003, and column 6 holds the UTF-8 flag as 1 or 0.
    int row = AppendGridRow(sgStrReplaceTbl_, true);
    SetCell(sgStrReplaceTbl_, row, 1, ToQ(e.search));
    SetCell(sgStrReplaceTbl_, row, 2, ToQ(HexAddress(static_cast<uint32_t>(e.address))));
    SetCell(sgStrReplaceTbl_, row, 3, ToQ(HexAddress(static_cast<uint32_t>(e.address + e.length - 1))));
    SetCell(sgStrReplaceTbl_, row, 4, ToQ(e.shown));
    SetCell(sgStrReplaceTbl_, row, 5, QString::number(e.length));
    SetCell(sgStrReplaceTbl_, row, 6, e.utf8 ? "1" : "0");
}

std::vector<bool> StringsPage::CheckedRows() const {
    // Reads grid row k as the flag for entry k, so it depends on the grid and table_ staying in
    // step.
    std::vector<bool> checked(table_.entries.size());
    for (size_t k = 0; k < checked.size(); ++k)
        checked[k] = IsRowChecked(sgStrReplaceTbl_, static_cast<int>(k));
    return checked;
}

void StringsPage::MIStrDeleteClick() {
    if (!ws().firmwareOpen) return;
    ClearGrid(sgStrReplaceTbl_);
    table_.DeleteAll();
}

void StringsPage::MIStrDeleteSelectedClick() {
    if (!ws().firmwareOpen) return;
    std::vector<bool> checked = CheckedRows();
    // Entries leave table_ together with their free-space bookkeeping. Grid rows go from the last
    // checked one backwards so earlier indices stay valid: checked rows 1 and 3 are removed as 3,
    // then 1.
    table_.DeleteSelected(checked, ws().freeSpace);
    for (size_t k = checked.size(); k-- > 0;)
        if (checked[k]) DeleteGridRow(sgStrReplaceTbl_, static_cast<int>(k));
}

void StringsPage::MIStrModifyClick() {
    if (!ws().firmwareOpen) return;
    // An empty table only reports message 467.
    if (table_.entries.empty()) {
        main_.ShowResult(main_.Msg(467));
        return;
    }
    // Modify returns one outcome per entry, in entry order.
    std::vector<ModifyOutcome> outcomes = table_.Modify(CheckedRows(), ws().freeSpace, ws().journal);
    for (ModifyOutcome o : outcomes)
        if (o == ModifyOutcome::AllocationFailed) prompts().Warning(main_.Msg(52));
    // Every row that is not Kept leaves the grid, again from the back: outcomes {Recorded, Kept,
    // AllocationFailed} delete row 2, then row 0.
    for (size_t k = outcomes.size(); k-- > 0;)
        if (outcomes[k] != ModifyOutcome::Kept) DeleteGridRow(sgStrReplaceTbl_, static_cast<int>(k));
    const auto recorded = std::count(outcomes.begin(), outcomes.end(), ModifyOutcome::Recorded);
    const auto failed = std::count(outcomes.begin(), outcomes.end(), ModifyOutcome::AllocationFailed);
    // Message 466 gets the recorded and failed counts, 1 and 1 in that example; when both are
    // zero, message 467 is shown instead.
    main_.ShowResult(recorded + failed == 0 ? main_.Msg(467) : main_.Msg(466).arg(recorded).arg(failed));
}

void StringsPage::BStrSelectClick() {
    for (int r = 0; r < sgStrReplaceTbl_->rowCount(); ++r) SetRowChecked(sgStrReplaceTbl_, r, true);
}

void StringsPage::BStrUnselectClick() {
    for (int r = 0; r < sgStrReplaceTbl_->rowCount(); ++r) SetRowChecked(sgStrReplaceTbl_, r, false);
}

// ---- Language tables ----

void StringsPage::ClearLanguageTable() {
    // Drops the read language rows from the workspace as well as from the grid and the string
    // field.
    ws().languages.ClearTable();
    ClearGrid(sgStringTbl_);
    leStrMain_->clear();
}

QString StringsPage::ShownString(const std::string& bytes) const {
    // The decoding follows the table's own Decode UTF-8 box, apart from the search side's boxes.
    return ToQ(cbTblUtf_->isChecked() ? Utf8ToCyr(bytes) : bytes);
}

void StringsPage::ShowStringTable() {
    const std::vector<TableRow>& rows = ws().languages.table.rows;
    // Blocking signals keeps the rebuild from firing itemSelectionChanged into SGStringTblClick
    // row by row; screen updates are held off until all cells are set.
    QSignalBlocker block(sgStringTbl_);
    sgStringTbl_->setUpdatesEnabled(false);
    ClearGrid(sgStringTbl_);
    const int n = static_cast<int>(rows.size());
    // The grid keeps at least one row; with no rows it is an empty placeholder that
    // SGStringTblClick and BEditStrClick ignore.
    sgStringTbl_->setRowCount(std::max(1, n));
    for (int r = 0; r < n; ++r) {
        SetCell(sgStringTbl_, r, 0, ToQ(HexAddress(rows[r].address)));
        SetCell(sgStringTbl_, r, 1, ShownString(rows[r].bytes));
    }
    sgStringTbl_->setUpdatesEnabled(true);
}

void StringsPage::ShowLanguageLists() {
    cStrLang_->clear();
    cStrLang2_->clear();
    for (const auto& h : ws().languages.headers)
        (h.group == 0 ? cStrLang_ : cStrLang2_)->addItem(ToQ(LanguageEntryText(h)));
    // Neither list starts with a choice; a language is read only once one is picked.
    cStrLang_->setCurrentIndex(-1);
    cStrLang2_->setCurrentIndex(-1);
}

std::optional<size_t> StringsPage::ChosenLanguage() {
    // The messages list wins when both hold a choice; CStrLangChange keeps only one set.
    if (cStrLang_->currentIndex() >= 0) return ws().languages.InGroup(0, cStrLang_->currentIndex());
    if (cStrLang2_->currentIndex() >= 0) return ws().languages.InGroup(1, cStrLang2_->currentIndex());
    return std::nullopt;
}

void StringsPage::BStringTblSearchClick() {
    if (!ws().firmwareOpen) return;
    bStringTblSearch_->hide();
    bStringTblStop_->show();
    // Edit and Read stay disabled unless the search finds a table; both tables and all language
    // state are cleared before it.
    bEditStr_->setEnabled(false);
    bReadTbl_->setEnabled(false);
    table_.DeleteAll();
    ClearGrid(sgStrReplaceTbl_);
    ws().languages.Clear();
    ShowLanguageLists();
    ClearLanguageTable();

    AppProgress progress(pStrFind_, ws());
    // Runs to its end here; Stop Search sets ws().stopSearch through BStringTblStopClick.
    const bool found = FindLanguageTables(ws().languages, ws().Data(), ws().model.strings,
                                          ws().model.startAddr, ws().searchCursor, progress);
    bStringTblSearch_->show();
    bStringTblStop_->hide();
    if (!found) {
        prompts().Warning(main_.Msg(16));
        return;
    }
    ShowLanguageLists();
    bEditStr_->setEnabled(true);
    bReadTbl_->setEnabled(true);
    prompts().Information(main_.Msg(9));
}

void StringsPage::ReadLanguagesFrom(int64_t offset) {
    if (!ws().firmwareOpen) return;
    ws().languages.Clear();
    ShowLanguageLists();
    ClearLanguageTable();
    AppProgress progress(pStrFind_, ws());
    // The headers come straight from the scan at offset, with no table search before it.
    ws().languages.headers = ScanLanguageHeaders(ws().Data(), offset, progress);
    ShowLanguageLists();
    bEditStr_->setEnabled(true);
    bReadTbl_->setEnabled(true);
    // Read from elsewhere (Find All Resources), the page would otherwise be blank: show the first
    // language at once.
    for (QComboBox* list : {cStrLang_, cStrLang2_}) {
        // The messages list is tried first; the first list with entries is chosen and read.
        if (list->count() == 0) continue;
        list->setCurrentIndex(0);
        CStrLangChange(list);
        break;
    }
}

void StringsPage::BStringTblStopClick() {
    if (ws().firmwareOpen) ws().stopSearch = true;
}

void StringsPage::CStrLangChange(QComboBox* chosen) {
    QComboBox* other = chosen == cStrLang_ ? cStrLang2_ : cStrLang_;
    // Clearing the other list lets ChosenLanguage return this one.
    other->setCurrentIndex(-1);
    BReadTblClick();
}

void StringsPage::BReadTblClick() {
    if (!ws().firmwareOpen) return;
    std::optional<size_t> chosen = ChosenLanguage();
    if (!chosen) return;
    ReadLanguageOutcome outcome = ReadLanguage(ws().languages, ws().Data(), *chosen);
    // For a language that does not exist, the shown table is left as it was.
    if (outcome == ReadLanguageOutcome::NoSuchLanguage) return;
    ShowStringTable();
    leStrMain_->clear();
    // A deleted language is still shown, followed by the kMsgDeletedChosen warning.
    if (outcome == ReadLanguageOutcome::Deleted) prompts().Warning(main_.Msg(kMsgDeletedChosen));
}

void StringsPage::SGStringTblClick() {
    const std::vector<TableRow>& rows = ws().languages.table.rows;
    int row = sgStringTbl_->currentRow();
    // Ignores the placeholder row of an empty table.
    if (row < 0 || row >= static_cast<int>(rows.size())) return;
    leStrMain_->setText(ShownString(rows[row].bytes));
}

void StringsPage::BEditStrClick() {
    if (!ws().firmwareOpen) return;
    LanguageState& languages = ws().languages;
    int row = sgStringTbl_->currentRow();
    if (row < 0 || row >= static_cast<int>(languages.table.rows.size())) return;
    // The search side takes over the table's decoding.
    const bool utf8 = cbTblUtf_->isChecked();
    {
        // Taking the code page over from the table is no change of search; nothing to confirm.
        QSignalBlocker a(cResUtf_), b(cWinUtf_);
        cResUtf_->setChecked(utf8);
        cWinUtf_->setChecked(utf8);
    }
    const std::vector<uint32_t>& pointerSlots = languages.table.pointerSlots;
    // A row with a nonzero pointer slot passes it on to Add; a row past the slot list or with slot
    // 0 passes 0.
    languages.editedPointerSlot = row < static_cast<int>(pointerSlots.size()) && pointerSlots[row] > 0
                                      ? static_cast<int32_t>(pointerSlots[row])
                                      : 0;
    const TableRow& r = languages.table.rows[row];
    // The row's byte count gives the inclusive stop address: 3 bytes at 0x500 stop at 0x502.
    const auto n = static_cast<uint16_t>(r.bytes.size());
    leStrStartAddr_->setText(ToQ(HexAddress(r.address)));
    thisStr_ = utf8 ? Utf8ToCyr(r.bytes) : r.bytes;
    // The row text becomes the search text as well as the found string, so Add treats the row as
    // the text to replace.
    leStrSearch_->setText(ToQ(thisStr_));
    ShowFoundString();
    leStrStopAddr_->setText(ToQ(HexAddress(r.address + n - 1)));
    leStrStrSize_->setText(QString::number(n));
}

void StringsPage::BDelLangClick() {
    // Needs a read language table, then the user's yes to message 41, before the language choice
    // is even checked.
    if (!ws().firmwareOpen || ws().languages.table.rows.empty()) return;
    if (!prompts().Question(main_.Msg(41))) return;
    std::optional<size_t> chosen = ChosenLanguage();
    if (!chosen) return;
    DeleteLanguageResult result =
        DeleteLanguage(ws().languages, *chosen, ws().Data(), ws().journal, ws().freeSpace);
    if (result.outcome == DeleteLanguageOutcome::OtherStrings) {
        // Another language uses the same strings; the message names it and nothing is deleted.
        prompts().Warning(main_.Msg(342).arg(ToQ(LanguageEntryText(ws().languages.headers[result.other]))));
        return;
    }
    if (result.outcome != DeleteLanguageOutcome::Deleted) {
        // Other refusals get their own message; NoStrings returns silently.
        if (int refusal = DeleteRefusal(result.outcome)) prompts().Warning(main_.Msg(refusal));
        return;
    }
    QComboBox* list = ws().languages.headers[*chosen].group == 0 ? cStrLang_ : cStrLang2_;
    // The list keeps the entry but shows kDeletedLanguage in its place, and the read table is
    // cleared.
    list->setItemText(list->currentIndex(), kDeletedLanguage);
    ClearLanguageTable();
}

void StringsPage::ImportTable1Click() {
    LanguageTable& table = ws().languages.table;
    // Import needs a read table of at least two rows.
    if (!ws().firmwareOpen || table.rows.size() < 2) return;
    QString path = prompts().OpenFile(kTableFilter);
    if (path.isEmpty()) return;
    auto file = ReadWholeFile(QToUtf8(path));
    if (!file) {
        prompts().Warning(main_.Msg(58) + "\n" + main_.Msg(101).arg(path));
        return;
    }
    // The file must hold as many rows as the current table; any problem text stops the import,
    // with message 58 above it.
    ImportResult imported =
        ImportLanguageTable(*file, table.rows.size(), cbTblUtf_->isChecked(), ws().messages);
    if (!imported.problem.empty()) {
        prompts().Warning(main_.Msg(58) + "\n" + ToQ(imported.problem));
        return;
    }
    // Message 57 asks before the read rows are replaced.
    if (!prompts().Question(main_.Msg(57))) return;
    // The pointer slots stay: row k keeps the slot of row k of the table that was read.
    table.rows = std::move(imported.rows);
    ShowStringTable();
}

void StringsPage::ExportTable1Click() {
    if (!ws().firmwareOpen) return;
    QString path = prompts().SaveFile(kTableFilter);
    if (path.isEmpty()) return;
    // An existing file is overwritten only after a yes to message 4; success is silent.
    if (QFileInfo::exists(path) && !prompts().Question(main_.Msg(4))) return;
    std::string why =
        WriteWholeFile(QToUtf8(path), ExportLanguageTable(ws().languages.table.rows, cbTblUtf_->isChecked()));
    if (!why.empty())
        prompts().Warning(main_.Msg(100).arg(QDir::toNativeSeparators(path), Utf8ToQ(why)));
}

void StringsPage::ReCalculateTable1Click() {
    if (!ws().firmwareOpen) return;
    if (!prompts().Question(main_.Msg(59))) return;
    // Rewrites the rows in place and redraws them.
    RecalculateTable(ws().languages.table.rows);
    ShowStringTable();
}

void StringsPage::CreatePatchforTable1Click() {
    // Needs more than two pointer slots; the patch is recorded in ws().journal.
    if (!ws().firmwareOpen || ws().languages.table.pointerSlots.size() <= 2) return;
    CreateTablePatch(ws().languages.table, ws().journal);
}

}  // namespace quillon
