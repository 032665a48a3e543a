// The "Sounds" tab driven offscreen on the demo firmware: the melody list, the table and its file,
// export, replacement from the file browser, link change, and playing through our own library.
#include "app/sounds_page.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "app/file_browser_group.h"
#include "app/grid.h"
#include "app_fixture.h"
#include "core/lines.h"
#include "core/text.h"
#include "sounds/player.h"
#include "support/firmware_builder.h"
#include "support/smaf_builder.h"

namespace fs = std::filesystem;

namespace quillon::testing {
namespace {

class SoundsPageTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // Tests never reach for a sound device; the silent driver plays in real time all the same.
        ::setenv("QUILLON_AUDIO_DRIVER", "null", 1);
    }
    // Starts on the demo firmware with the Sounds tab shown.
    void OpenDemo() {
        if (!window) Start();
        demo = std::make_unique<support::FirmwareBuilder>(support::BuildDemo(support::ShippedModel("E720")));
        const std::string path = (temp / "demo.bin").string();
        WriteWholeFile(path, ToString(demo->Data()));
        Open(path);
        prompts.asked.clear();
        window->Tabs()->setCurrentIndex(0);
        window->Tabs()->setCurrentIndex(2);
    }
    template <class T>
    T* W(const char* name) {
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Click(const char* name) { W<QPushButton>(name)->click(); }
    QTableWidget* Grid() { return W<QTableWidget>("SGSoundTbl"); }
    SoundsPage& Page() { return *static_cast<SoundsPage*>(window->PageAt(2)); }
    const SoundTable& Table() { return window->Ws().soundTable; }
    Journal& J() { return window->Ws().journal; }
    std::string P(const std::string& name) { return (temp / name).string(); }
    Bytes Melody(int i) {
        const uint32_t at = demo->Offset("melody" + std::to_string(i));
        const uint32_t size = ReadU32BE(demo->Data().data() + at + 4) + 8;
        return Bytes(demo->Data().begin() + at, demo->Data().begin() + at + size);
    }
    void ReadTable() {
        Click("BSndFindTbl");
        Click("BSndReadTbl");
    }
    void ChooseRow(int row, int column = 1) { Grid()->setCurrentCell(row, column); }
    // A file in a folder of its own, chosen in the file browser.
    QString Browse(const std::string& name, const Bytes& bytes) {
        fs::create_directories(temp / "pick");
        const std::string path = (temp / "pick" / name).string();
        WriteWholeFile(path, ToString(bytes));
        FileBrowserGroup* browser = window->FileBrowser();
        browser->SetFolder(QString::fromStdString((temp / "pick").string()));
        const QString q = QString::fromStdString(path);
        // The file system model fills the folder in the background.
        QDeadlineTimer deadline(5000);
        while (browser->SelectedFiles() != QStringList{q} && !deadline.hasExpired()) {
            browser->SelectFiles({q});
            QTest::qWait(20);
        }
        EXPECT_EQ(browser->SelectedFiles(), QStringList{q});
        return q;
    }
    // Waits (events running) until the player has let go of its melody.
    bool WaitForSilence(int ms = 15000) {
        QDeadlineTimer deadline(ms);
        while (window->Player().Playing() && !deadline.hasExpired()) QTest::qWait(20);
        return !window->Player().Playing();
    }
    fs::path Scratch(const std::string& name) { return window->Ws().scratch.Path() / PlayScratchName(name); }

    std::unique_ptr<support::FirmwareBuilder> demo;
};

TEST_F(SoundsPageTest, ScanListsTheDemoMelodiesWithTheirWholeSizes) {
    OpenDemo();
    Click("BSndFind");
    EXPECT_EQ(prompts.Count(Msg(9)), 1);
    // Four melodies; the "MMMD" with chunk size 0 behind them is no melody.
    ASSERT_EQ(GridDataRows(Grid()), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Cell(Grid(), i, 0), QString("Sound_%1").arg(i + 1));
        EXPECT_EQ(Cell(Grid(), i, 1),
                  QString::fromStdString(HexAddress(demo->Offset("melody" + std::to_string(i)))));
        EXPECT_EQ(Cell(Grid(), i, 2), QString::number(Melody(i).size()));
        EXPECT_EQ(Cell(Grid(), i, 3), "MMF");
        EXPECT_EQ(Table().Row(i).record, 0u);
    }
    // Opening a firmware starts the list afresh.
    OpenDemo();
    EXPECT_TRUE(Table().Empty());
    EXPECT_TRUE(GridIsEmpty(Grid()));
}

