// The main window's start, open, tab switching and end, driven offscreen.
#include <QAction>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QHeaderView>
#include <QStatusBar>
#include <QTableWidget>
#include <filesystem>
#include <fstream>

#include "app/page.h"
#include "app_fixture.h"
#include "core/ini.h"
#include "core/lines.h"

namespace fs = std::filesystem;

namespace quillon::testing {
namespace {

class MainWindowTest : public AppTest {};

// Start returns the window, whose ten tabs must appear in this fixed order.
TEST_F(MainWindowTest, StartBuildsTabsMenusAndModelMenu) {
    MainWindow& w = Start();
    ASSERT_EQ(w.Tabs()->count(), 10);
    // Qt shows "&&" in a caption as one literal "&", so this is the stored text, not the shown
    // one.
    const char* captions[] = {"Images",         "Strings",        "Sounds", "Firmware Profile Creator",
                              "s3 Converter",   "Extended Mode!", "Patch Creator&&Porter",
                              "Animation editor", "File Manager", "OnLine Tools"};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(w.Tabs()->tabText(i), captions[i]) << i;
    EXPECT_EQ(w.windowTitle(), "Quillon");
    EXPECT_EQ(w.FindAction("MIOpen")->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(w.FindAction("MIExit")->shortcut(), QKeySequence("Ctrl+X"));
    // The action exists but stays hidden.
    EXPECT_FALSE(w.FindAction("MIOpenDescription")->isVisible());
    for (const char* name : {"MISaveAllchanges", "MIAutoPhoneModel", "MIFindAllResources", "MIFindFreeSpace",
                             "MIDisplayMemory", "MICreatePatchFreeSpace", "MIClearFreeSpace", "MICreateCorrectJAD",
                             "MIConnect", "MIDisconnect", "MIAbout", "MIWhatsNew", "B57600", "ms4000",
                             "MIma3smwemugsm", "MIM5EmuSmw5", "MIExternalplayer"})
        EXPECT_NE(w.FindAction(name), nullptr) << name;
    // The models of the settings, first valid one selected, in a radio group before the separator.
    auto* model = w.FindAction("MIE720");
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->isChecked());
    EXPECT_FALSE(w.FindAction("MID500")->isChecked());
    EXPECT_NE(w.FindAction("MIX480"), nullptr);
    // The workspace's model follows the checked menu item, and both status panels show it from the
    // start.
    EXPECT_EQ(w.Ws().model.name, "E720");
    EXPECT_EQ(w.StatusPanel(0)->text(), "Disconnected");
    EXPECT_EQ(w.StatusPanel(1)->text(), "Phone Model: E720");
    // modalShown counts modal dialogs; a start that is not the first shows none.
    EXPECT_EQ(modalShown, 0);
    // Start creates the Temp and Firmwares folders under the home folder.
    EXPECT_TRUE(fs::is_directory(home / "Temp"));
    EXPECT_TRUE(fs::is_directory(home / "Firmwares"));
}

// The settings are reread on each Start, so the value written between the two starts takes effect.
TEST_F(MainWindowTest, StoredPhoneModelIsSelectedAndClickChangesModel) {
    Start();
    window->close();
    IniFile ini((home / "Quillon.ini").string());
    // The stored value is the action's name with its "MI" prefix, not the bare model name.
    ini.Write("Main", "PhoneModel", "MIX480");
    Start();
    EXPECT_TRUE(window->FindAction("MIX480")->isChecked());
    // The X480 start address must come from that model's section of the settings, proving the
    // whole model was loaded and not just the menu check.
    EXPECT_EQ(window->Ws().model.startAddr, 0x100000);
    window->FindAction("MID500")->trigger();
    EXPECT_EQ(window->Ws().model.name, "D500");
    EXPECT_EQ(window->StatusPanel(1)->text(), "Phone Model: D500");
    // The images pattern keeps 4 bytes for the table search.
    EXPECT_EQ(window->Ws().model.images.size(), 4u);
}

// The settings are written at close: the changed model, auto flag and baud rate, and the keys this
// session never touched, with their values as before.
TEST_F(MainWindowTest, SettingsAreWrittenBackAtCloseKeepingOtherKeys) {
    Start();
    window->FindAction("MID500")->trigger();
    window->FindAction("MIAutoPhoneModel")->setChecked(true);
    window->FindAction("B230400")->trigger();
    window->close();
    IniFile ini((home / "Quillon.ini").string());
    EXPECT_EQ(ini.Read("Main", "PhoneModel"), "MID500");
    // A checked auto-model flag is stored as the word "auto".
    EXPECT_EQ(ini.Read("Main", "AutoPhoneModel"), "auto");
    EXPECT_EQ(ini.Read("Main", "PhoneBaudRate"), "B230400");
    EXPECT_EQ(ini.Read("Main", "PhoneTimeOut"), "ms1500");
    EXPECT_EQ(ini.Read("Main", "DefaultPlayer"), "MIma3smwemugsm");
    EXPECT_EQ(ini.Read("Main", "FileManagerAutoRefresh"), "0");
    EXPECT_EQ(ini.Read("Main", "Installed"), "1");
    // Model sections survive the rewrite with their byte patterns in "#hex" form.
    EXPECT_EQ(ini.Read("E720", "TblImages"), "#80#00#A0#00");
    // Windows line ends stay.
    std::string text = *ReadWholeFile((home / "Quillon.ini").string());
    // The raw file is searched so that the CRLF endings are checked, which the reader would hide.
    EXPECT_NE(text.find("PhoneModel=MID500\r\n"), std::string::npos);
}

// With the home folder gone, Start must create it and fill it with settings and WhatsNew.txt.
TEST_F(MainWindowTest, FirstStartInANewFolderFillsItAndShowsAboutOnce) {
    fs::remove(home);  // a --home that does not exist yet
    MainWindow& w = Start(/*firstStart=*/true);
    // The first start shows the About dialog exactly once.
    EXPECT_EQ(modalShown, 1);
    EXPECT_TRUE(w.StartError().isEmpty()) << w.StartError().toStdString();
    IniFile ini((home / "Quillon.ini").string());
    EXPECT_EQ(ini.Read("Main", "Installed"), "1");
    // The model list is stored with a trailing "|" after the last name.
    EXPECT_EQ(ini.Read("Main", "PhoneModels"), "E720|D500|X480|");
    EXPECT_TRUE(fs::exists(home / "WhatsNew.txt"));
}

// A settings file with only an empty [Main] section still counts as installed after the first
// start, but the start ends with one warning naming the file and the missing key.
TEST_F(MainWindowTest, SettingsWithoutModelsEndTheStart) {
    WriteWholeFile((home / "Quillon.ini").string(), "[Main]\r\n");
    MainWindow& w = Start(/*firstStart=*/true);
    EXPECT_EQ(modalShown, 1);
    EXPECT_TRUE(w.StartError().contains("Quillon.ini"));
    EXPECT_TRUE(w.StartError().contains("PhoneModels"));
    EXPECT_EQ(prompts.CountKind("warning"), 1);
    EXPECT_EQ(IniFile((home / "Quillon.ini").string()).Read("Main", "Installed"), "1");
}

// A1 is the only model and its TblImages value is unusable, so no model can be chosen; the error
// names both the model and the key.
TEST_F(MainWindowTest, NoValidModelEndsWithTheReason) {
    WriteWholeFile((home / "Quillon.ini").string(),
                   "[Main]\r\nInstalled=1\r\nPhoneModels=A1|\r\n[A1]\r\nTblStrings=ab\r\nTblImages=x\r\n");
    MainWindow& w = Start();
    EXPECT_FALSE(w.StartError().isEmpty());
    EXPECT_TRUE(w.StartError().contains("A1"));
    EXPECT_TRUE(w.StartError().contains("TblImages"));
}

// The demo firmware is 8 << 20 = 8388608 bytes.
TEST_F(MainWindowTest, OpenSetsCaptionAndCancelChangesNothing) {
    Start();
    std::string demo = MakeDemo();
    Open(demo);
    EXPECT_EQ(window->windowTitle(), "Quillon - demo.bin");
    EXPECT_TRUE(window->Ws().firmwareOpen);
    EXPECT_EQ(window->Ws().FirmwareSize(), 8 << 20);
    // On the "Images" page the open ends with the offer to find all resources.
    ASSERT_EQ(prompts.asked.size(), 2u);
    // The first prompt is the open dialog with its "BIN file" filter; the second is the Msg(47)
    // offer.
    EXPECT_EQ(prompts.asked[0].kind, "open");
    EXPECT_EQ(prompts.asked[0].text, "BIN file|*.bin");
    EXPECT_EQ(prompts.asked[1].text, Msg(47));
    // A journal entry is added first so the cancelled open, passed as an empty path, can be shown
    // to keep it.
    window->Ws().journal.AppendLinkChange(0x100, 1, 0);
    Open("");  // cancelled
    EXPECT_EQ(window->windowTitle(), "Quillon - demo.bin");
    EXPECT_EQ(window->Ws().journal.Count(), 1);
}

// A failed open must leave the title, the firmware path and the journal of the open firmware as
// they were.
TEST_F(MainWindowTest, UnopenableFileIsReportedAndOldFirmwareStays) {
    Start();
    std::string demo = MakeDemo();
    Open(demo);
    window->Ws().journal.AppendLinkChange(0x100, 1, 0);
    std::string missing = (temp / "missing.bin").string();
    Open(missing);
    ASSERT_EQ(prompts.asked.back().kind, "warning");
    EXPECT_TRUE(prompts.Last().contains("missing.bin"));
    EXPECT_EQ(window->windowTitle(), "Quillon - demo.bin");
    EXPECT_EQ(window->Ws().firmware.Path(), demo);
    EXPECT_EQ(window->Ws().journal.Count(), 1);
    // A folder is no firmware either.
    Open(temp.string());
    EXPECT_EQ(prompts.asked.back().kind, "warning");
    EXPECT_EQ(window->Ws().firmware.Path(), demo);
}

// AppendBinChange returns an empty string on success and keeps its bytes in a scratch file;
// opening another firmware must delete that file, empty the journal and reset the search cursor to
// 0.
TEST_F(MainWindowTest, OpeningAnotherFirmwareEmptiesTheJournalAndItsScratchFiles) {
    Start();
    Open(MakeDemo());
    Bytes data{1, 2, 3};
    ASSERT_EQ(window->Ws().journal.AppendBinChange(data, 0x10), "");
    fs::path scratch = window->Ws().journal.Bins()[0].tempFile;
    ASSERT_TRUE(fs::exists(scratch));
    window->Ws().searchCursor = 1234;
    Open(MakeDemo("D500", "d500.bin"));
    EXPECT_TRUE(window->Ws().journal.Empty());
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_EQ(window->Ws().searchCursor, 0);
}

// Each Start builds a new window, so the four blocks are independent; Msg(12) is asked only when a
// firmware is open and the journal holds changes.
TEST_F(MainWindowTest, ClosingAsksMessage12OnlyWithPendingChanges) {
    Start();
    window->close();
    EXPECT_EQ(prompts.CountKind("question"), 0);  // no firmware was ever opened

    Start();
    Open(MakeDemo());
    window->close();
    EXPECT_EQ(prompts.Count(Msg(12)), 0);  // empty journal

    Start();
    std::string demo = MakeDemo();
    Open(demo);
    window->Ws().journal.AppendStringChange(0x10, "AB");
    // prompts.answers queues the reply to the next question: false means "No".
    prompts.answers.push_back(false);
    window->close();
    EXPECT_EQ(prompts.Count(Msg(12)), 1);
    // The demo has 0xFF bytes at 0x10, so unchanged bytes prove nothing was written.
    EXPECT_EQ(ReadWholeFile(demo)->substr(0x10, 2), "\xFF\xFF");  // "No" leaves the firmware alone

    Start();
    Open(demo);
    window->Ws().journal.AppendStringChange(0x10, "AB");
    prompts.answers.push_back(true);
    window->close();
    EXPECT_EQ(ReadWholeFile(demo)->substr(0x10, 2), "AB");
}

// A language file named in the settings replaces menu, tab and message texts at the next start.
TEST_F(MainWindowTest, LanguageFileReplacesCaptionsAndMessages) {
    Start();
    window->close();
    IniFile ini((home / "Quillon.ini").string());
    ini.Write("Main", "Language", "Sample.lng");
    Start();
    EXPECT_EQ(window->FindAction("MIOpen")->text(), QString::fromUtf8("Открыть прошивку..."));
    EXPECT_EQ(window->Tabs()->tabText(1), QString::fromUtf8("Строки"));
    EXPECT_EQ(Msg(1), QString::fromUtf8("Внимание!"));
    EXPECT_EQ(Msg(12), QString::fromUtf8("Сохранить изменения в прошивке?"));
    EXPECT_EQ(Msg(2), "The beginning of a file!");  // an empty value keeps the built-in text
    // A grid's headers, "|" between the columns; an empty piece keeps the header it had.
    auto* sounds = window->findChild<QTableWidget*>("SGSoundTbl");
    QStringList headers;
    // Only the first and third pieces are filled, so "Address" and "Type" keep the built-in
    // headers.
    for (int c = 0; c < sounds->columnCount(); ++c) headers << sounds->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers,
              (QStringList{QString::fromUtf8("Мелодия"), "Address", QString::fromUtf8("Размер"), "Type"}));
}

// A file with the .SPF extension given at start goes to the patch page, index 6, and is left byte
// for byte as it was.
TEST_F(MainWindowTest, APatchFileGivenAtStartIsNeverOpenedAsTheFirmware) {
    Start();
    const std::string patch = (temp / "fix.SPF").string();
    WriteWholeFile(patch, "[PatchInfo]\r\nProgram=Quillon\r\n");
    window->OpenGivenFile(QString::fromStdString(patch));
    EXPECT_FALSE(window->Ws().firmwareOpen);
    EXPECT_EQ(window->Tabs()->currentIndex(), 6);
    EXPECT_TRUE(window->LastResult().startsWith(QString::fromStdString(patch) + " is a patch file"));
    EXPECT_EQ(ReadWholeFile(patch), "[PatchInfo]\r\nProgram=Quillon\r\n");
    // Any other name is a firmware.
    window->OpenGivenFile(QString::fromStdString(MakeDemo()));
    EXPECT_TRUE(window->Ws().firmwareOpen);
}

// Each grid column must have a header, and every column except the last must be at least as wide
// as its header needs, measured by sectionSizeHint.
TEST_F(MainWindowTest, EveryGridColumnHasAHeaderThatFits) {
    Start();
    int grids = 0;  // the dialogs' grids too: the dialogs belong to the window
    for (QTableWidget* grid : window->findChildren<QTableWidget*>()) {
        ++grids;
        for (int c = 0; c < grid->columnCount(); ++c) {
            const QTableWidgetItem* h = grid->horizontalHeaderItem(c);
            const QString text = h ? h->text() : QString();
            // Column 0 of the grids with row check boxes holds only the boxes.
            const bool checkColumn =
                c == 0 && (grid->objectName() == "TableS3" || grid->objectName() == "SGPatches");
            if (!checkColumn) {
                EXPECT_FALSE(text.isEmpty()) << grid->objectName().toStdString() << " column " << c;
            }
            if (c + 1 < grid->columnCount()) {
                EXPECT_GE(grid->columnWidth(c), grid->horizontalHeader()->sectionSizeHint(c))
                    << grid->objectName().toStdString() << " cuts the header " << text.toStdString();
            }
        }
    }
    // At least ten grids must be found, so the loop cannot pass by finding none.
    EXPECT_GE(grids, 10);
}

// The Strings page keeps its own search cursor: leaving the page saves it, and coming back
// restores it over the value another page set.
TEST_F(MainWindowTest, TabSwitchKeepsTheStringSearchCursor) {
    Start();
    Open(MakeDemo());
    window->Tabs()->setCurrentIndex(1);
    window->Ws().searchCursor = 500;
    window->Tabs()->setCurrentIndex(0);  // saved here
    window->Ws().searchCursor = 9000;    // an image search moves it
    window->Tabs()->setCurrentIndex(1);  // and back
    EXPECT_EQ(window->Ws().searchCursor, 500);
}

// The File Manager menu shows only on tabs 8 and 9, "File Manager" and "OnLine Tools", and hides
// on the others, here tab 3.
TEST_F(MainWindowTest, FileManagerMenuOnlyOnPhonePages) {
    Start();
    QAction* menu = window->findChild<QMenu*>("MIFileManager")->menuAction();
    window->Tabs()->setCurrentIndex(8);
    EXPECT_TRUE(menu->isVisible());
    window->Tabs()->setCurrentIndex(9);
    EXPECT_TRUE(menu->isVisible());
    window->Tabs()->setCurrentIndex(3);
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(MainWindowTest, WhatsNewOpensTheFileBesideTheProgram) {
    Start();
    window->FindAction("MIWhatsNew")->trigger();
    // documentsOpened records the paths the window asked to open; the file is looked up beside the
    // program.
    ASSERT_EQ(documentsOpened.size(), 1);
    EXPECT_TRUE(documentsOpened[0].endsWith("/WhatsNew.txt"));
}


// The drag enter must be accepted or no drop would follow; both events are sent synchronously, and
// the test owns the mime data and deletes it at the end.
TEST_F(MainWindowTest, ADroppedFileOpensAsFirmware) {
    Start();
    std::string demo = MakeDemo();
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(demo))});
    window->show();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &drop);
    EXPECT_EQ(window->windowTitle(), "Quillon - demo.bin");
    EXPECT_TRUE(window->Ws().firmwareOpen);
    delete mime;
}


