/*
 * Builds the "Firmware Profile Creator" page from three columns: the search options, read-only
 * fields for what was found, and a grid of memory regions. Start Search reads the checked tables
 * and the display size, clears the old results and runs RunProfileSearch over the open firmware
 * into description_. While it runs, progress goes to the page's bar and status messages go to
 * panel 4. ShowResults then fills as many fields as the way the search ended allows, and Save is
 * enabled only after a complete search. Saving writes description_ together with the grid's rows
 * to a file named after the version, asking first if that file exists.
 */
#include "app/profile_page.h"

#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "app/app_progress.h"
#include "app/grid.h"
#include "app/main_window.h"
#include "app/prompts.h"
#include "app/textconv.h"
#include "app/widgets.h"
#include "core/text.h"
#include "workspace/workspace.h"
#include "profiles/sdf_file.h"

namespace quillon {

namespace {
// Messages added for this page.
constexpr int kMsgColumnStart = 251;
constexpr int kMsgColumnSize = 252;
constexpr int kMsgColumnDesc = 253;
// Shown when WriteFirmwareDescription returns a reason: %1 is the file's path in native form, %2
// the reason.
constexpr int kMsgCannotSave = 254;

// The classic first column (81) cuts "0x" and eight digits in Qt's fonts.
constexpr int kRegionWidths[3] = {96, 72, 138};
// The size edits take at most three digits, so 0 to 999; the validator also lets an empty text
// through, which BProfFindClick refuses.
constexpr int kDisplayDigits = 3;

// Table addresses are narrowed to 32 bits before HexAddress formats them.
QString Hex(int64_t v) { return ToQ(HexAddress(static_cast<uint32_t>(v))); }
QString Dec(int64_t v) { return QString::number(v); }
}  // namespace

// The three columns stretch in the ratio 2:3:3.
ProfilePage::ProfilePage(MainWindow& main) : Page(main, "TSProfile") {
    auto* layout = new QHBoxLayout(this);

    auto* search = new QGroupBox(this);
    search->setObjectName("GBProfSearch");
    auto* s = new QVBoxLayout(search);
    cbProfImg_ = CheckBox(search, "CBProfImg", "Find Images Table");
    cbProfSnd_ = CheckBox(search, "CBProfSnd", "Find Sound's Table");
    cbProfJava_ = CheckBox(search, "CBProfJava", "Find Java Table");
    cbProfStr_ = CheckBox(search, "CBProfStr", "Find String's Table");
    // Every table search starts switched on.
    for (QCheckBox* c : {cbProfImg_, cbProfSnd_, cbProfJava_, cbProfStr_}) {
        c->setChecked(true);
        s->addWidget(c);
    }
    // The strings table is not part of the profile; the box stays for the language file.
    cbProfStr_->hide();
    auto* sizeLabel = new QLabel("Size of Phone Display (Width x Height):", search);
    sizeLabel->setObjectName("LProfSize");
    s->addWidget(sizeLabel);
    auto* sizeRow = new QHBoxLayout;
    // Both size edits start at "128" and accept only decimal digits, up to kDisplayDigits of them.
    auto sizeEdit = [search](const char* name) {
        auto* e = new QLineEdit("128", search);
        e->setObjectName(name);
        e->setMaxLength(kDisplayDigits);
        e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), e));
        e->setMaximumWidth(48);
        return e;
    };
    leProfWidth_ = sizeEdit("LEProfWidth");
    leProfHeight_ = sizeEdit("LEProfHeight");
    auto* times = new QLabel("x", search);
    sizeRow->addWidget(leProfWidth_);
    sizeRow->addWidget(times);
    sizeRow->addWidget(leProfHeight_);
    sizeRow->addStretch(1);
    s->addLayout(sizeRow);
    bProfFind_ = Button(search, "BProfFind", "Start Search...");
    bProfSave_ = Button(search, "BProfSave", "Save Profile...");
    // Save starts off; only a complete search in BProfFindClick turns it on.
    bProfSave_->setEnabled(false);
    s->addWidget(bProfFind_);
    s->addWidget(bProfSave_);
    pbProfile_ = new QProgressBar(search);
    pbProfile_->setObjectName("PBProfile");
    pbProfile_->setTextVisible(false);
    pbProfile_->setMaximumHeight(12);
    // The bar is shown only while a search runs.
    pbProfile_->hide();
    s->addWidget(pbProfile_);
    s->addStretch(1);
    layout->addWidget(search, 2);

    auto* found = new QGroupBox(this);
    found->setObjectName("GBProfFound");
    auto* f = new QFormLayout(found);
    // Each found value is a read-only labelled edit, one form row each.
    auto field = [found, f](const char* name, const char* caption) {
        QLabel* label = nullptr;
        QLineEdit* e = MakeLabelledEdit(found, name, caption, &label);
        e->setReadOnly(true);
        f->addRow(label, e);
        return e;
    };
    leProfModel_ = field("LEProfModel", "Phone Model:");
    leProfVer_ = field("LEProfVer", "Firmware Version:");
    leImageTbl_ = field("LEImageTbl", "Images Table:");
    leSoundTbl_ = field("LESoundTbl", "Sound's Table:");
    leProfSndLen_ = field("LEProfSndLen", "Sound Table Record length:");
    leProfSndSizeOfs_ = field("LEProfSndSizeOfs", "Sound Table Size Offset:");
    leProfSndVolOfs_ = field("LEProfSndVolOfs", "Sound Table Volume Offset:");
    leJavaTbl_ = field("LEJavaTbl", "Java Table:");
    leProfJavaLen_ = field("LEProfJavaLen", "Java Table Record Length:");
    leStringTbl_ = field("LEStringTbl", "String's Table:");
    // The strings row stays in the form but hidden, like its check box.
    f->setRowVisible(leStringTbl_, false);
    layout->addWidget(found, 3);

    auto* regions = new QWidget(this);
    auto* r = new QVBoxLayout(regions);
    r->setContentsMargins(0, 0, 0, 0);
    auto* regionsLabel = new QLabel("Memory Regions with Data:", regions);
    regionsLabel->setObjectName("LProfRegions");
    r->addWidget(regionsLabel);
    sgProfRegions_ = new QTableWidget(regions);
    sgProfRegions_->setObjectName("SGProfRegions");
    // The columns start with empty captions; LanguageApplied fills them from the message table.
    SetupGrid(sgProfRegions_, QStringList(3, QString()));
    LanguageApplied();
    sgProfRegions_->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgProfRegions_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Widths of 96, 72 and 138 pixels for start, size and description.
    for (int c = 0; c < 3; ++c) sgProfRegions_->setColumnWidth(c, kRegionWidths[c]);
    r->addWidget(sgProfRegions_, 1);
    layout->addWidget(regions, 3);

    connect(bProfFind_, &QPushButton::clicked, this, &ProfilePage::BProfFindClick);
    connect(bProfSave_, &QPushButton::clicked, this, &ProfilePage::BProfSaveClick);
}

