/*
 * Reads and writes picture files. BMP input goes through the engine's strict decoder, while every
 * other input and all encoding go through two functions of a module loaded on first use. The
 * module is opened once; a load failure is kept as a message that every later call returns.
 * Callbacks passed to the module let it size the caller's string or bitmap, so its output is
 * copied into engine-owned storage. Saving encodes the whole file in memory before passing it to
 * WriteFileAtomically.
 */
#include "imageio/imagefile.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

#include "core/atomic_file.h"
#include "core/lines.h"
#include "core/paths.h"
#include "core/text.h"
#include "imageio/bmp_reader.h"
#include "imageio/picture_codecs.h"

namespace quillon {

namespace {

// The codecs live in a module beside the program so that only the commands that read or write
// picture files pay for loading QtGui.
struct Codecs {
    QuillonEncodePicture encode = nullptr;
    QuillonDecodePicture decode = nullptr;
    std::string error;
};

// call_once makes the first caller load the module while concurrent callers wait. The result is
// kept for the process, and each caller checks only the function pointer it needs.
const Codecs& LoadCodecs() {
    static Codecs codecs;
    static std::once_flag once;
    std::call_once(once, [] {
        std::filesystem::path found = FindModule(ExecutableFolder(), QUILLON_PICTURES_MODULE);
        // When it is nowhere, the error names where it was expected beside the program.
        if (found.empty()) found = ExecutableFolder() / QUILLON_PICTURES_MODULE;
        const std::string path = found.string();
        // RTLD_NOW resolves every symbol at load, so a module with a missing dependency fails here
        // rather than on first use.
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            // dlerror may return null, in which case the message names the path instead.
            const char* e = ::dlerror();
            codecs.error = "the picture module cannot be loaded: " + std::string(e ? e : path);
            return;
        }
        codecs.encode = reinterpret_cast<QuillonEncodePicture>(::dlsym(module, QUILLON_ENCODE_PICTURE));
        codecs.decode = reinterpret_cast<QuillonDecodePicture>(::dlsym(module, QUILLON_DECODE_PICTURE));
        if (!codecs.encode || !codecs.decode) codecs.error = path + " is not Quillon's picture module";
    });
    return codecs;
}

}  // namespace

// Compares the last four characters, so "A.PNG" and ".png" both match.
bool IsPngName(const std::string& path) {
    return path.size() >= 4 && EqualsNoCase(std::string_view(path).substr(path.size() - 4), ".png");
}

std::string EncodePicture(const Bitmap& bitmap, int x, int y, int width, int height, bool png,
                          std::string& file) {
    // An empty rectangle is refused before the module is loaded.
    if (width <= 0 || height <= 0) return "the picture is empty";
    const Codecs& codecs = LoadCodecs();
    if (!codecs.encode) return codecs.error;
    // The rectangle is copied row by row into one contiguous buffer, which is the layout the
    // module reads.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            pixels[static_cast<size_t>(row) * width + col] = bitmap.Pixel(x + col, y + row);
    file.clear();
    char why[512] = {};
    // The module calls this once with the final file size; the string is resized and its storage
    // is returned for the module to copy into.
    auto grow = [](void* context, size_t n) -> uint8_t* {
        auto* s = static_cast<std::string*>(context);
        s->resize(n);
        return reinterpret_cast<uint8_t*>(s->data());
    };
    // A nonzero return means failure, with the module's message written into why.
    if (codecs.encode(pixels.data(), width, height, png ? 1 : 0, grow, &file, why, sizeof why) != 0)
        return why;
    return {};
}

std::string SavePicture(const Bitmap& bitmap, int x, int y, int width, int height, const std::string& path) {
    std::string file;
    if (std::string why = EncodePicture(bitmap, x, y, width, height, IsPngName(path), file); !why.empty())
        return why;
    return WriteFileAtomically(path, file);
}

std::string SavePicture(const Bitmap& bitmap, const std::string& path) {
    return SavePicture(bitmap, 0, 0, bitmap.Width(), bitmap.Height(), path);
}

std::optional<LoadedPicture> LoadPictureTopLeft(const std::string& path, int keepWidth, int keepHeight,
                                                std::string* why) {
    auto fail = [why](const std::string& text) -> std::optional<LoadedPicture> {
        if (why) *why = text;
        return std::nullopt;
    };
    const auto file = ReadWholeFile(path);
    // Any failure of ReadWholeFile is reported as "File not found".
    if (!file) return fail("File not found");
    const ByteView bytes(reinterpret_cast<const uint8_t*>(file->data()), file->size());
    // A BMP is recognised by its first bytes, not by its name, and never needs the module.
    if (LooksLikeBmp(bytes)) {
        auto bmp = DecodeBmp(bytes, keepWidth, keepHeight, kMaxPictureSide, why);
        if (!bmp) return std::nullopt;
        return LoadedPicture{std::move(bmp->kept), bmp->width, bmp->height};
    }
    const Codecs& codecs = LoadCodecs();
    if (!codecs.decode) return fail(codecs.error);
    Bitmap whole;
    // The module calls this with the decoded size; the bitmap is resized to match, and its pixel
    // storage receives the rows.
    auto room = [](void* context, int width, int height) -> uint32_t* {
        auto* b = static_cast<Bitmap*>(context);
        b->Resize(width, height);
        return b->Pixels().data();
    };
    char text[512] = {};
    if (codecs.decode(bytes.data(), bytes.size(), room, &whole, text, sizeof text) != 0) return fail(text);
    LoadedPicture loaded{{}, whole.Width(), whole.Height()};
    // A decoded non-BMP picture is held whole before cropping, so its memory follows its full
    // size; the module itself refuses sides above the maximum.
    const int w = std::clamp(keepWidth, 0, whole.Width()), h = std::clamp(keepHeight, 0, whole.Height());
    // When the keep sizes cover the whole picture, it is moved without a copy.
    if (w == whole.Width() && h == whole.Height()) {
        loaded.kept = std::move(whole);
    } else {
        loaded.kept.Resize(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) loaded.kept.SetPixel(x, y, whole.Pixel(x, y));
    }
    return loaded;
}

std::optional<Bitmap> LoadPicture(const std::string& path, std::string* why) {
    auto loaded = LoadPictureTopLeft(path, kMaxPictureSide, kMaxPictureSide, why);
    if (!loaded) return std::nullopt;
    return std::move(loaded->kept);
}

}  // namespace quillon
