/*
 * Lists patch files loaded against the open firmware and applies the checked ones. Open has the
 * porter load a file, and the grid is rebuilt with one checkable row per loaded patch, whose row
 * data is its index in the porter's list. Apply walks the checked rows and has the porter write
 * each patch into the journal, turning each section report into counters and warnings. While a
 * load or an apply runs, only Stop is enabled, and Stop merely raises the workspace's stop flag.
 * Opening or closing a firmware empties both the porter and the grid.
 */
#include "app/patch_porter_page.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <filesystem>

#include "app/app_progress.h"
#include "app/grid.h"
#include "app/main_window.h"
#include "app/prompts.h"
#include "app/textconv.h"
#include "app/widgets.h"
#include "workspace/workspace.h"

namespace quillon {

namespace {
// The filter uses a caption and a pattern separated by a bar, the same form the port menu passes
// to OpenFile.
const char* const kSpfFilter = "Samsung Patch File|*.spf";
constexpr int kColumns = 6;
// Pixel widths of the six columns in header order: check box, patch, version, firmware, kind,
// applied.
const int kWidths[kColumns] = {22, 227, 53, 71, 56, 56};

QString Quoted(const QString& text) { return "\"" + text + "\""; }
}  // namespace

PatchPorterPage::PatchPorterPage(MainWindow& main) : Page(main, "TSPatches") {
    group_ = new QGroupBox(" Patch Creator && Porter ", this);
    group_->setObjectName("GBPatchPorter");

    grid_ = new QTableWidget(group_);
    grid_->setObjectName("SGPatches");
    // Column 0 carries each row's check state, which IsRowChecked and SetRowChecked read and
    // write.
    SetupGrid(grid_, QStringList{"", "Patch", "Version", "Firmware", "Kind", "Applied"});
    grid_->verticalHeader()->setDefaultSectionSize(18);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int c = 0; c < kColumns; ++c) grid_->setColumnWidth(c, kWidths[c]);
    // The names need the room, not the one-word "Applied" column.
    grid_->horizontalHeader()->setStretchLastSection(false);
    grid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);

    bOpen_ = Button(group_, "BPatchOpen", "Open && Add Patch...");
    bSel_ = Button(group_, "BPatchSel", "Sel All");
    bUnSel_ = Button(group_, "BPatchUnSel", "UnSel All");
    bApply_ = Button(group_, "BPatchApply", "Apply Patch(es) to Opened Firmware");

    about_ = new QTextEdit(group_);
    about_->setObjectName("REAboutPatch");
    // Display only; it stays enabled so a long description can still be scrolled.
    about_->setReadOnly(true);
    about_->setFocusPolicy(Qt::NoFocus);
    about_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    about_->setStyleSheet("QTextEdit { background: palette(button); }");

    bar_ = new QProgressBar(group_);
    bar_->setObjectName("PBPatchPorter");
    bar_->setTextVisible(false);
    bar_->setValue(0);
    // Enabled only while a patch loads or applies.
    bStop_ = Button(group_, "BPatchStop", "Stop");
    bStop_->setEnabled(false);

    // The grid spans columns 0 to 3 of the top row, with the description beside it over two rows.
    // The buttons sit under the grid, and the bar and Stop sit along the bottom.
    auto* l = new QGridLayout(group_);
    l->addWidget(grid_, 0, 0, 1, 4);
    l->addWidget(about_, 0, 4, 2, 1);
    l->addWidget(bOpen_, 1, 0);
    l->addWidget(bSel_, 1, 1);
    l->addWidget(bUnSel_, 1, 2);
    l->addWidget(bApply_, 1, 3);
    l->addWidget(bar_, 2, 0, 1, 4);
    l->addWidget(bStop_, 2, 4);
    l->setColumnStretch(3, 1);
    l->setColumnStretch(4, 1);
    l->setRowStretch(0, 1);
    auto* page = new QVBoxLayout(this);
    page->addWidget(group_);

    connect(bOpen_, &QPushButton::clicked, this, &PatchPorterPage::BPatchOpenClick);
    connect(bSel_, &QPushButton::clicked, this, &PatchPorterPage::BPatchSelClick);
    connect(bUnSel_, &QPushButton::clicked, this, &PatchPorterPage::BPatchUnSelClick);
    connect(bApply_, &QPushButton::clicked, this, &PatchPorterPage::BPatchApplyClick);
    connect(bStop_, &QPushButton::clicked, this, &PatchPorterPage::BPatchStopClick);
    connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int) { SGPatchesSelectCell(row); });
    // A box checked by hand warns at once about overlaps. During Sel All the flag suppresses this,
    // because BPatchSelClick then warns once per patch on its own. Unchecking never warns.
    connect(grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!selectingAll_ && item->column() == 0 && item->checkState() == Qt::Checked)
            WarnOverlap(item->row());
    });
    // Only a change of row refreshes the description. Moving between columns of one row, or to no
    // row (-1), does not.
    connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
        if (row != previous && row >= 0) SGPatchesSelectCell(row);
    });
}

