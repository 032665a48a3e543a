// quillon-cli animate, run as a user runs it; the pictures read back with QImage.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/cli_run.h"
#include "core/lines.h"
#include "imageio/imagefile.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

using support::RunCli;

// Opaque ARGB red and blue, in the same 0xAARRGGBB layout that QImage::pixel returns, so pixel
// reads compare to them directly.
constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

// Each test gets its own folder from FreshTestFolder("cli"), and TearDown deletes it whole, so
// numbered outputs such as x_0.bmp from one test can't be seen by another.
class AnimateCli : public ::testing::Test {
  protected:
    void SetUp() override { dir = support::FreshTestFolder("cli"); }
    void TearDown() override { fs::remove_all(dir); }

    // Saves a plain w x h picture of one colour into the test folder and returns its path. An
    // empty string from SavePicture means success; EXPECT rather than ASSERT lets the test go on
    // and fail later when the frame is read.
    std::string Bmp(const std::string& name, int w, int h, uint32_t colour) {
        const std::string path = (dir / name).string();
        EXPECT_EQ(SavePicture(Bitmap(w, h, colour), path), "");
        return path;
    }
    std::string Out(const std::string& name) const { return (dir / name).string(); }
    // QImage loads the file by path and picks the format from the file itself; a missing file
    // gives a null image, whose size then fails the comparison.
    QImage Read(const std::string& name) const { return QImage(QString::fromStdString(Out(name))); }
    static QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y); }

    fs::path dir;
};

// The three frames are 100x50, 80x60 and 80x60, so with auto size the output takes the widest
// width and tallest height: 100 x 60. Output names put _0, _1, _2 before the extension of --out.
TEST_F(AnimateCli, SavesNumberedPicturesAndPrintsTheirNames) {
    const std::string a = Bmp("a.bmp", 100, 50, kRed), b = Bmp("b.bmp", 80, 60, kRed),
                      c = Bmp("c.bmp", 80, 60, kBlue);
    auto r = RunCli("animate --out " + Out("anim.bmp") + " --model E720 " + a + " " + b + " " + c);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, Out("anim_0.bmp") + "\n" + Out("anim_1.bmp") + "\n" + Out("anim_2.bmp") + "\n");
    const QImage first = Read("anim_0.bmp"), second = Read("anim_1.bmp"), third = Read("anim_2.bmp");
    EXPECT_EQ(first.size(), QSize(100, 60));  // auto size: each side grows
    EXPECT_EQ(At(first, 99, 49), kRed);
    EXPECT_EQ(At(first, 99, 50), 0xFFFFFFFFu);  // below the first picture: white
    // The second frame equals the first where both are red (E720's magenta) and where both are
    // white, and differs where it is red over white.
    EXPECT_EQ(At(second, 0, 0), qRgb(0xFF, 0x00, 0xFF));
    // (99, 59) lies outside both the 100x50 first and the 80x60 second picture, so both frames are
    // white there. (0, 55) is below the first picture but inside the second, so it is red over
    // white.
    EXPECT_EQ(At(second, 99, 59), qRgb(0xFF, 0x00, 0xFF));
    EXPECT_EQ(At(second, 0, 55), kRed);
    // The blue third frame differs from the red second one everywhere it is drawn, so it is kept
    // as is.
    EXPECT_EQ(At(third, 0, 0), kBlue);
}

// Each case animates the same 400x300 red picture twice, so the second frame matches the first at
// every pixel. It shows only the transparent colour, or red when compression is off. Without
// --no-auto-size the picture is cut to 320x240; --size sets the frame, and turning auto size off
// with no size leaves a 1x1 frame.
TEST_F(AnimateCli, OptionsChooseSizeCompressionAndColour) {
    const std::string a = Bmp("a.bmp", 400, 300, kRed);
    struct Case {
        const char* name;
        std::string options;
        QSize size;
        QRgb second;  // pixel (0, 0) of the second, identical frame
    } cases[] = {
        {"a big picture is cut", "--model E720", QSize(320, 240), qRgb(0xFF, 0x00, 0xFF)},
        {"the model's colour", "--model D500", QSize(320, 240), qRgb(0x00, 0xFF, 0x00)},
        {"a colour given", "--transparent 123456", QSize(320, 240), qRgb(0x12, 0x34, 0x56)},
        {"no compression", "--no-compress", QSize(320, 240), kRed},
        {"a fixed size", "--no-auto-size --size 16x8 --transparent 000000", QSize(16, 8), qRgb(0, 0, 0)},
        {"no auto size and no size", "--no-auto-size --no-compress", QSize(1, 1), kRed},
    };
    // Every case writes to the same x.bmp name, so each run overwrites x_0 and x_1 and each case
    // reads its own result.
    for (const auto& c : cases) {
        auto r = RunCli("animate --out " + Out("x.bmp") + " " + c.options + " " + a + " " + a);
        ASSERT_EQ(r.code, 0) << c.name << ": " << r.err;
        EXPECT_EQ(Read("x_0.bmp").size(), c.size) << c.name;
        EXPECT_EQ(At(Read("x_0.bmp"), 0, 0), kRed) << c.name;
        EXPECT_EQ(At(Read("x_1.bmp"), 0, 0), c.second) << c.name;
    }
    // With no options at all the 400x300 picture is still cut, and the run says so on standard
    // error with the word "cut".
    EXPECT_NE(RunCli("animate --out " + Out("x.bmp") + " " + a).err.find("cut"), std::string::npos);
}

