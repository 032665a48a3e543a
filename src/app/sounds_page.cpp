/*
 * Builds and drives the Sounds tab: a grid of melody rows, tools to find, read, save and load the
 * sound table, a link search with an address change, and an empty slot for the file browser. The
 * rows live in ws().soundTable, and each action that changes them ends in ShowTable. ShowTable
 * rebuilds the grid from the table and marks the rows that have pending journal changes. Export
 * and built-in playback take their bytes through RowBytes, which turns away a row whose address
 * and size do not fall inside the firmware. Renaming uses a hidden line edit laid over the name
 * cell: a double click opens it and ESndTblExit closes it.
 */
#include "app/sounds_page.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "app/app_progress.h"
#include "app/file_browser_group.h"
#include "app/grid.h"
#include "app/main_window.h"
#include "app/textconv.h"
#include "app/widgets.h"
#include "core/lines.h"
#include "core/paths.h"
#include "core/search.h"
#include "core/text.h"
#include "sounds/player.h"
#include "sounds/sound_table.h"
#include "workspace/edit_operations.h"
#include "workspace/workspace.h"

namespace quillon {

namespace {
// Caption and pattern pairs separated by '|', in the form the prompts' file dialogs are given.
const char kTableFilter[] = "Table (*.txt)|*.txt|All files|*.*";
const char kSoundFilter[] = "Sound/Music|*.mmf";
// Room for "0x" and eight hex digits, the form in which addresses are shown.
constexpr int kMaxAddressText = 10;
// The longest name the rename edit accepts.
constexpr int kMaxName = 64;
// Messages added for this page.
constexpr int kMsgCannotWrite = 171;
constexpr int kMsgCannotRead = 172;
constexpr int kMsgNotExported = 173;
constexpr int kMsgOutside = 174;
// Message numbers passed to main_.Msg; the last two report a melody replacement that ReplaceMelody
// turned down.
constexpr int kMsgRecordElsewhere = 360;
constexpr int kMsgNotAMelody = 361;

// The row's size as the table will hold it once the replacement is saved.
void SetRowSize(SoundTable& table, size_t index, int64_t size) {
    // Copies every row out, sets one size as decimal text, then rebuilds the table in the same
    // order with Clear and Append, so no row index moves. rows.at throws std::out_of_range when
    // index is past the last row.
    std::vector<SoundRow> rows = table.Rows();
    rows.at(index).size = std::to_string(size);
    table.Clear();
    for (SoundRow& r : rows) table.Append(std::move(r));
}

// Puts the label and its edit side by side in into, and caps the edit at kMaxAddressText
// characters.
QLineEdit* Labelled(QWidget* parent, QBoxLayout* into, const char* name, const char* caption) {
    QLabel* label = nullptr;
    QLineEdit* edit = MakeLabelledEdit(parent, name, caption, &label);
    edit->setMaxLength(kMaxAddressText);
    into->addWidget(label);
    into->addWidget(edit);
    return edit;
}

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }
// Both views borrow their argument's bytes without copying, so the string or buffer must outlive
// every use of the view.
std::string_view AsChars(ByteView b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }
ByteView AsBytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
}  // namespace

