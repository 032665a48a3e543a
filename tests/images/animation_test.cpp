// The animation: frames cut and sized, stepping, deleting and moving, and the saved numbered
// pictures read back with QImage.
#include "images/animation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QString>
#include <fstream>
#include <string>
#include <vector>

#include "imageio/imagefile.h"
#include "support/fresh_folder.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// Colours are written as 0xAARRGGBB with full alpha. White is what fills a frame wherever the
// added picture does not reach.
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;
// SaveAnimation gets this as the colour that compression paints over pixels unchanged from the
// previous frame.
constexpr Rgb kMagenta{0xFF, 0x00, 0xFF};

Bitmap Solid(int w, int h, uint32_t argb) { return Bitmap(w, h, argb); }

// The colour at (0, 0) of each frame, in order: which pictures stand where.
std::vector<uint32_t> Order(const Animation& a) {
    std::vector<uint32_t> out;
    // Frames are numbered from 1 to Count(), so this reads each frame once, in list order.
    for (int n = 1; n <= a.Count(); ++n) out.push_back(a.Frame(n)->Pixel(0, 0));
    return out;
}

// Frames A, B, C (red, green, blue), the last one current.
Animation Abc() {
    Animation a;
    // Adding in turn with auto size on leaves the last frame current. EXPECT is used because
    // ASSERT cannot return from a function that returns a value.
    for (uint32_t c : {kRed, kGreen, kBlue}) EXPECT_EQ(a.Add(Solid(10, 10, c), true), AddFrameResult::kAdded);
    return a;
}

TEST(Animation, AddingAPictureLargerThanAFrameKeepsItsTopLeftPart) {
    // At 400 by 300 the picture is bigger than the 320 by 240 frame on both sides, so the right
    // strip and the bottom strip are both cut.
    Bitmap big(400, 300, kRed);
    big.SetPixel(319, 239, kBlue);
    // Column 320 is the first one past the frame's last column, 319.
    big.SetPixel(320, 0, kGreen);  // outside the frame: cut away
    Animation a;
    ASSERT_EQ(a.Add(big, true), AddFrameResult::kAdded);
    const Bitmap& f = *a.Frame(1);
    EXPECT_EQ(f.Width(), 320);
    EXPECT_EQ(f.Height(), 240);
    EXPECT_EQ(f.Pixel(319, 239), kBlue);
    EXPECT_EQ(f.Pixel(319, 0), kRed);
    // Auto size grows the animation to the picture, but no further than the frame: 400 by 300
    // gives 320 by 240.
    EXPECT_EQ(a.Width(), 320);
    EXPECT_EQ(a.Height(), 240);
}

TEST(Animation, ASmallPictureSitsTopLeftOnWhite) {
    Animation a;
    ASSERT_EQ(a.Add(Solid(3, 2, kRed), true), AddFrameResult::kAdded);
    const Bitmap& f = *a.Frame(1);
    EXPECT_EQ(f.Pixel(2, 1), kRed);
    // Column 3 and row 2 are the first ones just outside the 3 by 2 picture. The frame still
    // covers the full 320 by 240, whatever the animation's own size is.
    EXPECT_EQ(f.Pixel(3, 1), kWhite);
    EXPECT_EQ(f.Pixel(2, 2), kWhite);
    EXPECT_EQ(f.Pixel(319, 239), kWhite);
}

TEST(Animation, AutoSizeGrowsEachSideAndNeverShrinks) {
    struct Case {
        const char* name;
        bool autoSize;
        std::vector<std::pair<int, int>> pictures;
        int width, height;
    } cases[] = {
        {"first picture sets the size", true, {{100, 50}}, 100, 50},
        {"each side grows on its own", true, {{100, 50}, {80, 60}}, 100, 60},
        {"a smaller picture keeps the size", true, {{100, 60}, {10, 10}}, 100, 60},
        {"without auto size nothing changes", false, {{100, 50}, {80, 60}}, 1, 1},
    };
    // A new Animation starts at 1 by 1, as the last case shows. With auto size each side becomes
    // the larger of its old value and the picture's, so 100 by 50 followed by 80 by 60 gives 100
    // by 60.
    for (const auto& c : cases) {
        Animation a;
        for (auto [w, h] : c.pictures)
            ASSERT_EQ(a.Add(Solid(w, h, kRed), c.autoSize), AddFrameResult::kAdded);
        EXPECT_EQ(a.Width(), c.width) << c.name;
        EXPECT_EQ(a.Height(), c.height) << c.name;
    }
}

