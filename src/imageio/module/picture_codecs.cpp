// quillon-pictures.so: BMP and PNG written, and PNG read, through QImage, bytes in and bytes out;
// the files themselves are read and written by the engine.
#include "imageio/picture_codecs.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <cstring>
#include <string>

namespace {

// Copies at most whyLength - 1 bytes and always terminates, so a 512-byte buffer keeps the first
// 511 characters. Returns -1, the nonzero failure value the engine tests for.
int Failed(const std::string& text, char* why, size_t whyLength) {
    if (why && whyLength > 0) {
        const size_t n = std::min(text.size(), whyLength - 1);
        std::memcpy(why, text.data(), n);
        why[n] = 0;
    }
    return -1;
}

}  // namespace

// Builds an RGB32 QImage from the pixels, encodes it into an in-memory buffer, then asks the sink
// for exactly that many bytes and copies them out; a null sink result is a failure.
extern "C" __attribute__((visibility("default"))) int quillon_encode_picture(const uint32_t* pixels,
                                                                             int width, int height, int png,
                                                                             QuillonByteSink sink,
                                                                             void* context, char* why,
                                                                             size_t whyLength) {
    if (width <= 0 || height <= 0) return Failed("the picture is empty", why, whyLength);
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return Failed("not enough memory for the picture", why, whyLength);
    for (int row = 0; row < height; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int col = 0; col < width; ++col)
            line[col] = pixels[static_cast<size_t>(row) * width + col] | 0xFF000000u;
    }
    // QImage takes the resolution of the screen when there is one: fixed, the window and quillon-cli
    // write the same file.
    constexpr int kDotsPerMetre = 2835;  // 72 dots per inch
    image.setDotsPerMeterX(kDotsPerMetre);
    image.setDotsPerMeterY(kDotsPerMetre);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, png ? "PNG" : "BMP");
    if (!writer.write(image)) return Failed(writer.errorString().toStdString(), why, whyLength);
    uint8_t* out = sink(context, static_cast<size_t>(bytes.size()));
    if (!out) return Failed("not enough memory for the picture file", why, whyLength);
    std::memcpy(out, bytes.constData(), static_cast<size_t>(bytes.size()));
    return 0;
}

// fromRawData wraps the caller's bytes without copying them, so they must stay valid until the
// call returns.
extern "C" __attribute__((visibility("default"))) int quillon_decode_picture(const uint8_t* bytes, size_t n,
                                                                             QuillonPixelSink sink,
                                                                             void* context, char* why,
                                                                             size_t whyLength) {
    QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(n));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Refused before anything is decoded or allocated.
    if (const QSize claimed = reader.size();
        claimed.width() > QUILLON_MAX_PICTURE_SIDE || claimed.height() > QUILLON_MAX_PICTURE_SIDE)
        return Failed("the picture is " + std::to_string(claimed.width()) + " x " +
                          std::to_string(claimed.height()) + " pixels, more than " +
                          std::to_string(QUILLON_MAX_PICTURE_SIDE) + " on a side",
                      why, whyLength);
    QImage image = reader.read();
    if (image.isNull()) return Failed(reader.errorString().toStdString(), why, whyLength);
    // After conversion each scan line is 32-bit 0xAARRGGBB, which can be copied straight into the
    // engine's pixels with the alpha forced to 0xFF.
    image = image.convertToFormat(QImage::Format_RGB32);
    // The sink is sized by the decoded image, not by the size the header claimed.
    uint32_t* out = sink(context, image.width(), image.height());
    if (!out) return Failed("not enough memory for the picture", why, whyLength);
    for (int row = 0; row < image.height(); ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(row));
        for (int col = 0; col < image.width(); ++col)
            out[static_cast<size_t>(row) * image.width() + col] = line[col] | 0xFF000000u;
    }
    return 0;
}