TEST_F(SoundsPageTest, FindAndReadTheModelsSoundTable) {
    OpenDemo();
    Click("BSndFindTbl");
    EXPECT_EQ(W<QLineEdit>("LESoundTblAddr")->text(),
              QString::fromStdString(HexAddress(demo->Offset("sound-table"))));
    EXPECT_EQ(prompts.Count(Msg(9)), 1);
    Click("BSndReadTbl");
    // Four records and a second one for the first melody.
    ASSERT_EQ(GridDataRows(Grid()), 5);
    EXPECT_EQ(Cell(Grid(), 4, 1), Cell(Grid(), 0, 1));
    EXPECT_EQ(Table().Row(4).name, "Sound_5");
    EXPECT_GT(Table().Row(1).record, Table().Row(0).record);
    EXPECT_EQ(Table().Row(0).record, demo->Offset("sound-table"));

    // Typed text is cleaned up; an address past the end is refused and keeps the list.
    W<QLineEdit>("LESoundTblAddr")->setText("zz7FFFFFF");
    Click("BSndReadTbl");
    EXPECT_EQ(W<QLineEdit>("LESoundTblAddr")->text(), "0x7FFFFFF");
    EXPECT_EQ(prompts.Count(Msg(3)), 1);
    EXPECT_EQ(Table().Count(), 5u);
}

TEST_F(SoundsPageTest, MissingTablePatternIsReported) {
    Start();
    WriteWholeFile(P("blank.bin"), std::string(1 << 16, '\0'));
    Open(P("blank.bin"));
    window->Tabs()->setCurrentIndex(2);
    Click("BSndFindTbl");
    EXPECT_EQ(prompts.Count(Msg(30)), 1);
    EXPECT_TRUE(W<QLineEdit>("LESoundTblAddr")->text().isEmpty());
}

TEST_F(SoundsPageTest, ReplacementRecordsTheSoundAndForATableRowItsSize) {
    struct Case {
        const char* name;
        bool fromTable;
    };
    for (Case c : {Case{"scan row", false}, Case{"table row", true}}) {
        SCOPED_TRACE(c.name);
        window.reset();
        OpenDemo();
        if (c.fromTable)
            ReadTable();
        else
            Click("BSndFind");
        ChooseRow(1);
        const Bytes smaller = support::DemoHpsMelody();
        ASSERT_LT(smaller.size(), Melody(1).size());
        Browse("new.mmf", smaller);
        prompts.answers = {true};  // message 29
        Click("BSndReplace");
        EXPECT_EQ(prompts.Count(Msg(29)), 1);
        EXPECT_EQ(prompts.Count(Msg(27)), 0);
        ASSERT_EQ(J().Sounds().size(), 1u);
        const SoundChange& s = J().Sounds()[0];
        EXPECT_EQ(static_cast<uint32_t>(s.address), demo->Offset("melody1"));
        EXPECT_EQ(s.size, static_cast<int32_t>(smaller.size()));
        EXPECT_EQ(ReadWholeFile(s.tempFile), ToString(smaller));
        if (c.fromTable) {
            ASSERT_EQ(J().Links().size(), 1u);
            EXPECT_EQ(static_cast<uint32_t>(J().Links()[0].address), Table().Row(1).record + 4);
            EXPECT_EQ(J().Links()[0].value, static_cast<int32_t>(smaller.size()));
            EXPECT_EQ(J().Links()[0].prefix, 0);
        } else {
            EXPECT_TRUE(J().Links().empty());
        }
        // The grid shows the size the table will hold, on a row marked as pending.
        EXPECT_EQ(Cell(Grid(), 1, 2), QString::number(smaller.size()));
        EXPECT_EQ(Grid()->item(1, 1)->background().color(), kPendingRowColour);
        EXPECT_NE(Grid()->item(0, 1)->background().color(), kPendingRowColour);
        EXPECT_TRUE(window->LastResult().startsWith("Melody recorded as a pending change"));
        // The s3 patch creator lists the record.
        window->Tabs()->setCurrentIndex(4);
        auto* s3 = W<QTableWidget>("TableS3");
        bool listed = false;
        for (int r = 0; r < s3->rowCount(); ++r)
            listed |= Cell(s3, r, 2) == "Sound/Music" &&
                      Cell(s3, r, 3) == QString::fromStdString(HexAddress(demo->Offset("melody1")));
        EXPECT_TRUE(listed);
        // Saved, the row is no longer pending and keeps the size the firmware now holds.
        window->Tabs()->setCurrentIndex(2);
        prompts.answers = {true};  // message 12
        window->FindAction("MISaveAllchanges")->trigger();
        EXPECT_EQ(Cell(Grid(), 1, 2), QString::number(smaller.size()));
        EXPECT_NE(Grid()->item(1, 1)->background().color(), kPendingRowColour);
    }
}

