// The "Extended Mode!" tab driven offscreen on a firmware with the file system of newer phones and
// its profile: the tree and list, the viewer, replacements, export, restore and the patch.
#include "app/extended_page.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>

#include "app/file_browser_group.h"
#include "app/item_list_view.h"
#include "app_fixture.h"
#include "core/bitmap.h"
#include "core/lines.h"
#include "images/codecs.h"
#include "sounds/player.h"
#include "support/extended_builder.h"

namespace fs = std::filesystem;

namespace quillon::testing {
namespace {

// Fixture for the extended tab. It builds the extended demo once per test, as a member, and gives
// short helpers for the tree, the list, the viewer and the status.
class ExtendedPageTest : public AppTest {
  protected:
    // The null audio driver is set before any window starts, so the player never opens a device.
    void SetUp() override {
        AppTest::SetUp();
        ::setenv("QUILLON_AUDIO_DRIVER", "null", 1);
    }
    // Writes the demo's bytes to ext.bin and opens that file, starting the window if needed. With
    // withProfile false, the profile is left unwritten so that a test can see the tab without it.
    void OpenDemo(bool withProfile = true) {
        if (!window) Start();
        if (withProfile) support::WriteExtendedProfile(demo, Home());
        const std::string path = (temp / "ext.bin").string();
        WriteWholeFile(path, ToString(demo.builder.Data()));
        Open(path);
        // Prompts from opening are forgotten, so each test counts only its own.
        prompts.asked.clear();
        window->Tabs()->setCurrentIndex(5);
        // Sounds are switched off, so selecting a melody plays nothing unless a test turns
        // playback back on.
        W<QCheckBox>("CBextPlaySnd")->setChecked(false);
    }
    template <class T>
    T* W(const char* name) {
        // A missing widget is recorded as a failure, but null is still returned, so callers that
        // dereference must assert first.
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    const ExtendedState& State() { return static_cast<ExtendedPage*>(window->PageAt(5))->State(); }
    QStandardItemModel* Items() {
        // The static_cast relies on the list's table holding a QStandardItemModel.
        return static_cast<QStandardItemModel*>(W<ItemListView>("LVFirmware")->Table()->model());
    }
    // Selects "Pictures" (0), "Sounds/Music" (1), "Java Games" (2) or the root (-1).
    void Node(int n) {
        QTreeWidget* tree = W<QTreeWidget>("TVFirmware");
        // Clearing the current item first makes the change fire even when the same node is picked
        // twice in a row.
        tree->setCurrentItem(nullptr);
        QTreeWidgetItem* root = tree->topLevelItem(0);
        tree->setCurrentItem(n < 0 ? root : root->child(n));
    }
    void Item(int row) {
        QItemSelectionModel* s = W<ItemListView>("LVFirmware")->Selection();
        // Clearing the current index first makes reselecting the same row count as a change, which
        // redraws the viewer.
        s->clearCurrentIndex();
        s->setCurrentIndex(Items()->index(row, 0),
                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QString Cell(int row, int column) { return Items()->item(row, column)->text(); }
    // A row painted in this green is one that has a replacement.
    bool Green(int row) { return Items()->item(row, 0)->background().color() == QColor(96, 255, 96); }
    QString Status() { return W<QLabel>("STExtStatus")->text(); }
    bool StatusRed() { return W<QLabel>("STExtStatus")->styleSheet().contains("#FF0000"); }
    // The viewer's text is read from a dynamic property, not from the label's visible text.
    QString ViewText() { return W<QLabel>("IExtView")->property("viewText").toString(); }
    int RedPixels() {
        const QImage image = W<QLabel>("IExtView")->pixmap().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Counts strongly red pixels (red above 200, green and blue below 80), which shows
                // whether the red link text was drawn.
                n += c.red() > 200 && c.green() < 80 && c.blue() < 80;
            }
        return n;
    }
    QString File(const std::string& name, const std::string& bytes) {
        WriteWholeFile((temp / name).string(), bytes);
        return QString::fromStdString((temp / name).string());
    }
    void Replace(const QString& file) {
        // The file is queued as the answer to the open dialog before the click shows that dialog.
        prompts.files.push_back(file);
        W<QPushButton>("BextReplace")->click();
    }

    support::ExtendedDemo demo = support::BuildExtendedDemo();
};

TEST_F(ExtendedPageTest, ControlsStartAsTheTabShowsThem) {
    // Only the window is started, with no firmware opened, to see each control as it first
    // appears.
    Start();
    struct Case {
        const char* name;
        const char* caption;
        bool checked, enabled;
    };
    for (const Case& c :
         {Case{"CBExtViewer", "File Browser Mode", false, true},
          Case{"CBextShowPic", "Show Pictures", true, true}, Case{"CBextPlaySnd", "Play Sounds", true, true},
          Case{"CBextShowJava", "Show Java files", false, false},
          Case{"RBextPatchPic", "Create Patch for Pictures", false, false},
          Case{"RBextPatchSnd", "Create Patch for Sounds", true, true},
          Case{"RBextPatchJava", "Create Patch for Java files", false, true}}) {
        auto* b = W<QAbstractButton>(c.name);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->text(), c.caption);
        EXPECT_EQ(b->isChecked(), c.checked) << c.name;
        EXPECT_EQ(b->isEnabled(), c.enabled) << c.name;
    }
    for (auto [name, caption] :
         {std::pair{"BextExport", "Export Selected"}, std::pair{"BextReplace", "Replace Selected"},
          std::pair{"BextReload", "Reload List"}, std::pair{"BextCreatePatch", "Create Patch"}})
        EXPECT_EQ(W<QPushButton>(name)->text(), caption);
    for (auto [name, max] :
         {std::pair{"LEextpAutor", 128}, std::pair{"LEextpName", 128}, std::pair{"LEextpVer", 12}})
        EXPECT_EQ(W<QLineEdit>(name)->maxLength(), max);
    QTreeWidgetItem* root = W<QTreeWidget>("TVFirmware")->topLevelItem(0);
    EXPECT_EQ(root->text(0), "My Firmware!");
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_EQ(root->child(1)->text(0), "Sounds/Music");
    EXPECT_EQ(Items()->headerData(2, Qt::Horizontal).toString(), "Index");
    EXPECT_EQ(W<ItemListView>("LVFirmware")->Table()->columnWidth(0), 120);
    QMenu* menu = W<QMenu>("PMextFiles");
    // The delete action starts disabled, while the file menu already holds all seven actions.
    EXPECT_FALSE(W<QAction>("MIextDelete")->isEnabled());
    EXPECT_EQ(menu->actions().size(), 7);
}

TEST_F(ExtendedPageTest, NodesListTheFilesOnceTheProfileIsThere) {
    OpenDemo(false);
    Node(1);
    // Without a profile, choosing a folder warns once and lists nothing.
    EXPECT_EQ(prompts.Count(Msg(87)), 1);
    EXPECT_EQ(Items()->rowCount(), 0);

    support::WriteExtendedProfile(demo, Home());
    Node(0);
    ASSERT_EQ(Items()->rowCount(), 4);
    EXPECT_EQ(Cell(3, 0), "Image_4");
    EXPECT_EQ(Cell(2, 1), QString::number(demo.pictures[2].size));
    EXPECT_EQ(Cell(2, 2), "2");
    Node(1);
    ASSERT_EQ(Items()->rowCount(), 5);
    EXPECT_EQ(Cell(4, 0), "Sound_5");
    ASSERT_EQ(demo.description.regions[1].size, 499);
    // 499 bytes / 1024 = 0.487, shown as 0.48, which is truncated rather than rounded. Free is 0
    // because fill equals total.
    EXPECT_EQ(Status(), " Total/Fill/Free Memory: 0.48 Kb/ 0.48 Kb/ 0 Kb") << "not 0 Kb for 499 bytes";
    EXPECT_FALSE(StatusRed());
    Node(2);
    ASSERT_EQ(Items()->rowCount(), 2);
    EXPECT_EQ(Cell(1, 0).toStdString(), demo.javaPaths[1]);
    Node(-1);
    EXPECT_EQ(Items()->rowCount(), 0);
    // After the profile is found, neither the folders nor the root repeat the warning, and the
    // root lists no files.
    EXPECT_EQ(prompts.Count(Msg(87)), 1);
}

TEST_F(ExtendedPageTest, PicturesAreDrawnInTheirOwnFormat) {
    OpenDemo();
    Node(0);
    const char* states[] = {"16x16 | Image type: RAW-16", "32x32 | Image type: WBMP",
                            "24x20 | Image type: 09", "8x8 | Image type: RAW-16"};
    for (int row = 0; row < 4; ++row) {
        Item(row);
        EXPECT_EQ(W<QLabel>("STextFileState")->text(), states[row]);
    }
    // The RAW-16 picture shows its RGB 5-6-5 pixels, not bytes read as RAW-8.
    Item(0);
    Bitmap want;
    PreparePicture(want, 322, 322);
    DecodeRaw16(ByteView(demo.builder.Data()).subspan(demo.pictures[0].address), 16, 16, want);
    const QImage shown = W<QLabel>("IExtView")->pixmap().toImage();
    for (auto [x, y] : {std::pair{3, 2}, std::pair{10, 9}, std::pair{16, 16}})
        EXPECT_EQ(shown.pixel(x, y) | 0xFF000000u, want.Pixel(x, y)) << x << "," << y;
    W<QCheckBox>("CBextShowPic")->setChecked(false);
    Item(1);
    // With Show Pictures off, selecting row 1 leaves row 0's state line, because nothing was
    // redrawn.
    EXPECT_EQ(W<QLabel>("STextFileState")->text(), states[0]) << "not drawn";

    Replace(File("pic.bmp", "x"));
    // Replacing a picture only shows this notice.
    EXPECT_EQ(prompts.Count("The Function is not supported in this version. Check Updates!"), 1);
}

TEST_F(ExtendedPageTest, MelodyReplacementsLinksAndThePatch) {
    OpenDemo();
    Node(1);
    Item(3);
    // Row 3 is a link: the viewer shows Msg(69) in red text.
    EXPECT_EQ(ViewText(), Msg(69));
    EXPECT_GT(RedPixels(), 20);
    Replace(File("link.mmf", "x"));
    // A link keeps no replacement, and no warning is shown for it.
    EXPECT_TRUE(State().files.sounds[3].replacement.empty()) << "a link is not replaced";
    EXPECT_EQ(prompts.CountKind("warning"), 0);

    Item(1);
    EXPECT_EQ(ViewText(), "");
    Replace(File("tune.mid", "x"));
    // A .mid file is refused with Msg(28).
    EXPECT_EQ(prompts.Count(Msg(28)), 1);

    // Melody 3 grows by 100 bytes: the region overflows, the status turns red, no patch is made.
    Item(2);
    // The replacement is 100 bytes longer than the stored melody, which pushes the full region
    // over its size.
    Replace(File("big.mmf", std::string(demo.sounds[2].size + 100, 'B')));
    EXPECT_TRUE(Green(2));
    EXPECT_FALSE(Green(1));
    // The size column shows the replacement's size, not the stored one.
    EXPECT_EQ(Cell(2, 1), QString::number(demo.sounds[2].size + 100));
    EXPECT_TRUE(StatusRed());
    Item(2);
    EXPECT_EQ(ViewText(), Msg(83));
    Replace(File("again.mmf", "x"));
    // A melody that already has a replacement refuses another one with Msg(88).
    EXPECT_EQ(prompts.Count(Msg(88)), 1);
    const QString patch = QString::fromStdString((temp / "tunes.spf").string());
    W<QPushButton>("BextCreatePatch")->click();
    // While the region overflows, the patch is refused with Msg(25), and the file is never
    // written.
    EXPECT_EQ(prompts.Count(Msg(25)), 1);
    // Said before a file name is asked for.
    EXPECT_EQ(prompts.CountKind("save"), 0);
    EXPECT_FALSE(fs::exists(patch.toStdString()));

    // Melody 1, 150 bytes smaller, makes the room.
    Item(0);
    // Being 150 bytes smaller than its melody, this replacement outweighs the +100 above, leaving
    // 50 bytes spare. The mixed-case extension is still accepted.
    Replace(File("small.MmF", std::string(demo.sounds[0].size - 150, 'S')));
    EXPECT_FALSE(StatusRed());
    W<QLineEdit>("LEextpAutor")->setText("Me");
    prompts.files.push_back(patch);
    W<QPushButton>("BextCreatePatch")->click();
    ASSERT_TRUE(fs::exists(patch.toStdString()));
    EXPECT_TRUE(window->LastResult().startsWith("Patch written: " + patch + " ("))
        << window->LastResult().toStdString();
    const std::string text = *ReadWholeFile(patch.toStdString());
    for (const char* part :
         {"Table of Sounds", "Comment=Sound_1", "Comment=Sound_3", "Comment=Sound_5", "Me"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    // The link, Sound_4, has no data of its own, so the patch carries no entry for it.
    EXPECT_EQ(text.find("Comment=Sound_4"), std::string::npos) << "a link has no data of its own";
    EXPECT_EQ(prompts.CountKind("warning"), 3);

    // "Restore Default File" gives the count back; "Reload List" forgets every replacement.
    Item(0);
    W<QAction>("MIextRestore")->trigger();
    EXPECT_FALSE(Green(0));
    // Restoring melody 1 takes back its 150 bytes, so the +100 overflows the region again.
    EXPECT_TRUE(StatusRed());
    W<QPushButton>("BextReload")->click();
    EXPECT_FALSE(Green(2));
    EXPECT_FALSE(StatusRed());
    EXPECT_TRUE(State().files.sounds[2].replacement.empty());
}

TEST_F(ExtendedPageTest, SelectionStaysAndViewsClearAsTheUserMoves) {
    OpenDemo();
    // Reports the list's current row, to show that Replace and Restore keep it.
    auto currentRow = [&] { return W<ItemListView>("LVFirmware")->Selection()->currentIndex().row(); };
    Node(1);
    Item(2);
    // Ten bytes smaller, so the region stays within its size.
    Replace(File("tune.mmf", std::string(demo.sounds[2].size - 10, 'T')));
    EXPECT_EQ(currentRow(), 2) << "kept after Replace Selected";
    EXPECT_EQ(ViewText(), Msg(83));
    W<QAction>("MIextRestore")->trigger();
    EXPECT_EQ(currentRow(), 2) << "kept after Restore";
    EXPECT_EQ(ViewText(), "");
    EXPECT_FALSE(Green(2));

    // The link's red text, then a picture and its state line, are gone in another folder.
    Item(3);
    ASSERT_EQ(ViewText(), Msg(69));
    Node(0);
    EXPECT_EQ(ViewText(), "");
    // Moving to another folder removes the red link text from the view.
    EXPECT_EQ(RedPixels(), 0);
    Item(1);
    ASSERT_FALSE(W<QLabel>("STextFileState")->text().isEmpty());
    Node(2);
    EXPECT_TRUE(W<QLabel>("STextFileState")->text().isEmpty());
    const QImage view = W<QLabel>("IExtView")->pixmap().toImage();
    // Two distant points share one colour, which holds only once the drawn picture is gone.
    EXPECT_EQ(view.pixelColor(10, 10), view.pixelColor(300, 300)) << "the picture is cleared";
    EXPECT_TRUE(W<QPushButton>("BextStop")->isHidden()) << "shown only while a folder is listed";
}

TEST_F(ExtendedPageTest, AnotherFirmwareClearsTheStatusTexts) {
    OpenDemo();
    // A status text is set by hand to see that opening another firmware clears it.
    window->StatusPanel(4)->setText(Msg(82));
    Node(1);
    ASSERT_FALSE(Status().isEmpty());
    // Reopening the same demo counts as another firmware and resets both status texts.
    OpenDemo();
    EXPECT_TRUE(window->StatusPanel(4)->text().isEmpty());
    EXPECT_TRUE(Status().isEmpty());
}

TEST_F(ExtendedPageTest, SelectedMelodyPlaysItsReplacementOrItsStoredBytes) {
    OpenDemo();
    auto* play = W<QCheckBox>("CBextPlaySnd");
    play->setChecked(true);
    Node(1);
    Item(1);
    // Selecting a melody with Play Sounds checked loads it and starts it.
    ASSERT_TRUE(window->Player().Loaded());
    EXPECT_TRUE(window->Player().Playing());
    play->click();  // unchecked: playback stops
    EXPECT_FALSE(window->Player().Playing());

    // A replacement that is no melody cannot play: the copy, not the stored melody, was tried.
    play->setChecked(true);
    // Row 1, still the current row, gets a replacement that cannot be played.
    Replace(File("noise.mmf", "not a melody"));
    Item(0);
    // Moving away and back replays row 1, now from its replacement, which fails, so nothing plays.
    Item(1);
    EXPECT_FALSE(window->Player().Playing());
    EXPECT_EQ(ViewText(), Msg(83));
    Item(2);
    // Row 2 has no replacement, so its stored bytes play.
    EXPECT_TRUE(window->Player().Playing());
    window->Tabs()->setCurrentIndex(2);
    // Leaving the tab stops playback.
    EXPECT_FALSE(window->Player().Playing());
}

TEST_F(ExtendedPageTest, JavaPairFromItsDescriptor) {
    OpenDemo();
    Node(2);
    Item(1);
    Replace(File("Game.jad", support::DemoJad("Nova", "Run", 300)));
    // The descriptor names a 300-byte archive that is not yet there, so Msg(55) is shown and
    // nothing is marked as replaced.
    EXPECT_EQ(prompts.Count(Msg(55)), 1);
    EXPECT_FALSE(Green(0));
    File("Game.jar", std::string(300, 'J'));
    // Once the archive exists, replacing with the same descriptor marks both rows of the pair.
    Replace(QString::fromStdString((temp / "Game.jad").string()));
    EXPECT_TRUE(Green(0));
    EXPECT_TRUE(Green(1));
    // The new paths are built from the descriptor's two names.
    EXPECT_EQ(State().files.java[0].newPath, "e:\\S100\\#Nova_#Run_suite.jad");
    EXPECT_EQ(State().files.java[1].newPath, "e:\\S100\\#Nova_#Run_suite.jar");
    // Row 1 shows 300, the size of the written archive.
    EXPECT_EQ(Cell(1, 1), "300");
    W<QRadioButton>("RBextPatchJava")->setChecked(true);
    const QString patch = QString::fromStdString((temp / "game.spf").string());
    prompts.files.push_back(patch);
    W<QPushButton>("BextCreatePatch")->click();
    const std::string text = *ReadWholeFile(patch.toStdString());
    for (const char* part : {"Table of Java", "Comment=Java_1", "Comment=Java_2"})
        EXPECT_NE(text.find(part), std::string::npos) << part;

    Item(0);
    W<QAction>("MIextRestore")->trigger();
    EXPECT_FALSE(Green(0));
    // Restoring one row of the pair restores its partner too.
    EXPECT_FALSE(Green(1)) << "the partner is restored with it";
}

TEST_F(ExtendedPageTest, FileBrowserModeExportAndReplace) {
    OpenDemo();
    FileBrowserGroup* browser = window->FileBrowser();
    // The checkbox swaps the viewer group for the file browser.
    EXPECT_TRUE(W<QGroupBox>("GBExtViewer")->isVisibleTo(window.get()));
    EXPECT_FALSE(browser->isVisibleTo(window.get()));
    W<QCheckBox>("CBExtViewer")->click();
    EXPECT_FALSE(W<QGroupBox>("GBExtViewer")->isVisibleTo(window.get()));
    EXPECT_TRUE(browser->isVisibleTo(window.get()));

    const fs::path out = temp / "out";
    fs::create_directories(out);
    browser->SetFolder(QString::fromStdString(out.string()));
    Node(1);
    Item(1);
    W<QPushButton>("BextExport")->click();
    // Export writes the selected melody under its list name into the browser's folder.
    EXPECT_EQ(ReadWholeFile((out / "Sound_2.mmf").string()), ToString(demo.melodies[1]));
    EXPECT_EQ(window->LastResult(), Msg(499).arg(QString::fromStdString((out / "Sound_2.mmf").string())));

    const QString tune = File("out/tune.mmf", std::string(demo.sounds[1].size, 'T'));
    // The file system model fills the folder in the background.
    QDeadlineTimer deadline(5000);
    // Selection is retried every 20 ms for up to 5 seconds, because the browser's model fills the
    // folder in the background.
    while (browser->SelectedFiles() != QStringList{tune} && !deadline.hasExpired()) {
        browser->SelectFiles({tune});
        QTest::qWait(20);
    }
    W<QPushButton>("BextReplace")->click();
    EXPECT_TRUE(Green(1));
    // Replace takes the file chosen in the browser, so no open dialog is asked for.
    EXPECT_EQ(prompts.CountKind("open"), 0) << "the browser's file, not a dialog";
}

}  // namespace
}  // namespace quillon::testing
