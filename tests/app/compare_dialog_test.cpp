// File > "Compare with Firmware...": the open firmware beside a second dump, read-only; the
// differences by kind, both sides of a picture, the report page, and nothing pending afterwards.
#include "app/compare_dialog.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "app_fixture.h"
#include "core/bytes.h"
#include "core/lines.h"
#include "sounds/player.h"
#include "sounds/sound_table.h"
#include "support/firmware_builder.h"

namespace fs = std::filesystem;

namespace quillon::testing {
namespace {

// No extra setup; each test starts the window and opens its own demo.
class CompareDialogTest : public AppTest {};

TEST_F(CompareDialogTest, ShowsTheDifferencesByKindAndSavesTheReportLeavingTheFirmwareAlone) {
    Start();
    const std::string path = MakeDemo();
    Open(path);
    // The original bytes are kept to prove, at the end, that neither dump was written to.
    const std::string original = ReadWholeFile(path).value();
    // The other dump: picture 5 (a 32 x 32 RAW-16 one) redrawn in part, and a stray byte.
    std::string other = original;
    const std::string otherPath = (temp / "other.bin").string();
    const auto* data = reinterpret_cast<const uint8_t*>(original.data());
    // The picture's address from the image table behind the model's pattern (8 zero bytes first).
    const Bytes pattern = {0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xA0, 0x00};
    // Adding 8 skips the zero run, so table points at the first entry.
    const size_t table = std::string_view(original).find(std::string(pattern.begin(), pattern.end())) + 8;
    // Entries are 8 bytes with the address in the second half, so 4 * 8 + 4 is the address field
    // of the fifth entry.
    const uint32_t picture = ReadU32(data + table + 4 * 8 + 4);
    // XOR with a non-zero value changes every one of the ten bytes, so the picture surely differs.
    for (int i = 10; i < 20; ++i) other[picture + i] ^= 0x5A;
    // Flipping one bit far from the picture gives the single extra byte range.
    other[0x30] ^= 1;
    ASSERT_EQ(WriteWholeFile(otherPath, other), "");

    CompareDialog* shown = nullptr;
    // Called for every modal dialog. Returning 0 passes over any dialog other than the compare
    // one, and 1 accepts it.
    onModal = [&](QDialog& d) {
        shown = qobject_cast<CompareDialog*>(&d);
        if (!shown) return 0;
        QTreeWidget* list = shown->List();
        // Top-level items 0 to 3 are the kinds with their counts, and item 4 is the summary line.
        EXPECT_EQ(list->topLevelItem(0)->text(0), "Pictures (1)");
        EXPECT_EQ(list->topLevelItem(3)->text(0), "Byte ranges (1)");
        EXPECT_EQ(list->topLevelItem(4)->text(0), "1 pictures, 0 melodies, 0 strings, 1 byte ranges differ");
        // Selecting the picture's entry draws both sides into the LOld and LNew labels.
        list->setCurrentItem(list->topLevelItem(0)->child(0));
        for (const char* side : {"LOld", "LNew"}) {
            auto* label = shown->findChild<QLabel*>(side);
            EXPECT_EQ(label->pixmap().width(), 64) << side << ": 32 pixels at 2x";
        }
        // Play is disabled while a picture rather than a melody is selected.
        EXPECT_FALSE(shown->findChild<QPushButton*>("BPlayOld")->isEnabled());
        // The report's file name is queued before the click, because the save button asks for it.
        prompts.files.push_back(QString::fromStdString((temp / "report.html").string()));
        shown->findChild<QPushButton*>("BSaveReport")->click();
        return 1;
    };
    // The file to compare against is queued as the answer to the open dialog that the menu action
    // shows.
    prompts.files.push_back(QString::fromStdString(otherPath));
    window->FindAction("MICompare")->trigger();
    ASSERT_NE(shown, nullptr) << prompts.Last().toStdString();
    const std::string report = ReadWholeFile((temp / "report.html").string()).value_or("");
    EXPECT_NE(report.find("data:image/png;base64,"), std::string::npos);
    EXPECT_NE(report.find("1 pictures, 0 melodies, 0 strings, 1 byte ranges differ"), std::string::npos);
    // The same page, byte for byte, as quillon-cli writes (which has no screen to take a resolution from).
    const std::string cli = (temp / "cli.html").string();
    const std::string command = std::string(QUILLON_BIN_DIR) + "/quillon-cli diff " + path + " " + otherPath +
                                " --html " + cli + " --home " + Home().string() + " >/dev/null";
    // std::system returns a wait status, and 1 << 8 = 256 is exit code 1, which the CLI gives when
    // the dumps differ.
    EXPECT_EQ(std::system(command.c_str()), 1 << 8);
    EXPECT_TRUE(ReadWholeFile(cli) == report) << "the window's report differs from quillon-cli's";
    // Comparing leaves no pending change, and both files on disk are unchanged.
    EXPECT_TRUE(window->Ws().journal.Empty());
    EXPECT_EQ(ReadWholeFile(path).value(), original);
    EXPECT_EQ(ReadWholeFile(otherPath).value(), other);
}

TEST_F(CompareDialogTest, PlaysTheMelodyOfEitherDump) {
    ::setenv("QUILLON_AUDIO_DRIVER", "null", 1);  // never a sound device in a test
    Start();
    const std::string path = MakeDemo();
    Open(path);
    // The other dump: melody 2's record lists melody 3 (112 bytes) instead of its own 143.
    const auto demo = support::BuildDemo(support::ShippedModel("E720"));
    // One stride past the table's start is the second record.
    const uint32_t record2 = demo.Offset("sound-table") + SoundTableStride(demo.Model().soundTblLen);
    std::string other = ReadWholeFile(path).value();
    // The first 8 bytes of the next record are copied over this record's first 8 bytes.
    other.replace(record2, 8, other.substr(record2 + SoundTableStride(demo.Model().soundTblLen), 8));
    const std::string otherPath = (temp / "other.bin").string();
    ASSERT_EQ(WriteWholeFile(otherPath, other), "");

    // The scratch file the player writes for this melody. Its size after each click shows which
    // side's bytes were played.
    const fs::path scratch = window->Ws().scratch.Path() / PlayScratchName("compare_2");
    bool shown = false;
    onModal = [&](QDialog& d) {
        auto* dialog = qobject_cast<CompareDialog*>(&d);
        if (!dialog) return 0;
        shown = true;
        QTreeWidgetItem* melodies = dialog->List()->topLevelItem(1);
        EXPECT_EQ(melodies->text(0), "Melodies (1)");
        dialog->List()->setCurrentItem(melodies->child(0));
        EXPECT_TRUE(dialog->findChild<QLabel*>("LOld")->text().startsWith("143 bytes at "));
        EXPECT_TRUE(dialog->findChild<QLabel*>("LNew")->text().startsWith("112 bytes at "));
        // Each button must play its own side: 143 bytes for the firmware, 112 for the other dump.
        for (auto [button, size] : {std::pair{"BPlayOld", 143u}, std::pair{"BPlayNew", 112u}}) {
            SCOPED_TRACE(button);
            auto* play = dialog->findChild<QPushButton*>(button);
            EXPECT_TRUE(play->isEnabled());
            play->click();
            EXPECT_TRUE(window->Player().Playing());
            EXPECT_EQ(fs::exists(scratch) ? fs::file_size(scratch) : 0u, size);
        }
        // Playback is stopped before the dialog is accepted, so nothing keeps playing after the
        // test.
        window->Player().Stop();
        return 1;
    };
    prompts.files.push_back(QString::fromStdString(otherPath));
    window->FindAction("MICompare")->trigger();
    EXPECT_TRUE(shown);
    // The last prompt is printed on failure to show which warning appeared.
    EXPECT_EQ(prompts.CountKind("warning"), 0) << prompts.Last().toStdString();
}

}  // namespace
}  // namespace quillon::testing
