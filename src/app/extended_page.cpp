/*
 * Extended-mode page. A folder tree (Pictures, Sounds/Music, Java Games under a root) chooses
 * which entries of state_.files fill the item table. Each folder change reads the firmware's
 * extended tables into state_ through LoadExtendedFirmware. Selecting a row previews a picture or
 * plays a sound. Replace, Restore and Export act on state_ and then refill the table while keeping
 * the selected entry, and Create Patch writes an .spf from the replacements. Replacements are
 * forgotten when a firmware is opened or closed and on Reload. File Browser Mode swaps the viewer
 * group for a slot meant to hold the main window's file browser.
 */
#include "app/extended_page.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "app/app_progress.h"
#include "app/file_browser_group.h"
#include "app/item_list_view.h"
#include "app/main_window.h"
#include "app/pixmaps.h"
#include "app/textconv.h"
#include "app/widgets.h"
#include "core/bitmap.h"
#include "core/lines.h"
#include "extended/messages.h"
#include "extended/operations.h"
#include "extended/patch.h"
#include "images/codecs.h"
#include "sounds/player.h"
#include "workspace/workspace.h"

namespace quillon {

namespace {
namespace fs = std::filesystem;

// Side of the square preview. ClearView and DrawPicture both prepare a bitmap of this size.
constexpr int kViewSize = 322;
// Background of rows whose entry holds a replacement.
const QColor kReplacedColour(96, 255, 96);
// Scratch name used when playing a sound straight from the firmware data.
const char kPlayScratch[] = "extSoundPlayInt";
// kIndex holds the entry's position in its state_.files vector. SelectedIndex and FillList's keep
// go by this value, not by the row.
enum Column { kName = 0, kSize = 1, kIndex = 2 };

// n picks the file, sound, detailed-view or drive icon: 0-2 follow the folder order and 3 is the
// root.
QIcon NodeIcon(int n) {
    const QStyle::StandardPixmap kinds[] = {QStyle::SP_FileIcon, QStyle::SP_MediaVolume,
                                            QStyle::SP_FileDialogDetailedView, QStyle::SP_DriveHDIcon};
    return QApplication::style()->standardIcon(kinds[n]);
}

// Creates the edit with its caption label, caps its length and adds both, caption first, to the
// given layout.
QLineEdit* Labelled(QWidget* parent, QBoxLayout* into, const char* name, const char* caption, int max) {
    QLabel* label = nullptr;
    QLineEdit* edit = MakeLabelledEdit(parent, name, caption, &label);
    edit->setMaxLength(max);
    into->addWidget(label);
    into->addWidget(edit);
    return edit;
}

fs::path PathOf(const QString& file) { return fs::path(QToUtf8(file)); }
}  // namespace

ExtendedPage::ExtendedPage(MainWindow& main) : Page(main, "TSExtended") {
    auto* layout = new QHBoxLayout(this);

    auto* files = new QGroupBox("Extended Mode! (Firmware Editor)", this);
    files_ = files;
    files->setObjectName("GBExtFiles");
    auto* f = new QVBoxLayout(files);
    auto* lists = new QHBoxLayout;
    tvFirmware_ = new QTreeWidget(files);
    tvFirmware_->setObjectName("TVFirmware");
    tvFirmware_->setHeaderHidden(true);
    tvFirmware_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvFirmware_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvFirmware_->setIconSize(QSize(16, 16));
    // SelectedNode turns a folder's position under this root straight into an ExtNode, so this
    // child order is what ties each folder to its node.
    auto* root = new QTreeWidgetItem(tvFirmware_, QStringList{"My Firmware!"});
    root->setIcon(0, NodeIcon(3));
    const char* folders[] = {"Pictures", "Sounds/Music", "Java Games"};
    for (int i = 0; i < 3; ++i) (new QTreeWidgetItem(root, QStringList{folders[i]}))->setIcon(0, NodeIcon(i));
    tvFirmware_->expandAll();
    tvFirmware_->setMaximumWidth(190);
    tvFirmware_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lists->addWidget(tvFirmware_);

    items_ = new QStandardItemModel(0, 3, this);
    items_->setHorizontalHeaderLabels({"Name", "Size", "Index"});
    lvFirmware_ = new ItemListView(files);
    lvFirmware_->setObjectName("LVFirmware");
    lvFirmware_->SetModel(items_);
    lvFirmware_->SetViewStyle(ItemListView::kTable);
    const int widths[] = {120, 58, 42};
    for (int c = 0; c < 3; ++c) lvFirmware_->Table()->setColumnWidth(c, widths[c]);
    pmExtFiles_ = new QMenu(lvFirmware_);
    pmExtFiles_->setObjectName("PMextFiles");
    struct Item {
        const char* name;
        const char* caption;
        int tag;
    };
    // Tag 1 restores, tag 2 deletes, and tags 3-6 pick view styles. The entry without a name
    // becomes a separator. Delete is created disabled, and MIextTableClick ignores tag 2.
    for (const Item& it :
         {Item{"MIextRestore", "Restore Default File", 1}, Item{"MIextDelete", "Delete File", 2},
          Item{nullptr, nullptr, 0}, Item{"MIextSmallIcons", "Small icons", 3},
          Item{"MIextIcons", "Icons", 4}, Item{"MIextList", "List", 5}, Item{"MIextTable", "Table", 6}}) {
        if (!it.name) {
            pmExtFiles_->addSeparator();
            continue;
        }
        QAction* a = pmExtFiles_->addAction(it.caption);
        a->setObjectName(it.name);
        a->setData(it.tag);
        a->setEnabled(it.tag != 2);
    }
    // Every menu action reaches this one slot, which branches on the action's tag.
    connect(pmExtFiles_, &QMenu::triggered, this, &ExtendedPage::MIextTableClick);
    lvFirmware_->SetPopupMenu(pmExtFiles_);
    lists->addWidget(lvFirmware_, 1);
    f->addLayout(lists, 1);

    stExtStatus_ = new QLabel(files);
    stExtStatus_->setObjectName("STExtStatus");
    f->addWidget(stExtStatus_);
    auto* buttons = new QHBoxLayout;
    QPushButton* bExport = Button(files, "BextExport", "Export Selected");
    QPushButton* bReplace = Button(files, "BextReplace", "Replace Selected");
    QPushButton* bReload = Button(files, "BextReload", "Reload List");
    for (QPushButton* b : {bExport, bReplace, bReload}) buttons->addWidget(b);
    f->addLayout(buttons);
    // Outside the group, which waits while the tables are read.
    bextStop_ = new QPushButton("Stop Search", this);
    bextStop_->setObjectName("BextStop");
    // Shown only while SetListing(true) is in force.
    bextStop_->hide();
    cbExtViewer_ = CheckBox(files, "CBExtViewer", "File Browser Mode");
    f->addWidget(cbExtViewer_);
    auto* left = new QVBoxLayout;
    left->addWidget(files, 1);
    left->addWidget(bextStop_);
    layout->addLayout(left, 1);

    auto* right = new QWidget(this);
    auto* r = new QVBoxLayout(right);
    r->setContentsMargins(0, 0, 0, 0);
    gbExtViewer_ = new QGroupBox("Extended Firmware Viewer", right);
    gbExtViewer_->setObjectName("GBExtViewer");
    auto* v = new QHBoxLayout(gbExtViewer_);
    auto* viewColumn = new QVBoxLayout;
    iExtView_ = new QLabel(gbExtViewer_);
    iExtView_->setObjectName("IExtView");
    iExtView_->setFixedSize(kViewSize, kViewSize);
    viewColumn->addWidget(iExtView_);
    stextFileState_ = new QLabel(gbExtViewer_);
    stextFileState_->setObjectName("STextFileState");
    viewColumn->addWidget(stextFileState_);
    viewColumn->addStretch(1);
    v->addLayout(viewColumn);

    auto* options = new QVBoxLayout;
    cbextShowPic_ = CheckBox(gbExtViewer_, "CBextShowPic", "Show Pictures");
    cbextShowPic_->setChecked(true);
    cbextPlaySnd_ = CheckBox(gbExtViewer_, "CBextPlaySnd", "Play Sounds");
    cbextPlaySnd_->setChecked(true);
    QCheckBox* showJava = CheckBox(gbExtViewer_, "CBextShowJava", "Show Java files");
    // These two options stay disabled. Sounds is the patch kind chosen by default.
    showJava->setEnabled(false);
    QRadioButton* patchPic = Radio(gbExtViewer_, "RBextPatchPic", "Create Patch for Pictures");
    patchPic->setEnabled(false);
    rbextPatchSnd_ = Radio(gbExtViewer_, "RBextPatchSnd", "Create Patch for Sounds");
    rbextPatchSnd_->setChecked(true);
    rbextPatchJava_ = Radio(gbExtViewer_, "RBextPatchJava", "Create Patch for Java files");
    for (QWidget* w : std::initializer_list<QWidget*>{cbextShowPic_, cbextPlaySnd_, showJava, patchPic,
                                                      rbextPatchSnd_, rbextPatchJava_})
        options->addWidget(w);
    // Author and name take up to 128 characters each, the version up to 12.
    leextpAutor_ = Labelled(gbExtViewer_, options, "LEextpAutor", "Patch Autor: ", 128);
    leextpName_ = Labelled(gbExtViewer_, options, "LEextpName", "Patch Name: ", 128);
    leextpVer_ = Labelled(gbExtViewer_, options, "LEextpVer", "Version:", 12);
    auto* aboutLabel = new QLabel("Patch About: ", gbExtViewer_);
    aboutLabel->setObjectName("MextAboutLabel");
    options->addWidget(aboutLabel);
    mextAbout_ = new QPlainTextEdit(gbExtViewer_);
    mextAbout_->setObjectName("MextAbout");
    mextAbout_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Cuts the About text to 1024 characters. The setPlainText call triggers this slot again, but
    // the text is then within the limit, so it stops there.
    connect(mextAbout_, &QPlainTextEdit::textChanged, this, [this] {
        constexpr int kMaxAbout = 1024;
        const QString text = mextAbout_->toPlainText();
        if (text.size() > kMaxAbout) mextAbout_->setPlainText(text.left(kMaxAbout));
    });
    options->addWidget(mextAbout_, 1);
    QPushButton* bCreate = Button(gbExtViewer_, "BextCreatePatch", "Create Patch");
    options->addWidget(bCreate);
    v->addLayout(options);
    r->addWidget(gbExtViewer_, 1);

    // Empty container. CBExtViewerClick shows it in place of the viewer group when File Browser
    // Mode is on.
    browserSlot_ = new QWidget(right);
    browserSlot_->setObjectName("ExtendedBrowserSlot");
    auto* slotLayout = new QVBoxLayout(browserSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    r->addWidget(browserSlot_, 1);
    browserSlot_->hide();
    layout->addWidget(right, 1);
    ClearView();

    // The lambdas drop the signals' item arguments and read the current selection themselves.
    connect(tvFirmware_, &QTreeWidget::currentItemChanged, this, [this] { TVFirmwareChange(); });
    connect(lvFirmware_->Selection(), &QItemSelectionModel::currentRowChanged, this,
            [this] { LVFirmwareSelectItem(); });
    connect(bExport, &QPushButton::clicked, this, &ExtendedPage::BextExportClick);
    connect(bReplace, &QPushButton::clicked, this, &ExtendedPage::BextReplaceClick);
    connect(bReload, &QPushButton::clicked, this, &ExtendedPage::BextReloadClick);
    connect(cbExtViewer_, &QCheckBox::clicked, this, &ExtendedPage::CBExtViewerClick);
    // Unchecking Play Sounds stops any sound already playing.
    connect(cbextPlaySnd_, &QCheckBox::clicked, this, [this](bool on) {
        if (!on) main_.Player().Stop();
    });
    connect(bCreate, &QPushButton::clicked, this, &ExtendedPage::BextCreatePatchClick);
    connect(bextStop_, &QPushButton::clicked, this, &ExtendedPage::BextStopClick);
}

// Replacements are forgotten before state_ is reset. The table, preview and status texts are
// cleared, and so is status panel 4.
void ExtendedPage::FirmwareOpened() {
    ForgetReplacements(state_);
    state_.FirmwareOpened();
    items_->removeRows(0, items_->rowCount());
    ClearView();
    stextFileState_->clear();
    stExtStatus_->clear();
    // The profile search's and this mode's status texts tell of the firmware that was open.
    main_.StatusPanel(4)->clear();
}

void ExtendedPage::FirmwareClosed() { ForgetReplacements(state_); }

// Re-applies the File Browser Mode checkbox whenever the page is entered, so the slot, the viewer
// and the browser agree.
void ExtendedPage::Entered() { CBExtViewerClick(); }

// No current item, or the root, gives kRoot. A folder gives its position under the root.
ExtNode ExtendedPage::SelectedNode() const {
    const QTreeWidgetItem* node = tvFirmware_->currentItem();
    if (!node || !node->parent()) return ExtNode::kRoot;
    return static_cast<ExtNode>(node->parent()->indexOfChild(const_cast<QTreeWidgetItem*>(node)));
}

// Clamps the node value at 0 for ShowRegionStatus, so a negative value is never passed.
int ExtendedPage::NodePosition() const { return std::max(0, static_cast<int>(SelectedNode())); }

// Gives nullopt when there is no current row, when its name cell is empty, or when its index cell
// is not a number.
std::optional<size_t> ExtendedPage::SelectedIndex() const {
    const QModelIndex current = lvFirmware_->Selection()->currentIndex();
    if (!current.isValid() || items_->item(current.row(), kName)->text().isEmpty()) return std::nullopt;
    bool ok = false;
    const qulonglong index = items_->item(current.row(), kIndex)->text().toULongLong(&ok);
    if (!ok) return std::nullopt;
    return static_cast<size_t>(index);
}

// The status text turns red when the region overflows and green otherwise.
void ExtendedPage::ShowRegionStatus() {
    const RegionStatus s = quillon::ShowRegionStatus(state_, NodePosition(), ws().messages[kMsgRegionStatus]);
    stExtStatus_->setText(ToQ(s.text));
    stExtStatus_->setStyleSheet(s.overflow ? "color: #FF0000;" : "color: #008000;");
}

// Runs on every folder change and reads the tables again each time. Without an open firmware or a
// current item it does nothing.
void ExtendedPage::TVFirmwareChange() {
    if (!ws().firmwareOpen || !tvFirmware_->currentItem()) return;
    // Another folder: the picture and the text shown belong to the one left.
    ClearView();
    stextFileState_->clear();
    ExtLoadOutcome loaded;
    {
        // The other tabs wait while the description and the tables are read (the window's busy
        // state); the listing shows its progress and can be stopped.
        SetListing(true);
        // When the load needs another model, this callback checks and triggers the grouped,
        // checkable action named "MI" plus the model name, so model "X" triggers "MIX". It then
        // returns the workspace model's start address, read after the trigger.
        ExtLoadOptions options;
        options.programFolder = ws().programFolder;
        options.selectModel = [this](const std::string& model) {
            QAction* item = main_.FindAction("MI" + ToQ(model));
            if (item && item->isCheckable() && item->actionGroup()) {
                item->setChecked(true);
                item->trigger();
            }
            return static_cast<int64_t>(ws().model.startAddr);
        };
        // The bar is reset and shown. AppProgress lives in the inner scope, so it is destroyed
        // before the bar is hidden.
        QProgressBar* bar = main_.StatusProgress();
        bar->setValue(0);
        bar->show();
        {
            AppProgress progress(bar, ws());
            loaded = LoadExtendedFirmware(state_, ws().Data(), options, ws().searchCursor, progress);
        }
        bar->hide();
        SetListing(false);
    }
    // Only a missing profile is reported. Any other failed load returns and leaves the table as it
    // was.
    if (loaded.result == ExtLoadResult::kNoProfile) prompts().Warning(main_.Msg(kMsgNoProfile));
    if (loaded.result != ExtLoadResult::kLoaded) return;
    FillList();
    ShowRegionStatus();
}

// Disables both groups and the browser slot while a listing runs. The stop button sits outside
// them, so it stays usable.
void ExtendedPage::SetListing(bool listing) {
    files_->setEnabled(!listing);
    gbExtViewer_->setEnabled(!listing);
    browserSlot_->setEnabled(!listing);
    bextStop_->setVisible(listing);
}

// Only sets the workspace's stopSearch flag, and only while a firmware is open.
void ExtendedPage::BextStopClick() {
    if (ws().firmwareOpen) ws().stopSearch = true;
}

// The view is hidden while rows are rebuilt. A replaced entry shows its replacement size instead
// of its original size.
void ExtendedPage::FillList(std::optional<size_t> keep) {
    lvFirmware_->hide();
    items_->removeRows(0, items_->rowCount());
    const ExtNode node = SelectedNode();
    auto add = [this](const QString& caption, int icon, uint64_t size, size_t index) {
        auto* name = new QStandardItem(NodeIcon(icon), caption);
        QList<QStandardItem*> row{name, new QStandardItem(QString::number(size)),
                                  new QStandardItem(QString::number(index))};
        for (QStandardItem* i : row) i->setEditable(false);
        items_->appendRow(row);
    };
    const extFirmwareType& f = state_.files;
    switch (node) {
        case ExtNode::kPictures:
            for (size_t i = 0; i < f.pictures.size(); ++i) {
                const auto& p = f.pictures[i];
                // Names are 1-based: entry 0 is listed as "Image_1".
                add(QString("Image_%1").arg(i + 1), 0, p.replacement.empty() ? p.size : p.replacementSize, i);
            }
            break;
        case ExtNode::kSounds:
            for (size_t i = 0; i < f.sounds.size(); ++i) {
                const auto& s = f.sounds[i];
                add(QString("Sound_%1").arg(i + 1), 1, s.replacement.empty() ? s.size : s.replacementSize, i);
            }
            break;
        case ExtNode::kJava:
            for (size_t i = 0; i < f.java.size(); ++i) {
                const auto& j = f.java[i];
                add(ToQ(j.path), 2, j.replacement.empty() ? j.size : j.replacementSize, i);
            }
            break;
        // The root has no entries, so the table stays empty.
        case ExtNode::kRoot:
            break;
    }
    LVFirmwareCustomDrawItem();
    // Re-selects the row whose index equals keep. keepingSelection_ makes LVFirmwareSelectItem
    // ignore that change, so no picture is redrawn and no sound replays.
    if (keep)
        for (int row = 0; row < items_->rowCount(); ++row)
            if (items_->item(row, kIndex)->text() == QString::number(*keep)) {
                keepingSelection_ = true;
                lvFirmware_->Selection()->setCurrentIndex(
                    items_->index(row, kName),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                keepingSelection_ = false;
                break;
            }
    lvFirmware_->show();
}

// Colours each row by whether its entry has a replacement. The bounds checks leave any row past
// the end of its vector white.
void ExtendedPage::LVFirmwareCustomDrawItem() {
    const ExtNode node = SelectedNode();
    for (int row = 0; row < items_->rowCount(); ++row) {
        const size_t i = items_->item(row, kIndex)->text().toULongLong();
        bool replaced = false;
        if (node == ExtNode::kPictures && i < state_.files.pictures.size())
            replaced = !state_.files.pictures[i].replacement.empty();
        else if (node == ExtNode::kSounds && i < state_.files.sounds.size())
            replaced = !state_.files.sounds[i].replacement.empty();
        else if (node == ExtNode::kJava && i < state_.files.java.size())
            replaced = !state_.files.java[i].replacement.empty();
        for (int c = 0; c < 3; ++c)
            items_->item(row, c)->setBackground(replaced ? QBrush(kReplacedColour) : QBrush(Qt::white));
    }
}

// Puts a blank bitmap of the preview size in the view and clears the "viewText" property.
void ExtendedPage::ClearView() {
    Bitmap b;
    PreparePicture(b, kViewSize, kViewSize);
    iExtView_->setPixmap(ToPixmap(b));
    iExtView_->setProperty("viewText", QString());
}

// Paints red, wrapped, centred text over a copy of the current preview, inset 4 pixels, and
// records the text in the "viewText" property.
void ExtendedPage::DrawViewText(const QString& text) {
    QPixmap pixmap = iExtView_->pixmap();
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setPointSize(11);
    painter.setFont(font);
    painter.setPen(Qt::red);
    painter.drawText(pixmap.rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, text);
    painter.end();
    iExtView_->setPixmap(pixmap);
    iExtView_->setProperty("viewText", text);
}

// The first byte decides "09". Otherwise a size of at least width*height*2 bytes means RAW-16,
// else WBMP. For 10x10, a size of 200 gives RAW-16 and 150 gives WBMP. An address past the data
// end leaves the preview blank with an empty type.
void ExtendedPage::DrawPicture(size_t index) {
    const extImgType& p = state_.files.pictures[index];
    Bitmap b;
    PreparePicture(b, kViewSize, kViewSize);
    const ByteView data = ws().Data();
    const int w = static_cast<int>(p.width), h = static_cast<int>(p.height);
    QString type;
    if (p.address < data.size()) {
        const ByteView bytes = data.subspan(p.address);
        if (DetectImageType(bytes[0]) == kImage09) {
            type = "09";
            Decode09(bytes, w, h, b);
        } else if (static_cast<uint64_t>(p.width) * p.height * 2 <= p.size) {
            type = "RAW-16";
            DecodeRaw16(bytes, w, h, b);
        } else {
            type = "WBMP";
            DecodeWbmp(bytes, w, h, b);
        }
    }
    iExtView_->setPixmap(ToPixmap(b));
    iExtView_->setProperty("viewText", QString());
    stextFileState_->setText(QString("%1x%2 | Image type: %3").arg(p.width).arg(p.height).arg(type));
}

// Stops any current sound first. A replacement plays as it is; an original sound plays from its
// bytes in the firmware.
void ExtendedPage::PlaySound(size_t index) {
    const extSndType& s = state_.files.sounds[index];
    SoundPlayer& player = main_.Player();
    player.Stop();
    bool playing = false;
    if (!s.replacement.empty()) {
        playing = player.Play(s.replacement, {});
    } else {
        const ByteView data = ws().Data();
        // A sound that runs past the data end is skipped and no result is shown. The sum is taken
        // in 64 bits.
        if (static_cast<uint64_t>(s.address) + s.size > data.size()) return;
        playing = PlayMelody(player, data.subspan(s.address, s.size), ws().scratch.Path(), kPlayScratch, {});
    }
    // An empty result clears the status on success. Otherwise message 460 gets the reason nothing
    // plays.
    main_.ShowResult(playing ? QString() : main_.Msg(460).arg(main_.WhyNothingPlays()));
}

// A replacement is reported in preference to a link.
void ExtendedPage::ShowSoundState(size_t index) {
    ClearView();
    const extSndType& s = state_.files.sounds[index];
    if (!s.replacement.empty())
        DrawViewText(main_.Msg(kMsgReplaced));
    else if (s.link >= 0)
        DrawViewText(main_.Msg(kMsgIsLink));
}

// Ignores the re-selection done inside FillList. A picture is drawn only with Show Pictures
// checked. A sound plays only with no external player chosen and Play Sounds checked, but its
// state is shown either way.
void ExtendedPage::LVFirmwareSelectItem() {
    if (!ws().firmwareOpen || keepingSelection_) return;
    const auto index = SelectedIndex();
    if (!index) return;
    switch (SelectedNode()) {
        case ExtNode::kPictures:
            if (cbextShowPic_->isChecked() && *index < state_.files.pictures.size()) DrawPicture(*index);
            break;
        case ExtNode::kSounds: {
            if (*index >= state_.files.sounds.size()) break;
            if (!main_.ExternalPlayerChosen() && cbextPlaySnd_->isChecked()) PlaySound(*index);
            ShowSoundState(*index);
            break;
        }
        case ExtNode::kJava:
        case ExtNode::kRoot:
            break;
    }
    ShowRegionStatus();
}

// Drops every replacement, then reloads the current folder's tables and table.
void ExtendedPage::BextReloadClick() {
    if (!ws().firmwareOpen) return;
    ForgetReplacements(state_);
    TVFirmwareChange();
}

// ReplaceMessage gives 0 when nothing needs saying. The detail fills "%1" only when the message
// has it. After a successful replace the table is refilled, keeping the entry selected.
void ExtendedPage::ShowReplaceOutcome(const ReplaceResult& r, size_t index) {
    if (const int n = ReplaceMessage(r.status)) {
        QString text = main_.Msg(n);
        if (text.contains("%1")) text = text.arg(ToQ(r.detail));
        prompts().Warning(text);
    }
    if (r.status == ReplaceStatus::kReplaced) {
        FillList(index);
        if (SelectedNode() == ExtNode::kSounds) ShowSoundState(index);
    }
    ShowRegionStatus();
}

// In File Browser Mode the source is the browser's first selected file; otherwise a file prompt
// asks for it. Both ways need a selected entry.
void ExtendedPage::BextReplaceClick() {
    if (!ws().firmwareOpen) return;
    const auto index = SelectedIndex();
    QString source;
    if (cbExtViewer_->isChecked()) {
        const QStringList chosen = main_.FileBrowser()->SelectedFiles();
        if (!index || chosen.isEmpty()) return;
        source = chosen.front();
    } else {
        if (!index) return;
        source = prompts().OpenFile("Firmware Resources|*.*");
        if (source.isEmpty()) return;
    }
    const fs::path scratch = ws().scratch.Path();
    switch (SelectedNode()) {
        case ExtNode::kPictures:
            // Pictures are refused only after a source has been chosen.
            prompts().Warning(main_.Msg(kMsgNotSupported));
            return;
        case ExtNode::kSounds:
            ShowReplaceOutcome(ReplaceSound(state_, *index, PathOf(source), scratch), *index);
            return;
        case ExtNode::kJava:
            ShowReplaceOutcome(ReplaceJava(state_, *index, PathOf(source), scratch), *index);
            return;
        case ExtNode::kRoot:
            return;
    }
}

// Only sounds and Java files can be exported, and only into the file browser's current folder.
void ExtendedPage::BextExportClick() {
    if (!ws().firmwareOpen) return;
    const auto index = SelectedIndex();
    const ExtNode node = SelectedNode();
    const QString folder = main_.FileBrowser()->Folder();
    if (!index || folder.isEmpty() || (node != ExtNode::kSounds && node != ExtNode::kJava)) return;
    std::filesystem::path written;
    const std::string why = ExportEntry(state_, ws().Data(), node, *index, PathOf(folder), &written);
    if (!why.empty())
        prompts().Warning(main_.Msg(kMsgExportFailed).arg(Utf8ToQ(why)));
    else
        main_.ShowResult(main_.Msg(499).arg(QDir::toNativeSeparators(Utf8ToQ(written.string()))));
}

// Tags 3-6 become view styles 1-4 (tag minus 2). Tag 1 restores the selected entry. Any other tag
// does nothing.
void ExtendedPage::MIextTableClick(QAction* item) {
    const int tag = item ? item->data().toInt() : 0;
    if (tag >= 3 && tag <= 6) {
        lvFirmware_->SetViewStyle(tag - 2);
        ShowRegionStatus();
        return;
    }
    if (tag != 1 || !ws().firmwareOpen) return;
    const auto index = SelectedIndex();
    if (!index) return;
    if (RestoreEntry(state_, SelectedNode(), *index)) {
        FillList(*index);
        if (SelectedNode() == ExtNode::kSounds) ShowSoundState(*index);
    }
    ShowRegionStatus();
}

void ExtendedPage::CBExtViewerClick() {
    const bool browsing = cbExtViewer_->isChecked();
    gbExtViewer_->setVisible(!browsing);
    browserSlot_->setVisible(browsing);
    // The browser is shown or hidden only while it sits in this page's slot.
    if (FileBrowserGroup* browser = main_.FileBrowser(); browser && browser->parentWidget() == browserSlot_)
        browser->setVisible(browsing);
}

// Region 2 is checked for a sound patch and region 3 for a Java patch. A region size below size2
// means the replacements do not fit.
void ExtendedPage::BextCreatePatchClick() {
    if (!ws().firmwareOpen) return;
    const ExtPatchKind kind = rbextPatchJava_->isChecked() ? ExtPatchKind::kJava : ExtPatchKind::kSounds;
    // Replacements that do not fit are said before a file name is asked for.
    if (const DataRegion& region = state_.Region(kind == ExtPatchKind::kSounds ? 2 : 3);
        region.size < region.size2) {
        prompts().Warning(main_.Msg(kMsgNoRoom));
        return;
    }
    const QString path = prompts().SaveFile("Samsung Patch File|*.spf");
    if (path.isEmpty()) return;
    TSPFtitle title;
    title.autor = FromQ(leextpAutor_->text());
    title.version = FromQ(leextpVer_->text());
    title.patchName = FromQ(leextpName_->text());
    // Line breaks in About are written as CRLF in the patch.
    title.patchAbout = FromQ(mextAbout_->toPlainText().split('\n').join("\r\n"));
    ExtPatchResult r;
    {
        // The progress object is destroyed before the outcome is shown.
        AppProgress progress(main_.StatusProgress(), ws());
        r = CreateExtendedPatch(state_, ws().Data(), kind, title, QToUtf8(path), progress);
    }
    switch (r.status) {
        case ExtPatchStatus::kWritten:
            // Message 469 gets the written path and the number of sections.
            main_.ShowResult(main_.Msg(469).arg(QDir::toNativeSeparators(path)).arg(r.sections));
            return;
        case ExtPatchStatus::kStopped:
            main_.ShowResult(main_.Msg(470));
            return;
        case ExtPatchStatus::kNoRoom:
            prompts().Warning(main_.Msg(kMsgNoRoom));
            return;
        case ExtPatchStatus::kBadRegion:
            prompts().Warning(main_.Msg(kMsgRegionDamaged).arg(ToQ(r.region), ToQ(r.detail)));
            return;
        case ExtPatchStatus::kNoTable:
        case ExtPatchStatus::kFailed:
            prompts().Warning(main_.Msg(kMsgPatchFailed).arg(Utf8ToQ(r.detail)));
            return;
    }
}

}  // namespace quillon
