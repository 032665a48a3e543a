/*
 * Builds the "s3 Converter" page: one group converts S-records to a binary file, one converts a
 * binary file to S-records, and one lists the journal's pending changes as a table to turn into
 * S-record patches or a restore file. Each button handler asks for paths through prompts(),
 * disables competing controls with SetBusy, runs the converter with an AppProgress bound to a
 * progress bar, and maps the returned S3Status to a message. rows_ mirrors the journal, and each
 * grid row stores its index into rows_ so RowAt can recover the PatchRow. FirmwareOpened and
 * AnyTabChanged empty the table, and Entered rebuilds it. The patch and restore writers open an
 * S3Target, append a header record, the rows and an end record, and discard the file when a row
 * fails or the run is stopped.
 */
#include "app/widgets.h"
#include "app/s3_page.h"

#include <QCheckBox>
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
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "app/app_progress.h"
#include "app/exclude_dialog.h"
#include "app/grid.h"
#include "app/main_window.h"
#include "app/patch_view_dialog.h"
#include "app/textconv.h"
#include "core/codepage.h"
#include "core/lines.h"
#include "core/text.h"
#include "workspace/workspace.h"
#include "images/codecs.h"

namespace quillon {

namespace {

// The same filter serves both the open and the save dialogs for S-record files.
const char* const kS3Filter = "Motorola S-record files|*.s3;*.sre;";
const char* const kBinFilter = "BIN file|*.bin";
// Tab index of this page in the main window's tab widget; FirmwareOpened compares against it so it
// rebuilds only a table that is on show.
constexpr int kPageIndex = 4;

// The bar stays hidden until a command runs; the handlers show it around the conversion and hide
// it again afterwards.
QProgressBar* Bar(QWidget* parent, const char* name) {
    auto* b = new QProgressBar(parent);
    b->setObjectName(name);
    b->hide();
    return b;
}

// A labelled edit as one widget for the layouts.
QWidget* Labelled(QWidget* parent, QLineEdit*& edit, const char* name, const char* caption) {
    auto* box = new QWidget(parent);
    QLabel* label = nullptr;
    // The edit is handed back through the reference so the constructor can keep it as a member,
    // and the label comes back through the out-parameter; the zero-margin vertical layout puts the
    // caption above the edit.
    edit = MakeLabelledEdit(box, name, caption, &label);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    l->addWidget(label);
    l->addWidget(edit);
    return box;
}

// An empty path is rejected before QFileInfo is asked, and a directory fails isFile, so only a
// regular file passes.
bool Exists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

}  // namespace

S3Page::S3Page(MainWindow& main) : Page(main, "TSS3") {

    gbS3toBin_ = new QGroupBox("s3 to BIN Converting", this);
    gbS3toBin_->setObjectName("GBs3toBin");
    rbAll_ = Radio(gbS3toBin_, "RBAll", "All (with empty address)");
    rbAll_->setChecked(true);
    rbPart_ = Radio(gbS3toBin_, "RBPart", "Part (only with data)");
    bOpenS3_ = Button(gbS3toBin_, "BOpenS3", "Open s3");
    bSaveBin_ = Button(gbS3toBin_, "BSaveBin", "Convert to BIN");
    QWidget* s3File = Labelled(gbS3toBin_, leS3File_, "LEs3File", "s3 File:");
    cbDont_ = new QCheckBox("Don't show error messages", gbS3toBin_);
    cbDont_->setObjectName("CBDont");
    // Checked by default and checked again by Entered on every visit, so ignored-line warnings
    // stay quiet unless the user unticks the box during this visit.
    cbDont_->setChecked(true);
    ps3Bar_ = Bar(gbS3toBin_, "Ps3Bar");
    {
        auto* l = new QGridLayout(gbS3toBin_);
        l->addWidget(rbAll_, 0, 0);
        l->addWidget(rbPart_, 1, 0);
        l->addWidget(bOpenS3_, 0, 1);
        l->addWidget(bSaveBin_, 1, 1);
        l->addWidget(s3File, 2, 0, 1, 2);
        l->addWidget(cbDont_, 3, 0, 1, 2);
        l->addWidget(ps3Bar_, 4, 0, 1, 2);
        l->setRowStretch(5, 1);
    }

    gbBinToS3_ = new QGroupBox("BIN to s3 Converting", this);
    gbBinToS3_->setObjectName("GBBinToS3");
    QWidget* start = Labelled(gbBinToS3_, leBinStart_, "LEBinStart", "Start address(Hex): ");
    QWidget* stop = Labelled(gbBinToS3_, leBinStop_, "LEBinStop", "Stop address(Hex): ");
    // Ten characters hold "0x" plus eight hex digits. textEdited fires only for user edits and not
    // for setText, so the uppercasing handler does not call itself; the cursor is restored because
    // setText moves it to the end.
    for (QLineEdit* e : {leBinStart_, leBinStop_}) {
        e->setMaxLength(10);
        connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
            int at = e->cursorPosition();
            e->setText(t.toUpper());
            e->setCursorPosition(at);
        });
    }
    // The stop address matters only in "Part address" mode; RBAllBinClick keeps its enabled state
    // in step with the radio buttons.
    leBinStop_->setEnabled(false);
    rbAllBin_ = Radio(gbBinToS3_, "RBAllBin", "All address");
    rbAllBin_->setChecked(true);
    rbPartBin_ = Radio(gbBinToS3_, "RBPartBin", "Part address");
    bOpenBin_ = Button(gbBinToS3_, "BOpenBin", "Open BIN");
    bSaveS3_ = Button(gbBinToS3_, "BSaveS3", "Convert to s3");
    bExclude_ = Button(gbBinToS3_, "Bs3Exclude", "Exclude's");
    QWidget* binFile = Labelled(gbBinToS3_, leBinFile_, "LEBinFile", "BIN File:");
    pBinBar_ = Bar(gbBinToS3_, "PBinBar");
    {
        auto* l = new QGridLayout(gbBinToS3_);
        l->addWidget(start, 0, 0);
        l->addWidget(stop, 0, 1);
        l->addWidget(rbAllBin_, 1, 0);
        l->addWidget(rbPartBin_, 1, 1);
        l->addWidget(bOpenBin_, 2, 0);
        l->addWidget(bSaveS3_, 2, 1);
        l->addWidget(bExclude_, 3, 0);
        l->addWidget(binFile, 4, 0, 1, 2);
        l->addWidget(pBinBar_, 5, 0, 1, 2);
        l->setRowStretch(6, 1);
    }

    gbS3Patch_ = new QGroupBox("s3 patch Creator", this);
    gbS3Patch_->setObjectName("GBs3Patch");
    table_ = new QTableWidget(gbS3Patch_);
    table_->setObjectName("TableS3");
    table_->setToolTip("Table of patches");
    SetupGrid(table_, TableS3GridHeaders());
    table_->verticalHeader()->setDefaultSectionSize(16);
    // The cells are read-only, so a double click opens the viewer (connected below) instead of an
    // editor.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const int widths[] = {32, 46, 83, 87, 86, 417};
    // One width per column; the loop expects TableS3GridHeaders to give at least six columns.
    for (int c = 0; c < 6; ++c) table_->setColumnWidth(c, widths[c]);
    bSelAll_ = Button(gbS3Patch_, "Bs3SelAll", "Select All");
    bCreateRest_ = Button(gbS3Patch_, "BCreateRest", "Create restore");
    bCreateRest_->setToolTip("Creates the restore Patch file");
    rbOne_ = Radio(gbS3Patch_, "RBone", "All patches in one s3 file");
    rbOne_->setChecked(true);
    rbDifferent_ = Radio(gbS3Patch_, "RBdifferent", "All patches in different s3 files");
    bCreateS3_ = Button(gbS3Patch_, "BCreateS3", "Create s3 patch");
    patchBar_ = Bar(gbS3Patch_, "PatchBar");
    {
        auto* l = new QGridLayout(gbS3Patch_);
        l->addWidget(table_, 0, 0, 1, 4);
        l->addWidget(bSelAll_, 1, 0);
        l->addWidget(rbOne_, 1, 1);
        l->addWidget(bCreateS3_, 1, 2);
        l->addWidget(bCreateRest_, 2, 0);
        l->addWidget(rbDifferent_, 2, 1);
        l->addWidget(patchBar_, 3, 0, 1, 4);
        l->setColumnStretch(3, 1);
    }

    auto* top = new QHBoxLayout;
    top->addWidget(gbS3toBin_);
    top->addWidget(gbBinToS3_);
    auto* page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addWidget(gbS3Patch_, 1);

    // Both dialogs are parented to the main window rather than to the page, and other code reaches
    // them through Excludes() and Viewer().
    exclude_ = new ExcludeDialog(&main);
    view_ = new PatchViewDialog(&main);

    connect(bOpenS3_, &QPushButton::clicked, this, &S3Page::BOpenS3Click);
    connect(bOpenBin_, &QPushButton::clicked, this, &S3Page::BOpenBinClick);
    // Both radio buttons share one slot, and a switch fires toggled on each of them; the slot only
    // reads rbPartBin_, so running it twice leaves the same state.
    connect(rbAllBin_, &QRadioButton::toggled, this, &S3Page::RBAllBinClick);
    connect(rbPartBin_, &QRadioButton::toggled, this, &S3Page::RBAllBinClick);
    connect(bSaveBin_, &QPushButton::clicked, this, &S3Page::BSaveBinClick);
    connect(bSaveS3_, &QPushButton::clicked, this, &S3Page::BSaveS3Click);
    connect(bExclude_, &QPushButton::clicked, this, &S3Page::Bs3ExcludeClick);
    connect(bSelAll_, &QPushButton::clicked, this, &S3Page::Bs3SelAllClick);
    connect(bCreateS3_, &QPushButton::clicked, this, &S3Page::BCreateS3Click);
    connect(bCreateRest_, &QPushButton::clicked, this, &S3Page::BCreateRestClick);
    // The clicked row is made current first because TableS3DblClick reads currentRow() rather than
    // taking the row as an argument.
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        table_->setCurrentCell(row, 0);
        TableS3DblClick();
    });
}