SoundsPage::SoundsPage(MainWindow& main) : Page(main, "TSSounds") {
    auto* layout = new QHBoxLayout(this);

    auto* list = new QGroupBox("Sounds", this);
    list->setObjectName("GBSounds");
    auto* l = new QVBoxLayout(list);
    sgSoundTbl_ = new QTableWidget(list);
    sgSoundTbl_->setObjectName("SGSoundTbl");
    sgSoundTbl_->setToolTip("This is Finded Sounds");
    SetupGrid(sgSoundTbl_, QStringList{"Name", "Address", "Size", "Type"});
    sgSoundTbl_->setSelectionBehavior(QAbstractItemView::SelectItems);
    sgSoundTbl_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgSoundTbl_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The address column is wider than the classic 72 so "0x" and eight digits fit in Qt's fonts.
    const int widths[] = {184, 88, 65, 47};
    for (int c = 0; c < 4; ++c) sgSoundTbl_->setColumnWidth(c, widths[c]);
    l->addWidget(sgSoundTbl_);
    // Parented to the grid's viewport, so the cell rectangle from visualRect, which is in viewport
    // coordinates, serves as its geometry unchanged. It stays hidden until a name cell is
    // double-clicked.
    eSndTbl_ = new QLineEdit(sgSoundTbl_->viewport());
    eSndTbl_->setObjectName("ESndTbl");
    eSndTbl_->setMaxLength(kMaxName);
    eSndTbl_->hide();
    auto* scanRow = new QHBoxLayout;
    // In Qt button text "&&" shows one ampersand; a single one would mark a shortcut letter.
    QPushButton* bFind = Button(list, "BSndFind", "Find Sounds&&Music");
    QPushButton* bExport = Button(list, "BSndExport", "Export Sound/Music");
    QPushButton* bExportAll = Button(list, "BExportAllSnd", "Export All Sounds");
    for (QPushButton* b : {bFind, bExport, bExportAll}) scanRow->addWidget(b);
    l->addLayout(scanRow);
    auto* replaceRow = new QHBoxLayout;
    QPushButton* bReplace = Button(list, "BSndReplace", "Replace Sound/Music to Selected file");
    bsndStopPlay_ = Button(list, "BsndStopPlay", "Stop Playing");
    // Play enables it while a melody plays, and the player's finish callback disables it again.
    bsndStopPlay_->setEnabled(false);
    replaceRow->addWidget(bReplace);
    replaceRow->addWidget(bsndStopPlay_);
    l->addLayout(replaceRow);
    // Stretch factors 5, 2 and 4 share the spare width between the list, the tools and the browser
    // slot.
    layout->addWidget(list, 5);

    auto* tools = new QWidget(this);
    auto* t = new QVBoxLayout(tools);
    t->setContentsMargins(0, 0, 0, 0);
    auto* tableBox = new QGroupBox("Sounds Table", tools);
    tableBox->setObjectName("GBSoundTbl");
    auto* tb = new QVBoxLayout(tableBox);
    leSoundTblAddr_ = Labelled(tableBox, tb, "LESoundTblAddr", "Table addr: ");
    QPushButton* bFindTbl = Button(tableBox, "BSndFindTbl", "Find Sounds Table");
    QPushButton* bReadTbl = Button(tableBox, "BSndReadTbl", "Read Sounds Table");
    QPushButton* bSaveTbl = Button(tableBox, "BSndSaveTbl", "Save Table to File");
    QPushButton* bOpenTbl = Button(tableBox, "BSndOpenTbl", "Open Table from File");
    for (QPushButton* b : {bFindTbl, bReadTbl, bSaveTbl, bOpenTbl}) tb->addWidget(b);
    pbSoundTbl_ = new QProgressBar(tableBox);
    pbSoundTbl_->setObjectName("PBSoundTbl");
    pbSoundTbl_->setTextVisible(false);
    pbSoundTbl_->setMaximumHeight(12);
    tb->addWidget(pbSoundTbl_);
    t->addWidget(tableBox);

    auto* linkBox = new QGroupBox("Sound Links", tools);
    linkBox->setObjectName("GBSndLinks");
    auto* lb = new QVBoxLayout(linkBox);
    QPushButton* bFindAddr = Button(linkBox, "BSndFindAddr", "Find Sound Link");
    lb->addWidget(bFindAddr);
    sgSndFinded_ = new QTableWidget(linkBox);
    sgSndFinded_->setObjectName("SGSndFinded");
    SetupGrid(sgSndFinded_, QStringList{"Address"});
    sgSndFinded_->setColumnWidth(0, 88);
    sgSndFinded_->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgSndFinded_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    sgSndFinded_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lb->addWidget(sgSndFinded_, 1);
    leSndNewAddr_ = Labelled(linkBox, lb, "LESndNewAddr", "New addr: ");
    QPushButton* bChange = Button(linkBox, "BSndChngAddr", "Change Sound Addr");
    lb->addWidget(bChange);
    t->addWidget(linkBox, 1);
    layout->addWidget(tools, 2);

    // An empty host returned by FileBrowserSlot; the replace button reads its files from
    // main_.FileBrowser().
    browserSlot_ = new QWidget(this);
    browserSlot_->setObjectName("SoundsBrowserSlot");
    auto* slotLayout = new QVBoxLayout(browserSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browserSlot_, 4);

    connect(bFind, &QPushButton::clicked, this, &SoundsPage::BSndFindClick);
    connect(bFindTbl, &QPushButton::clicked, this, &SoundsPage::BSndFindTblClick);
    connect(bReadTbl, &QPushButton::clicked, this, &SoundsPage::BSndReadTblClick);
    connect(bSaveTbl, &QPushButton::clicked, this, &SoundsPage::BSndSaveTblClick);
    connect(bOpenTbl, &QPushButton::clicked, this, &SoundsPage::BSndOpenTblClick);
    connect(bExport, &QPushButton::clicked, this, &SoundsPage::BSndExportClick);
    connect(bExportAll, &QPushButton::clicked, this, &SoundsPage::BExportAllSndClick);
    connect(bReplace, &QPushButton::clicked, this, &SoundsPage::BSndReplaceClick);
    connect(bFindAddr, &QPushButton::clicked, this, &SoundsPage::BSndFindAddrClick);
    connect(bChange, &QPushButton::clicked, this, &SoundsPage::BSndChngAddrClick);
    connect(bsndStopPlay_, &QPushButton::clicked, this, &SoundsPage::BsndStopPlayClick);
    connect(sgSoundTbl_, &QTableWidget::cellDoubleClicked, this, &SoundsPage::SGSoundTblDblClick);
    // Enter and the loss of focus both end the renaming.
    connect(eSndTbl_, &QLineEdit::editingFinished, this, &SoundsPage::ESndTblExit);
    // A column resize on either grid runs StringGridMouseUp on that grid; the grid is the context
    // object, so the connection ends with it.
    for (QTableWidget* grid : {sgSoundTbl_, sgSndFinded_})
        connect(grid->horizontalHeader(), &QHeaderView::sectionResized, grid,
                [grid] { StringGridMouseUp(grid); });
}

