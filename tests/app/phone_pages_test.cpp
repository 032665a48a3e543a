// The "File Manager" and "OnLine Tools" pages against the simulated phone on a pseudo-terminal,
// and the file browser group they share with other pages.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/file_browser_group.h"
#include "app/file_manager_page.h"
#include "app/item_list_view.h"
#include "app/keypad.h"
#include "app/online_tools_page.h"
#include "app/phone_session.h"
#include "app_fixture.h"
#include "core/ini.h"
#include "core/lines.h"
#include "phone/sim_phone.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace quillon::testing {
namespace {

// The simulated phone is started for every test before any window exists, and stopped only after
// the base teardown, so its port outlives whatever that teardown does with the window.
class PhonePagesTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // A simulator that fails to start stops the test with its error text.
        ASSERT_EQ(sim.Start(), "");
    }
    void TearDown() override {
        AppTest::TearDown();
        sim.Stop();
    }
    // Starts the window with the simulated phone as its port ("Other device...").
    MainWindow& StartWithPhone() {
        // The simulator's device path is queued as the answer to the file prompt that
        // "MIOtherDevice" opens.
        Start();
        prompts.files.push_back(QString::fromStdString(sim.Device()));
        window->FindAction("MIOtherDevice")->trigger();
        return *window;
    }
    // Tab 8 is taken to be the file manager and tab 9 the online tools; the casts rely on that
    // order.
    FileManagerPage& FileManager() { return *static_cast<FileManagerPage*>(window->PageAt(8)); }
    OnlineToolsPage& Online() { return *static_cast<OnlineToolsPage*>(window->PageAt(9)); }
    // Entering this tab is what connects to the phone.
    void EnterFileManager() { window->Tabs()->setCurrentIndex(8); }
    template <class T>
    T* Find(const char* name) {
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Each row becomes "name#entry" from columns 0 and 2, e.g. "Ring#1", so tests compare names
    // and entry numbers together.
    QStringList ListedNames() {
        QStringList names;
        for (int r = 0; r < FileManager().PhoneItems()->rowCount(); ++r)
            names << FileManager().PhoneItems()->item(r, 0)->text() + "#" +
                         FileManager().PhoneItems()->item(r, 2)->text();
        return names;
    }
    // Writes a file of size 'm' bytes under temp/files, creating the folder if needed.
    fs::path MakeFile(const std::string& name, size_t size) {
        fs::path p = temp / "files" / name;
        fs::create_directories(p.parent_path());
        WriteWholeFile(p.string(), std::string(size, 'm'));
        return p;
    }
    // The browser is pointed at temp/files first, so every chosen file must be made by MakeFile.
    void ChooseFiles(const std::vector<fs::path>& files) {
        window->FileBrowser()->SetFolder(QString::fromStdString((temp / "files").string()));
        QStringList paths;
        for (const auto& f : files) paths << QString::fromStdString(f.string());
        window->FileBrowser()->SelectFiles(paths);
    }

    SimPhone sim;
};

TEST_F(PhonePagesTest, PortBaudAndTimeOutChoicesAreKeptInTheSettings) {
    StartWithPhone();
    EXPECT_EQ(window->Phone().Device(), QString::fromStdString(sim.Device()));
    // The "B230400" menu item sets a baud rate of 128000.
    window->FindAction("B230400")->trigger();
    EXPECT_EQ(window->Phone().BaudRate(), 128000);
    window->FindAction("ms4000")->trigger();
    EXPECT_EQ(window->Phone().TimeOut(), 4000);
    EXPECT_TRUE(window->FindAction("ms4000")->isChecked());
    EXPECT_FALSE(window->FindAction("ms1500")->isChecked());
    window->close();

    // After close the settings keep the menu item names; the port item starts with "MIpts_" (rfind
    // at 0 is a prefix test).
    IniFile ini((home / "Quillon.ini").string());
    const std::string item = ini.Read("Main", "PhoneCOMPort");
    EXPECT_EQ(item.rfind("MIpts_", 0), 0u) << item;
    EXPECT_EQ(ini.Read("Main", "PhoneBaudRate"), "B230400");
    EXPECT_EQ(ini.Read("Main", "PhoneTimeOut"), "ms4000");
    // A new window reads the same port, rate and time-out back from the settings.
    Start();
    EXPECT_EQ(window->Phone().Device(), QString::fromStdString(sim.Device()));
    EXPECT_TRUE(window->FindAction(QString::fromStdString(item))->isChecked());
    EXPECT_EQ(window->Phone().BaudRate(), 128000);
    EXPECT_EQ(window->Phone().TimeOut(), 4000);
}

