// The "Firmware Profile Creator" tab driven offscreen: its controls, the search on the demo
// firmware and on one without a model marker, and the saved profile.
#include "app/profile_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <filesystem>

#include "app/grid.h"
#include "app_fixture.h"
#include "core/ini.h"
#include "core/lines.h"
#include "core/text.h"
#include "profiles/sdf_file.h"
#include "support/firmware_builder.h"

namespace fs = std::filesystem;

namespace quillon::testing {
namespace {

// Drives the page at tab index 3. The demo builder is kept in the fixture so that tests can
// compare field text with the offsets where the builder placed each part.
class ProfilePageTest : public AppTest {
  protected:
    // Start runs only when no window exists yet, so a second open in the same test reuses the
    // window. Clearing the prompt log afterwards means later counts see only the prompts raised by
    // the test's own clicks, not those raised while opening.
    void OpenOnPage(const std::string& path) {
        if (!window) Start();
        window->Tabs()->setCurrentIndex(3);
        Open(path);
        prompts.asked.clear();
    }
    // Builds the demo for the shipped E720 model, writes its bytes to demo.bin in the temp folder
    // and opens that file. The builder stays alive so that Hex() can look up offsets later.
    void OpenDemo() {
        demo = std::make_unique<support::FirmwareBuilder>(support::BuildDemo(support::ShippedModel("E720")));
        const std::string path = (temp / "demo.bin").string();
        WriteWholeFile(path, ToString(demo->Data()));
        OpenOnPage(path);
    }
    template <class T = QLineEdit>
    T* W(const char* name) {
        // The search covers only page 3's children, by object name. A missing widget is reported
        // with its name as a non-fatal failure, and the null pointer is still returned to the
        // caller.
        T* w = window->PageAt(3)->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString Text(const char* name) { return W(name)->text(); }
    QString Label(const char* name) {
        // The caption belongs to a separate QLabel, reached through the field's "quillonLabel"
        // property as a QObject pointer and cast back to QLabel.
        return qobject_cast<QLabel*>(W(name)->property("quillonLabel").value<QObject*>())->text();
    }
    void Search() { W<QPushButton>("BProfFind")->click(); }
    void Save() { W<QPushButton>("BProfSave")->click(); }
    QTableWidget* Regions() { return W<QTableWidget>("SGProfRegions"); }
    QString Hex(const char* name, uint32_t plus = 0) {
        // Formats a builder offset the way the page fills its address fields, for example
        // "0x00000000", as the regions grid shows for region 0.
        return QString::fromStdString(HexAddress(demo->Offset(name) + plus));
    }
    // The expected save location: the Firmwares folder under Home(), named from the version the
    // search finds, with the .sdf extension.
    fs::path Profile() { return Home() / "Firmwares" / "E720XXEC1 REV00.sdf"; }

    std::unique_ptr<support::FirmwareBuilder> demo;
};

// Checks the state before any firmware is opened. All four table boxes start checked but the
// string table box is hidden, the size fields hold 128 and accept at most three characters, and
// Save is disabled.
TEST_F(ProfilePageTest, ControlsStartAsTheTabDescribesThem) {
    Start();
    EXPECT_EQ(window->Tabs()->tabText(3), "Firmware Profile Creator");
    const struct {
        const char* name;
        const char* caption;
        bool visible;
    } boxes[] = {{"CBProfImg", "Find Images Table", true},
                 {"CBProfSnd", "Find Sound's Table", true},
                 {"CBProfJava", "Find Java Table", true},
                 {"CBProfStr", "Find String's Table", false}};
    for (const auto& b : boxes) {
        QCheckBox* box = W<QCheckBox>(b.name);
        EXPECT_EQ(box->text(), b.caption);
        EXPECT_TRUE(box->isChecked()) << b.name;
        // isHidden reports the widget's own hidden flag. isVisible would also depend on whether
        // its offscreen parents are shown.
        EXPECT_EQ(!box->isHidden(), b.visible) << b.name;
    }
    EXPECT_EQ(W<QLabel>("LProfSize")->text(), "Size of Phone Display (Width x Height):");
    for (const char* size : {"LEProfWidth", "LEProfHeight"}) {
        EXPECT_EQ(Text(size), "128");
        EXPECT_EQ(W(size)->maxLength(), 3);
    }
    EXPECT_EQ(W<QPushButton>("BProfFind")->text(), "Start Search...");
    EXPECT_EQ(W<QPushButton>("BProfSave")->text(), "Save Profile...");
    EXPECT_FALSE(W<QPushButton>("BProfSave")->isEnabled());
    const std::pair<const char*, const char*> fields[] = {{"LEProfModel", "Phone Model:"},
                                                          {"LEProfVer", "Firmware Version:"},
                                                          {"LEImageTbl", "Images Table:"},
                                                          {"LESoundTbl", "Sound's Table:"},
                                                          {"LEProfSndLen", "Sound Table Record length:"},
                                                          {"LEProfSndSizeOfs", "Sound Table Size Offset:"},
                                                          {"LEProfSndVolOfs", "Sound Table Volume Offset:"},
                                                          {"LEJavaTbl", "Java Table:"},
                                                          {"LEProfJavaLen", "Java Table Record Length:"},
                                                          {"LEStringTbl", "String's Table:"}};
    // Each labelled result field is read-only and empty, and its caption comes from its paired
    // label.
    for (auto [name, caption] : fields) {
        EXPECT_EQ(Label(name), caption);
        EXPECT_TRUE(W(name)->isReadOnly()) << name;
        EXPECT_TRUE(Text(name).isEmpty()) << name;
    }
    // The string table field is hidden, just like its checkbox.
    EXPECT_TRUE(W("LEStringTbl")->isHidden());
    EXPECT_EQ(W<QLabel>("LProfRegions")->text(), "Memory Regions with Data:");
    EXPECT_EQ(Regions()->columnCount(), 3);
    EXPECT_EQ(Regions()->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(W<QProgressBar>("PBProfile")->isHidden());
}

TEST_F(ProfilePageTest, SearchFillsTheFieldsAndTheRegions) {
    OpenDemo();
    Search();
    // The model field shows the full "SGH-E720" text, while the saved profile stores only "E720".
    EXPECT_EQ(Text("LEProfModel"), "SGH-E720");
    EXPECT_EQ(Text("LEProfVer"), "E720XXEC1 REV00");
    // The demo's table lists its first melody again in its last record; the table found still
    // starts at its first record.
    EXPECT_EQ(Text("LESoundTbl"), Hex("sound-table"));
    EXPECT_EQ(Text("LEProfSndLen"), "16");
    EXPECT_EQ(Text("LEProfSndSizeOfs"), "4");
    EXPECT_EQ(Text("LEProfSndVolOfs"), "17");
    EXPECT_EQ(Text("LEJavaTbl"), Hex("java"));
    EXPECT_EQ(Text("LEProfJavaLen"), "136");
    EXPECT_EQ(Text("LEImageTbl"), Hex("square-images"));
    EXPECT_EQ(window->StatusPanel(4)->text(), Msg(82));
    // One default region for each of images, sounds and java. Row 0 starts at 0x00000000 and row 1
    // at the demo's first melody.
    ASSERT_EQ(GridDataRows(Regions()), 3);
    EXPECT_EQ(Cell(Regions(), 0, 0), "0x00000000");
    EXPECT_EQ(Cell(Regions(), 0, 1), "0");
    const QString descriptions[] = {"Default Region of Images", "Default Region of Sounds",
                                    "Default Region of Java"};
    for (int row = 0; row < 3; ++row) EXPECT_EQ(Cell(Regions(), row, 2), descriptions[row]);
    EXPECT_EQ(Cell(Regions(), 1, 0), Hex("melody0"));
    // After a successful search, both buttons are enabled, the progress bar is hidden again, the
    // window is no longer busy and no prompt was shown.
    EXPECT_TRUE(W<QPushButton>("BProfSave")->isEnabled());
    EXPECT_TRUE(W<QPushButton>("BProfFind")->isEnabled());
    EXPECT_TRUE(W<QProgressBar>("PBProfile")->isHidden());
    EXPECT_FALSE(window->Busy());
    EXPECT_EQ(prompts.asked.size(), 0u);

    // A table not searched for is left empty; the offsets keep what they showed.
    W<QCheckBox>("CBProfImg")->setChecked(false);
    W<QCheckBox>("CBProfSnd")->setChecked(false);
    Search();
    EXPECT_TRUE(Text("LEImageTbl").isEmpty());
    EXPECT_TRUE(Text("LESoundTbl").isEmpty());
    // The sound record length is cleared along with the sound table, unlike the volume offset
    // checked next.
    EXPECT_TRUE(Text("LEProfSndLen").isEmpty());
    EXPECT_EQ(Text("LEProfSndVolOfs"), "17");
    EXPECT_EQ(Text("LEJavaTbl"), Hex("java"));
}

// A search needs both display dimensions and a model marker in the firmware.
TEST_F(ProfilePageTest, SearchStopsEarlyWithoutSizeOrModel) {
    OpenDemo();
    // An empty height alone is enough to stop the search before it writes any status text.
    W("LEProfHeight")->clear();
    Search();
    EXPECT_TRUE(Text("LEProfModel").isEmpty()) << "an empty display size starts nothing";
    EXPECT_TRUE(window->StatusPanel(4)->text().isEmpty());

    // The same dump with its model marker blanked out: no model, no version, no saving.
    W("LEProfHeight")->setText("160");
    Bytes blank = demo->Data();
    // Overwrites the five marker bytes at the model offset with 0xFF in a copy of the demo bytes.
    // The builder's own data stays intact.
    std::fill_n(blank.begin() + demo->Offset("model"), 5, 0xFF);
    const std::string path = (temp / "nomodel.bin").string();
    WriteWholeFile(path, ToString(blank));
    OpenOnPage(path);
    Search();
    EXPECT_TRUE(Text("LEProfModel").isEmpty());
    EXPECT_TRUE(Text("LEProfVer").isEmpty());
    // Not "Searching Phone Model...", as if the search went on: why it stopped.
    EXPECT_EQ(window->StatusPanel(4)->text(), "The search stopped: no phone model marker was found.");
    // The window's last result and the status panel carry the same message.
    EXPECT_EQ(window->LastResult(), window->StatusPanel(4)->text());
    EXPECT_TRUE(GridIsEmpty(Regions()));
    EXPECT_FALSE(W<QPushButton>("BProfSave")->isEnabled());
    EXPECT_TRUE(W<QPushButton>("BProfFind")->isEnabled());
}

TEST_F(ProfilePageTest, SaveWritesTheProfileAndAsksBeforeReplacingIt) {
    OpenDemo();
    Search();
    // With no profile on disk yet, Save writes straight away and confirms with an information
    // prompt (message 86).
    Save();
    ASSERT_TRUE(fs::exists(Profile()));
    EXPECT_EQ(prompts.asked.back().kind, "information");
    EXPECT_EQ(prompts.asked.back().text, Msg(86));
    IniFile ini(Profile().string());
    EXPECT_EQ(ini.Read("FIRMWARE", "PhoneModel"), "E720");
    EXPECT_EQ(ini.Read("FIRMWARE", "Version"), "E720XXEC1 REV00");
    EXPECT_EQ(ini.Read("TABLES", "SoundTable"), Hex("sound-table").toStdString());
    EXPECT_EQ(ini.Read("REGIONS", "Region3Desc"), "Default Region of Java");
    // The written file reads back through the profile reader with the same sound table offset, and
    // it holds eight regions, more than the three rows the grid showed.
    FirmwareDescription read;
    ReadFirmwareDescription(Profile().string(), read);
    EXPECT_EQ(read.soundTable, demo->Offset("sound-table"));
    EXPECT_EQ(read.regions.size(), 8u);

    // An existing profile is replaced only on Yes.
    WriteWholeFile(Profile().string(), "[FIRMWARE]\r\nVersion=old\r\n");
    prompts.asked.clear();
    // The scripted answer No to message 85 must leave the existing file exactly as it was.
    prompts.answers = {false};
    Save();
    EXPECT_EQ(prompts.Count(Msg(85)), 1);
    EXPECT_EQ(ReadWholeFile(Profile().string()), "[FIRMWARE]\r\nVersion=old\r\n");
    prompts.answers = {true};
    Save();
    EXPECT_EQ(IniFile(Profile().string()).Read("FIRMWARE", "Version"), "E720XXEC1 REV00");
    EXPECT_EQ(prompts.Last(), Msg(86));
}

TEST_F(ProfilePageTest, ProfileIsNamedFromTheVersionBytesNotTheFieldText) {
    // 0x98 has no character in Windows-1251: shown in the field it is no longer the firmware's byte.
    demo = std::make_unique<support::FirmwareBuilder>(support::BuildDemo(support::ShippedModel("E720")));
    std::string bytes = ToString(demo->Data());
    // Replaces the 'E' at index 6 of every "E720XXEC1" occurrence. Searching again from the same
    // position works because that byte no longer matches there.
    for (size_t at = bytes.find("E720XXEC1"); at != std::string::npos; at = bytes.find("E720XXEC1", at))
        bytes[at + 6] = '\x98';
    const std::string path = (temp / "odd.bin").string();
    WriteWholeFile(path, bytes);
    OpenOnPage(path);
    Search();
    Save();
    // The literal is split so that \x98 stays one byte; written as one piece, the hex escape would
    // also take in the following "C1".
    EXPECT_TRUE(fs::exists(ProfilePath(Home(), "E720XX\x98" "C1 REV00")));
    EXPECT_EQ(prompts.Last(), Msg(86));
}

TEST_F(ProfilePageTest, FailedWriteIsReported) {
    OpenDemo();
    Search();
    // A folder where the profile should go cannot be written as a file.
    fs::create_directories(Profile());
    // The folder makes the path already exist, so Save first asks about replacing it. Yes then
    // leads to the write that fails.
    prompts.answers = {true};
    Save();
    EXPECT_EQ(prompts.asked.back().kind, "warning");
    // Message 254 holds a '%' placeholder. Only the text before the first '%' is compared,
    // whatever gets substituted into it.
    EXPECT_TRUE(prompts.Last().startsWith(Msg(254).section('%', 0, 0))) << prompts.Last().toStdString();
    EXPECT_EQ(prompts.Count(Msg(86)), 0);
}

}  // namespace
}  // namespace quillon::testing