// With "No" to Msg(12) nothing is written and no result is shown.
TEST_F(MainWindowTest, SaveAllChangesAsksFirstAndReportsWhatItSkipped) {
    Start();
    std::string demo = MakeDemo();
    Open(demo);
    Bytes data{0xAA, 0xBB};
    ASSERT_EQ(window->Ws().journal.AppendBinChange(data, 0x20), "");
    window->Ws().journal.AppendStringChange(0x10, "OK");
    prompts.answers.push_back(false);
    window->FindAction("MISaveAllchanges")->trigger();
    EXPECT_EQ(prompts.Count(Msg(12)), 1);
    EXPECT_EQ(ReadWholeFile(demo)->substr(0x10, 2), "\xFF\xFF");  // "No" writes nothing
    EXPECT_TRUE(window->LastResult().isEmpty());

    // With the bin change's scratch file gone, a "Yes" save still writes the string change, warns
    // naming patchbin_0.tmp, counts 1 of the 2 changes and leaves the journal as it was.
    fs::remove(window->Ws().journal.Bins()[0].tempFile);  // the scratch file vanished
    prompts.answers.push_back(true);
    window->FindAction("MISaveAllchanges")->trigger();
    EXPECT_EQ(ReadWholeFile(demo)->substr(0x10, 2), "OK");
    ASSERT_EQ(prompts.asked.back().kind, "warning");
    EXPECT_TRUE(prompts.Last().contains("patchbin_0.tmp"));
    EXPECT_EQ(window->LastResult(), "Saved 1 changes into " + QString::fromStdString(demo) + ".");
    EXPECT_EQ(window->Ws().journal.Count(), 2);  // saving keeps the journal
}

