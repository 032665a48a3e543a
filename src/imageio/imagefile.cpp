#include "imageio/imagefile.h"

#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>

namespace quillon {

std::string SavePicture(const Bitmap& bitmap, int x, int y, int width, int height, const std::string& path) {
    if (width <= 0 || height <= 0) return "the picture is empty";
    QImage image(width, height, QImage::Format_RGB32);
    for (int row = 0; row < height; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int col = 0; col < width; ++col) line[col] = bitmap.Pixel(x + col, y + row) | 0xFF000000u;
    }
    QString name = QString::fromStdString(path);
    QImageWriter writer(name, name.endsWith(".png", Qt::CaseInsensitive) ? "PNG" : "BMP");
    if (!writer.write(image)) return writer.errorString().toStdString();
    return {};
}

std::string SavePicture(const Bitmap& bitmap, const std::string& path) {
    return SavePicture(bitmap, 0, 0, bitmap.Width(), bitmap.Height(), path);
}

std::optional<Bitmap> LoadPicture(const std::string& path, std::string* why) {
    QImageReader reader(QString::fromStdString(path));
    // A header may claim any size, whatever the file holds; a phone's pictures are far smaller, so
    // a claim beyond kMaxPictureSide is refused before anything is decoded or allocated.
    if (const QSize claimed = reader.size();
        claimed.width() > kMaxPictureSide || claimed.height() > kMaxPictureSide) {
        if (why)
            *why = "the picture is " + std::to_string(claimed.width()) + " x " +
                   std::to_string(claimed.height()) + " pixels, more than " +
                   std::to_string(kMaxPictureSide) + " on a side";
        return std::nullopt;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        if (why) *why = reader.errorString().toStdString();
        return std::nullopt;
    }
    image = image.convertToFormat(QImage::Format_RGB32);
    Bitmap bitmap(image.width(), image.height());
    uint32_t* out = bitmap.Pixels().data();
    for (int row = 0; row < image.height(); ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(row));
        for (int col = 0; col < image.width(); ++col) *out++ = line[col] | 0xFF000000u;
    }
    return bitmap;
}

}  // namespace quillon