// Patches were checked against the previous firmware, so a new one empties the list.
void PatchPorterPage::FirmwareOpened() { CloseAll(); }

// The loaded patches are released before the firmware goes.
void PatchPorterPage::FirmwareClosed() { CloseAll(); }

void PatchPorterPage::CloseAll() {
    porter_.Clear();
    ClearGrid(grid_);
    about_->clear();
}

// Row data is an index into the porter's list. A row without data, or an index out of range, gives
// null instead of a dangling reference.
Patches* PatchPorterPage::PatchAt(int row) {
    QVariant v = RowData(grid_, row);
    if (!v.isValid()) return nullptr;
    int i = v.toInt();
    // For example, with 3 patches loaded, stored indexes 0 to 2 resolve and 3 or -1 give null.
    return i >= 0 && i < static_cast<int>(porter_.Size()) ? &porter_.At(static_cast<size_t>(i)) : nullptr;
}

void PatchPorterPage::RebuildGrid() {
    ClearGrid(grid_);
    for (size_t i = 0; i < porter_.Size(); ++i) {
        const Patches& p = porter_.List()[i];
        // Each patch gets a row of its own, even one without a name (an empty name cell would
        // otherwise let the next patch take its row).
        if (i > 0) grid_->setRowCount(grid_->rowCount() + 1);
        int row = AppendGridRow(grid_, true);
        // This stored index is what PatchAt, BPatchApplyClick and both overlap checks read back.
        SetRowData(grid_, row, static_cast<int>(i));
        // A patch without a name is known by its file.
        SetCell(grid_, row, 1, p.name.empty() ? QFileInfo(Utf8ToQ(p.file.Path())).fileName() : ToQ(p.name));
        SetCell(grid_, row, 2, ToQ(p.version));
        SetCell(grid_, row, 3, ToQ(p.firmwareVersion));
        // Every listed patch shows the kind "Graphic".
        SetCell(grid_, row, 4, "Graphic");
        // The Applied column is filled from the patch itself and refreshed again after each apply.
        SetCell(grid_, row, 5, AppliedText(p));
    }
}

void PatchPorterPage::SetBusy(bool busy) {
    // The grid is disabled too, so neither checks nor selection can change while Apply walks the
    // rows.
    for (QWidget* w : std::initializer_list<QWidget*>{bOpen_, bSel_, bUnSel_, bApply_, grid_})
        w->setEnabled(!busy);
    bStop_->setEnabled(busy);
}

void PatchPorterPage::BPatchStopClick() {
    // With no firmware open this does nothing. Otherwise it only raises the workspace's stopSearch
    // flag.
    if (ws().firmwareOpen) ws().stopSearch = true;
}