void ProfilePage::LanguageApplied() {
    sgProfRegions_->setHorizontalHeaderLabels(
        {main_.Msg(kMsgColumnStart), main_.Msg(kMsgColumnSize), main_.Msg(kMsgColumnDesc)});
}

// Empties the regions grid and the model, version, table and record-length fields before a new
// search.
void ProfilePage::ClearResults() {
    ClearGrid(sgProfRegions_);
    for (QLineEdit* e : {leProfModel_, leProfVer_, leProfJavaLen_, leProfSndLen_, leImageTbl_, leStringTbl_,
                         leJavaTbl_, leSoundTbl_})
        e->clear();
}

void ProfilePage::BProfFindClick() {
    // Does nothing without an open firmware or while the window is busy, and nothing with either
    // size field empty.
    if (!ws().firmwareOpen || main_.Busy()) return;
    if (leProfWidth_->text().isEmpty() || leProfHeight_->text().isEmpty()) return;
    ClearResults();
    ProfileSearchOptions options;
    options.width = FromQ(leProfWidth_->text());
    options.height = FromQ(leProfHeight_->text());
    options.findImages = cbProfImg_->isChecked();
    options.findSounds = cbProfSnd_->isChecked();
    options.findJava = cbProfJava_->isChecked();
    // Both buttons stay off during the search, so it cannot start twice and a half-found
    // description cannot be saved.
    bProfSave_->setEnabled(false);
    bProfFind_->setEnabled(false);
    pbProfile_->show();
    ProfileSearchEnd end;
    {
        AppProgress progress(pbProfile_, ws());
        // The search covers the firmware from the model's start address to its end, and that span
        // is the total: a 0x1000000-byte firmware starting at 0x400000 counts 0xC00000.
        progress.Begin(ws().FirmwareSize() - ws().model.startAddr);
        // description_ receives what is found; each message number the search reports is shown as
        // text in status panel 4.
        end = RunProfileSearch(ws().Data(), ws().model, options, description_, ws().searchCursor, progress,
                               [this](int message) { main_.StatusPanel(4)->setText(main_.Msg(message)); });
    }
    ShowResults(end);
    if (end != ProfileSearchEnd::kComplete) {
        // The last "Searching ..." text would otherwise stay as if the search went on.
        const QString why = main_.Msg(end == ProfileSearchEnd::kNoModel ? 473 : 474);
        main_.StatusPanel(4)->setText(why);
        main_.ShowResult(why);
    }
    bProfFind_->setEnabled(true);
    pbProfile_->hide();
    // Only a complete search can be saved.
    bProfSave_->setEnabled(end == ProfileSearchEnd::kComplete);
}

