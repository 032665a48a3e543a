/*
 * Shows the computer's folders and files as a path field, a folder tree and a file list, all kept
 * in step. The tree and the list each use their own QFileSystemModel: the tree's model holds only
 * folders, starting at the file system root, and the list's model holds everything. SetFolder is
 * the one place that moves the list, rewrites the path field and moves the tree. Tree selection,
 * list activation and Enter in the path field all lead into it. SelectedFiles and SelectFiles work
 * on rows under the list's root index, and PlaceOn moves the group into a page and sets the
 * selection mode.
 */
#include "app/file_browser_group.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTableView>
#include <QTreeView>

#include "app/item_list_view.h"

namespace quillon {

FileBrowserGroup::FileBrowserGroup(QWidget* parent)
    : QGroupBox("File Browser", parent),
      folders_(new QFileSystemModel(this)),
      files_(new QFileSystemModel(this)),
      path_(new QLineEdit),
      tree_(new QTreeView),
      list_(new ItemListView),
      popup_(new QMenu(this)) {
    setObjectName("GBCompFiles");
    // The tree holds the whole file system, so other disks and /tmp can be reached; the home
    // folder, where the shell views start, is opened and chosen.
    const QString home = QDir::homePath();
    // Without files the tree shows only folders, and rooting it at the file system root keeps
    // every disk reachable.
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    folders_->setRootPath(QDir::rootPath());
    // Folders stay in the list so they can be opened by activation, and the home folder is watched
    // from the start.
    files_->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs);
    files_->setRootPath(home);
    // Read-only models keep both views from renaming or moving anything on disk.
    files_->setReadOnly(true);
    folders_->setReadOnly(true);

    tree_->setObjectName("SSndFileTree");
    tree_->setModel(folders_);
    // Only the name column stays visible; size, type and date are hidden.
    for (int c = 1; c < folders_->columnCount(); ++c) tree_->hideColumn(c);
    tree_->setHeaderHidden(true);
    tree_->setSortingEnabled(true);
    tree_->sortByColumn(0, Qt::AscendingOrder);

    list_->setObjectName("SSndFileList");
    list_->SetModel(files_);
    list_->SetRootIndex(files_->index(home));
    list_->Table()->setSortingEnabled(true);
    list_->Table()->sortByColumn(0, Qt::AscendingOrder);
    list_->Table()->horizontalHeader()->resizeSection(0, 180);
    list_->SetViewStyle(ItemListView::kTable);
    popup_->setObjectName("PMFileList");
    list_->AddViewItems(popup_);
    list_->SetPopupMenu(popup_);

    path_->setObjectName("EBrowserPath");
    path_->setToolTip("Type a folder or a file and press Enter");
    // The result of GoToPath is dropped, so a path that names nothing leaves the field as typed.
    connect(path_, &QLineEdit::returnPressed, this, [this] { GoToPath(path_->text()); });
    SetFolder(home);

    // SetFolder's own setCurrentIndex fires this signal and calls SetFolder again with the same
    // path; there the tree's index already matches, so the loop stops after one extra pass.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) SetFolder(folders_->filePath(current));
            });
    // Opening a folder in the list shows what it holds.
    connect(list_, &ItemListView::Activated, this, [this](const QModelIndex& index) {
        // Activating a file does nothing here; only folders change the list.
        if (files_->isDir(index)) SetFolder(files_->filePath(index));
    });

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(tree_);
    split->addWidget(list_);
    split->setStretchFactor(1, 2);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(4, 4, 4, 4);
    box->addWidget(path_);
    box->addWidget(split);
}

void FileBrowserGroup::PlaceOn(QWidget* slot, bool severalFiles) {
    // A null slot, or the slot the group already sits in, leaves the parent alone, and only the
    // selection mode changes.
    if (slot && parentWidget() != slot) {
        if (slot->layout())
            slot->layout()->addWidget(this);
        else
            setParent(slot);
    }
    list_->SetSelectionMode(severalFiles ? QAbstractItemView::ExtendedSelection
                                         : QAbstractItemView::SingleSelection);
}

bool FileBrowserGroup::SeveralFiles() const {
    // Any mode other than single selection counts as several files.
    return list_->SelectionMode() != QAbstractItemView::SingleSelection;
}

QString FileBrowserGroup::Folder() const { return files_->filePath(list_->RootIndex()); }

void FileBrowserGroup::SetFolder(const QString& folder) {
    // The root path is set first so that the model loads that folder before its index is taken.
    // The old selection is cleared because its rows belong to the previous folder.
    files_->setRootPath(folder);
    list_->Selection()->clear();
    list_->SetRootIndex(files_->index(folder));
    // The field shows the model's form of the path rather than the argument as passed.
    const QString shown = Folder();
    path_->setText(QDir::toNativeSeparators(shown));
    // The tree follows, its parents opened; choosing the same folder again changes nothing.
    const QModelIndex node = folders_->index(shown);
    if (node.isValid() && tree_->currentIndex() != node) {
        for (QModelIndex up = node.parent(); up.isValid(); up = up.parent()) tree_->expand(up);
        tree_->setCurrentIndex(node);
        tree_->scrollTo(node);
    }
}

bool FileBrowserGroup::GoToPath(const QString& typed) {
    QString path = typed.trimmed();
    // Only "~" alone or "~/..." is expanded, so "~/Music" becomes the home path plus "/Music";
    // "~name" is left as typed.
    if (path == "~" || path.startsWith("~/")) path = QDir::homePath() + path.mid(1);
    const QFileInfo info(QDir::cleanPath(QDir::fromNativeSeparators(path)));
    // cleanPath resolves "." and ".." first, and relative paths are refused even when they exist
    // from the working folder.
    if (!info.exists() || !info.isAbsolute()) return false;
    if (info.isDir()) {
        SetFolder(info.absoluteFilePath());
        return true;
    }
    // A file first moves the list to the file's folder so the file's row exists to be chosen.
    SetFolder(info.absolutePath());
    SelectFiles({info.absoluteFilePath()});
    return true;
}

QStringList FileBrowserGroup::SelectedFiles() const {
    QStringList out;
    const QModelIndex root = list_->RootIndex();
    // List order is the order the table shows (sorted by name, folders first).
    std::vector<std::pair<int, QString>> rows;
    for (int row : list_->SelectedRows()) {
        const QModelIndex i = files_->index(row, 0, root);
        // Rows are looked up under the list's current root, and folder rows are left out.
        if (!files_->isDir(i)) rows.push_back({row, files_->filePath(i)});
    }
    for (auto& [row, path] : rows) out << path;
    return out;
}

void FileBrowserGroup::SelectFiles(const QStringList& paths) {
    list_->Selection()->clearSelection();
    for (const QString& p : paths) {
        const QModelIndex i = files_->index(p);
        // Paths that have no index in the model are skipped quietly, and Rows selects every column
        // of each row.
        if (i.isValid())
            list_->Selection()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

}  // namespace quillon
