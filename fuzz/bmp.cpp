// Picture files the user imports (BMP of every depth, PNG), as a replacement picture is loaded.

#include <algorithm>

#include "fuzz/fuzz_util.h"
#include "imageio/bmp_reader.h"
#include "imageio/imagefile.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteView bytes(data, size);
    if (LooksLikeBmp(bytes)) {
        // Straight from memory, keeping what the replacement dialog keeps: a refusal says why, and
        // a picture holds exactly the kept part, every pixel set.
        std::string why;
        auto picture = DecodeBmp(bytes, 320, 240, kMaxPictureSide, &why);
        FUZZ_CHECK(picture || !why.empty());
        if (picture) {
            const Bitmap& kept = picture->kept;
            FUZZ_CHECK(kept.Width() == std::min(picture->width, 320));
            FUZZ_CHECK(kept.Height() == std::min(picture->height, 240));
            FUZZ_CHECK(static_cast<size_t>(kept.Width()) * kept.Height() == kept.Pixels().size());
            FUZZ_CHECK(std::all_of(kept.Pixels().begin(), kept.Pixels().end(),
                                   [](uint32_t p) { return p >> 24 == 0xFF; }));
        }
        return 0;
    }
    const std::string path = fuzz::WriteScratch("in.png", data, size);
    std::string why;
    std::optional<Bitmap> picture = LoadPicture(path, &why);
    FUZZ_CHECK(
        !(picture && static_cast<size_t>(picture->Width()) * picture->Height() != picture->Pixels().size()));
    return 0;
}
