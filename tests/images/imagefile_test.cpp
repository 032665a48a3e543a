// Picture files from outside: what they hold comes back pixel for pixel, and a header that claims
// a huge picture is refused before anything is decoded.
#include "imageio/imagefile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace quillon {
namespace {

class ImageFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quillon-imagefile-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(ImageFileTest, SavedPictureLoadsBackPixelForPixel) {
    Bitmap b(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) b.SetColor(x, y, {uint8_t(x * 50), uint8_t(y * 80), uint8_t(x + y)});
    for (const char* name : {"a.bmp", "a.png"}) {
        const std::string path = (dir / name).string();
        ASSERT_EQ(SavePicture(b, path), "");
        auto loaded = LoadPicture(path);
        ASSERT_TRUE(loaded) << name;
        EXPECT_EQ(loaded->Pixels(), b.Pixels()) << name;
    }
}

// The commands keep a picture's top-left part; the whole size still tells them it was cut.
TEST_F(ImageFileTest, TopLeftPartIsKeptWithTheWholeSize) {
    Bitmap b(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) b.SetColor(x, y, {uint8_t(x * 50), uint8_t(y * 80), 7});
    for (const char* name : {"a.bmp", "a.png"}) {
        const std::string path = (dir / name).string();
        ASSERT_EQ(SavePicture(b, path), "");
        std::string why;
        auto loaded = LoadPictureTopLeft(path, 2, 9, &why);
        ASSERT_TRUE(loaded) << name << ": " << why;
        EXPECT_EQ(loaded->width, 5) << name;
        EXPECT_EQ(loaded->height, 3) << name;
        ASSERT_EQ(loaded->kept.Width(), 2) << name;
        ASSERT_EQ(loaded->kept.Height(), 3) << name;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x) EXPECT_EQ(loaded->kept.Pixel(x, y), b.Pixel(x, y)) << name;
    }
}

// Found by the fuzzer: a 70-byte BMP whose header claims 253 x 65536 pixels took seconds to turn
// into a 64 MiB picture.
TEST_F(ImageFileTest, HeaderClaimingAHugePictureIsRefused) {
    const unsigned char header[] = {0x42, 0x4d, 0xfa, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00,
                                    0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0xfd, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0x01, 0x00, 0x01, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc4, 0x00,
                                    0x00, 0x0f, 0x00, 0x00, 0x00, 0x28, 0xb4, 0x00, 0x92, 0xc8, 0x00, 0xf0,
                                    0x8c, 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x01, 0x00, 0x18, 0x00, 0x00,
                                    0x70, 0x6e, 0x67, 0x62, 0x6d, 0x70, 0x0f, 0x00, 0x00, 0x00};
    const std::string path = (dir / "huge.bmp").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
    std::string why;
    EXPECT_FALSE(LoadPicture(path, &why));
    EXPECT_EQ(why, "the picture is 253 x 65536 pixels, more than 8192 on a side");
}

}  // namespace
}  // namespace quillon
