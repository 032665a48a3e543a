#pragma once
// The computer's folders and files ("File Browser", GBCompFiles): a folder tree rooted at the
// user's home folder and the list of the chosen folder. The main window owns one and moves it to
// the page that shows it; the page decides whether one file or several can be chosen.
#include <QGroupBox>
#include <QStringList>

class QFileSystemModel;
class QTreeView;
class QMenu;

namespace quillon {

class ItemListView;

class FileBrowserGroup : public QGroupBox {
    Q_OBJECT
  public:
    explicit FileBrowserGroup(QWidget* parent = nullptr);

    // Moves the group into slot (a widget with a layout) and sets how many files can be chosen.
    void PlaceOn(QWidget* slot, bool severalFiles);
    bool SeveralFiles() const;

    // The folder the list shows.
    QString Folder() const;
    void SetFolder(const QString& folder);
    // The chosen files (not folders), in list order, as full paths.
    QStringList SelectedFiles() const;
    // Chooses these files of the shown folder (tests and drops).
    void SelectFiles(const QStringList& paths);

    ItemListView* FileList() const { return list_; }
    QTreeView* FolderTree() const { return tree_; }

  private:
    QFileSystemModel* folders_;
    QFileSystemModel* files_;
    QTreeView* tree_;
    ItemListView* list_;
    QMenu* popup_;
};

}  // namespace quillon