TEST_F(PhonePagesTest, EnteringTheFileManagerConnectsAndDisconnectClearsTheStatusBar) {
    StartWithPhone();
    EnterFileManager();
    ASSERT_TRUE(window->Phone().Connected());
    EXPECT_TRUE(window->findChild<QMenu*>("MIFileManager")->menuAction()->isVisible());
    // Status panels 0 to 3 are filled from the phone's replies about model, firmware, IMEI and
    // IMSI.
    EXPECT_EQ(window->StatusPanel(0)->text(), "Model: SGH-E720");
    EXPECT_EQ(window->StatusPanel(1)->text(), "Firmware: E720XEEC1");
    EXPECT_EQ(window->StatusPanel(2)->text(), "IMEI: 354912001234567");
    EXPECT_EQ(window->StatusPanel(3)->text(), "IMSI: 250011234567890");
    EXPECT_FALSE(window->Busy());
    // The file browser came along and takes several files here.
    EXPECT_EQ(window->FileBrowser()->parentWidget(), FileManager().FileBrowserSlot());
    EXPECT_TRUE(window->FileBrowser()->SeveralFiles());
    EXPECT_TRUE(window->FileBrowser()->isVisibleTo(window.get()));

    // Disconnecting sends ATZ as the last command and clears the status panels.
    window->FindAction("MIDisconnect")->trigger();
    EXPECT_FALSE(window->Phone().Connected());
    EXPECT_EQ(window->StatusPanel(0)->text(), "Disconnected");
    EXPECT_EQ(window->StatusPanel(2)->text(), "");
    EXPECT_EQ(sim.Commands().back(), "ATZ\r");
    window->FindAction("MIConnect")->trigger();
    EXPECT_TRUE(window->Phone().Connected());
    EXPECT_EQ(prompts.CountKind("warning"), 0);
}

TEST_F(PhonePagesTest, ConnectFailuresLeaveNothingConnected) {
    sim.SetMaker("Other Mobile Ltd");
    StartWithPhone();
    EnterFileManager();
    // A maker other than Samsung refuses the connection with Msg(36).
    EXPECT_FALSE(window->Phone().Connected());
    EXPECT_EQ(prompts.Count(Msg(36)), 1);
    EXPECT_EQ(window->StatusPanel(0)->text(), "Disconnected");

    // A phone that answers the reset but not who made it has not answered (message 31), and the
    // failure names the device and where to choose another.
    window->FindAction("ms1000")->trigger();
    // The phone answers the reset but goes silent from the maker query onward.
    sim.SilentFrom("AT+CGMI");
    window->FindAction("MIConnect")->trigger();
    EXPECT_FALSE(window->Phone().Connected());
    // Still one Msg(36): an unanswered maker query gives Msg(31), not the wrong-maker message.
    EXPECT_EQ(prompts.Count(Msg(36)), 1);
    EXPECT_TRUE(prompts.Last().startsWith(Msg(31) + "\r\n")) << prompts.Last().toStdString();
    EXPECT_TRUE(prompts.Last().contains(QString::fromStdString(sim.Device())))
        << prompts.Last().toStdString();
    EXPECT_TRUE(prompts.Last().contains("\"COM Port\"")) << prompts.Last().toStdString();
    EXPECT_EQ(window->StatusPanel(0)->text(), "Disconnected");

    // While the resets go unanswered the status bar says what is being tried.
    sim.SetSilent(false);
    sim.SilentFrom("");
    sim.SetMaker("Samsung Electronics");
    // The first reset goes unanswered, so the connect has to try again and the status bar shows
    // "try 1 of 5".
    sim.SetIgnoredResets(1);
    QStringList seen;
    QTimer probe;
    // Samples panel 0 every 20 ms while the connect runs, keeping each new text once; it only sees
    // texts if the connect keeps the event loop running.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (seen.isEmpty() || seen.back() != window->StatusPanel(0)->text())
            seen << window->StatusPanel(0)->text();
    });
    probe.start(20);
    window->FindAction("MIConnect")->trigger();
    probe.stop();
    EXPECT_TRUE(window->Phone().Connected())
        << prompts.Last().toStdString() << " / " << seen.join("|").toStdString();
    const QString device = QString::fromStdString(sim.Device());
    EXPECT_TRUE(seen.contains("Connecting to " + device + " (try 1 of 5)")) << seen.join("|").toStdString();
    window->FindAction("MIDisconnect")->trigger();

    // A path where no device exists; the failure names it.
    prompts.files.push_back(QString::fromStdString((temp / "no-such-device").string()));
    window->FindAction("MIOtherDevice")->trigger();
    window->FindAction("MIConnect")->trigger();
    EXPECT_FALSE(window->Phone().Connected());
    EXPECT_TRUE(prompts.Last().startsWith(Msg(31) + "\r\n")) << prompts.Last().toStdString();
    EXPECT_TRUE(prompts.Last().contains("no-such-device")) << prompts.Last().toStdString();
}

