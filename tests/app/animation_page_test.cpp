// Page 7, "Animation editor", driven offscreen: frames from BMP files, stepping, deleting and
// moving, playing, and the numbered pictures it saves, read back with QImage.
#include "app/animation_page.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "app_fixture.h"
#include "core/bitmap.h"
#include "imageio/imagefile.h"
#include "images/codecs.h"

namespace fs = std::filesystem;

namespace quillon::testing {
namespace {

// These are opaque pure colours, so frame pixels can be compared as exact QRgb values.
constexpr QRgb kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

// Each test starts the window with the shipped settings and selects tab 7, the page under test,
// before it clicks any button.
class AnimationPageTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        Start();
        page = static_cast<AnimationPage*>(window->PageAt(7));
        window->Tabs()->setCurrentIndex(7);
    }
    // Finds a child anywhere under the window by object name. A missing name is reported as a test
    // failure naming the widget.
    template <typename T = QPushButton>
    T* W(const char* name) {
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Click(const char* button) { W(button)->click(); }
    // A w x h BMP of one colour in the temp folder.
    QString Bmp(const std::string& name, int w, int h, QRgb colour) {
        const std::string path = (temp / name).string();
        // SavePicture returns an empty string on success, so any text here is the reason the BMP
        // could not be written.
        EXPECT_EQ(SavePicture(Bitmap(w, h, colour), path), "");
        return QString::fromStdString(path);
    }
    void Add(const QString& file) {
        // Queues the file for the next open dialog, then clicks Add. An empty queue makes that
        // dialog cancel.
        prompts.files.push_back(file);
        Click("BAddAni");
    }
    // A, B, C in red, green and blue, 10 x 10.
    void AddAbc() {
        Add(Bmp("a.bmp", 10, 10, kRed));
        Add(Bmp("b.bmp", 10, 10, kGreen));
        Add(Bmp("c.bmp", 10, 10, kBlue));
    }
    QString Counter() { return W<QLabel>("SFrames")->text(); }
    // The colour the picture area shows at the frame's (0, 0).
    QRgb Shown() { return page->Picture().Pixel(1, 1); }
    QImage Saved(const std::string& name) { return QImage(QString::fromStdString((temp / name).string())); }
    void LeaveAndEnter() {
        // Switching to tab 0 and back re-enters the page, which leaves no frame current.
        window->Tabs()->setCurrentIndex(0);
        window->Tabs()->setCurrentIndex(7);
    }

    AnimationPage* page = nullptr;
};

TEST_F(AnimationPageTest, StartsEmptyWithItsControls) {
    EXPECT_EQ(Counter(), "Frame: 0/0");
    // 322 leaves room for a 320-wide frame drawn one pixel in from each edge. That is the offset
    // Shown and the Pixel checks below rely on.
    EXPECT_EQ(W<QLabel>("AniImage")->size(), QSize(322, 322));
    EXPECT_EQ(W<QLineEdit>("LEAniWidth")->text(), "1");
    EXPECT_EQ(W<QLineEdit>("LEAniHeight")->text(), "1");
    EXPECT_TRUE(W<QLineEdit>("LEAniWidth")->isReadOnly());
    EXPECT_EQ(W<QLineEdit>("LEAniMoveTo")->maxLength(), 4);
    EXPECT_TRUE(W<QCheckBox>("CAutoAni")->isChecked());
    EXPECT_TRUE(W<QCheckBox>("CComprAni")->isChecked());
    EXPECT_EQ(W("BAniPlay")->text(), "Play");
    EXPECT_EQ(W("BStopAni")->text(), "End");
    EXPECT_FALSE(W<QTimer>("TAnim")->isActive());
    EXPECT_EQ(W<QTimer>("TAnim")->interval(), 1000);
    // Nothing to save, delete or step through: no dialog, no message.
    for (const char* b : {"BSaveAni", "BDelAni", "BNextAni", "BPrevAni", "BExchgAni"}) Click(b);
    // Clicking these on an empty list must neither open a dialog nor show a message, so nothing is
    // recorded.
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(AnimationPageTest, AddingFramesShowsThemAndSizesTheAnimation) {
    // The first frame sets the animation size to its own size. With autosize on, later frames
    // raise it to the largest so far: 100 x 50 then 80 x 60 gives 100 x 60.
    Add(Bmp("wide.bmp", 100, 50, kRed));
    EXPECT_EQ(Counter(), "Frame: 1/1");
    EXPECT_EQ(Shown(), kRed);
    EXPECT_EQ(page->Picture().Pixel(100, 50), kRed);  // the picture's last pixel at (99, 49) + (1, 1)
    EXPECT_EQ(page->Picture().Pixel(101, 50), 0xFFFFFFFFu);
    // The filter text recorded is the one the open dialog was given.
    EXPECT_EQ(prompts.asked.front().text, "BMP file|*.BMP;*.bmp");
    Add(Bmp("tall.bmp", 80, 60, kGreen));
    EXPECT_EQ(Counter(), "Frame: 2/2");
    EXPECT_EQ(Shown(), kGreen);
    EXPECT_EQ(W<QLineEdit>("LEAniWidth")->text(), "100");
    EXPECT_EQ(W<QLineEdit>("LEAniHeight")->text(), "60");
}

TEST_F(AnimationPageTest, ABigPictureIsCutAndWithoutAutoSizeTheSizeStays) {
    // With autosize off, the frame is still cut to 320 x 240, but the size fields stay at their
    // initial 1 x 1. Once autosize is back on, the next frame sets them to the cut size, not to
    // 400 x 300.
    W<QCheckBox>("CAutoAni")->setChecked(false);
    Add(Bmp("big.bmp", 400, 300, kBlue));
    EXPECT_EQ(page->Frames().Frame(1)->Width(), 320);
    // Pixel (320, 240) is the cut frame's last pixel (319, 239), moved by the one-pixel border.
    EXPECT_EQ(page->Picture().Pixel(320, 240), kBlue);
    EXPECT_EQ(page->Picture().Pixel(320, 241), 0xFFFFFFFFu);  // below the frame the area stays white
    EXPECT_EQ(W<QLineEdit>("LEAniWidth")->text(), "1");
    W<QCheckBox>("CAutoAni")->setChecked(true);
    Add(Bmp("big.bmp", 400, 300, kBlue));
    EXPECT_EQ(W<QLineEdit>("LEAniWidth")->text(), "320");
    EXPECT_EQ(W<QLineEdit>("LEAniHeight")->text(), "240");
}

TEST_F(AnimationPageTest, AnUnreadableFileIsReportedAndNothingIsAdded) {
    const fs::path junk = temp / "junk.bmp";
    { std::ofstream(junk) << "not a picture"; }
    Add(QString::fromStdString(junk.string()));
    ASSERT_EQ(prompts.CountKind("warning"), 1);
    // The warning starts with message 161 followed by the file's full path.
    EXPECT_TRUE(prompts.Last().startsWith(Msg(161) + QString::fromStdString(junk.string())))
        << prompts.Last().toStdString();
    EXPECT_EQ(Counter(), "Frame: 0/0");
    prompts.files.clear();
    Click("BAddAni");  // cancelled dialog
    EXPECT_EQ(page->Frames().Count(), 0);
}

TEST_F(AnimationPageTest, SteppingAndTheCounter) {
    AddAbc();
    // Adding C left frame 3 current. Next from the last frame stays on 3, Prev from frame 1 stays
    // on 1, and Start and End jump to the first and last frames.
    struct Step {
        const char* button;
        const char* counter;
        QRgb shown;
    } steps[] = {
        {"BNextAni", "Frame: 3/3", kBlue}, {"BStartAni", "Frame: 1/3", kRed},
        {"BPrevAni", "Frame: 1/3", kRed},  {"BNextAni", "Frame: 2/3", kGreen},
        {"BStopAni", "Frame: 3/3", kBlue}, {"BPrevAni", "Frame: 2/3", kGreen},
    };
    for (const auto& s : steps) {
        Click(s.button);
        EXPECT_EQ(Counter(), s.counter) << s.button;
        EXPECT_EQ(Shown(), s.shown) << s.button;
    }
}

TEST_F(AnimationPageTest, MovingFrameOneOfThreeToThreeGivesBCA) {
    AddAbc();
    Click("BStartAni");
    W<QLineEdit>("LEAniMoveTo")->setText("3x");
    Click("BExchgAni");
    // The field keeps only the digits, so "3x" moves to 3 and is rewritten as "3".
    EXPECT_EQ(W<QLineEdit>("LEAniMoveTo")->text(), "3");
    EXPECT_EQ(Counter(), "Frame: 1/3");
    EXPECT_EQ(Shown(), kGreen);  // B now stands at the current number
    std::vector<QRgb> order;
    // Reads each frame's own pixel (0, 0), with no border, to get the order after moving A from 1
    // to 3. A B C becomes B C A, so green, blue, red.
    for (int n = 1; n <= 3; ++n) order.push_back(page->Frames().Frame(n)->Pixel(0, 0));
    EXPECT_EQ(order, (std::vector<QRgb>{kGreen, kBlue, kRed}));
    // A target outside the list, or no digits at all, changes nothing.
    for (const char* text : {"9", "0", "ab"}) {
        W<QLineEdit>("LEAniMoveTo")->setText(text);
        Click("BExchgAni");
    }
    EXPECT_EQ(page->Frames().Frame(1)->Pixel(0, 0), kGreen);
    // Rejected targets leave the field's text as typed, unlike the accepted "3x".
    EXPECT_EQ(W<QLineEdit>("LEAniMoveTo")->text(), "ab");
}

TEST_F(AnimationPageTest, DeleteShowsTheFrameBeforeAndEmptiesTheArea) {
    // Deleting frame 3 shows frame 2. Deleting frame 1 shows the new frame 1, B. Deleting the last
    // frame leaves the area white inside its black border.
    AddAbc();
    Click("BDelAni");
    EXPECT_EQ(Counter(), "Frame: 2/2");
    EXPECT_EQ(Shown(), kGreen);
    Click("BStartAni");
    Click("BDelAni");
    EXPECT_EQ(Counter(), "Frame: 1/1");
    EXPECT_EQ(Shown(), kGreen);
    Click("BDelAni");
    EXPECT_EQ(Counter(), "Frame: 0/0");
    EXPECT_EQ(Shown(), 0xFFFFFFFFu);
    EXPECT_EQ(page->Picture().Pixel(0, 0), 0xFF000000u);  // the area's frame stays
}

TEST_F(AnimationPageTest, LeavingAndEnteringTheTabMakesNoFrameCurrent) {
    AddAbc();
    LeaveAndEnter();
    // The frames are kept but none is current. Prev, Move and Delete then change nothing, and Next
    // goes to frame 1.
    EXPECT_EQ(Counter(), "Frame: 0/3");
    EXPECT_EQ(page->Frames().Count(), 3);
    W<QLineEdit>("LEAniMoveTo")->setText("1");
    for (const char* b : {"BPrevAni", "BExchgAni", "BDelAni"}) Click(b);
    EXPECT_EQ(page->Frames().Count(), 3);
    EXPECT_EQ(page->Frames().Frame(3)->Pixel(0, 0), kBlue);
    EXPECT_EQ(Counter(), "Frame: 0/3");
    Click("BNextAni");
    EXPECT_EQ(Counter(), "Frame: 1/3");
    EXPECT_EQ(Shown(), kRed);
}

TEST_F(AnimationPageTest, PlayRunsTheTimerAndLocksTheStepButtons) {
    AddAbc();
    Click("BAniPlay");
    auto* timer = W<QTimer>("TAnim");
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(W("BAniPlay")->text(), "Stop");
    for (const char* b : {"BPrevAni", "BNextAni", "BStartAni", "BStopAni"})
        EXPECT_FALSE(W(b)->isEnabled()) << b;
    // The counter stood at 3/3 after AddAbc, so one tick wraps to 1/3.
    page->TAnimTimer();  // after the last frame comes the first
    EXPECT_EQ(Counter(), "Frame: 1/3");
    // A second tick moves from frame 1 to frame 2, shown green.
    page->TAnimTimer();
    EXPECT_EQ(Shown(), kGreen);
    window->Tabs()->setCurrentIndex(0);
    EXPECT_TRUE(timer->isActive()) << "keeps playing on another tab";
    window->Tabs()->setCurrentIndex(7);
    Click("BAniPlay");
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(W("BAniPlay")->text(), "Play");
    for (const char* b : {"BPrevAni", "BNextAni", "BStartAni", "BStopAni"})
        EXPECT_TRUE(W(b)->isEnabled()) << b;
}

TEST_F(AnimationPageTest, PlayingAnEmptyListShowsNothing) {
    Click("BAniPlay");
    // A tick with no frames leaves the counter at 0/0. The second click stops the timer again.
    page->TAnimTimer();
    EXPECT_EQ(Counter(), "Frame: 0/0");
    Click("BAniPlay");
}

TEST_F(AnimationPageTest, SizeArrowsStayInTheirRanges) {
    // A full-size frame puts both fields at their maxima, 320 and 240, so the up arrows change
    // nothing. Down lowers the field and the frames' width together.
    Add(Bmp("full.bmp", 320, 240, kRed));
    W<QToolButton>("UDAniWidthUp")->click();
    W<QToolButton>("UDAniHeightUp")->click();
    EXPECT_EQ(W<QLineEdit>("LEAniWidth")->text(), "320");
    EXPECT_EQ(W<QLineEdit>("LEAniHeight")->text(), "240");
    W<QToolButton>("UDAniWidthDown")->click();
    EXPECT_EQ(W<QLineEdit>("LEAniWidth")->text(), "319");
    EXPECT_EQ(page->Frames().Width(), 319);
}

TEST_F(AnimationPageTest, SaveWritesNumberedPicturesCompressedInTheModelsColour) {
    // The E720's Transparent colour of the shipped settings, red in the low byte.
    const Rgb t = SettingsColor(window->Ws().model.transparent);
    const QRgb transparent = qRgb(t.r, t.g, t.b);
    // Frames 1 and 2 are identical. With compression on, the second is saved with its unchanged
    // pixels in the transparent colour, as the check on anim_1.bmp shows.
    Add(Bmp("a.bmp", 6, 4, kRed));
    Add(Bmp("a.bmp", 6, 4, kRed));
    Add(Bmp("c.bmp", 6, 4, kBlue));
    // The chosen name's extension is dropped and _0, _1, ... is appended per frame. Three frames
    // give anim_0 to anim_2 and no anim_3.
    prompts.files.push_back(QString::fromStdString((temp / "anim.bmp").string()));
    Click("BSaveAni");
    EXPECT_EQ(prompts.asked.back().text, "BMP file|*.bmp");
    EXPECT_EQ(prompts.CountKind("warning"), 0);
    // The result line holds the count, the first file's full path and the last file's bare name.
    EXPECT_EQ(window->LastResult(), Msg(500).arg(3).arg(QString::fromStdString((temp / "anim_0.bmp").string()),
                                                        "anim_2.bmp"));
    const QImage first = Saved("anim_0.bmp"), second = Saved("anim_1.bmp"), third = Saved("anim_2.bmp");
    ASSERT_FALSE(third.isNull());
    EXPECT_EQ(first.size(), QSize(6, 4));
    EXPECT_EQ(first.pixel(5, 3), kRed);
    EXPECT_EQ(second.pixel(5, 3), transparent);
    EXPECT_EQ(third.pixel(0, 0), kBlue);
    EXPECT_FALSE(fs::exists(temp / "anim_3.bmp"));

    // Without compression, frame 2 keeps its red. A chosen name with no extension still yields
    // numbered .bmp files.
    W<QCheckBox>("CComprAni")->setChecked(false);
    prompts.files.push_back(QString::fromStdString((temp / "plain").string()));
    Click("BSaveAni");
    EXPECT_EQ(Saved("plain_1.bmp").pixel(5, 3), kRed);
}

TEST_F(AnimationPageTest, ASaveThatCannotWriteSaysWhichFile) {
    Add(Bmp("a.bmp", 6, 4, kRed));
    // The folder does not exist, so the first numbered file cannot be written.
    const fs::path chosen = temp / "missing-folder" / "anim.bmp";
    prompts.files.push_back(QString::fromStdString(chosen.string()));
    Click("BSaveAni");
    ASSERT_EQ(prompts.CountKind("warning"), 1);
    // The warning names the first numbered file, not the name chosen in the dialog.
    EXPECT_TRUE(prompts.Last().startsWith(
        Msg(162) + QString::fromStdString((temp / "missing-folder" / "anim_0.bmp").string())))
        << prompts.Last().toStdString();
}

TEST_F(AnimationPageTest, TheTwoHundredFiftySixthFrameIsRefusedWithAMessage) {
    const QString dot = Bmp("dot.bmp", 1, 1, kRed);
    // 255 frames is the most the list accepts.
    for (int i = 0; i < 255; ++i) Add(dot);
    EXPECT_EQ(Counter(), "Frame: 255/255");
    const int dialogs = prompts.CountKind("open");
    Add(dot);
    // The 256th frame is refused before any open dialog. The count of open dialogs stays the same,
    // and message 160 is shown once.
    EXPECT_EQ(prompts.CountKind("open"), dialogs) << "refused before the dialog";
    EXPECT_EQ(prompts.Count(Msg(160)), 1);
    EXPECT_EQ(page->Frames().Count(), 255);
}

}  // namespace
}  // namespace quillon::testing