void S3Page::FirmwareOpened() {
    // Opening emptied the journal; a table on show must not offer records that are gone.
    ClearGrid(table_);
    rows_.clear();
    // When the page is not visible, the table stays empty until Entered builds it on the next
    // visit.
    if (main_.Tabs()->currentIndex() == kPageIndex) BuildTable();
}

// Dropping both the grid and rows_ together keeps RowAt from handing out a row whose journal
// record may have changed; Entered fills them again.
void S3Page::AnyTabChanged() {
    ClearGrid(table_);
    rows_.clear();
}

void S3Page::Entered() {
    cbDont_->setChecked(true);
    BuildTable();
}

void S3Page::BuildTable() {
    // Hidden while filling, so the grid is not repainted after each appended row.
    table_->hide();
    ClearGrid(table_);
    rows_ = BuildPatchRows(ws().journal);
    for (size_t i = 0; i < rows_.size(); ++i) {
        const PatchRow& r = rows_[i];
        int row = AppendGridRow(table_, true);
        // The stored value is the index into rows_, and RowAt reads it back to recover the
        // PatchRow for a grid row.
        SetRowData(table_, row, static_cast<int>(i));
        SetCell(table_, row, 1, QString::number(r.index));
        SetCell(table_, row, 2, ToQ(ChangeKindName(r.list)));
        SetCell(table_, row, 3, ToQ(HexAddress(r.address)));
        SetCell(table_, row, 4, QString::number(r.size));
        // File names are the system's own (UTF-8); string values are firmware text.
        SetCell(table_, row, 5, r.list == 1 || r.list == 3 ? ToQ(r.value) : Utf8ToQ(r.value));
    }
    table_->show();
}

