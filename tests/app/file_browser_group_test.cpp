// The shared file browser: the files chosen in it, and one or several of them as the page asks.
#include "app/file_browser_group.h"

#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <filesystem>

#include "app/item_list_view.h"
#include "app/page.h"
#include "app_fixture.h"
#include "core/lines.h"

namespace fs = std::filesystem;

namespace quillon::testing {
namespace {

class FileBrowserGroupTest : public AppTest {
  protected:
    QString Path(const char* name) const { return QString::fromStdString((temp / "files" / name).string()); }
    void SetUp() override {
        AppTest::SetUp();
        fs::create_directories(temp / "files" / "Folder");
        for (const char* n : {"b.mmf", "a.mmf", "c.gif"}) WriteWholeFile((temp / "files" / n).string(), "x");
    }
};

TEST_F(FileBrowserGroupTest, GivesTheChosenFilesInListOrderWithoutFolders) {
    Start();
    FileBrowserGroup& g = *window->FileBrowser();
    g.SetFolder(Path(""));
    EXPECT_EQ(g.Folder(), Path("").chopped(1));
    // The folder is read and sorted in the background, as the user watches it fill.
    QAbstractItemModel* model = g.FileList()->Table()->model();
    auto sorted = [&] {
        const QModelIndex root = g.FileList()->RootIndex();
        return model->rowCount(root) == 4 && model->index(1, 0, root).data().toString() == "a.mmf";
    };
    for (int i = 0; i < 150 && !sorted(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(sorted());
    g.PlaceOn(nullptr, true);
    g.SelectFiles({Path("c.gif"), Path("Folder"), Path("a.mmf")});
    EXPECT_EQ(g.SelectedFiles(), (QStringList{Path("a.mmf"), Path("c.gif")}));

    // One file only: what was chosen shrinks to the current one.
    g.FileList()->Selection()->setCurrentIndex(g.FileList()->Selection()->selectedIndexes().first(),
                                               QItemSelectionModel::NoUpdate);
    g.PlaceOn(nullptr, false);
    EXPECT_FALSE(g.SeveralFiles());
    EXPECT_EQ(g.SelectedFiles().size(), 1);
    EXPECT_EQ(g.FileList()->Table()->selectionMode(), QAbstractItemView::SingleSelection);

    // Another folder starts with nothing chosen.
    g.SetFolder(Path("Folder"));
    EXPECT_TRUE(g.SelectedFiles().isEmpty());
}

TEST_F(FileBrowserGroupTest, ShowsTheWholeFileSystemFromHomeAndGoesWhereThePathFieldSays) {
    Start();
    FileBrowserGroup& g = *window->FileBrowser();
    QTreeView* tree = g.FolderTree();
    auto treeFolder = [&] {
        return static_cast<QFileSystemModel*>(tree->model())->filePath(tree->currentIndex());
    };
    // The tree starts at the root, with the home folder opened and chosen.
    EXPECT_FALSE(tree->rootIndex().isValid());
    EXPECT_EQ(g.Folder(), QDir::homePath());
    EXPECT_EQ(treeFolder(), QDir::homePath());
    EXPECT_EQ(g.PathField()->text(), QDir::homePath());

    // A folder outside home (the tests' files are under the temporary folder).
    g.PathField()->setText(Path("Folder"));
    QTest::keyClick(g.PathField(), Qt::Key_Return);
    EXPECT_EQ(g.Folder(), Path("Folder"));
    EXPECT_EQ(treeFolder(), Path("Folder"));
    EXPECT_TRUE(tree->isExpanded(tree->currentIndex().parent()));

    // A file: its folder, with the file chosen.
    g.PlaceOn(nullptr, false);
    EXPECT_TRUE(g.GoToPath(Path("b.mmf")));
    EXPECT_EQ(g.Folder(), Path("").chopped(1));
    EXPECT_EQ(g.SelectedFiles(), QStringList{Path("b.mmf")});
    EXPECT_EQ(g.PathField()->text(), Path("").chopped(1));

    // Nothing there, or a relative name: nothing moves and the typed text stays to be mended.
    g.PathField()->setText(Path("nothing"));
    QTest::keyClick(g.PathField(), Qt::Key_Return);
    EXPECT_EQ(g.Folder(), Path("").chopped(1));
    EXPECT_EQ(g.PathField()->text(), Path("nothing"));
    EXPECT_FALSE(g.GoToPath("files"));
}

TEST_F(FileBrowserGroupTest, MovesWithTheTabsAndKeepsItsViewStyle) {
    Start();
    FileBrowserGroup& g = *window->FileBrowser();
    EXPECT_FALSE(g.isVisibleTo(window.get()));  // no page has shown it yet
    window->Tabs()->setCurrentIndex(9);
    EXPECT_FALSE(g.isVisibleTo(window.get()));
    g.FileList()->SetViewStyle(ItemListView::kSmallIcons);
    window->Tabs()->setCurrentIndex(8);
    EXPECT_EQ(g.parentWidget(), window->PageAt(8)->FileBrowserSlot());
    EXPECT_TRUE(g.isVisibleTo(window.get()));
    EXPECT_TRUE(g.SeveralFiles());
    EXPECT_EQ(g.FileList()->ViewStyle(), ItemListView::kSmallIcons);
}

}  // namespace
}  // namespace quillon::testing