TEST_F(SoundsPageTest, RefusedOrDeclinedReplacementsChangeNothing) {
    OpenDemo();
    ReadTable();
    ChooseRow(0);
    // Upper-case ".MMF" is not the type the test looks for.
    Browse("LOUD.MMF", Melody(0));
    Click("BSndReplace");
    EXPECT_EQ(prompts.Count(Msg(28)), 1);
    EXPECT_EQ(prompts.Count(Msg(29)), 0);

    Browse("quiet.mmf", Melody(0));
    prompts.answers = {false};  // No to message 29
    Click("BSndReplace");
    EXPECT_EQ(prompts.Count(Msg(29)), 1);

    Bytes larger = Melody(0);
    larger.resize(larger.size() + 100, 0);
    Browse("big.mmf", larger);
    prompts.answers = {true, false};  // Yes to 29, No to 27
    Click("BSndReplace");
    EXPECT_EQ(prompts.Count(Msg(27)), 1);
    EXPECT_TRUE(J().Empty());

    // Yes to both takes the larger file.
    prompts.answers = {true, true};
    Click("BSndReplace");
    ASSERT_EQ(J().Sounds().size(), 1u);
    EXPECT_EQ(J().Sounds()[0].size, static_cast<int32_t>(larger.size()));
}

TEST_F(SoundsPageTest, ExportOneAndExportAllNames) {
    OpenDemo();
    Click("BSndFind");
    ChooseRow(2);
    prompts.files = {QString::fromStdString(P("one.mmf"))};
    Click("BSndExport");
    EXPECT_EQ(ReadWholeFile(P("one.mmf")), ToString(Melody(2)));
    EXPECT_EQ(window->LastResult(), Msg(497).arg(QString::fromStdString(P("one.mmf"))));

    // The open firmware is refused before "Replace it?" is asked, by both commands that save.
    const std::string firmware = window->Ws().firmware.Path();
    for (const char* command : {"BSndExport", "BSndSaveTbl"}) {
        SCOPED_TRACE(command);
        prompts.asked.clear();
        prompts.files = {QString::fromStdString(firmware)};
        prompts.answers = {true};
        Click(command);
        EXPECT_EQ(prompts.Count(Msg(4)), 0);
        ASSERT_EQ(prompts.CountKind("warning"), 1);
        EXPECT_TRUE(prompts.Last().contains(Msg(300)));
    }
    EXPECT_EQ(ReadWholeFile(firmware), ToString(demo->Data()));

    // An existing target is asked about; No leaves it as it was.
    WriteWholeFile(P("melody2.mmf"), "keep");
    prompts.files = {QString::fromStdString(P("melody.mmf"))};
    prompts.answers = {false};
    Click("BExportAllSnd");
    EXPECT_EQ(prompts.Count(Msg(4)), 1);
    EXPECT_EQ(ReadWholeFile(P("melody2.mmf")), "keep");
    for (int i : {0, 2, 3})
        EXPECT_EQ(ReadWholeFile(P("melody" + std::to_string(i + 1) + ".mmf")), ToString(Melody(i)));
    EXPECT_FALSE(fs::exists(P("melody.mmf")));

    // A name typed without ".mmf" keeps all its characters.
    prompts.files = {QString::fromStdString(P("ab"))};
    Click("BExportAllSnd");
    EXPECT_EQ(ReadWholeFile(P("ab1.mmf")), ToString(Melody(0)));
}

