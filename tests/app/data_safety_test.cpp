// What keeps a user's pending changes and dump safe: each window's own scratch folder and lock,
// the question before a firmware is let go of, a save that fails, the busy state of long jobs,
// converters that would write over the open dump, and restore patches that miss rows.
#include <sys/resource.h>

#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <csignal>
#include <filesystem>

#include "app/app_progress.h"
#include "app/grid.h"
#include "app_fixture.h"
#include "core/ini.h"
#include "core/lines.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace quillon::testing {
namespace {

class DataSafetyTest : public AppTest {
protected:
    // A second window over the same program folder, as a second running Quillon would be.
    std::unique_ptr<MainWindow> StartSecond(ScriptedPrompts& own) {
        StartOptions options;
        options.home = home;
        options.prompts = &own;
        options.showModal = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
        options.openDocument = [](const QString&) {};
        auto w = std::make_unique<MainWindow>(options);
        w->FormShow();
        return w;
    }
    // Drops path on the window; true when the window accepted the drag.
    bool Drop(const std::string& path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &drop);
        return true;
    }
    Journal& J() { return window->Ws().journal; }
};

TEST_F(DataSafetyTest, TwoWindowsKeepTheirOwnScratchFilesAndDumps) {
    // A folder left by an instance that has ended (nobody holds its lock) goes at the next start.
    const fs::path abandoned = home / "Temp" / "12345-0badcafe";
    fs::create_directories(abandoned);
    ASSERT_EQ(WriteWholeFile((abandoned / ".owner").string(), ""), "");
    ASSERT_EQ(WriteWholeFile((abandoned / "Image0.tmp").string(), "old"), "");
    // Folders that this program did not name are not its to remove, however they are named.
    const fs::path foreign = home / "Temp" / "99999999999999999999999-abc";
    fs::create_directories(foreign);
    Start();
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(foreign));

    const std::string a = MakeDemo("E720", "a.bin"), b = MakeDemo("E720", "b.bin");
    Open(a);
    ASSERT_EQ(J().AppendImageChange(ToBytes("first window"), 0x100, 0), "");
    ScriptedPrompts secondPrompts;
    auto second = StartSecond(secondPrompts);
    EXPECT_NE(second->Ws().scratch.Path(), window->Ws().scratch.Path());
    EXPECT_TRUE(fs::exists(J().Images()[0].tempFile)) << "starting a window removes only abandoned folders";

    // The dump being edited in the first window is not opened for editing in the second.
    EXPECT_FALSE(second->OpenFirmwarePath(QString::fromStdString(a)));
    EXPECT_EQ(secondPrompts.CountKind("warning"), 1);
    EXPECT_FALSE(second->Ws().firmwareOpen);

    ASSERT_TRUE(second->OpenFirmwarePath(QString::fromStdString(b)));
    ASSERT_EQ(second->Ws().journal.AppendImageChange(ToBytes("second window"), 0x100, 0), "");
    EXPECT_EQ(fs::path(second->Ws().journal.Images()[0].tempFile).filename(), "Image0.tmp");
    secondPrompts.answers = {true};  // save, and close
    second->close();
    second.reset();
    EXPECT_EQ(ReadWholeFile(b)->substr(0x100, 13), "second window");
    EXPECT_EQ(ReadWholeFile(J().Images()[0].tempFile), "first window");

    const fs::path own = window->Ws().scratch.Path();
    prompts.answers = {true};
    window->close();
    EXPECT_EQ(ReadWholeFile(a)->substr(0x100, 12), "first window");
    EXPECT_FALSE(fs::exists(own)) << "a clean close removes the window's folder";
    EXPECT_TRUE(fs::exists(foreign));
}

TEST_F(DataSafetyTest, DropAndOpenAskBeforeLettingGoOfPendingChanges) {
    Start();
    const std::string a = MakeDemo("E720", "a.bin"), b = MakeDemo("E720", "b.bin");
    Open(a);
    J().AppendStringChange(0x10, "AB");

    prompts.choices = {Prompts::Answer::kCancel};
    EXPECT_TRUE(Drop(b));
    EXPECT_EQ(prompts.Count(Msg(12)), 1);
    EXPECT_EQ(window->Ws().firmware.Path(), a);
    EXPECT_EQ(J().Count(), 1);

    prompts.choices = {Prompts::Answer::kCancel};
    Open(b);
    EXPECT_EQ(window->Ws().firmware.Path(), a);
    EXPECT_EQ(J().Count(), 1);

    prompts.choices = {Prompts::Answer::kYes};  // saved into a, then b opens
    EXPECT_TRUE(Drop(b));
    EXPECT_EQ(window->Ws().firmware.Path(), b);
    EXPECT_TRUE(J().Empty());
    EXPECT_EQ(ReadWholeFile(a)->substr(0x10, 2), "AB");

    J().AppendStringChange(0x10, "CD");
    prompts.choices = {Prompts::Answer::kNo};  // dropped, a opens
    Open(a);
    EXPECT_EQ(window->Ws().firmware.Path(), a);
    EXPECT_EQ(ReadWholeFile(b)->substr(0x10, 2), "\xFF\xFF");
}