TEST_F(PhonePagesTest, PhoneTextIsShownAsTextInPanelsThatCutItToTheirRoom) {
    // Replies carrying HTML markup; the panels must show it literally.
    sim.Answer("AT+CGMM", "\r\n<font color=red size=6>HUGE</font>\r\n\r\nOK\r\n");
    sim.Answer("AT+CGSN", "\r\n354912001234567/01 (serial 0000123456789)\r\n\r\nOK\r\n");
    sim.Answer("AT+CCLK?", "\r\n+CCLK: <img src=\"/etc/x.png\">\r\n\r\nOK\r\n");
    StartWithPhone();
    EnterFileManager();
    ASSERT_TRUE(window->Phone().Connected());
    QLabel* model = window->StatusPanel(0);
    EXPECT_EQ(model->text(), "Model: <font color=red size=6>HUGE</font>");
    EXPECT_EQ(model->textFormat(), Qt::PlainText);
    for (int i = 0; i < 4; ++i) {
        ElidedLabel* panel = window->StatusPanel(i);
        EXPECT_EQ(panel->toolTip(), panel->text()) << i;
        // The whole text, or as much as the panel's room holds with the tooltip for the rest.
        EXPECT_TRUE(panel->ShownText() == panel->text() || panel->ShownText().endsWith(QChar(0x2026))) << i;
        EXPECT_LE(window->minimumSizeHint().width(), 1280);
        if (i > 0) {
            // Panels sit side by side with no gap: each starts one pixel past the right edge of
            // the one before.
            EXPECT_EQ(panel->x(), window->StatusPanel(i - 1)->geometry().right() + 1) << i;
        }
    }
    window->Tabs()->setCurrentIndex(9);
    // The timer slot is called directly instead of waiting for the timer.
    Online().TTimeTimer();
    auto* clock = Find<QLabel>("STPhoneTime");
    EXPECT_EQ(clock->textFormat(), Qt::PlainText);
    EXPECT_TRUE(clock->text().contains("<img")) << clock->text().toStdString();
}

TEST_F(PhonePagesTest, APhoneFallingSilentDuringAListGivesMessage32AndDisconnects) {
    // Six melodies with entry numbers 1 to 6.
    for (int i = 1; i <= 6; ++i) sim.AddFile(PhoneCategory::kMelodies, "T" + std::to_string(i), Bytes(5), i);
    StartWithPhone();
    window->FindAction("ms1000")->trigger();
    EnterFileManager();
    ASSERT_TRUE(window->Phone().Connected());
    // The phone falls silent from the request for entry 2 onward.
    sim.SilentFrom("AT+MELR=2");
    FileManager().SelectNode(PhoneCategory::kMelodies);
    EXPECT_EQ(prompts.Count(Msg(32)), 1);
    // A list that broke off shows nothing rather than entry 1 alone.
    EXPECT_TRUE(ListedNames().isEmpty()) << "no part of a list";
    EXPECT_FALSE(window->Phone().Connected());
    EXPECT_EQ(window->StatusPanel(0)->text(), "Disconnected");
    EXPECT_EQ(window->StatusPanel(2)->text(), "");
    EXPECT_TRUE(window->FindAction("MIConnect")->isEnabled());
    // Asked once more, then given up.
    const auto commands = sim.Commands();
    // The request for entry 2 is sent twice, then the list gives up without asking for entry 3.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+MELR=2\r"), 2);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+MELR=3\r"), 0);

    // Both kinds of silence are lifted before reconnecting; the refresh then reads all six
    // entries.
    sim.SetSilent(false);
    sim.SilentFrom("");
    window->FindAction("MIConnect")->trigger();
    ASSERT_TRUE(window->Phone().Connected());
    Find<QPushButton>("BPhoneUpdate")->click();
    EXPECT_EQ(ListedNames().size(), 6);
}