// Gives nullptr when the row carries no data or when its stored index is outside rows_, for
// example after rows_ has been cleared.
const PatchRow* S3Page::RowAt(int gridRow) const {
    QVariant v = RowData(table_, gridRow);
    if (!v.isValid()) return nullptr;
    int i = v.toInt();
    return i >= 0 && i < static_cast<int>(rows_.size()) ? &rows_[i] : nullptr;
}

void S3Page::SetBusy(Command command, bool busy) {
    // Each command disables its own start buttons and the other groups, so no second conversion or
    // patch can start while one runs; kRestore additionally disables its own button and then falls
    // through to the patch set.
    const bool on = !busy;
    switch (command) {
        case Command::kToBin:
            for (QWidget* w : std::initializer_list<QWidget*>{bOpenS3_, bSaveBin_, gbS3Patch_, gbBinToS3_})
                w->setEnabled(on);
            break;
        case Command::kToS3:
            for (QWidget* w : std::initializer_list<QWidget*>{bOpenBin_, bSaveS3_, gbS3toBin_, gbS3Patch_})
                w->setEnabled(on);
            break;
        case Command::kRestore:
            bCreateRest_->setEnabled(on);
            [[fallthrough]];
        case Command::kPatch:
            for (QWidget* w :
                 std::initializer_list<QWidget*>{bCreateS3_, rbOne_, rbDifferent_, gbBinToS3_, gbS3toBin_})
                w->setEnabled(on);
            break;
    }
}

