/*
 * Browses the pictures and melodies stored on a connected phone, uploads files chosen in the
 * shared File Browser and deletes entries. Each button reaches its handler through phone_.Run, so
 * every action runs as a phone command. A handler that talks to the phone holds a
 * PhoneSession::Job tied to the progress bar and disables the group while it works. Listings are
 * cached in phone_.pictures and phone_.melodies. The tree's change handler uses the cached list
 * for the selected category and queries the phone only while that list is empty. Refresh clears a
 * cache so the next change handler queries again, and uploads and deletes call Refresh afterwards
 * when MIAutoRefresh is checked.
 */
#include "app/file_manager_page.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTreeWidget>

#include "app/file_browser_group.h"
#include "app/item_list_view.h"
#include "app/main_window.h"
#include "app/phone_session.h"
#include "app/textconv.h"
#include "app/widgets.h"
#include "core/codepage.h"

namespace quillon {

namespace {
// Column order of items_; the Index column holds the phone's own entry number, which deletion
// reads back.
enum Column { kName, kSize, kIndex };
constexpr int kMsgChoosePort = 490;

// A theme icon is used when the desktop theme has one, and a standard style icon otherwise; any
// category other than pictures gets the audio icon.
QIcon CategoryIcon(QWidget* w, PhoneCategory c) {
    return QIcon::fromTheme(c == PhoneCategory::kPictures ? "image-x-generic" : "audio-x-generic",
                            w->style()->standardIcon(c == PhoneCategory::kPictures ? QStyle::SP_FileIcon
                                                                                   : QStyle::SP_MediaVolume));
}
}  // namespace

FileManagerPage::FileManagerPage(MainWindow& main, PhoneSession& phone)
    : Page(main, "TSFileMan"), phone_(phone), slot_(new QWidget) {
    gbPhoneFiles_ = new QGroupBox("Phone Browser");
    gbPhoneFiles_->setObjectName("GBPhoneFiles");

    tvPhone_ = new QTreeWidget;
    tvPhone_->setObjectName("TVPhone");
    tvPhone_->setHeaderHidden(true);
    tvPhone_->setFixedWidth(170);
    tvPhone_->setSortingEnabled(true);
    tvPhone_->sortByColumn(0, Qt::AscendingOrder);
    // The root and its two category nodes are kept as pointers because SelectedCategory and
    // SelectNode compare and set by identity.
    root_ = new QTreeWidgetItem(tvPhone_, {"My phone"});
    root_->setIcon(0, style()->standardIcon(QStyle::SP_ComputerIcon));
    pictures_ = new QTreeWidgetItem(root_, {"Pictures"});
    pictures_->setIcon(0, CategoryIcon(this, PhoneCategory::kPictures));
    melodies_ = new QTreeWidgetItem(root_, {"Sounds/Music"});
    melodies_->setIcon(0, CategoryIcon(this, PhoneCategory::kMelodies));
    tvPhone_->expandAll();
    connect(tvPhone_, &QTreeWidget::currentItemChanged, this, [this] { TVPhoneChange(); });

    items_ = new QStandardItemModel(0, 3, this);
    items_->setHorizontalHeaderLabels({"Name", "Size", "Index"});
    lvPhone_ = new ItemListView;
    lvPhone_->setObjectName("LVPhone");
    lvPhone_->SetModel(items_);
    lvPhone_->SetSelectionMode(QAbstractItemView::ExtendedSelection);
    lvPhone_->Table()->horizontalHeader()->resizeSection(kName, 120);
    lvPhone_->Table()->horizontalHeader()->resizeSection(kSize, 58);
    lvPhone_->Table()->horizontalHeader()->resizeSection(kIndex, 42);
    lvPhone_->Table()->horizontalHeader()->setStretchLastSection(true);
    // Both selection changes and current-item changes update the size and index labels, so
    // keyboard moves show the same as clicks.
    connect(lvPhone_->Selection(), &QItemSelectionModel::selectionChanged, this,
            [this] { LVPhoneSelectItem(); });
    connect(lvPhone_->Selection(), &QItemSelectionModel::currentChanged, this,
            [this] { LVPhoneSelectItem(); });

    pmPhoneBrowser_ = new QMenu(this);
    pmPhoneBrowser_->setObjectName("PMPhoneBrowser");
    const char* views[] = {"Small icons", "Icons", "List", "Table"};
    for (int tag = 1; tag <= 4; ++tag) {
        QAction* a = pmPhoneBrowser_->addAction(views[tag - 1]);
        a->setObjectName(QString("MIPhoneView%1").arg(tag));
        // Tags 1 to 4 follow the order of the view names above and are passed straight to
        // SetViewStyle.
        connect(a, &QAction::triggered, this, [this, tag] { MenuItem5Click(tag); });
    }
    pmPhoneBrowser_->addSeparator();
    QAction* del = pmPhoneBrowser_->addAction("Delete File(s)");
    del->setObjectName("DeleteFiles1");
    // The menu item clicks the Delete button (see DeleteFiles1Click), so it too runs through
    // phone_.Run.
    connect(del, &QAction::triggered, this, &FileManagerPage::DeleteFiles1Click);
    lvPhone_->SetPopupMenu(pmPhoneBrowser_);

    pbPhone_ = new QProgressBar;
    pbPhone_->setObjectName("PBPhone");
    pbPhone_->setTextVisible(false);
    pbPhone_->setMaximumHeight(14);
    bLoadToPhone_ = Button(nullptr, "BLoadToPhone", "<-- Download To Phone");
    auto* bFromPhone = Button(nullptr, "BLoadFromPhone", "Upload From Phone -->");
    bFromPhone->hide();  // files are never copied from the phone
    bDeletePhone_ = Button(nullptr, "BDeletePhone", "Delete Selected File(s)");
    bPhoneUpdate_ = Button(nullptr, "BPhoneUpdate", "Refresh File List");
    connect(bLoadToPhone_, &QPushButton::clicked, this,
            [this] { phone_.Run([this] { BLoadToPhoneClick(); }); });
    connect(bDeletePhone_, &QPushButton::clicked, this,
            [this] { phone_.Run([this] { BDeletePhoneClick(); }); });
    connect(bPhoneUpdate_, &QPushButton::clicked, this,
            [this] { phone_.Run([this] { BPhoneUpdateClick(); }); });
    cbFileBlockSize_ = new QComboBox;
    cbFileBlockSize_->setObjectName("CBFileBlockSize");
    cbFileBlockSize_->addItems({"Auto", "128", "256", "512", "1024", "2048"});
    auto* blockLabel = new QLabel("Block Size: ");
    blockLabel->setObjectName("LBlockSize");
    stFileSize_ = new QLabel;
    stFileSize_->setObjectName("STFileSize");
    stFileIndex_ = new QLabel;
    stFileIndex_->setObjectName("STFileIndex");
    // Plain text keeps a file's size or index from being read as markup.
    for (QLabel* l : {stFileSize_, stFileIndex_}) l->setTextFormat(Qt::PlainText);

    auto* lists = new QHBoxLayout;
    lists->addWidget(tvPhone_);
    lists->addWidget(lvPhone_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bDeletePhone_);
    buttons->addWidget(bPhoneUpdate_);
    buttons->addStretch();
    buttons->addWidget(bFromPhone);
    buttons->addWidget(bLoadToPhone_);
    auto* block = new QHBoxLayout;
    block->addWidget(blockLabel);
    block->addWidget(cbFileBlockSize_);
    block->addSpacing(16);
    block->addWidget(stFileSize_);
    block->addSpacing(16);
    block->addWidget(stFileIndex_);
    block->addStretch();
    auto* group = new QVBoxLayout(gbPhoneFiles_);
    group->addLayout(lists, 1);
    group->addWidget(pbPhone_);
    group->addLayout(buttons);
    group->addLayout(block);

    slot_->setObjectName("FileManagerBrowserSlot");
    // The slot has a layout, so FileBrowserGroup::PlaceOn adds the group to it rather than only
    // reparenting it.
    auto* slotBox = new QVBoxLayout(slot_);
    slotBox->setContentsMargins(0, 0, 0, 0);
    auto* page = new QHBoxLayout(this);
    page->addWidget(gbPhoneFiles_, 1);
    page->addWidget(slot_, 1);
}

void FileManagerPage::Entered() {
    // A computer's first serial device is rarely the phone: without a port the user chose, ask.
    if (!phone_.PortChosen()) {
        main_.ShowResult(main_.Msg(kMsgChoosePort));
        // The chooser opens just inside the page's top-left corner, and connecting waits on the
        // user's choice, so nothing else is done now.
        phone_.ChoosePortThenConnect(mapToGlobal(QPoint(12, 12)));
        return;
    }
    phone_.Run([this] { phone_.MIConnectClick(); });
}

std::optional<PhoneCategory> FileManagerPage::SelectedCategory() const {
    if (tvPhone_->currentItem() == pictures_) return PhoneCategory::kPictures;
    if (tvPhone_->currentItem() == melodies_) return PhoneCategory::kMelodies;
    return std::nullopt;
}

void FileManagerPage::SelectNode(std::optional<PhoneCategory> category) {
    // No category selects the root node.
    tvPhone_->setCurrentItem(!category                               ? root_
                             : *category == PhoneCategory::kPictures ? pictures_
                                                                     : melodies_);
}

bool FileManagerPage::AutoRefresh() const {
    // False when the main window has no action of that name.
    QAction* a = main_.FindAction("MIAutoRefresh");
    return a && a->isChecked();
}

void FileManagerPage::TVPhoneChange() {
    // Without a connection, or with no tree node, nothing is cleared and the old list stays shown.
    if (!phone_.Connected() || !tvPhone_->currentItem()) return;
    // The tree can change while a command waits for the phone; the list follows once it is done.
    if (phone_.Busy()) {
        // Queued through Run, this handler runs again once the current command ends and then reads
        // whatever node is selected at that point.
        phone_.Run([this] { TVPhoneChange(); });
        return;
    }
    PhoneSession::Job job(phone_, pbPhone_);
    gbPhoneFiles_->setEnabled(false);
    // The list is emptied before the query, so the root node, or a failed query, leaves it empty.
    items_->removeRows(0, items_->rowCount());
    ResetPhone(phone_.Channel());
    if (auto category = SelectedCategory()) {
        auto& list = *category == PhoneCategory::kMelodies ? phone_.melodies : phone_.pictures;
        // An empty cache is treated as not yet listed, so a category that is truly empty on the
        // phone is queried again each time it is selected.
        if (list.empty()) {
            switch (QueryFileList(phone_.Channel(), *category, phone_.info, list, job.Steps())) {
                case ListResult::kListed:
                    break;
                case ListResult::kError:
                case ListResult::kNoAnswer:
                case ListResult::kGarbled:
                case ListResult::kBadReply:
                    // A failed query leaves the cache empty so the next selection asks the phone
                    // again.
                    list.clear();
                    gbPhoneFiles_->setEnabled(true);
                    prompts().Warning(main_.Msg(32));
                    return;
                case ListResult::kStopped:
                    // Half a list shown from memory later would look whole.
                    list.clear();
                    gbPhoneFiles_->setEnabled(true);
                    return;
            }
        }
        ShowList(list, *category);
    }
    gbPhoneFiles_->setEnabled(true);
    // Status panel 4 shows the two memory figures from phone_.info as they were last read.
    main_.SetStatusText(4, QString("Memory: %1 / %2").arg(phone_.info.memory1).arg(phone_.info.memory2));
}

void FileManagerPage::ShowList(const std::vector<PhoneFile>& files, PhoneCategory category) {
    const QIcon icon = CategoryIcon(this, category);
    for (const auto& f : files) {
        // The phone's names go through Utf8ToCyr before conversion to a QString.
        auto* name = new QStandardItem(icon, ToQ(Utf8ToCyr(f.name)));
        auto* size = new QStandardItem(QString::number(f.size));
        auto* index = new QStandardItem(QString::number(f.index));
        for (auto* i : {name, size, index}) i->setEditable(false);
        items_->appendRow({name, size, index});
    }
}

void FileManagerPage::BPhoneUpdateClick() {
    auto category = SelectedCategory();
    // An unselected tree clears nothing; with the root selected, category is empty, so no cache is
    // cleared but the list is still shown again.
    if (!tvPhone_->currentItem()) return;
    if (category == PhoneCategory::kMelodies) phone_.melodies.clear();
    if (category == PhoneCategory::kPictures) phone_.pictures.clear();
    TVPhoneChange();
}

void FileManagerPage::BLoadToPhoneClick() {
    if (!phone_.Connected() || !tvPhone_->currentItem()) return;
    const QStringList chosen = main_.FileBrowser()->SelectedFiles();
    if (chosen.isEmpty()) {
        main_.ShowResult(main_.Msg(492));
        return;
    }
    const QString choice = cbFileBlockSize_->currentText();
    // "Auto" takes the block size the phone reported; the other choices are fixed numbers, so
    // toInt succeeds.
    const int blockSize = choice == "Auto" ? phone_.info.blockSize : choice.toInt();
    const auto category = SelectedCategory();
    if (!category) return;
    // Files of a kind the folder does not take are named, not passed over in silence.
    QStringList files, refused;
    // Each chosen file goes to files or refused according to UploadType for the selected category.
    for (const QString& file : chosen) (UploadType(*category, QToUtf8(file)) ? files : refused) << file;
    if (files.isEmpty()) {
        QStringList names;
        for (const QString& f : refused) names << QFileInfo(f).fileName();
        main_.ShowResult(main_.Msg(491).arg(names.join(", ")));
        return;
    }
    // A block must fit the phone's 4096-byte buffer, and a block of 0 bytes would send nothing.
    if (blockSize < 1 || blockSize > kMaxUploadBlock) {
        prompts().Warning(main_.Msg(220).arg(blockSize));
        return;
    }
    int sent = 0;
    bool gone = false;
    {
        PhoneSession::Job job(phone_, pbPhone_);
        gbPhoneFiles_->setEnabled(false);
        for (const QString& file : files) {
            const QString name = QFileInfo(file).fileName();
            main_.SetStatusText(4, main_.Msg(40) + name);
            const auto r = UploadFile(phone_.Channel(), *category, QToUtf8(file), blockSize, job.Steps());
            using Status = UploadResult::Status;
            switch (r.status) {
                case Status::kDone:
                    ++sent;
                    break;
                case Status::kSkipped:
                    break;
                case Status::kBadName:
                    prompts().Warning(main_.Msg(223).arg(name));
                    break;
                case Status::kCannotRead:
                    prompts().Warning(main_.Msg(224).arg(file, Utf8ToQ(r.detail)));
                    break;
                case Status::kTooLarge:
                    prompts().Warning(main_.Msg(225).arg(name));
                    break;
                case Status::kRefused:
                    // A refusal warns only when CheckAtError returns false.
                    if (!phone_.CheckAtError({}, r.reply)) prompts().Warning(main_.Msg(33));
                    break;
                case Status::kNoPrompt:
                case Status::kFailed:
                    prompts().Warning(main_.Msg(33));
                    break;
                case Status::kPhoneGone:
                    prompts().Warning(main_.Msg(33) + "\r\n" + main_.Msg(226));
                    gone = true;
                    break;
                case Status::kStopped:
                    gone = true;
                    break;
            }
            // Once the phone is gone or the user stopped, the remaining files are not tried.
            if (gone) break;
        }
        gbPhoneFiles_->setEnabled(true);
    }
    // The count of all chosen files includes refused and failed ones: with 3 chosen, 1 refused and
    // 2 uploaded, the arguments are 2 and 3.
    main_.ShowResult(main_.Msg(493).arg(sent).arg(chosen.size()));
    // The refresh is a command of its own, after this one has let go of the phone.
    if (AutoRefresh() && !gone) BPhoneUpdateClick();
}

void FileManagerPage::BDeletePhoneClick() {
    if (!phone_.Connected() || !tvPhone_->currentItem()) return;
    // Nothing is asked when no rows are selected.
    const std::vector<int> rows = lvPhone_->SelectedRows();
    if (rows.empty()) return;
    const auto category = SelectedCategory();
    if (!category) return;
    if (!prompts().Question(main_.Msg(37))) return;
    bool gone = false;
    {
        PhoneSession::Job job(phone_, pbPhone_);
        gbPhoneFiles_->setEnabled(false);
        // Progress runs one step per selected row, and SetPosition(i + 1) marks each entry done
        // after its command.
        job.Steps().Begin(static_cast<int64_t>(rows.size()));
        for (size_t i = 0; i < rows.size() && !gone; ++i) {
            // The phone's index comes from the Index column, not from the row number, and is cast
            // to 16 bits for the command.
            const int index = items_->item(rows[i], kIndex)->text().toInt();
            const auto r = DeleteEntry(phone_.Channel(), *category, static_cast<uint16_t>(index));
            job.Steps().SetPosition(static_cast<int64_t>(i) + 1);
            // A bare ERROR names no reason of its own.
            if (r.status == DeleteResult::Status::kRefused && !phone_.CheckAtError({}, r.reply))
                prompts().Warning(main_.Msg(447).arg(index));
            if (r.status == DeleteResult::Status::kNoPrompt) prompts().Warning(main_.Msg(447).arg(index));
            if (r.status == DeleteResult::Status::kPhoneGone) {
                prompts().Warning(main_.Msg(31));
                gone = true;
            }
            // When Proceed returns false the loop ends, and the automatic refresh still runs
            // unless the phone was lost.
            if (!job.Steps().Proceed()) break;
        }
        gbPhoneFiles_->setEnabled(true);
    }
    if (AutoRefresh() && !gone) BPhoneUpdateClick();
}

void FileManagerPage::DeleteFiles1Click() { bDeletePhone_->click(); }

void FileManagerPage::LVPhoneSelectItem() {
    const QModelIndex current = lvPhone_->Selection()->currentIndex();
    // The row check guards against signals that arrive while the list is being emptied or
    // refilled.
    if (!current.isValid() || current.row() >= items_->rowCount()) return;
    stFileSize_->setText(main_.Msg(38) + items_->item(current.row(), kSize)->text());
    stFileIndex_->setText(main_.Msg(39) + items_->item(current.row(), kIndex)->text());
}

void FileManagerPage::MenuItem5Click(int tag) { lvPhone_->SetViewStyle(tag); }

}  // namespace quillon
