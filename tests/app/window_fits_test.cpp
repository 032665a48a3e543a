// The window on a screen of 1280 x 800: long status texts and zoomed pictures never widen it past
// the screen, "Fit" fits the picture, and the File Manager asks for a port before it connects.
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTest>

#include "app/elided_label.h"
#include "app/zoomed_picture.h"
#include "app_fixture.h"
#include "core/ini.h"
#include "core/lines.h"

namespace fs = std::filesystem;

namespace quillon::testing {
namespace {

constexpr int kScreenWidth = 1280;

class WindowFitsTest : public AppTest {
  protected:
    void Show() {
        window->resize(1200, 760);
        window->show();
        QTest::qWait(20);
    }
};

TEST_F(WindowFitsTest, LongStatusTextsNeverWidenTheWindow) {
    Start();
    Show();
    const QString longText =
        "Nothing plays: the emulator library ma3smwemu_gsm.so is in none of the folders " +
        QString("/a/very/long/folder/name/").repeated(40);
    struct Case {
        const char* where;
        std::function<void()> set;
        std::function<ElidedLabel*()> label;
    };
    const Case cases[] = {
        {"result line", [&] { window->ShowResult(longText); },
         [&] { return window->findChild<ElidedLabel*>("StatusResult"); }},
        {"phone panel", [&] { window->SetStatusText(0, longText); }, [&] { return window->StatusPanel(0); }},
        {"every panel",
         [&] {
             for (int i = 0; i < 5; ++i) window->SetStatusText(i, longText);
         },
         [&] { return window->StatusPanel(4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        c.set();
        QTest::qWait(10);
        EXPECT_LE(window->minimumSizeHint().width(), kScreenWidth);
        EXPECT_LE(window->width(), kScreenWidth);
        ElidedLabel* label = c.label();
        ASSERT_NE(label, nullptr);
        // The whole text stays the label's and its tooltip's; only what is painted is cut.
        EXPECT_EQ(label->text(), longText);
        EXPECT_EQ(label->toolTip(), longText);
        EXPECT_TRUE(label->ShownText().endsWith(QChar(0x2026))) << label->ShownText().toStdString();
    }
    EXPECT_EQ(window->LastResult(), longText);
}

// A 128 x 160 picture on the 321 x 241 canvas: the canvas fits once, the picture three times.
TEST_F(WindowFitsTest, FitFitsThePictureNotTheCanvas) {
    ZoomedPicture view("PhoneIm", QSize(321, 241));
    view.resize(420, 500);
    view.SetZoom(ZoomedPicture::kFit);
    EXPECT_EQ(view.Factor(), 1);
    view.SetContentSize(QSize(130, 162));
    EXPECT_EQ(view.Factor(), 3);
    EXPECT_EQ(view.Picture()->size(), QSize(390, 486));
    // A pixel of the shown picture maps back to the picture's own.
    EXPECT_EQ(view.ToPicturePixel(QPointF(389, 485)), QPoint(129, 161));
    // The other zooms show the whole canvas at their own factor.
    view.SetZoom(2);
    EXPECT_EQ(view.Picture()->size(), QSize(642, 482));
}

TEST_F(WindowFitsTest, TheImageTableKeepsItsColumnsAtEveryZoom) {
    Start();
    Open(MakeDemo());
    window->Tabs()->setCurrentIndex(0);
    Show();
    auto* zoom = window->findChild<QComboBox*>("CBImageZoom");
    auto* images = window->findChild<QTableWidget*>("Images");
    ASSERT_TRUE(zoom && images);
    for (int i = 0; i < zoom->count(); ++i) {
        SCOPED_TRACE(zoom->itemText(i).toStdString());
        zoom->setCurrentIndex(i);
        QTest::qWait(20);
        EXPECT_LE(window->width(), kScreenWidth);
        const int last = images->columnCount() - 1;
        int needed = images->horizontalHeader()->sectionSizeHint(last);
        for (int c = 0; c < last; ++c) needed += images->columnWidth(c);
        EXPECT_GE(images->viewport()->width(), needed);
    }
    // At "Fit" the phone display is zoomed as far as the page allows, beyond the 1x of the canvas.
    zoom->setCurrentIndex(zoom->findData(ZoomedPicture::kFit));
    QTest::qWait(20);
    auto* phone = window->findChild<ZoomedPicture*>("PhoneImView");
    ASSERT_NE(phone, nullptr);
    EXPECT_GE(phone->Factor(), 2);
    // The zoom is kept for the next start.
    window->close();
    EXPECT_EQ(IniFile((home / "Quillon.ini").string()).Read("Main", "ImageZoom"), "Fit");
}

// Without a port chosen before, entering the tab opens nothing: it asks for the port.
TEST_F(WindowFitsTest, FileManagerConnectsOnlyToAChosenPort) {
    std::string ini = *ReadWholeFile(std::string(QUILLON_SOURCE_DATA) + "/Quillon.ini");
    ini.replace(ini.find("[Main]\r\n"), 8, "[Main]\r\nInstalled=1\r\n");
    WriteWholeFile((home / "Quillon.ini").string(), ini);
    Start();
    window->Tabs()->setCurrentIndex(8);
    QTest::qWait(20);
    EXPECT_EQ(window->StatusPanel(0)->text(), "Disconnected");
    EXPECT_EQ(window->LastResult(), Msg(490));
    EXPECT_EQ(prompts.CountKind("warning"), 0);
    // No default port is written back as if the user had chosen it.
    window->close();
    EXPECT_EQ(ReadWholeFile((home / "Quillon.ini").string())->find("PhoneCOMPort="), std::string::npos);
}

}  // namespace
}  // namespace quillon::testing