void SoundsPage::FirmwareOpened() {
    // The workspace has emptied the list; the grid follows.
    ShowTable();
}

void SoundsPage::ShowTable() {
    const SoundTable& table = ws().soundTable;
    // Clearing the grid loses the current row, so its index is kept and restored at the end when
    // the rebuilt grid still has that row.
    const int current = sgSoundTbl_->currentRow();
    ClearGrid(sgSoundTbl_);
    for (size_t i = 0; i < table.Count(); ++i) {
        const SoundRow& r = table.Row(i);
        const int row = AppendGridRow(sgSoundTbl_, false);
        SetCell(sgSoundTbl_, row, 0, ToQ(r.name));
        SetCell(sgSoundTbl_, row, 1, ToQ(r.address));
        SetCell(sgSoundTbl_, row, 2, ToQ(r.size));
        SetCell(sgSoundTbl_, row, 3, ToQ(r.type));
        // A row without a readable address is never marked. Otherwise it is marked when a journal
        // sound change starts at its address and ChangesPendingAt still reports that range as
        // pending.
        const auto address = table.Address(i);
        bool pending = false;
        for (const SoundChange& change : ws().journal.Sounds())
            pending = pending || (address && static_cast<uint32_t>(change.address) == *address &&
                                  ChangesPendingAt(change.address, change.size));
        MarkGridRow(sgSoundTbl_, row, pending);
    }
    if (current >= 0 && current < sgSoundTbl_->rowCount()) sgSoundTbl_->setCurrentCell(current, 0);
}

// Journal changes move the pending marks, so the grid is rebuilt.
void SoundsPage::PendingChangesChanged() { ShowTable(); }

std::optional<size_t> SoundsPage::CurrentRow() const {
    const int row = sgSoundTbl_->currentRow();
    const SoundTable& table = main_.Ws().soundTable;
    // A current row beyond the table, or one whose name is empty, counts as no selection, so
    // export and replace ignore it.
    if (row < 0 || static_cast<size_t>(row) >= table.Count() || table.Row(row).name.empty())
        return std::nullopt;
    return static_cast<size_t>(row);
}