void PatchPorterPage::BPatchOpenClick() {
    if (!ws().firmwareOpen) return;
    // "Patches" when the user made that folder; else the program folder, not a name to prefill.
    const auto patches = ws().programFolder / "Patches";
    // A failed directory check sets ec instead of throwing, and counts as no folder.
    std::error_code ec;
    const auto start = std::filesystem::is_directory(patches, ec) ? patches : ws().programFolder;
    const QString path = prompts().OpenFile(kSpfFilter, Utf8ToQ(start.string()));
    // An empty path ends here without a message.
    if (path.isEmpty()) return;
    const QString shown = Quoted(QDir::toNativeSeparators(path));
    // Opening a patch file creates it when it is missing; a chosen name that is gone is an error.
    if (!QFileInfo(path).isFile()) {
        prompts().Warning(main_.Msg(62) + shown);
        return;
    }
    PatchLoadResult r;
    SetBusy(true);
    {
        // The progress object lives only in this block, so it is gone before the busy state is
        // lifted and the bar is reset.
        AppProgress progress(bar_, ws());
        r = porter_.Load(QToUtf8(path), ws().firmware, progress);
    }
    SetBusy(false);
    bar_->setValue(0);
    switch (r.status) {
        case PatchLoadStatus::kLoaded:
            RebuildGrid();
            // After a successful load the description shows the current row, or the first row when
            // none is current.
            SGPatchesSelectCell(grid_->currentRow() >= 0 ? grid_->currentRow() : 0);
            break;
        case PatchLoadStatus::kStopped:
            prompts().Warning(main_.Msg(201).arg(shown));
            break;
        case PatchLoadStatus::kCannotOpen:
            prompts().Warning(main_.Msg(62) + shown + "\n" + Utf8ToQ(r.detail));
            break;
        case PatchLoadStatus::kNotOurs:
            prompts().Warning(main_.Msg(62) + shown);
            break;
        case PatchLoadStatus::kDuplicate:
            prompts().Warning(main_.Msg(64));
            break;
        case PatchLoadStatus::kBadSection:
            // Section errors name the patch from the loaded data rather than the file path.
            prompts().Warning(main_.Msg(62) + Quoted(ToQ(r.patchName)));
            break;
        case PatchLoadStatus::kOverlap:
            prompts().Warning(main_.Msg(62) + Quoted(ToQ(r.patchName)) + "\n" +
                              QString("Data sections %1 change the same bytes.").arg(ToQ(r.detail)));
            break;
    }
}

// Writes the author line in green, the description in black below it, and message 60 in red when
// the patch's model field does not contain the firmware's model name.
void PatchPorterPage::SGPatchesSelectCell(int row) {
    const Patches* p = PatchAt(row);
    // An empty row or an unknown index leaves the text shown before.
    if (!p) return;
    about_->clear();
    QTextCursor cursor(about_->document());
    QTextCharFormat format;
    format.setForeground(QColor(0x00, 0x80, 0x00));
    cursor.insertText(main_.Msg(200) + ToQ(p->author), format);
    format.setForeground(Qt::black);
    cursor.insertBlock();
    cursor.insertText(ToQ(p->description), format);
    // This is a substring test on the whole field. For example, a field "X100, X200" with model
    // "X200" gives no warning.
    if (p->phoneModel.find(ws().model.name) == std::string::npos) {
        format.setForeground(Qt::red);
        cursor.insertBlock();
        cursor.insertText(main_.Msg(60), format);
    }
}

