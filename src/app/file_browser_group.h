#pragma once
// The computer's folders and files ("File Browser", GBCompFiles): a path field, a folder tree of
// the whole file system that starts with the home folder opened and selected, and the list of the
// chosen folder. The main window owns one and moves it to
// the page that shows it; the page decides whether one file or several can be chosen.
#include <QGroupBox>
#include <QStringList>

class QFileSystemModel;
class QLineEdit;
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

    // Goes to what the path field names: a folder is shown, a file is shown in its folder and
    // chosen. False, with the field left as typed, when the path names nothing.
    bool GoToPath(const QString& path);
    QLineEdit* PathField() const { return path_; }

    ItemListView* FileList() const { return list_; }
    QTreeView* FolderTree() const { return tree_; }

  private:
    QFileSystemModel* folders_;
    QFileSystemModel* files_;
    QLineEdit* path_;
    QTreeView* tree_;
    ItemListView* list_;
    QMenu* popup_;
};

}  // namespace quillon