TEST_F(PhonePagesTest, ListsAreReadOnceAndShownWithEntryNumbers) {
    sim.AddFile(PhoneCategory::kMelodies, "Ring", Bytes(100), 1);
    // "Мелодия" in UTF-8, as the phone keeps names.
    sim.AddFile(PhoneCategory::kMelodies, "\xD0\x9C\xD0\xB5\xD0\xBB\xD0\xBE\xD0\xB4\xD0\xB8\xD1\x8F",
                Bytes(7), 3);
    sim.AddFile(PhoneCategory::kPictures, "Logo", Bytes(50), 1);
    StartWithPhone();
    EnterFileManager();
    FileManager().SelectNode(PhoneCategory::kMelodies);
    EXPECT_EQ(ListedNames(), (QStringList{"Ring#1", QString::fromUtf8("Мелодия#3")}));
    // The three files take 100 + 7 + 50 = 157 bytes, so 1000000 - 157 = 999843 is shown before the
    // total.
    EXPECT_EQ(window->StatusPanel(4)->text(), "Memory: 999843 / 1000000");
    EXPECT_TRUE(Find<QGroupBox>("GBPhoneFiles")->isEnabled());

    FileManager().SelectNode(PhoneCategory::kPictures);
    EXPECT_EQ(ListedNames(), QStringList{"Logo#1"});
    // Shown from memory the second time: the phone is not asked again until a refresh.
    sim.AddFile(PhoneCategory::kMelodies, "New", Bytes(5), 4);
    const size_t asked = sim.Commands().size();
    FileManager().SelectNode(PhoneCategory::kMelodies);
    EXPECT_EQ(ListedNames().size(), 2);
    EXPECT_EQ(sim.Commands().size(), asked + 1);  // the reset only
    Find<QPushButton>("BPhoneUpdate")->click();
    EXPECT_EQ(ListedNames().size(), 3);

    // Row 1 is the Cyrillic name; its index label shows entry number 3, not the row.
    FileManager().PhoneList()->Selection()->setCurrentIndex(FileManager().PhoneItems()->index(1, 0),
                                                            QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(Find<QLabel>("STFileSize")->text(), Msg(38) + "7");
    EXPECT_EQ(Find<QLabel>("STFileIndex")->text(), Msg(39) + "3");

    // One ERROR reply to AT+MELW? fails the refresh with Msg(32) and an empty list, while the
    // group stays enabled.
    sim.Answer("AT+MELW?", "\r\nERROR: 5\r\n", 1);
    Find<QPushButton>("BPhoneUpdate")->click();
    EXPECT_EQ(prompts.Count(Msg(32)), 1);
    EXPECT_TRUE(ListedNames().isEmpty());
    EXPECT_TRUE(Find<QGroupBox>("GBPhoneFiles")->isEnabled());
}

TEST_F(PhonePagesTest, UploadSendsTheChosenFilesOfTheCategory) {
    const auto tune = MakeFile("Tune.mmf", 300), photo = MakeFile("Photo.jpeg", 20),
               logo = MakeFile("Logo.gif", 40);
    StartWithPhone();
    // Auto refresh makes the list be read again after each upload.
    window->FindAction("MIAutoRefresh")->trigger();
    EnterFileManager();
    FileManager().SelectNode(PhoneCategory::kMelodies);
    // Three files are chosen, but under melodies only the .mmf is sent.
    ChooseFiles({tune, photo, logo});
    ASSERT_EQ(window->FileBrowser()->SelectedFiles().size(), 3);
    Find<QComboBox>("CBFileBlockSize")->setCurrentText("128");
    Find<QPushButton>("BLoadToPhone")->click();
    // 300 bytes in 128-byte blocks: 128 + 128 + 44.
    EXPECT_EQ(sim.DataBlocks(), (std::vector<size_t>{128, 128, 44}));
    EXPECT_EQ(ListedNames(), QStringList{"Tune#1"});  // refreshed after the upload
    EXPECT_EQ(window->StatusPanel(4)->text().startsWith("Memory: "), true);

    FileManager().SelectNode(PhoneCategory::kPictures);
    Find<QComboBox>("CBFileBlockSize")->setCurrentText("Auto");  // the phone's own: 512
    Find<QPushButton>("BLoadToPhone")->click();
    // Only one of the chosen files lands among the pictures, Logo.gif, stored under its name
    // without the extension.
    const auto pictures = sim.Files(PhoneCategory::kPictures);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures.begin()->second.name, "Logo");
    EXPECT_EQ(prompts.CountKind("warning"), 0);
}

TEST_F(PhonePagesTest, AnUnusableBlockSizeRefusesTheUpload) {
    const auto tune = MakeFile("Tune.mmf", 30);
    StartWithPhone();
    EnterFileManager();
    // "Auto" before any list: no block size is known yet.
    window->Phone().info = {};
    FileManager().SelectNode(std::nullopt);
    FileManager().SelectNode(PhoneCategory::kMelodies);
    window->Phone().info.blockSize = 0;
    ChooseFiles({tune});
    const size_t asked = sim.Commands().size();
    Find<QPushButton>("BLoadToPhone")->click();
    // Block size 0 is refused with Msg(220) naming it, and no command reaches the phone.
    EXPECT_EQ(prompts.Count(Msg(220).arg(0)), 1);
    EXPECT_EQ(sim.Commands().size(), asked);
}

