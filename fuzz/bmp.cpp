// Picture files the user imports (BMP of every depth, PNG), as a replacement picture is loaded.

#include "fuzz/fuzz_util.h"
#include "imageio/imagefile.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path =
        fuzz::WriteScratch(size > 0 && data[0] == 0x89 ? "in.png" : "in.bmp", data, size);
    std::string why;
    std::optional<Bitmap> picture = LoadPicture(path, &why);
    FUZZ_CHECK(
        !(picture && static_cast<size_t>(picture->Width()) * picture->Height() != picture->Pixels().size()));
    return 0;
}