// Neither --model nor --transparent is given, so the colour comes from the model selected in the
// settings. Here it is switched to D500, whose green is expected in the identical second frame.
TEST_F(AnimateCli, TheSettingsSelectedModelGivesTheDefaultColour) {
    const fs::path home = dir / "home";
    fs::create_directories(home);
    std::string ini = *ReadWholeFile(std::string(QUILLON_BIN_DIR) + "/Quillon.ini");
    // 17 is the length of "PhoneModel=MIE720". If that text were absent, find would return npos
    // and replace would throw std::out_of_range, failing the test.
    ini.replace(ini.find("PhoneModel=MIE720"), 17, "PhoneModel=MID500");
    ASSERT_TRUE(WriteWholeFile((home / "Quillon.ini").string(), ini).empty());
    const std::string a = Bmp("a.bmp", 4, 4, kRed);
    auto r = RunCli("animate --home " + home.string() + " --out " + Out("x.bmp") + " " + a + " " + a);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(At(Read("x_1.bmp"), 0, 0), qRgb(0x00, 0xFF, 0x00));
}

// All cases share one folder, and each must end with exit code 2 and no x_0.bmp. The input is
// checked before any frame is saved, so even a bad frame placed after a good one stops the run.
TEST_F(AnimateCli, BadInputIsRefusedBeforeAnythingIsWritten) {
    const std::string a = Bmp("a.bmp", 4, 4, kRed);
    { std::ofstream(dir / "junk.bmp") << "not a picture"; }
    struct Case {
        const char* name;
        std::string args;
        const char* says;
    } cases[] = {
        {"no frames", "--out " + Out("x.bmp"), "usage"},
        {"no --out", a, "usage"},
        {"an unreadable frame", "--out " + Out("x.bmp") + " " + a + " " + Out("junk.bmp"), "junk.bmp"},
        {"a missing frame", "--out " + Out("x.bmp") + " " + a + " " + Out("none.bmp"), "none.bmp"},
        {"a size beyond the frame", "--out " + Out("x.bmp") + " --no-auto-size --size 321x10 " + a, "--size"},
        {"a size that is no size", "--out " + Out("x.bmp") + " --no-auto-size --size 10 " + a, "--size"},
        {"a size with auto size", "--out " + Out("x.bmp") + " --size 10x10 " + a, "--no-auto-size"},
        {"both colours", "--out " + Out("x.bmp") + " --model E720 --transparent 000000 " + a, "either"},
        {"a bad colour", "--out " + Out("x.bmp") + " --transparent red " + a, "--transparent"},
        {"an unknown model", "--out " + Out("x.bmp") + " --model NOPE " + a, "NOPE"},
    };
    for (const auto& c : cases) {
        auto r = RunCli("animate " + c.args);
        EXPECT_EQ(r.code, 2) << c.name;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir / "x_0.bmp")) << c.name;
    }
}

// 256 copies of one 1x1 frame pass the 255-frame limit by one. The error names the limit, and no
// frame is written.
TEST_F(AnimateCli, MoreThan255FramesAreRefused) {
    const std::string a = Bmp("a.bmp", 1, 1, kRed);
    std::string args = "animate --out " + Out("x.bmp");
    for (int i = 0; i < 256; ++i) args += " " + a;
    auto r = RunCli(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("255"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "x_0.bmp"));
}

// The output folder does not exist, so saving the first frame fails. Standard output stays empty
// because no name is printed, and standard error names the file it tried, x_0.bmp.
TEST_F(AnimateCli, AnUnwritableOutputIsReportedWithTheFilesAlreadyWritten) {
    const std::string a = Bmp("a.bmp", 2, 2, kRed);
    auto r = RunCli("animate --out " + Out("no-such-folder/x.bmp") + " " + a);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no-such-folder/x_0.bmp"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quillon