std::optional<ByteView> SoundsPage::RowBytes(size_t row) {
    const SoundTable& table = ws().soundTable;
    const auto address = table.Address(row);
    const auto size = table.Size(row);
    const int64_t firmwareSize = ws().FirmwareSize();
    // The size is tested against the room left after the address instead of adding the two; the
    // subtraction cannot overflow because the address was first checked to be below the firmware
    // size. Example: a firmware of 0x100000 bytes, address 0xFFFF0 and size 0x20 leave room for
    // 0x10 bytes, so the row is refused.
    if (!address || !size || *size <= 0 || *address >= firmwareSize || *size > firmwareSize - *address) {
        prompts().Warning(main_.Msg(kMsgOutside).arg(ToQ(table.Row(row).name)));
        return std::nullopt;
    }
    return ws().Data().subspan(*address, static_cast<size_t>(*size));
}

bool SoundsPage::MayWrite(const QString& path) { return MayReplace(path); }

void SoundsPage::BSndFindClick() {
    if (!ws().firmwareOpen) return;
    // The old rows go before the scan, so a scan that finds nothing leaves an empty grid.
    ws().soundTable.Clear();
    std::vector<SoundLocation> found;
    {
        // The braces end the progress object's life before the results are stored and the message
        // is shown.
        AppProgress progress(pbSoundTbl_, ws());
        found = ScanSounds(ws().Data(), ws().searchCursor, ws().model.startAddr, progress);
    }
    ws().soundTable.Assign(found);
    ShowTable();
    // Message 9 appears after every scan, whether or not anything was found.
    prompts().Information(main_.Msg(9));
}

void SoundsPage::BSndFindTblClick() {
    if (!ws().firmwareOpen) return;
    // The field and the rows are cleared first, so a failed search leaves no stale address or
    // rows. A found table is only shown as an address; Read Sounds Table reads it.
    leSoundTblAddr_->clear();
    ws().soundTable.Clear();
    ShowTable();
    int64_t table = -1;
    {
        AppProgress progress(pbSoundTbl_, ws());
        table =
            FindSoundTable(ws().Data(), ws().searchCursor, ws().model.sounds, ws().model.startAddr, progress);
    }
    // A negative result means no table was found.
    if (table < 0) {
        prompts().Warning(main_.Msg(30));
        return;
    }
    leSoundTblAddr_->setText(ToQ(HexAddress(static_cast<uint32_t>(table))));
    prompts().Information(main_.Msg(9));
}

void SoundsPage::BSndReadTblClick() {
    if (!ws().firmwareOpen || leSoundTblAddr_->text().isEmpty()) return;
    // The normalized text is written back, so the field shows exactly what was parsed.
    const std::string cleaned = NormalizeHexText(FromQ(leSoundTblAddr_->text()));
    leSoundTblAddr_->setText(ToQ(cleaned));
    const uint32_t table = ParseHexAddress(cleaned);
    // Only the start address is checked against the firmware; the read length comes from the
    // model's soundTblLen.
    if (table >= ws().FirmwareSize()) {
        prompts().Warning(main_.Msg(3));
        return;
    }
    ws().soundTable.Assign(ReadSoundTable(ws().Data(), table, ws().model.soundTblLen));
    ShowTable();
}

void SoundsPage::BSndSaveTblClick() {
    if (!ws().firmwareOpen) return;
    const QString path = prompts().SaveFile(kTableFilter);
    // A declined overwrite ends the action silently.
    if (path.isEmpty() || !MayWrite(path)) return;
    // WriteWholeFile returns an empty string on success and a reason otherwise, as every caller on
    // this page relies on.
    const std::string why = WriteWholeFile(QToUtf8(path), ws().soundTable.SaveText());
    if (!why.empty())
        prompts().Warning(main_.Msg(kMsgCannotWrite).arg(Native(path), Utf8ToQ(why)));
    else
        main_.ShowResult(main_.Msg(501).arg(Native(path)));
}