TEST_F(SoundsPageTest, RowOutsideTheFirmwareIsRefusedNotTruncated) {
    OpenDemo();
    // A table file from a larger firmware: the melody ends past this dump's end.
    WriteWholeFile(P("other.txt"),
                   "001 Far\t Addr: 0x007FFFF0\t Size: 4096\t Table: 0x00000000\t Type: MMF\t\r\n\r\n");
    prompts.files = {QString::fromStdString(P("other.txt"))};
    Click("BSndOpenTbl");
    ASSERT_EQ(Table().Count(), 1u);
    ChooseRow(0);
    prompts.files = {QString::fromStdString(P("far.mmf"))};
    Click("BSndExport");
    Page().SGSoundTblDblClick(0, 1);
    EXPECT_EQ(prompts.Count(Msg(174).arg("Far")), 2);
    EXPECT_FALSE(fs::exists(P("far.mmf")));
    EXPECT_FALSE(window->Player().Playing());
    EXPECT_FALSE(fs::exists(Scratch("Far")));
}

TEST_F(SoundsPageTest, TableFileRoundTripKeepsNamesValuesAndRecords) {
    OpenDemo();
    ReadTable();
    // Rename in place: a double click on the name, Enter.
    Page().SGSoundTblDblClick(0, 0);
    auto* editor = W<QLineEdit>("ESndTbl");
    ASSERT_FALSE(editor->isHidden());
    EXPECT_EQ(editor->text(), "Sound_1");
    editor->setText("Ring tone");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(editor->isHidden());
    EXPECT_EQ(Cell(Grid(), 0, 0), "Ring tone");
    EXPECT_EQ(Table().Row(0).name, "Ring tone");

    const SoundTable before = Table();
    prompts.files = {QString::fromStdString(P("table.txt"))};
    Click("BSndSaveTbl");
    const std::string text = ReadWholeFile(P("table.txt")).value_or("");
    EXPECT_EQ(text.rfind("001 Ring tone\t Addr: " + before.Row(0).address + "\t", 0), 0u) << text;
    EXPECT_NE(text.find("\r\n\r\n005 Sound_5\t"), std::string::npos);

    Click("BSndFind");  // something else in the grid
    prompts.files = {QString::fromStdString(P("table.txt"))};
    Click("BSndOpenTbl");
    ASSERT_EQ(Table().Count(), before.Count());
    for (size_t i = 0; i < before.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Table().Row(i).name, before.Row(i).name);
        EXPECT_EQ(Table().Row(i).address, " " + before.Row(i).address);
        EXPECT_EQ(Table().Row(i).size, " " + before.Row(i).size);
        EXPECT_EQ(Table().Row(i).record, before.Row(i).record);
        EXPECT_EQ(Cell(Grid(), static_cast<int>(i), 1), QString::fromStdString(" " + before.Row(i).address));
    }
    EXPECT_TRUE(Grid()->isVisibleTo(&Page()));

    // Saving over the file asks first; No keeps it.
    prompts.files = {QString::fromStdString(P("table.txt"))};
    prompts.answers = {false};
    Click("BSndSaveTbl");
    EXPECT_EQ(prompts.Count(Msg(4)), 1);
    EXPECT_EQ(ReadWholeFile(P("table.txt")), text);
}