// number is the grid row plus one and is used for the "_N" file suffix; last is true only when the
// grid's final row is itself checked. Example: with three rows and rows 0 and 2 checked, the
// result is {1, false} and {3, true}. Each entry copies its PatchRow.
std::vector<S3Page::Checked> S3Page::CheckedRows() const {
    std::vector<Checked> out;
    for (int row = 0; row < table_->rowCount(); ++row)
        if (const PatchRow* r = RowAt(row); r && IsRowChecked(table_, row))
            out.push_back({row + 1, row == table_->rowCount() - 1, *r});
    return out;
}

bool S3Page::IsOpenFirmware(const QString& path) {
    // With no firmware open, nothing counts as the open firmware; otherwise message 90 names the
    // path before the function answers true.
    if (!ws().firmwareOpen || !IsSameFile(QToUtf8(path), ws().firmware.Path())) return false;
    prompts().Warning(main_.Msg(90).arg(QDir::toNativeSeparators(path)));
    return true;
}

// Returns an empty string when the dialog is cancelled, when the name is the open firmware, or
// when the user declines to overwrite.
QString S3Page::AskTarget(const QString& filter, const QString& defaultExtension) {
    QString path = prompts().SaveFile(filter);
    if (path.isEmpty()) return {};
    // The extension is added only when the chosen name has none, so "fix" becomes "fix.s3" while
    // "fix.txt" stays as it is; the firmware and overwrite checks then run on the final name.
    if (!defaultExtension.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += defaultExtension;
    if (IsOpenFirmware(path)) return {};
    if (QFileInfo::exists(path) && !prompts().Question(main_.Msg(4))) return {};
    return path;
}

void S3Page::BOpenS3Click() {
    QString path = prompts().OpenFile(kS3Filter);
    if (!path.isEmpty()) leS3File_->setText(path);
}

void S3Page::BOpenBinClick() {
    QString path = prompts().OpenFile(kBinFilter);
    if (!path.isEmpty()) leBinFile_->setText(path);
}

// The stop edit can be edited only in "Part address" mode.
void S3Page::RBAllBinClick() { leBinStop_->setEnabled(rbPartBin_->isChecked()); }

void S3Page::BSaveBinClick() {
    const QString source = leS3File_->text();
    if (!Exists(source)) {
        prompts().Warning(main_.Msg(20));
        return;
    }
    // No default extension is passed, so the .bin name is used exactly as the user typed it.
    const QString target = AskTarget(kBinFilter, {});
    if (target.isEmpty()) return;
    SetBusy(Command::kToBin, true);
    ps3Bar_->show();
    AppProgress progress(ps3Bar_, ws());
    const bool quiet = cbDont_->isChecked();
    // rbAll_ chooses whether empty addresses are written too. The issue callback runs during the
    // conversion: an ignored-line issue is dropped when the box is checked, and every other issue
    // is warned about at once.
    S3ToBinResult r =
        S3ToBin(QToUtf8(source), QToUtf8(target), rbAll_->isChecked(), progress, [&](const S3Issue& issue) {
            if (issue.kind == S3Issue::kIgnoredLine && quiet) return;
            prompts().Warning(ToQ(S3IssueText(ws().messages, issue)));
        });
    // The bar and the controls are restored before any result message, so the page is usable again
    // while the message is on screen.
    ps3Bar_->hide();
    SetBusy(Command::kToBin, false);
    switch (r.status) {
        case S3Status::kOk:
            prompts().Information(main_.Msg(23));
            break;
        case S3Status::kSourceMissing:
            prompts().Warning(main_.Msg(20) + "\n" + Utf8ToQ(r.detail));
            break;
        case S3Status::kWriteFailed:
            prompts().Warning(main_.Msg(14) + "\n" + Utf8ToQ(r.detail));
            break;
        case S3Status::kSameFile:
            prompts().Warning(main_.Msg(91));
            break;
        case S3Status::kStopped:
            prompts().Information(main_.Msg(303).arg(QDir::toNativeSeparators(target)));
            break;
        case S3Status::kNoData:
            prompts().Warning(main_.Msg(530));
            break;
        case S3Status::kDamaged:
            prompts().Warning(main_.Msg(533));
            break;
        case S3Status::kTooHigh:
            // kTooHigh reports the lowest address that did not fit.
            prompts().Warning(main_.Msg(532).arg(ToQ(HexAddress(r.lowestTooHigh))));
            break;
        default:
            break;  // the line that ended the conversion has been named
    }
}

void S3Page::BSaveS3Click() {
    const QString source = leBinFile_->text();
    if (!Exists(source)) {
        prompts().Warning(main_.Msg(20));
        return;
    }
    const QString target = AskTarget(kS3Filter, {});
    if (target.isEmpty()) return;
    // This handler checks for source and target being the same file itself, whereas S3ToBin
    // reports that case as kSameFile.
    if (IsSameFile(QToUtf8(source), QToUtf8(target))) {
        prompts().Warning(main_.Msg(92));
        return;
    }
    // An empty start is taken as zero. The normalised text is written back into the edit, so the
    // user sees the value that was used.
    QString startText = leBinStart_->text().isEmpty() ? "0x0" : leBinStart_->text();
    leBinStart_->setText(ToQ(NormalizeHexText(FromQ(startText))));
    const uint32_t start = ParseHexAddress(FromQ(leBinStart_->text()));
    std::optional<uint32_t> stop;
    // stop stays empty in "All address" mode.
    if (rbPartBin_->isChecked()) {
        leBinStop_->setText(ToQ(NormalizeHexText(FromQ(leBinStop_->text()))));
        stop = ParseHexAddress(FromQ(leBinStop_->text()));
    }
    SetBusy(Command::kToS3, true);
    S3Target out;
    // Create returns an error text, which is empty on success; the busy state must be undone
    // before this early return.
    if (std::string why = out.Create(QToUtf8(target)); !why.empty()) {
        SetBusy(Command::kToS3, false);
        prompts().Warning(main_.Msg(20) + "\n" + Utf8ToQ(why));
        return;
    }
    pBinBar_->show();
    AppProgress progress(pBinBar_, ws());
    // The current exclude list is read when the conversion starts.
    BinToS3Result r = BinToS3(QToUtf8(source), out, start, stop, true, exclude_->List(), progress);
    // Only a finished conversion replaces the target: a stopped or failed one leaves the old file.
    std::string closeError;
    if (r.status == S3Status::kOk)
        closeError = out.Close();
    else
        out.Discard();
    pBinBar_->hide();
    SetBusy(Command::kToS3, false);
    // A failed Close turns a success into kWriteFailed, so the user is not told that a file was
    // written when it was not.
    if (r.status == S3Status::kOk && !closeError.empty()) {
        r.status = S3Status::kWriteFailed;
        r.detail = closeError;
    }
    switch (r.status) {
        case S3Status::kOk:
            prompts().Information(main_.Msg(23));
            break;
        case S3Status::kSourceMissing:
            prompts().Warning(main_.Msg(20) + "\n" + Utf8ToQ(r.detail));
            break;
        case S3Status::kWrongAddress:
            prompts().Warning(main_.Msg(24));
            break;
        case S3Status::kWriteFailed:
            prompts().Warning(main_.Msg(14) + "\n" + Utf8ToQ(r.detail));
            break;
        case S3Status::kStopped:
            prompts().Information(main_.Msg(303).arg(QDir::toNativeSeparators(target)));
            break;
        default:
            break;
    }
}

void S3Page::Bs3ExcludeClick() { main_.ShowModal(*exclude_); }

void S3Page::Bs3SelAllClick() {
    for (int row = 0; row < table_->rowCount(); ++row) SetRowChecked(table_, row, true);
}

bool S3Page::NothingToWrite(const QPushButton* command) {
    // Said before the file dialog: a patch of no change is no file at all.
    const QString name = command->text().remove('&');
    if (GridIsEmpty(table_)) {
        main_.ShowResult(main_.Msg(504).arg(name));
        return true;
    }
    if (CheckedRows().empty()) {
        main_.ShowResult(main_.Msg(494).arg(name));
        return true;
    }
    return false;
}

void S3Page::BCreateS3Click() {
    if (NothingToWrite(bCreateS3_)) return;
    const QString chosen = AskTarget(kS3Filter, ".s3");
    if (chosen.isEmpty()) return;
    // In one-file mode the output is base + ".s3"; otherwise each checked row gets base + "_N.s3",
    // with N its grid row counted from 1. Example: base "fix" with rows 1 and 3 checked gives
    // fix_1.s3 and fix_3.s3.
    const std::string base = PatchBaseName(QToUtf8(chosen));
    const bool different = rbDifferent_->isChecked();
    // A copy: events run while files are written, and a tab switch empties the table.
    const std::vector<Checked> rows = CheckedRows();
    SetBusy(Command::kPatch, true);
    patchBar_->show();
    AppProgress progress(patchBar_, ws());
    bool problems = false, stopped = false;
    // Any reported problem sets problems, which suppresses the success message. A stop sets
    // stopped without a warning, and every other kind is warned about as it happens.
    auto report = [&](const PatchProblem& p) {
        problems = true;
        switch (p.status) {
            case S3Status::kStopped:
                stopped = true;
                break;
            case S3Status::kSourceMissing:
                prompts().Warning(main_.Msg(20) + "\n" + Utf8ToQ(p.file));
                break;
            case S3Status::kWrongAddress:
                prompts().Warning(main_.Msg(24));
                break;
            default:
                prompts().Warning(main_.Msg(14) + "\n" + Utf8ToQ(p.detail));
                break;
        }
    };
    S3Target one;
    bool usable = true;
    // A one-file target that is the open firmware or cannot be created sets usable to false, so
    // the loop writes nothing; the header goes in straight after creation.
    if (!different) {
        const std::string name = base + ".s3";
        if (IsOpenFirmware(Utf8ToQ(name))) {
            problems = true;
            usable = false;
        } else if (std::string why = one.Create(name); !why.empty()) {
            report({S3Status::kSourceMissing, name, why});
            usable = false;
        } else {
            one.Append(kS3HeaderRecord);
        }
    }
    const ExcludeList excludes = exclude_->List();
    // The loop ends at the first row whose write answers false. In different-files mode, a name
    // that is the open firmware or cannot be created only skips that row.
    for (size_t i = 0; usable && i < rows.size(); ++i) {
        const Checked& c = rows[i];
        if (!different) {
            // Only the second-to-last argument, the fixed boolean, differs between the two modes.
            usable =
                WritePatchRow(c.row, one, false, c.last, ws().model.javaNameLen, excludes, progress, report);
            continue;
        }
        S3Target own;
        const std::string name = base + "_" + std::to_string(c.number) + ".s3";
        if (IsOpenFirmware(Utf8ToQ(name))) {
            problems = true;
            continue;
        }
        if (std::string why = own.Create(name); !why.empty()) {
            report({S3Status::kSourceMissing, name, why});
            continue;
        }
        usable = WritePatchRow(c.row, own, true, c.last, ws().model.javaNameLen, excludes, progress, report);
        // A Close error is reported only while the row itself was written; otherwise the row's own
        // problem has been reported already.
        if (stopped || !usable) own.Discard();
        if (std::string why = own.Close(); usable && !why.empty()) {
            report({S3Status::kWriteFailed, name, why});
            usable = false;
        }
    }
    // A stopped patch gets no end record: it is dropped, and the files it would replace stay.
    if (stopped || !usable) one.Discard();
    // In different-files mode `one` was never created, so only a one-file target that is still
    // open gets the end record.
    if (!different && one.IsOpen()) {
        one.Append(kS3EndRecord);
        if (std::string why = one.Close(); usable && !why.empty())
            report({S3Status::kWriteFailed, base, why});
    }
    patchBar_->hide();
    SetBusy(Command::kPatch, false);
    // A patch that misses a part is no success; the user has been told what is missing.
    if (stopped) {
        main_.ShowResult(main_.Msg(303).arg(QDir::toNativeSeparators(chosen)));
        prompts().Information(main_.Msg(303).arg(QDir::toNativeSeparators(chosen)));
    } else if (!problems) {
        main_.ShowResult(main_.Msg(495).arg(
            QDir::toNativeSeparators(different ? Utf8ToQ(base) + "_N.s3" : Utf8ToQ(base) + ".s3")));
        prompts().Information(main_.Msg(23));
    }
}

void S3Page::BCreateRestClick() {
    // Without an open firmware there are no original bytes to restore, so the click does nothing.
    if (!ws().firmwareOpen || NothingToWrite(bCreateRest_)) return;
    const QString chosen = AskTarget(kS3Filter, ".s3");
    if (chosen.isEmpty()) return;
    SetBusy(Command::kRestore, true);
    bool problems = false;
    QStringList leftOut;
    // Rows outside the firmware are collected into leftOut and listed in one warning after the
    // file is done; every other problem is warned about at once.
    auto report = [&](const PatchProblem& p) {
        problems = true;
        if (p.status == S3Status::kOutsideFirmware) {
            leftOut << ToQ(p.detail);
            return;
        }
        prompts().Warning((p.status == S3Status::kWrongAddress ? main_.Msg(24) : main_.Msg(14)) +
                          (p.detail.empty() ? QString() : "\n" + Utf8ToQ(p.detail)));
    };
    S3Target out;
    if (std::string why = out.Create(QToUtf8(chosen)); !why.empty()) {
        SetBusy(Command::kRestore, false);
        prompts().Warning(main_.Msg(20) + "\n" + Utf8ToQ(why));
        return;
    }
    out.Append(kS3HeaderRecord);
    bool usable = true;
    // Once the journal is saved the firmware holds the new bytes; the restore gives back the ones
    // the saves kept.
    const Bytes beforeSaves = ws().keptBeforeSave.empty() ? Bytes() : ws().DumpBeforeSaves();
    // beforeSaves is a named local because dump is only a view, and the bytes it points into must
    // live until the loop ends.
    const ByteView dump = ws().keptBeforeSave.empty() ? ws().Data() : ByteView(beforeSaves);
    for (const Checked& c : CheckedRows()) {
        usable = WriteRestoreRow(c.row, dump, out, c.last, ws().model.javaNameLen, exclude_->List(), report);
        if (!usable) break;
    }
    // The end record is appended even after a failure, and Discard then drops the whole file.
    out.Append(kS3EndRecord);
    if (!usable) out.Discard();
    // A Close error is reported only when every row was written.
    if (std::string why = out.Close(); usable && !why.empty()) report({S3Status::kWriteFailed, {}, why});
    SetBusy(Command::kRestore, false);
    if (!leftOut.isEmpty()) prompts().Warning(main_.Msg(98) + "\n" + leftOut.join('\n'));
    if (!problems) {
        main_.ShowResult(main_.Msg(496).arg(QDir::toNativeSeparators(chosen)));
        prompts().Information(main_.Msg(23));
    }
}

// Kind 1 shows text, kind 2 shows a decoded picture, and kind 3 shows an address with an optional
// dimension; any other kind opens nothing.
void S3Page::TableS3DblClick() {
    const PatchRow* r = RowAt(table_->currentRow());
    if (!r) return;
    switch (r->list) {
        case 1: {
            // The memo shows the text up to its terminator.
            std::string text = Utf8ToCyr(r->value);
            // When there is no terminator, find gives npos and substr keeps the whole string.
            text = text.substr(0, text.find('\0'));
            view_->ShowText(ToQ(text));
            break;
        }
        case 2: {
            auto data = ReadWholeFile(r->file);
            if (!data) {
                prompts().Warning(main_.Msg(20) + "\n" + Utf8ToQ(r->file));
                return;
            }
            Bitmap picture;
            // The picture gets a one-pixel border on every side; decoding fills it, and the loop
            // below copies the 320×240 inside starting at (1, 1).
            PreparePicture(picture, 322, 242);
            ClearPicture(picture);
            // dims packs two 16-bit values, the low half first. Example: 0x00F00140 gives 320 and
            // 240.
            Decode09(ByteView(reinterpret_cast<const uint8_t*>(data->data()), data->size()), r->dims & 0xFFFF,
                     (r->dims >> 16) & 0xFFFF, picture);
            QImage image(320, 240, QImage::Format_RGB32);
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x) image.setPixel(x, y, picture.Pixel(x + 1, y + 1));
            view_->ShowPicture(image);
            break;
        }
        case 3: {
            std::string text = "Address= " + HexAddress(r->linkValue);
            // A dims of zero means the row has no dimension, so only the address is shown.
            if (r->dims > 0)
                text += "\nDimension= " + std::to_string(r->dims & 0xFFFF) + "*" +
                        std::to_string((r->dims >> 16) & 0xFFFF);
            view_->ShowText(ToQ(text));
            break;
        }
        default:
            return;
    }
    main_.ShowModal(*view_);
    // Reset runs only after the modal viewer has closed.
    view_->Reset();
}

}  // namespace quillon