void SoundsPage::BSndOpenTblClick() {
    if (!ws().firmwareOpen) return;
    const QString path = prompts().OpenFile(kTableFilter);
    if (path.isEmpty()) return;
    const auto text = ReadWholeFile(QToUtf8(path));
    if (!text) {
        prompts().Warning(main_.Msg(kMsgCannotRead).arg(Native(path), "it cannot be opened"));
        return;
    }
    // The table takes the file's contents through LoadText and the grid is rebuilt from it;
    // nothing in the firmware data is touched.
    ws().soundTable.LoadText(*text);
    ShowTable();
}

void SoundsPage::BSndExportClick() {
    if (!ws().firmwareOpen) return;
    const auto row = CurrentRow();
    if (!row) return;
    // The suggested name comes from the table: it must not lead the dialog out of its folder.
    const QString name = ToQ(SafeFileName(ws().soundTable.Row(*row).name));
    const QString path = prompts().SaveFile(kSoundFilter, name + ".mmf");
    if (path.isEmpty() || !MayWrite(path)) return;
    // The bytes are taken only after the path is accepted; RowBytes shows its own warning when the
    // row lies outside the firmware.
    const auto bytes = RowBytes(*row);
    if (!bytes) return;
    const std::string why = WriteWholeFile(QToUtf8(path), AsChars(*bytes));
    if (!why.empty())
        prompts().Warning(main_.Msg(kMsgCannotWrite).arg(Native(path), Utf8ToQ(why)));
    else
        main_.ShowResult(main_.Msg(497).arg(Native(path)));
}

void SoundsPage::BExportAllSndClick() {
    if (!ws().firmwareOpen) return;
    const QString chosen = prompts().SaveFile(kSoundFilter);
    if (chosen.isEmpty()) return;
    const SoundTable& table = ws().soundTable;
    const int64_t firmwareSize = ws().FirmwareSize();
    // Collects each failed row with its reason for one warning at the end.
    QStringList notExported;
    int exported = 0;
    for (size_t i = 0; i < table.Count(); ++i) {
        if (table.Row(i).name.empty()) continue;
        // Files are numbered by table position from 1, not by how many were written, so a skipped
        // row leaves a gap in the numbers.
        const QString target = Utf8ToQ(ExportAllName(QToUtf8(chosen), i + 1));
        // Rows whose file the user declines to overwrite, and rows with no size or a size outside
        // 1..kMaxSoundSize, are skipped without being listed.
        if (!MayWrite(target)) continue;
        const auto size = table.Size(i);
        if (!size || *size < 1 || *size > kMaxSoundSize) continue;
        const auto address = table.Address(i);
        const QString name = ToQ(table.Row(i).name);
        // The same bounds rule as RowBytes, but each failure goes into the list instead of its own
        // warning.
        if (!address || *address >= firmwareSize || *size > firmwareSize - *address) {
            notExported << name + ": " + main_.Msg(kMsgOutside).arg(name);
            continue;
        }
        const std::string why = WriteWholeFile(
            QToUtf8(target), AsChars(ws().Data().subspan(*address, static_cast<size_t>(*size))));
        if (!why.empty())
            notExported << Native(target) + ": " + Utf8ToQ(why);
        else
            ++exported;
    }
    // The result gives the count actually written and the name ExportAllName gives number 1.
    main_.ShowResult(main_.Msg(498).arg(exported).arg(Native(Utf8ToQ(ExportAllName(QToUtf8(chosen), 1)))));
    if (!notExported.isEmpty()) prompts().Warning(main_.Msg(kMsgNotExported) + "\n" + notExported.join("\n"));
}