TEST_F(SoundsPageTest, FindLinkAndChangeSoundAddress) {
    OpenDemo();
    ReadTable();
    ChooseRow(2);
    prompts.asked.clear();
    Click("BSndFindAddr");
    EXPECT_EQ(prompts.Count(Msg(9)), 1);
    auto* links = W<QTableWidget>("SGSndFinded");
    const QString record = QString::fromStdString(HexAddress(Table().Row(2).record));
    ASSERT_EQ(Cell(links, 0, 0), record);

    W<QLineEdit>("LESndNewAddr")->setText("12 34 5");
    links->setCurrentCell(0, 0);
    prompts.answers = {false};  // No to message 19
    Click("BSndChngAddr");
    EXPECT_EQ(prompts.Count(Msg(19)), 1);
    EXPECT_TRUE(J().Empty());

    prompts.answers = {true};
    Click("BSndChngAddr");
    ASSERT_EQ(J().Links().size(), 1u);
    EXPECT_EQ(static_cast<uint32_t>(J().Links()[0].address), Table().Row(2).record);
    EXPECT_EQ(J().Links()[0].value, 0x12345);
    EXPECT_EQ(W<QLineEdit>("LESndNewAddr")->text(), "0x12345");
    EXPECT_EQ(Cell(Grid(), 2, 1), "0x00012345");
}

TEST_F(SoundsPageTest, DoubleClickPlaysThroughOurLibraryAndCleansUp) {
    OpenDemo();
    Click("BSndFind");
    auto* stop = W<QPushButton>("BsndStopPlay");
    EXPECT_FALSE(stop->isEnabled());
    Page().SGSoundTblDblClick(0, 1);
    ASSERT_TRUE(window->Player().Loaded());
    EXPECT_TRUE(window->Player().Playing());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_TRUE(fs::exists(Scratch("Sound_1")));
    // The library reports the end from its own thread; the stop arrives through the event loop.
    ASSERT_TRUE(WaitForSilence());
    EXPECT_FALSE(fs::exists(Scratch("Sound_1")));
    EXPECT_FALSE(stop->isEnabled());

    // A second melody stops the first and its scratch file goes.
    Page().SGSoundTblDblClick(0, 1);
    Page().SGSoundTblDblClick(1, 2);
    EXPECT_FALSE(fs::exists(Scratch("Sound_1")));
    EXPECT_TRUE(fs::exists(Scratch("Sound_2")));
    // Any tab switch stops playback.
    window->Tabs()->setCurrentIndex(1);
    EXPECT_FALSE(window->Player().Playing());
    EXPECT_FALSE(fs::exists(Scratch("Sound_2")));
    EXPECT_FALSE(stop->isEnabled());
}

TEST_F(SoundsPageTest, PlayerMenuChoosesTheEmulatorAndRemembersIt) {
    Start();
    EXPECT_TRUE(window->Player().Loaded());
    EXPECT_FALSE(window->Player().EmulatorInterface());
    window->FindAction("MIM5EmuSmw5")->trigger();
    EXPECT_TRUE(window->Player().EmulatorInterface());
    EXPECT_EQ(window->Player().LibraryPath().filename(), "M5_EmuSmw5.so");
    // Cancelling the program dialog falls back to the first emulator.
    window->FindAction("MIExternalplayer")->trigger();
    EXPECT_EQ(prompts.CountKind("program"), 1);
    EXPECT_TRUE(window->FindAction("MIma3smwemugsm")->isChecked());
    EXPECT_EQ(window->Player().LibraryPath().filename(), "ma3smwemu_gsm.so");
    window->FindAction("MIM5EmuSmw5")->trigger();
    window->close();
    window.reset();
    EXPECT_NE(ReadWholeFile((home / "Quillon.ini").string()).value_or("").find("DefaultPlayer=MIM5EmuSmw5"),
              std::string::npos);
    Start();
    EXPECT_TRUE(window->Player().EmulatorInterface());
}