TEST_F(PhonePagesTest, RefusedAndFailedUploadsAreReported) {
    const auto big = MakeFile("Big.mmf", 3000), tune = MakeFile("Tune.mmf", 300);
    // Storage of 1000 bytes is too small for the 3000-byte file.
    sim.SetStorage(1000);
    StartWithPhone();
    EnterFileManager();
    FileManager().SelectNode(PhoneCategory::kMelodies);
    Find<QComboBox>("CBFileBlockSize")->setCurrentText("128");
    ChooseFiles({big, tune});
    // Every upload now fails its checksum, so the 300-byte file that does fit fails too and
    // nothing is stored.
    sim.SetChecksumFault(true);
    Find<QPushButton>("BLoadToPhone")->click();
    EXPECT_EQ(prompts.Count(Msg(35)), 1);  // NOMEMORY for the big one, then the next file is tried
    EXPECT_EQ(prompts.Count(Msg(33)), 1);  // the checksum of the second
    EXPECT_TRUE(sim.Files(PhoneCategory::kMelodies).empty());
}

TEST_F(PhonePagesTest, APhoneVanishingMidUploadCostsTwoTimeOutsAndOneMessage) {
    const auto one = MakeFile("One.mmf", 300), two = MakeFile("Two.mmf", 300);
    StartWithPhone();
    window->FindAction("ms1000")->trigger();
    window->FindAction("MIAutoRefresh")->trigger();
    EnterFileManager();
    FileManager().SelectNode(PhoneCategory::kMelodies);
    Find<QComboBox>("CBFileBlockSize")->setCurrentText("128");
    ChooseFiles({one, two});
    // The phone answers one data block and then vanishes.
    sim.SetVanishAfterBlocks(1);
    const auto start = Clock::now();
    Find<QPushButton>("BLoadToPhone")->click();
    const auto took = Clock::now() - start;
    // Two 1000 ms time-outs, one per try, make the 1.9 to 2.9 s window; the second file is not
    // tried, so there is only one warning.
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::milliseconds(2900));
    EXPECT_EQ(prompts.CountKind("warning"), 1);
    EXPECT_EQ(prompts.Last(), Msg(33) + "\r\n" + Msg(226));
    // The gone phone is disconnected; the window is usable, and connecting again works.
    EXPECT_FALSE(window->Busy());
    EXPECT_FALSE(window->Phone().Connected());
    EXPECT_EQ(window->StatusPanel(0)->text(), "Disconnected");
    EXPECT_TRUE(Find<QGroupBox>("GBPhoneFiles")->isEnabled());
    EXPECT_TRUE(window->FindAction("MIOpen")->isEnabled());
    // -1 stops the vanishing; the silence is lifted too before reconnecting.
    sim.SetVanishAfterBlocks(-1);
    sim.SetSilent(false);
    window->FindAction("MIConnect")->trigger();
    ASSERT_TRUE(window->Phone().Connected());
    ChooseFiles({two});
    Find<QPushButton>("BLoadToPhone")->click();
    // With auto refresh still on, the list after this upload shows the new file as entry 1.
    EXPECT_EQ(ListedNames(), QStringList{"Two#1"});
}