TEST(Animation, SizeStaysInItsRanges) {
    Animation a;
    // SetSize clamps each side on its own, the width into 1 to 320 and the height into 1 to 240,
    // so 0 becomes 1 and 500 becomes 240.
    a.SetSize(0, 500);
    EXPECT_EQ(a.Width(), 1);
    EXPECT_EQ(a.Height(), 240);
    a.SetSize(321, -4);
    EXPECT_EQ(a.Width(), 320);
    EXPECT_EQ(a.Height(), 1);
}

TEST(Animation, AddingWithAnEarlierFrameCurrentShowsTheFrameAfterIt) {
    Animation a = Abc();
    ASSERT_TRUE(a.Start());
    ASSERT_EQ(a.Add(Solid(5, 5, kWhite), true), AddFrameResult::kAdded);
    EXPECT_EQ(a.Count(), 4);
    // The new frame is appended as number 4, yet current moves only one step, from 1 to 2, and not
    // to the frame just added.
    EXPECT_EQ(a.Current(), 2);
    EXPECT_EQ(a.Frame(4)->Pixel(0, 0), kWhite);  // the new frame stands at the end
}

TEST(Animation, TheTwoHundredFiftySixthFrameIsRefused) {
    Animation a;
    const Bitmap dot = Solid(1, 1, kRed);
    // kMaxFrames is 255, so this loop fills the list exactly.
    for (int i = 0; i < Animation::kMaxFrames; ++i) ASSERT_EQ(a.Add(dot, true), AddFrameResult::kAdded);
    // The refused frame changes nothing: count and current both stay at 255.
    EXPECT_EQ(a.Add(dot, true), AddFrameResult::kListFull);
    EXPECT_EQ(a.Count(), 255);
    EXPECT_EQ(a.Current(), 255);
}

TEST(Animation, AnEmptyPictureIsRefused) {
    Animation a;
    // A default Bitmap has no pixels. A current of 0 means that no frame is current.
    EXPECT_EQ(a.Add(Bitmap(), true), AddFrameResult::kEmptyPicture);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Current(), 0);
}

TEST(Animation, SteppingStaysInsideTheList) {
    struct Case {
        const char* name;
        int from;
        bool (Animation::*step)();
        int to;
    } cases[] = {
        {"next from none", 0, &Animation::Next, 1},
        {"next from the last", 3, &Animation::Next, 3},
        {"prev from the first", 1, &Animation::Prev, 1},
        {"prev from none", 0, &Animation::Prev, 0},
        {"prev", 3, &Animation::Prev, 2},
        {"start", 3, &Animation::Start, 1},
        {"end from none", 0, &Animation::End, 3},
        {"tick after the last", 3, &Animation::Tick, 1},
        {"tick from none", 0, &Animation::Tick, 1},
        {"tick", 1, &Animation::Tick, 2},
    };
    for (const auto& c : cases) {
        Animation a = Abc();
        // Deselect sets current to 0, so `from` Next calls make frame `from` current, with 0
        // leaving none.
        a.Deselect();
        for (int i = 0; i < c.from; ++i) a.Next();
        (a.*c.step)();
        // Next and Prev stop at the ends, and Tick wraps from the last frame to the first. From
        // none, Next and Tick go to frame 1 and End goes to the last frame, while Prev stays at
        // none.
        EXPECT_EQ(a.Current(), c.to) << c.name;
    }
}

TEST(Animation, WithoutFramesNothingBecomesCurrent) {
    Animation a;
    for (auto step :
         {&Animation::Next, &Animation::Prev, &Animation::Start, &Animation::End, &Animation::Tick}) {
        (a.*step)();
        EXPECT_EQ(a.Current(), 0);
    }
    // With no frames every step above leaves current at 0, and Delete has nothing to remove.
    EXPECT_FALSE(a.Delete());
}

TEST(Animation, DeleteRemovesTheCurrentFrame) {
    struct Case {
        const char* name;
        int current;
        std::vector<uint32_t> left;
        int currentAfter;
    } cases[] = {
        {"the first: the next one moves up", 1, {kGreen, kBlue}, 1},
        {"a middle one: the one before", 2, {kRed, kBlue}, 1},
        {"the last: the one before", 3, {kRed, kGreen}, 2},
    };
    for (const auto& c : cases) {
        Animation a = Abc();
        a.Deselect();
        for (int i = 0; i < c.current; ++i) a.Next();
        EXPECT_TRUE(a.Delete()) << c.name;
        EXPECT_EQ(Order(a), c.left) << c.name;
        // After a delete the frame before the removed one becomes current. Removing frame 1
        // instead makes the former frame 2, now the first, current.
        EXPECT_EQ(a.Current(), c.currentAfter) << c.name;
    }
}

TEST(Animation, DeletingTheOnlyFrameLeavesNoneCurrent) {
    Animation a;
    ASSERT_EQ(a.Add(Solid(2, 2, kRed), true), AddFrameResult::kAdded);
    EXPECT_TRUE(a.Delete());
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Current(), 0);
    // With no frame current, CurrentFrame gives nullptr rather than a frame.
    EXPECT_EQ(a.CurrentFrame(), nullptr);
}