// A file size limit stands in for a full disk or a removed stick.
TEST_F(DataSafetyTest, FailedSaveAtCloseKeepsTheWindowAndTheJournal) {
    Start();
    const std::string demo = MakeDemo();
    Open(demo);
    window->show();
    ASSERT_EQ(J().AppendBinChange(Bytes(16, 0x55), 0x8000), "");
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 0x1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    prompts.answers = {true};
    window->close();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(prompts.Last().startsWith(Msg(14))) << prompts.Last().toStdString();
    ASSERT_EQ(J().Count(), 1);
    EXPECT_TRUE(fs::exists(J().Bins()[0].tempFile));

    prompts.choices = {Prompts::Answer::kCancel};  // Cancel keeps it open too
    window->close();
    EXPECT_TRUE(window->isVisible());

    prompts.answers = {true};  // the disk has room again
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ReadWholeFile(demo)->substr(0x8000, 16), std::string(16, '\x55'));
}

TEST_F(DataSafetyTest, LongJobKeepsOpenSaveCloseAndDropsAway) {
    Start();
    const std::string a = MakeDemo("E720", "a.bin"), b = MakeDemo("E720", "b.bin");
    Open(a);
    window->show();
    window->Tabs()->setCurrentIndex(0);
    {
        AppProgress job(nullptr, window->Ws());  // a scan on the Images page
        EXPECT_TRUE(window->Busy());
        for (const char* name : {"MIOpen", "MISaveAllchanges", "MIExit"})
            EXPECT_FALSE(window->FindAction(name)->isEnabled()) << name;
        EXPECT_FALSE(window->Tabs()->isTabEnabled(4));
        EXPECT_TRUE(window->Tabs()->isTabEnabled(0));
        EXPECT_FALSE(Drop(b));
        EXPECT_FALSE(window->OpenFirmwarePath(QString::fromStdString(b)));
        EXPECT_EQ(window->Ws().firmware.Path(), a);

        window->close();  // asks the job to stop and waits for it
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->Ws().stopSearch);
        EXPECT_TRUE(window->Ws().firmwareOpen);
    }
    EXPECT_TRUE(window->FindAction("MIOpen")->isEnabled());
    EXPECT_TRUE(window->Tabs()->isTabEnabled(4));
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible()) << "the close follows once the job has ended";
}

TEST_F(DataSafetyTest, ConvertersAndRestoreNeverWriteOverTheOpenFirmware) {
    Start();
    const std::string demo = MakeDemo();
    const std::string before = *ReadWholeFile(demo);
    Open(demo);
    window->Tabs()->setCurrentIndex(4);
    const std::string s3 = (temp / "in.s3").string();
    WriteWholeFile(s3, "S30900000000112233444C\r\n");
    window->findChild<QLineEdit*>("LEs3File")->setText(QString::fromStdString(s3));
    const QString target = Msg(90).arg(QString::fromStdString(demo));
    prompts.answers = {true};  // "replace it?" would be Yes
    prompts.files = {QString::fromStdString(demo)};
    window->findChild<QPushButton*>("BSaveBin")->click();
    EXPECT_EQ(prompts.Count(target), 1);

    J().AppendStringChange(0x10, "AB");
    window->Tabs()->setCurrentIndex(0);
    window->Tabs()->setCurrentIndex(4);
    window->findChild<QPushButton*>("Bs3SelAll")->click();
    prompts.answers = {true};
    prompts.files = {QString::fromStdString(demo)};
    window->findChild<QPushButton*>("BCreateRest")->click();
    EXPECT_EQ(prompts.Count(target), 2);
    EXPECT_EQ(*ReadWholeFile(demo), before);
}

TEST_F(DataSafetyTest, RestorePatchNamesTheRowsItLeftOut) {
    Start();
    Open(MakeDemo());
    const auto size = static_cast<int32_t>(window->Ws().FirmwareSize());
    J().AppendStringChange(0x10, "AB");
    J().AppendStringChange(size - 1, "XY");  // its second byte lies past the end
    window->Tabs()->setCurrentIndex(4);
    window->findChild<QPushButton*>("Bs3SelAll")->click();
    prompts.files = {QString::fromStdString((temp / "restore.s3").string())};
    window->findChild<QPushButton*>("BCreateRest")->click();
    EXPECT_EQ(prompts.Count(Msg(23)), 0) << "no success is claimed";
    ASSERT_TRUE(prompts.Last().startsWith(Msg(98))) << prompts.Last().toStdString();
    EXPECT_TRUE(prompts.Last().contains(QString::fromStdString(HexAddress(static_cast<uint32_t>(size - 1)))));
    EXPECT_FALSE(prompts.Last().contains("0x00000010"));
}

TEST_F(DataSafetyTest, StoredMenuItemsAreClickedOnlyInTheirOwnMenu) {
    Start();
    window->close();
    IniFile ini((home / "Quillon.ini").string());
    ini.Write("Main", "PhoneCOMPort", "MIAbout");
    ini.Write("Main", "PhoneBaudRate", "ms4000");
    ini.Write("Main", "PhoneTimeOut", "ms2500");
    modalShown = 0;
    Start();
    EXPECT_EQ(modalShown, 0) << "the About window is no COM port";
    EXPECT_FALSE(window->FindAction("ms4000")->isChecked());
    EXPECT_TRUE(window->FindAction("ms2500")->isChecked());
}

}  // namespace
}  // namespace quillon::testing
