// The picture decoders at every width and height up to 320 x 240, reading only the bytes given.
#include "fuzz/fuzz_util.h"
#include "images/codecs.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const int type = in.Byte() & 3;
    const int width = in.Word() % 320 + 1;
    const int height = in.Word() % 240 + 1;
    // A copy of exactly the picture's bytes, so reading one past them is caught.
    const Bytes picture(in.Rest().begin(), in.Rest().end());
    Bitmap target(width + 2, height + 2);
    int32_t stored = 0;
    switch (type) {
        case 0:
            stored = DecodeRaw16(picture, width, height, target);
            break;
        case 1:
            stored = DecodeRaw8(picture, width, height, target);
            break;
        case 2:
            stored = DecodeWbmp(picture, width, height, target);
            break;
        default:
            stored = Decode09(picture, width, height, target);
            FUZZ_CHECK(!(Measure09(picture, width, height) != stored));
            break;
    }
    FUZZ_CHECK(!(stored < 0));
    return 0;
}