void PatchPorterPage::BPatchApplyClick() {
    if (!ws().firmwareOpen) return;
    SetBusy(true);
    // One progress object serves every patch of this run and lives until the function returns.
    AppProgress progress(bar_, ws());
    ApplyOptions options;
    options.startAddr = ws().model.startAddr;
    // The porter calls this when it wants confirmation to relocate a patch, and the Yes or No
    // answer decides.
    options.askRelocate = [this](const Patches& p) {
        return prompts().Question(main_.Msg(61).arg(Quoted(ToQ(p.name))));
    };
    // The totals add up over all patches and are shown once at the end.
    int applied = 0, relocated = 0;
    for (int row = 0; row < grid_->rowCount(); ++row) {
        const Patches* p = PatchAt(row);
        // Unchecked rows and rows without a patch are skipped.
        if (!p || !IsRowChecked(grid_, row)) continue;
        const QString name = Quoted(ToQ(p->name));
        bool placed = false;
        // This is installed again for each patch, so the lambda captures this row's name and
        // placed flag by reference while the porter reports its sections.
        options.onSection = [&](const SectionReport& r) {
            // A bool added as 0 or 1 counts a section toward applied or relocated only when that
            // was its own result.
            applied += r.result == SectionResult::kApplied;
            relocated += r.result == SectionResult::kRelocated;
            switch (r.result) {
                case SectionResult::kApplied:
                case SectionResult::kRelocated:
                    // One section that landed marks the whole patch as placed, even if other
                    // sections failed.
                    placed = true;
                    break;
                case SectionResult::kNotFound:
                    prompts().Warning(main_.Msg(63).arg(name));
                    break;
                case SectionResult::kAmbiguous:
                    prompts().Warning(main_.Msg(390).arg(name).arg(r.section));
                    break;
                case SectionResult::kGapDiffers:
                    prompts().Warning(main_.Msg(392).arg(name).arg(r.section));
                    break;
                case SectionResult::kUncertain:
                    prompts().Warning(
                        main_.Msg(393).arg(name).arg(r.section).arg(r.shift).arg(r.besideShift));
                    break;
                case SectionResult::kOverlapsPatch:
                    prompts().Warning(main_.Msg(394).arg(name).arg(r.section).arg(Quoted(ToQ(r.detail))));
                    break;
                case SectionResult::kBadSection:
                case SectionResult::kNoId:
                    prompts().Warning(main_.Msg(62) + name);
                    break;
                case SectionResult::kJournalFailed:
                    prompts().Warning(main_.Msg(202).arg(name, Utf8ToQ(r.detail)));
                    break;
                // Sections already applied or declined count in neither total and raise no
                // message.
                case SectionResult::kAlreadyApplied:
                case SectionResult::kDeclined:
                    break;
            }
        };
        // PatchAt already validated this row's data, so the index is in range.
        const size_t index = static_cast<size_t>(RowData(grid_, row).toInt());
        const bool finished =
            porter_.Apply(index, ws().firmware, ws().journal, ws().searchCursor, options, progress);
        // A stop warns and ends the whole run before this row is unchecked or its Applied cell
        // refreshed.
        if (porter_.Stopped()) {
            prompts().Warning(main_.Msg(391).arg(name));
            break;
        }
        // A placed patch is unchecked so a second Apply skips it. The Applied cell is refreshed
        // either way.
        if (placed) SetRowChecked(grid_, row, false);
        SetCell(grid_, row, 5, AppliedText(porter_.List()[index]));
        // When Apply returns false, the walk ends after this row's cell was updated.
        if (!finished) break;
    }
    bar_->setValue(0);
    SetBusy(false);
    // For example, two patches with three sections applied and one relocated show 3 and 1.
    main_.ShowResult(main_.Msg(472).arg(applied).arg(relocated));
}

// Compares the row's patch only against other checked rows with valid data, and names the first
// overlapping patch together with this one in message 395.
void PatchPorterPage::WarnOverlap(int row) {
    const QVariant mine = RowData(grid_, row);
    if (!mine.isValid() || !IsRowChecked(grid_, row)) return;
    std::vector<size_t> others;
    for (int r = 0; r < grid_->rowCount(); ++r) {
        const QVariant v = RowData(grid_, r);
        if (r != row && v.isValid() && IsRowChecked(grid_, r))
            others.push_back(static_cast<size_t>(v.toInt()));
    }
    const size_t index = static_cast<size_t>(mine.toInt());
    // An index beyond the list is ignored.
    if (index >= porter_.Size()) return;
    if (auto other = porter_.Overlapping(index, others))
        prompts().Warning(main_.Msg(395).arg(Quoted(ToQ(porter_.List()[*other].name)),
                                             Quoted(ToQ(porter_.List()[index].name))));
}

void PatchPorterPage::BPatchSelClick() {
    // The flag stops itemChanged from warning once per row while every box is set.
    selectingAll_ = true;
    for (int row = 0; row < grid_->rowCount(); ++row) SetRowChecked(grid_, row, true);
    selectingAll_ = false;
    // One warning per patch that meets one listed above it.
    std::vector<size_t> above;
    for (int row = 0; row < grid_->rowCount(); ++row) {
        const QVariant v = RowData(grid_, row);
        if (!v.isValid()) continue;
        const size_t index = static_cast<size_t>(v.toInt());
        if (index >= porter_.Size()) continue;
        // For example, with rows A, B and C where C overlaps A, B is compared with A and C with A
        // and B, so one warning names A and C.
        if (auto other = porter_.Overlapping(index, above))
            prompts().Warning(main_.Msg(395).arg(Quoted(ToQ(porter_.List()[*other].name)),
                                                 Quoted(ToQ(porter_.List()[index].name))));
        above.push_back(index);
    }
}

void PatchPorterPage::BPatchUnSelClick() {
    // This raises no warning, since itemChanged reacts only to Checked.
    for (int row = 0; row < grid_->rowCount(); ++row) SetRowChecked(grid_, row, false);
}

}  // namespace quillon