TEST_F(SoundsPageTest, LibraryThatDoesNotLoadShowsTheTwoLines) {
    WriteWholeFile((home / "ma3smwemu_gsm.so").string(), "not a library");
    Start();
    EXPECT_FALSE(window->Player().Loaded());
    // The plain box: an empty caption and no icon.
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].kind, "notice");
    EXPECT_EQ(prompts.asked[0].text, "Error load library - ma3smwemu_gsm.so\r\nSMAF file not playing.");

    // A melody then says in the status bar why it does not play, and "Stop Playing" stays off.
    OpenDemo();
    Click("BSndFind");
    Page().SGSoundTblDblClick(0, 1);
    EXPECT_FALSE(W<QPushButton>("BsndStopPlay")->isEnabled());
    EXPECT_TRUE(
        window->LastResult().startsWith("Nothing plays: the emulator library ma3smwemu_gsm.so does not load"))
        << window->LastResult().toStdString();
    EXPECT_EQ(prompts.CountKind("notice"), 0) << "the box is shown once, at the choice, not for each melody";
}

TEST_F(SoundsPageTest, WithoutASoundDeviceStopPlayingStaysOffAndTheWindowSaysWhy) {
    OpenDemo();
    Click("BSndFind");
    auto* stop = W<QPushButton>("BsndStopPlay");
    ::setenv("QUILLON_AUDIO_DRIVER", "no-such-driver", 1);
    Page().SGSoundTblDblClick(0, 1);
    ::setenv("QUILLON_AUDIO_DRIVER", "null", 1);
    EXPECT_FALSE(window->Player().Playing());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_FALSE(fs::exists(Scratch("Sound_1")));
    EXPECT_TRUE(window->LastResult().startsWith("Nothing plays: ")) << window->LastResult().toStdString();
    EXPECT_TRUE(window->LastResult().contains("no sound device")) << window->LastResult().toStdString();
    EXPECT_EQ(prompts.CountKind("warning") + prompts.CountKind("notice"), 0) << "no box, the status bar says it";

    // With a device it plays again, and the old reason goes.
    Page().SGSoundTblDblClick(0, 1);
    EXPECT_TRUE(window->Player().Playing());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_TRUE(window->LastResult().isEmpty());
}

TEST_F(SoundsPageTest, ExternalPlayerGetsTheScratchFileWhichGoesAfterwards) {
    const std::string script = P("player.sh");
    WriteWholeFile(script, "#!/bin/sh\ncp \"$1\" \"" + P("heard.mmf") + "\"\n");
    fs::permissions(script, fs::perms::owner_all);
    OpenDemo();
    prompts.files = {QString::fromStdString(script)};
    window->FindAction("MIExternalplayer")->trigger();
    EXPECT_FALSE(window->Player().Loaded());
    Click("BSndFind");
    Page().SGSoundTblDblClick(3, 1);
    EXPECT_EQ(ReadWholeFile(P("heard.mmf")), ToString(Melody(3)));
    EXPECT_FALSE(fs::exists(Scratch("Sound_4")));
    EXPECT_TRUE(window->menuBar()->isEnabled());
    EXPECT_FALSE(window->Busy());

    // A player that cannot start is named, and the scratch file still goes.
    prompts.files = {QString::fromStdString(P("no-such-player"))};
    window->FindAction("MIExternalplayer")->trigger();
    Page().SGSoundTblDblClick(0, 1);
    EXPECT_TRUE(prompts.Last().contains("no-such-player")) << prompts.Last().toStdString();
    EXPECT_FALSE(fs::exists(Scratch("Sound_1")));
}

}  // namespace
}  // namespace quillon::testing