// Fills the fields in stages by how far the search got: the model whenever its text is not blank
// (shown with "SGH-" in front), the version unless no model was found, and the tables and regions
// only after a complete search, each table only if its box is checked.
void ProfilePage::ShowResults(ProfileSearchEnd end) {
    const FirmwareDescription& d = description_;
    if (!Trim(d.phoneModel).empty()) leProfModel_->setText("SGH-" + ToQ(d.phoneModel));
    if (end == ProfileSearchEnd::kNoModel) return;
    leProfVer_->setText(ToQ(d.version));
    if (end != ProfileSearchEnd::kComplete) return;
    if (cbProfImg_->isChecked()) leImageTbl_->setText(Hex(d.imageTable));
    if (cbProfSnd_->isChecked()) {
        leSoundTbl_->setText(Hex(d.soundTable));
        leProfSndLen_->setText(Dec(d.sndTableLength));
        leProfSndSizeOfs_->setText(Dec(d.sndTableSizeOfs));
        leProfSndVolOfs_->setText(Dec(d.sndTableVolOfs));
    }
    if (cbProfJava_->isChecked()) {
        leJavaTbl_->setText(Hex(d.javaTable));
        leProfJavaLen_->setText(Dec(d.javaTableLength));
    }
    ClearGrid(sgProfRegions_);
    // The region rows come already formatted as text, one grid row each, in place of whatever the
    // grid held.
    for (const RegionRow& row : DefaultRegionRows(d)) {
        const int at = AppendGridRow(sgProfRegions_, false);
        SetCell(sgProfRegions_, at, 0, ToQ(row.start));
        SetCell(sgProfRegions_, at, 1, ToQ(row.size));
        SetCell(sgProfRegions_, at, 2, ToQ(row.desc));
    }
}

void ProfilePage::BProfSaveClick() {
    if (!ws().firmwareOpen) return;
    // The extended mode looks the profile up by the version's bytes; the field's text has been
    // through Unicode, where a byte with no character comes back as "?". Only a version the user
    // typed is taken from the field.
    const QString shown = leProfVer_->text();
    const std::string version = shown == ToQ(description_.version) ? description_.version : FromQ(shown);
    const std::filesystem::path path = ProfilePath(ws().programFolder, version);
    std::error_code ec;
    // An error from exists counts as no file and asks nothing; otherwise message 85 asks before
    // the file is replaced, and No ends the save.
    if (std::filesystem::exists(path, ec) && !prompts().Question(main_.Msg(85))) return;
    // The grid is what the user sees and what the file records, row by row.
    std::vector<RegionRow> rows;
    // Each row is read back from the grid's three cells as start, size and description.
    for (int row = 0; row < sgProfRegions_->rowCount(); ++row)
        rows.push_back({FromQ(Cell(sgProfRegions_, row, 0)), FromQ(Cell(sgProfRegions_, row, 1)),
                        FromQ(Cell(sgProfRegions_, row, 2))});
    // An empty reason means the file was written.
    const std::string why = WriteFirmwareDescription(path.string(), description_, rows, ws().FirmwareSize());
    if (!why.empty()) {
        prompts().Warning(
            main_.Msg(kMsgCannotSave).arg(QDir::toNativeSeparators(Utf8ToQ(path.string())), Utf8ToQ(why)));
        return;
    }
    // Message 86 reports the save.
    prompts().Information(main_.Msg(86));
}

}  // namespace quillon