// The dump is truncated on disk after opening, so the save writes nothing there and makes no
// Backups folder; the two "Yes" answers are for the save question and for the offer of a whole
// copy.
TEST_F(MainWindowTest, ASaveOfADumpChangedOnDiskWritesNothingThereAndOffersAWholeCopy) {
    Start();
    const std::string demo = MakeDemo();
    Open(demo);
    window->Ws().journal.AppendStringChange(0x10, "OK");
    fs::resize_file(demo, 0);  // truncate -s 0 while the window holds it
    const std::string copy = (temp / "copy.bin").string();
    prompts.answers = {true, true};
    prompts.files = {QString::fromStdString(copy)};
    window->FindAction("MISaveAllchanges")->trigger();
    EXPECT_EQ(fs::file_size(demo), 0u);
    EXPECT_FALSE(fs::exists(Home() / "Backups"));
    bool offered = false;
    for (const auto& a : prompts.asked)
        offered |= a.kind == "question" && a.text.startsWith(Msg(330).left(20));
    EXPECT_TRUE(offered);
    const std::string written = ReadWholeFile(copy).value_or("");
    // The copy has the size of the firmware held in memory, with the change applied at 0x10.
    ASSERT_EQ(written.size(), window->Ws().firmware.Size());
    EXPECT_EQ(written.substr(0x10, 2), "OK");
    EXPECT_EQ(prompts.Last(), Msg(333).arg(QString::fromStdString(copy)));

    // A normal save names its restore patch, kept in the program folder's Backups.
    Open(MakeDemo("E720", "other.bin"));
    window->Ws().journal.AppendStringChange(0x10, "OK");
    prompts.answers = {true};
    window->FindAction("MISaveAllchanges")->trigger();
    // Backups did not exist before, so the first directory entry is the only backup, named after
    // the firmware's stem followed by "-".
    ASSERT_EQ(prompts.asked.back().kind, "information");
    ASSERT_TRUE(fs::exists(Home() / "Backups"));
    const fs::path backup = fs::directory_iterator(Home() / "Backups")->path();
    EXPECT_TRUE(backup.filename().string().starts_with("other-"));
    EXPECT_EQ(prompts.Last(), Msg(332).arg(QString::fromStdString(backup.string())));
}

}  // namespace
}  // namespace quillon::testing