TEST(Animation, MoveTakesTheFrameOutAndInsertsItNotASwap) {
    struct Case {
        const char* name;
        int current, target;
        std::vector<uint32_t> order;
    } cases[] = {
        {"first to last", 1, 3, {kGreen, kBlue, kRed}},
        {"last to first", 3, 1, {kBlue, kRed, kGreen}},
        {"to its own place", 2, 2, {kRed, kGreen, kBlue}},
        {"middle to last", 2, 3, {kRed, kBlue, kGreen}},
    };
    // MoveCurrentTo takes the frame out and inserts it at the target. Moving the first to the last
    // turns A, B, C into B, C, A, where a swap would give C, B, A.
    for (const auto& c : cases) {
        Animation a = Abc();
        a.Deselect();
        for (int i = 0; i < c.current; ++i) a.Next();
        EXPECT_TRUE(a.MoveCurrentTo(c.target)) << c.name;
        EXPECT_EQ(Order(a), c.order) << c.name;
        // Current keeps its number, not its picture: after the first frame moves to the last
        // place, the current frame 1 is green.
        EXPECT_EQ(a.Current(), c.current) << c.name << ": the number stays";
    }
}

TEST(Animation, MoveOutsideTheListOrWithoutACurrentFrameDoesNothing) {
    Animation a = Abc();
    const auto before = Order(a);
    // Targets outside 1 to Count() are refused.
    EXPECT_FALSE(a.MoveCurrentTo(0));
    EXPECT_FALSE(a.MoveCurrentTo(4));
    a.Deselect();
    // Without a current frame, moving and deleting both return false and leave the order
    // untouched.
    EXPECT_FALSE(a.MoveCurrentTo(1));
    EXPECT_FALSE(a.Delete());
    EXPECT_EQ(Order(a), before);
}

TEST(AnimationFileName, DropsTheExtensionAndNumbers) {
    struct Case {
        const char* chosen;
        int i;
        const char* file;
    } cases[] = {
        {"/x/anim.bmp", 0, "/x/anim_0.bmp"},   {"/x/anim", 2, "/x/anim_2.bmp"},
        {"/x/anim.BMP", 11, "/x/anim_11.bmp"}, {"/x/my.anim.bmp", 1, "/x/my.anim_1.bmp"},
        {"/x.d/anim", 0, "/x.d/anim_0.bmp"},  // a dot in a folder's name is not an extension
    };
    // Only the extension of the last path part is dropped, whatever its case, so "my.anim.bmp"
    // keeps "my.anim". Then an underscore and the number are added, and the name always ends in
    // lowercase .bmp.
    for (const auto& c : cases) EXPECT_EQ(AnimationFileName(c.chosen, c.i), fs::path(c.file)) << c.chosen;
}

class AnimationSaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test writes into its own folder, and TearDown removes that folder with everything
        // saved in it.
        dir = support::FreshTestFolder("images");
    }
    void TearDown() override { fs::remove_all(dir); }

    AnimationSave Save(const Animation& a, bool compress) {
        // SaveAnimation takes the animation, the chosen name, whether to compress, the transparent
        // colour and a writer. The writer returns an empty string on success and an error text
        // otherwise; here it writes real files through SavePicture.
        return SaveAnimation(a, dir / "anim.bmp", compress, kMagenta,
                             [](const Bitmap& b, const fs::path& f) { return SavePicture(b, f.string()); });
    }
    QImage Read(int i) const {
        // Builds the same numbered name that AnimationFileName gives for picture i, counting from
        // 0.
        return QImage(QString::fromStdString((dir / ("anim_" + std::to_string(i) + ".bmp")).string()));
    }
    // Alpha is forced to full so the comparison sees only the colour, whatever alpha QImage
    // reports for the file.
    static QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000u; }

    fs::path dir;
};

TEST_F(AnimationSaveTest, ThreeFramesGiveThreeNumberedPicturesOfTheAnimationSize) {
    Animation a = Abc();
    // Saved pictures take the animation's size of 8 by 6, not the frames' 320 by 240. Pixel (7, 5)
    // still lies inside each 10 by 10 picture.
    a.SetSize(8, 6);
    AnimationSave s = Save(a, false);
    ASSERT_TRUE(s.error.empty()) << s.error;
    // written lists the paths in frame order, one per frame, with frame 1 saved as number 0.
    ASSERT_EQ(s.written.size(), 3u);
    const QRgb colours[] = {kRed, kGreen, kBlue};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.written[i], dir / ("anim_" + std::to_string(i) + ".bmp"));
        QImage image = Read(i);
        ASSERT_FALSE(image.isNull()) << i;
        EXPECT_EQ(image.size(), QSize(8, 6));
        EXPECT_EQ(At(image, 7, 5), colours[i]);
    }
    EXPECT_FALSE(fs::exists(dir / "anim_3.bmp"));
}