TEST_F(PhonePagesTest, DeleteAsksFirstAndRemovesTheSelectedEntries) {
    sim.AddFile(PhoneCategory::kPictures, "A", Bytes(10), 1);
    sim.AddFile(PhoneCategory::kPictures, "B", Bytes(10), 2);
    // Entry numbers 1, 2 and 5, so the rows 0 and 2 selected below are A and C.
    sim.AddFile(PhoneCategory::kPictures, "C", Bytes(10), 5);
    StartWithPhone();
    window->FindAction("MIAutoRefresh")->trigger();
    EnterFileManager();
    FileManager().SelectNode(PhoneCategory::kPictures);
    auto* selection = FileManager().PhoneList()->Selection();
    auto* items = FileManager().PhoneItems();
    selection->select(items->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(items->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // The first confirmation is answered No: the question is asked once and all three files stay.
    prompts.answers.push_back(false);
    Find<QPushButton>("BDeletePhone")->click();
    EXPECT_EQ(prompts.Count(Msg(37)), 1);
    EXPECT_EQ(sim.Files(PhoneCategory::kPictures).size(), 3u);

    prompts.answers.push_back(true);
    // The context menu action asks the same question; answered Yes it deletes A and C.
    window->findChild<QAction*>("DeleteFiles1")->trigger();
    EXPECT_EQ(prompts.Count(Msg(37)), 2);
    const auto left = sim.Files(PhoneCategory::kPictures);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->second.name, "B");
    // B keeps its entry number 2 after the others go.
    EXPECT_EQ(ListedNames(), QStringList{"B#2"});

    // "My phone" selected: nothing to delete from.
    FileManager().SelectNode(std::nullopt);
    Find<QPushButton>("BDeletePhone")->click();
    // No question is asked, so the count stays at 2.
    EXPECT_EQ(prompts.Count(Msg(37)), 2);
}

// The list follows the entry numbers of the replies, not the order they come in: a row deleted is
// the file it shows.
TEST_F(PhonePagesTest, ALateEntryReplyShiftsNoRowAndTheDeleteHitsTheFileShown) {
    for (int i = 1; i <= 6; ++i)
        sim.AddFile(PhoneCategory::kMelodies, "Tune" + std::to_string(i), Bytes(i), i);
    StartWithPhone();
    window->FindAction("ms1000")->trigger();
    EnterFileManager();
    // The answer for entry 2 comes 1150 ms late, past the 1000 ms time-out, so it arrives while
    // later entries are being asked for.
    sim.SetLateReply("AT+MELR=2", 1150);
    FileManager().SelectNode(PhoneCategory::kMelodies);
    EXPECT_EQ(ListedNames(), (QStringList{"Tune1#1", "Tune2#2", "Tune3#3", "Tune4#4", "Tune5#5", "Tune6#6"}));
    EXPECT_EQ(prompts.CountKind("warning"), 0);
    // Row 4 shows Tune5, entry 5; deleting it must remove entry 5 and leave Tune4 at 4.
    FileManager().PhoneList()->Selection()->select(FileManager().PhoneItems()->index(4, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    prompts.answers.push_back(true);
    Find<QPushButton>("BDeletePhone")->click();
    const auto left = sim.Files(PhoneCategory::kMelodies);
    EXPECT_EQ(left.count(5), 0u);
    EXPECT_EQ(left.at(4).name, "Tune4");
}

TEST_F(PhonePagesTest, AnUploadConfirmedLateIsNoFailureAndADeleteWithoutPromptIsReported) {
    const auto tune = MakeFile("Tune.mmf", 300);
    sim.AddFile(PhoneCategory::kMelodies, "Old", Bytes(5), 1);
    StartWithPhone();
    window->FindAction("ms1000")->trigger();
    EnterFileManager();
    FileManager().SelectNode(PhoneCategory::kMelodies);
    ChooseFiles({tune});
    Find<QComboBox>("CBFileBlockSize")->setCurrentText("128");
    sim.SetUploadConfirmation(1300, true);  // the flash takes longer than any reply may
    Find<QPushButton>("BLoadToPhone")->click();
    // A confirmation slower than the reply time-out is still counted as success: no Msg(33), and
    // both files are there.
    EXPECT_EQ(prompts.Count(Msg(33)), 0);
    EXPECT_EQ(sim.Files(PhoneCategory::kMelodies).size(), 2u);

    // One ERROR to the delete command gives Msg(447) with count 1, and nothing is removed.
    sim.Answer("AT+MELW=1", "\r\nERROR\r\n", 1);
    FileManager().PhoneList()->Selection()->select(FileManager().PhoneItems()->index(0, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    prompts.answers.push_back(true);
    Find<QPushButton>("BDeletePhone")->click();
    EXPECT_EQ(prompts.Count(Msg(447).arg(1)), 1);
    EXPECT_EQ(sim.Files(PhoneCategory::kMelodies).size(), 2u);
    // An "o" sent without the prompt would stand in front of the next command line.
    Find<QPushButton>("BPhoneUpdate")->click();
    // Every command sent since is checked for a stray leading 'o'.
    for (const auto& c : sim.Commands()) EXPECT_NE(c.front(), 'o') << c;
}

TEST_F(PhonePagesTest, TheViewMenusSwitchTheListStyle) {
    StartWithPhone();
    EnterFileManager();
    // The phone list's view menu item 2 switches it to icons.
    window->findChild<QAction*>("MIPhoneView2")->trigger();
    EXPECT_EQ(FileManager().PhoneList()->ViewStyle(), ItemListView::kIcons);
    auto* fileMenu = window->findChild<QMenu*>("PMFileList");
    ASSERT_NE(fileMenu, nullptr);
    // The third action of the file list menu sets the browser's list style.
    fileMenu->actions()[2]->trigger();  // "List"
    EXPECT_EQ(window->FileBrowser()->FileList()->ViewStyle(), ItemListView::kList);
}

TEST_F(PhonePagesTest, ClockAndSmsCentre) {
    StartWithPhone();
    EnterFileManager();
    window->Tabs()->setCurrentIndex(9);
    ASSERT_TRUE(window->Phone().Connected());
    auto* autoTime = Find<QCheckBox>("CBPhoneAutoTime");
    // Ticking the box starts the clock timer.
    autoTime->setChecked(true);
    EXPECT_TRUE(Online().ClockTimer()->isActive());
    Online().TTimeTimer();
    EXPECT_EQ(Find<QLabel>("STCompTime")->text().size(), 17);
    EXPECT_EQ(Find<QLabel>("STPhoneTime")->text().size(), 20);

    Find<QPushButton>("BSyncClock")->click();
    // The phone clock is set with a 20-character value.
    EXPECT_EQ(sim.ClockSetTo().size(), 20u);
    EXPECT_TRUE(Online().ClockTimer()->isActive());  // paused around the setting only
    // One ERROR reply to the clock setting reports Msg(53).
    sim.Answer("AT+CCLK=", "\r\nERROR\r\n", 1);
    Find<QPushButton>("BSyncClock")->click();
    EXPECT_EQ(prompts.Count(Msg(53)), 1);

    Find<QPushButton>("BReadSMSCenter")->click();
    EXPECT_EQ(Find<QLineEdit>("LEPhoneSMS")->text(), "+79168999100");
    Find<QLineEdit>("LEPhoneSMS")->setText("+70001112233");
    Find<QPushButton>("BChangeSMSCenter")->click();
    EXPECT_EQ(sim.SmsCenter(), "+70001112233");
    EXPECT_EQ(prompts.Count("SMS Center is Updated."), 1);
    // A number holding a quote and a comma is refused with Msg(227) and never reaches the phone,
    // so the centre keeps its last value.
    Find<QLineEdit>("LEPhoneSMS")->setText("+7\",129");
    Find<QPushButton>("BChangeSMSCenter")->click();
    EXPECT_EQ(prompts.Count(Msg(227)), 1);
    EXPECT_EQ(sim.SmsCenter(), "+70001112233");
    sim.Answer("AT+CSCA?", "\r\nERROR\r\n", 2);  // a plain ERROR is asked once more
    Find<QPushButton>("BReadSMSCenter")->click();
    EXPECT_EQ(prompts.Count("SMS Center Read Error."), 1);

    // Any tab switch unticks the clock.
    window->Tabs()->setCurrentIndex(8);
    EXPECT_FALSE(autoTime->isChecked());
    EXPECT_FALSE(Online().ClockTimer()->isActive());
}

TEST_F(PhonePagesTest, KeypadKeysLightAndSendTheirCharacter) {
    StartWithPhone();
    window->Tabs()->setCurrentIndex(9);
    auto* centre = Find<KeypadKey>("Button22");
    // Not connected: the key only lights.
    emit centre->Pressed(centre);
    EXPECT_TRUE(centre->Lit());
    emit centre->Released(centre);
    EXPECT_FALSE(centre->Lit());

    window->FindAction("MIConnect")->trigger();
    ASSERT_TRUE(window->Phone().Connected());
    // Each key's glyph is compared before the press and after the release; Button25's glyph does
    // not change on the press.
    for (const char* name : {"Button2", "Button13", "Button17", "Button22", "Button25"}) {
        auto* key = Find<KeypadKey>(name);
        const QImage before = key->Glyph().toImage();
        emit key->Pressed(key);
        if (std::string(name) != "Button25") {
            EXPECT_NE(key->Glyph().toImage(), before) << name;
        }
        emit key->Released(key);
        EXPECT_EQ(key->Glyph().toImage(), before) << name;
    }
    // The four keys that send give '1', '#', '[' and 'D' in loop order.
    EXPECT_EQ(sim.Keys(), "1#[D");  // the centre key sends nothing
    EXPECT_EQ(Find<KeypadKey>("Button2")->geometry(), QRect(58, 123, 50, 28));
    EXPECT_EQ(Find<KeypadKey>("Button2")->focusPolicy(), Qt::NoFocus);
}

TEST_F(PhonePagesTest, KeysPressedWhileThePhoneIsBusyWaitTheirTurn) {
    StartWithPhone();
    window->Tabs()->setCurrentIndex(9);
    window->FindAction("MIConnect")->trigger();
    auto* one = Find<KeypadKey>("Button2");
    auto* two = Find<KeypadKey>("Button3");
    // The second press comes while the first one's exchange still waits for the phone.
    sim.SetReplyDelay(150);
    QTimer::singleShot(40, two, [two] { emit two->Pressed(two); });
    emit one->Pressed(one);
    // When the first press returns only its key is sent; the second was held back.
    EXPECT_EQ(sim.Keys(), "1");
    const auto until = Clock::now() + std::chrono::seconds(3);
    // Runs the event loop for up to 3 s until the waiting press has been sent.
    while (sim.Keys() != "12" && Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(sim.Keys(), "12");
}

TEST_F(PhonePagesTest, MemoryIsReadIntoTheNamedFile) {
    StartWithPhone();
    window->Tabs()->setCurrentIndex(9);
    window->FindAction("MIConnect")->trigger();
    const std::string out = (temp / "memory.bin").string();
    Find<QLineEdit>("LEOnFile")->setText(QString::fromStdString(out));
    Find<QLineEdit>("LEOnStartAddr")->setText("0x1000");
    Find<QLineEdit>("LEOnBlocks")->setText("2");
    Find<QPushButton>("BOnReading")->click();
    // Two blocks from 0x1000 make 256 bytes, 128 per block.
    EXPECT_EQ(ReadWholeFile(out)->size(), 256u);
    EXPECT_EQ(prompts.Last(), "256 Bytes are Read from Phone.");
    EXPECT_EQ(Find<QLineEdit>("LEOnStat")->text(), "2 / 0");
    EXPECT_TRUE(window->Tabs()->isEnabled());

    // Too many blocks: refused before the file is touched.
    Find<QLineEdit>("LEOnBlocks")->setText("2097153");
    Find<QPushButton>("BOnReading")->click();
    EXPECT_EQ(prompts.Last(), "Reduce Count of blocks!");
    EXPECT_EQ(ReadWholeFile(out)->size(), 256u);

    Find<QLineEdit>("LEOnBlocks")->setText("");
    const size_t asked = prompts.asked.size();
    Find<QPushButton>("BOnReading")->click();
    EXPECT_EQ(prompts.asked.size(), asked);  // an empty count does nothing

    // A count of 0 still writes the file, empty.
    Find<QLineEdit>("LEOnBlocks")->setText("0");
    Find<QPushButton>("BOnReading")->click();
    EXPECT_EQ(prompts.Last(), "0 Bytes are Read from Phone.");
    EXPECT_EQ(ReadWholeFile(out)->size(), 0u);
}

TEST_F(PhonePagesTest, MemoryReadingStopsOnStopOrASilentPhoneAndKeepsWhatWasRead) {
    StartWithPhone();
    window->FindAction("ms1000")->trigger();
    window->Tabs()->setCurrentIndex(9);
    window->FindAction("MIConnect")->trigger();
    const std::string out = (temp / "memory.bin").string();
    Find<QLineEdit>("LEOnFile")->setText(QString::fromStdString(out));
    Find<QLineEdit>("LEOnStartAddr")->setText("0");
    Find<QLineEdit>("LEOnBlocks")->setText("400");
    auto* stop = Find<QPushButton>("BOnStop");
    EXPECT_FALSE(stop->isEnabled());
    // Stop is pressed while the fourth block is asked for.
    sim.SetSplitReplies(1);
    bool enabledWhileReading = false;
    // Clicks stop when the status shows block 4, recording whether stop was on and reading off at
    // that moment; the connection is tied to the stop button.
    QObject::connect(Find<QLineEdit>("LEOnStat"), &QLineEdit::textChanged, stop, [&](const QString& text) {
        if (text != "4 / 0") return;
        enabledWhileReading = stop->isEnabled() && !Find<QPushButton>("BOnReading")->isEnabled();
        stop->click();
    });
    Find<QPushButton>("BOnReading")->click();
    EXPECT_TRUE(enabledWhileReading);
    EXPECT_FALSE(stop->isEnabled());
    const auto kept = ReadWholeFile(out);
    ASSERT_TRUE(kept.has_value());
    // Between 3 and 4 blocks are kept: 384 to 512 bytes.
    EXPECT_GE(kept->size(), 3u * 128);
    EXPECT_LE(kept->size(), 4u * 128);
    EXPECT_EQ(prompts.Last(), QString::number(kept->size()) + " Bytes are Read from Phone.");
    EXPECT_TRUE(Find<QPushButton>("BOnReading")->isEnabled());

    // A phone falling silent: two time-outs end the reading with message 31.
    sim.SetSplitReplies(0);
    // Silence from the request at address 256, the third block when starting at 0, so two blocks,
    // 256 bytes, are kept.
    sim.SilentFrom("AT+IMGD=256");
    Find<QPushButton>("BOnReading")->click();
    EXPECT_EQ(ReadWholeFile(out)->size(), 256u);
    EXPECT_TRUE(prompts.Last().startsWith(Msg(31) + "\r\n")) << prompts.Last().toStdString();
    EXPECT_FALSE(window->Phone().Connected());
}

TEST_F(PhonePagesTest, ClosingTheWindowDisconnects) {
    StartWithPhone();
    EnterFileManager();
    ASSERT_TRUE(window->Phone().Connected());
    const size_t asked = sim.Commands().size();
    window->close();
    EXPECT_FALSE(window->Phone().Connected());
    // Closing sends exactly one more command, the ATZ reset.
    EXPECT_EQ(sim.Commands().size(), asked + 1);
    EXPECT_EQ(sim.Commands().back(), "ATZ\r");
}

}  // namespace
}  // namespace quillon::testing