void SoundsPage::BSndReplaceClick() {
    if (!ws().firmwareOpen) return;
    const QStringList selected = main_.FileBrowser()->SelectedFiles();
    const auto row = CurrentRow();
    // Needs both a file selected in the browser and a named current row; only the first selected
    // file is used.
    if (selected.isEmpty() || !row) return;
    const QString file = selected.front();
    // A plain substring test, as the firmware's own tools did: ".MMF" is not taken.
    if (!file.contains(".mmf")) {
        prompts().Warning(main_.Msg(28));
        return;
    }
    // The user confirms before the file is even read.
    if (!prompts().Question(main_.Msg(29))) return;
    const auto data = ReadWholeFile(QToUtf8(file));
    if (!data) {
        prompts().Warning(main_.Msg(kMsgCannotRead).arg(Native(file), "it cannot be opened"));
        return;
    }
    // ReplaceMelody calls the lambda to ask message 27 when it needs the user's consent; a refusal
    // comes back as a status that the default branch handles.
    const EditResult result =
        ReplaceMelody(ws(), *row, AsBytes(*data), [this] { return prompts().Question(main_.Msg(27)); });
    switch (result.status) {
        case EditStatus::kBadMelody:
            prompts().Warning(main_.Msg(kMsgNotAMelody).arg(Native(file), Utf8ToQ(result.detail)));
            break;
        case EditStatus::kBadSoundRecord:
            prompts().Warning(main_.Msg(kMsgRecordElsewhere)
                                  .arg(ToQ(HexAddress(static_cast<uint32_t>(result.linkAddress))),
                                       ToQ(HexAddress(static_cast<uint32_t>(result.address)))));
            break;
        case EditStatus::kCannotRecord:
            prompts().Warning(main_.Msg(kMsgCannotWrite).arg(Native(file), Utf8ToQ(result.detail)));
            break;
        case EditStatus::kDone:
            // The grid shows the size the table will hold, and marks the row as pending.
            SetRowSize(ws().soundTable, *row, result.size);
            ShowTable();
            // The message shows the new size and the row numbered from 1.
            main_.ShowResult(main_.Msg(502).arg(Native(file)).arg(result.size).arg(*row + 1));
            break;
        default:
            // No to the larger-size question: nothing more to say.
            break;
    }
}

void SoundsPage::BSndFindAddrClick() {
    if (!ws().firmwareOpen) return;
    const int row = sgSoundTbl_->currentRow();
    // The link search uses the address cell of the sound grid's current row; with no current row
    // or an empty cell it does nothing.
    const QString text = row >= 0 ? Cell(sgSoundTbl_, row, 1) : QString();
    if (text.trimmed().isEmpty()) return;
    const uint32_t address = ParseHexAddress(NormalizeHexText(FromQ(text)));
    std::vector<uint32_t> hits;
    {
        AppProgress progress(pbSoundTbl_, ws());
        // Earlier hits stay in the grid until the search has finished.
        hits = FindLinks(ws().Data(), address, ws().model.startAddr, progress);
    }
    ClearGrid(sgSndFinded_);
    for (uint32_t hit : hits)
        SetCell(sgSndFinded_, AppendGridRow(sgSndFinded_, false), 0, ToQ(HexAddress(hit)));
    prompts().Information(main_.Msg(9));
}

void SoundsPage::BSndChngAddrClick() {
    if (!ws().firmwareOpen) return;
    // Nothing happens without at least one hit in the list and a typed new address; message 19
    // then asks before anything is touched.
    if (Cell(sgSndFinded_, 0, 0).isEmpty() || leSndNewAddr_->text().isEmpty()) return;
    if (!prompts().WarningQuestion(main_.Msg(19))) return;
    // A std::set merges overlapping selection ranges and keeps the rows in ascending order; with
    // no selection, the current hit row is used alone.
    std::set<int> rows;
    for (const QTableWidgetSelectionRange& range : sgSndFinded_->selectedRanges())
        for (int r = range.topRow(); r <= range.bottomRow(); ++r) rows.insert(r);
    if (rows.empty() && sgSndFinded_->currentRow() >= 0) rows.insert(sgSndFinded_->currentRow());
    const std::string cleaned = NormalizeHexText(FromQ(leSndNewAddr_->text()));
    leSndNewAddr_->setText(ToQ(cleaned));
    const uint32_t newAddress = ParseHexAddress(cleaned);
    std::vector<uint32_t> links;
    for (int r : rows) {
        const QString hit = Cell(sgSndFinded_, r, 0);
        // Empty cells, such as the placeholder of an empty grid, add no link.
        if (!hit.isEmpty()) links.push_back(ParseHexAddress(NormalizeHexText(FromQ(hit))));
    }
    // When ChangeLinks does not report done, the sound table keeps its old address.
    if (!ChangeLinks(ws(), links, newAddress, 0).Done()) return;
    const int current = sgSoundTbl_->currentRow();
    if (current >= 0 && static_cast<size_t>(current) < ws().soundTable.Count()) {
        // Only the address cell of the sound grid's current row is redrawn; the rest of the grid
        // is not rebuilt.
        ws().soundTable.SetAddress(current, newAddress);
        SetCell(sgSoundTbl_, current, 1, ToQ(ws().soundTable.Row(current).address));
    }
}