TEST_F(AnimationSaveTest, SavedPicturesAre24BitBmp) {
    Animation a = Abc();
    ASSERT_TRUE(Save(a, true).error.empty());
    std::ifstream f(dir / "anim_1.bmp", std::ios::binary);
    // The 14-byte file header is followed by the info header, whose bits-per-pixel field sits at
    // file offset 28 as a little-endian 16-bit value.
    char header[30] = {};
    f.read(header, sizeof header);
    EXPECT_EQ(std::string(header, 2), "BM");
    EXPECT_EQ(static_cast<uint8_t>(header[28]) | static_cast<uint8_t>(header[29]) << 8, 24);
}

TEST_F(AnimationSaveTest, AnExistingFileIsReplaced) {
    { std::ofstream(dir / "anim_0.bmp") << "old"; }
    Animation a;
    ASSERT_EQ(a.Add(Solid(4, 4, kGreen), true), AddFrameResult::kAdded);
    ASSERT_TRUE(Save(a, true).error.empty());
    QImage image = Read(0);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(At(image, 3, 3), kGreen);
}

TEST_F(AnimationSaveTest, CompressionPaintsUnchangedPixelsTransparentAndLeavesTheFirstFrame) {
    Animation a;
    ASSERT_EQ(a.Add(Solid(4, 4, kRed), true), AddFrameResult::kAdded);
    ASSERT_EQ(a.Add(Solid(4, 4, kRed), true), AddFrameResult::kAdded);
    // The two frames are identical, so compression paints every pixel of the second one magenta.
    // The first frame has nothing before it and is saved whole.
    ASSERT_TRUE(Save(a, true).error.empty());
    QImage first = Read(0), second = Read(1);
    const QRgb magenta = qRgb(0xFF, 0x00, 0xFF);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(At(first, x, y), kRed);
            EXPECT_EQ(At(second, x, y), magenta);
        }
}

TEST_F(AnimationSaveTest, ComparisonIsWithThePreviousFrameAsItWasNotAsSaved) {
    // Pixel (0, 0) goes red, green, red: in the third frame it differs from the second, so it keeps
    // its colour although the first frame had it too. Pixel (1, 0) stays red throughout.
    Animation a;
    for (uint32_t c : {kRed, kGreen, kRed}) {
        Bitmap b = Solid(2, 1, kRed);
        b.SetPixel(0, 0, c);
        ASSERT_EQ(a.Add(b, true), AddFrameResult::kAdded);
    }
    ASSERT_TRUE(Save(a, true).error.empty());
    const QRgb magenta = qRgb(0xFF, 0x00, 0xFF);
    EXPECT_EQ(At(Read(1), 0, 0), kGreen);
    EXPECT_EQ(At(Read(2), 0, 0), kRed);
    EXPECT_EQ(At(Read(1), 1, 0), magenta);
    // Frame 1 was saved magenta at pixel (1, 0), and frame 2 is magenta there too. Frame 2's red
    // was compared with frame 1's red, not with what was written for frame 1.
    EXPECT_EQ(At(Read(2), 1, 0), magenta);
}

TEST_F(AnimationSaveTest, WithoutCompressionEveryFrameKeepsItsColours) {
    Animation a;
    ASSERT_EQ(a.Add(Solid(4, 4, kRed), true), AddFrameResult::kAdded);
    ASSERT_EQ(a.Add(Solid(4, 4, kRed), true), AddFrameResult::kAdded);
    ASSERT_TRUE(Save(a, false).error.empty());
    EXPECT_EQ(At(Read(1), 2, 2), kRed);
}

TEST(AnimationSave, AFailedWriteStopsAndNamesTheFile) {
    Animation a = Abc();
    int calls = 0;
    // The writer fails on its second call only. It touches no disk, so nothing under /x is ever
    // created.
    AnimationSave s = SaveAnimation(a, "/x/anim.bmp", true, kMagenta, [&](const Bitmap&, const fs::path&) {
        return ++calls == 2 ? std::string("disk full") : std::string();
    });
    // Saving stops at the first failure, so the third frame never reaches the writer.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(s.error, "disk full");
    // failedFile names the picture that failed, number 1, while written holds only the pictures
    // saved before it.
    EXPECT_EQ(s.failedFile, fs::path("/x/anim_1.bmp"));
    ASSERT_EQ(s.written.size(), 1u);
    EXPECT_EQ(s.written[0], fs::path("/x/anim_0.bmp"));
}

}  // namespace
}  // namespace quillon
