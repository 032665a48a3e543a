#include "app/file_browser_group.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLayout>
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
      tree_(new QTreeView),
      list_(new ItemListView),
      popup_(new QMenu(this)) {
    setObjectName("GBCompFiles");
    // The home folder stands for the desktop the shell views start from.
    const QString home = QDir::homePath();
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    folders_->setRootPath(home);
    files_->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs);
    files_->setRootPath(home);
    files_->setReadOnly(true);
    folders_->setReadOnly(true);

    tree_->setObjectName("SSndFileTree");
    tree_->setModel(folders_);
    tree_->setRootIndex(folders_->index(home));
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

    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) SetFolder(folders_->filePath(current));
            });
    // Opening a folder in the list shows what it holds.
    connect(list_, &ItemListView::Activated, this, [this](const QModelIndex& index) {
        if (files_->isDir(index)) SetFolder(files_->filePath(index));
    });

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(tree_);
    split->addWidget(list_);
    split->setStretchFactor(1, 2);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(4, 4, 4, 4);
    box->addWidget(split);
}

void FileBrowserGroup::PlaceOn(QWidget* slot, bool severalFiles) {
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
    return list_->SelectionMode() != QAbstractItemView::SingleSelection;
}

QString FileBrowserGroup::Folder() const { return files_->filePath(list_->RootIndex()); }

void FileBrowserGroup::SetFolder(const QString& folder) {
    files_->setRootPath(folder);
    list_->Selection()->clear();
    list_->SetRootIndex(files_->index(folder));
}

QStringList FileBrowserGroup::SelectedFiles() const {
    QStringList out;
    const QModelIndex root = list_->RootIndex();
    // List order is the order the table shows (sorted by name, folders first).
    std::vector<std::pair<int, QString>> rows;
    for (int row : list_->SelectedRows()) {
        const QModelIndex i = files_->index(row, 0, root);
        if (!files_->isDir(i)) rows.push_back({row, files_->filePath(i)});
    }
    for (auto& [row, path] : rows) out << path;
    return out;
}

void FileBrowserGroup::SelectFiles(const QStringList& paths) {
    list_->Selection()->clearSelection();
    for (const QString& p : paths) {
        const QModelIndex i = files_->index(p);
        if (i.isValid())
            list_->Selection()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

}  // namespace quillon