void SoundsPage::BsndStopPlayClick() {
    bsndStopPlay_->setEnabled(false);
    main_.Player().Stop();
}

void SoundsPage::SGSoundTblDblClick(int row, int column) {
    // Rows past the table, such as a placeholder row, take no double click.
    if (row < 0 || static_cast<size_t>(row) >= ws().soundTable.Count()) return;
    // The name column opens the overlay edit; any other column plays the row.
    if (column == 0) {
        // editRow_ marks an edit in progress until ESndTblExit takes it.
        editRow_ = row;
        const QRect cell = sgSoundTbl_->visualRect(sgSoundTbl_->model()->index(row, 0));
        // Shrunk by one pixel on each side so the edit sits inside the cell's grid lines.
        eSndTbl_->setGeometry(cell.adjusted(1, 1, -1, -1));
        eSndTbl_->setText(Cell(sgSoundTbl_, row, 0));
        eSndTbl_->show();
        eSndTbl_->setFocus();
        return;
    }
    // Playing needs an open firmware and an address in the row.
    if (!ws().firmwareOpen || Cell(sgSoundTbl_, row, 1).trimmed().isEmpty()) return;
    Play(static_cast<size_t>(row));
}

void SoundsPage::Play(size_t row) {
    SoundPlayer& player = main_.Player();
    // Any earlier melody is stopped first, even when this row then turns out not to be playable.
    player.Stop();
    const auto bytes = RowBytes(row);
    if (!bytes) return;
    const std::string name = ws().soundTable.Row(row).name;
    const std::filesystem::path folder = ws().scratch.Path();
    // With an external player, the bytes go to a scratch file in the workspace's scratch folder,
    // named by PlayScratchName from the row name, and that file is handed to the player.
    if (main_.ExternalPlayerChosen()) {
        const std::filesystem::path scratch = folder / PlayScratchName(name);
        const std::string why = WriteWholeFile(scratch.string(), AsChars(*bytes));
        if (!why.empty()) {
            prompts().Warning(
                main_.Msg(kMsgCannotWrite).arg(Native(Utf8ToQ(scratch.string())), Utf8ToQ(why)));
            return;
        }
        main_.RunExternalPlayer(Utf8ToQ(scratch.string()));
        return;
    }
    // The finish callback may run after the button is gone; the QPointer is null then and the
    // callback does nothing.
    QPointer<QPushButton> stop = bsndStopPlay_;
    const bool playing = PlayMelody(player, *bytes, folder, name, [stop] {
        if (stop) stop->setEnabled(false);
    });
    // "Stop Playing" only while something plays; otherwise the window says why nothing does.
    bsndStopPlay_->setEnabled(playing && player.Playing());
    // While a melody plays, the result line gets an empty text; otherwise message 460 carries the
    // reason from WhyNothingPlays.
    main_.ShowResult(playing ? QString() : main_.Msg(460).arg(main_.WhyNothingPlays()));
}

void SoundsPage::ESndTblExit() {
    // Called with no edit open, as on the second editingFinished, it does nothing.
    if (editRow_ < 0) return;
    const int row = editRow_;
    editRow_ = -1;
    const QString text = eSndTbl_->text();
    // Hiding takes the focus away, which ends the editing a second time; editRow_ is cleared by then.
    eSndTbl_->hide();
    // An empty name leaves the old one. The row is checked again because the table may have shrunk
    // while the edit was open, for example after a new scan.
    if (!text.isEmpty() && static_cast<size_t>(row) < ws().soundTable.Count()) {
        ws().soundTable.Rename(row, FromQ(text));
        SetCell(sgSoundTbl_, row, 0, text);
    }
    // Focus returns to the grid so keyboard navigation carries on from the table.
    sgSoundTbl_->setFocus();
}

}  // namespace quillon
