#pragma once
// The one crossing between the engine's pictures and Qt's.
#include <QImage>
#include <QPixmap>

#include "core/bitmap.h"

namespace quillon {

// A copy of the bitmap's pixels for a label to show.
inline QPixmap ToPixmap(const Bitmap& b) {
    QImage image(reinterpret_cast<const uchar*>(b.Pixels().data()), b.Width(), b.Height(), b.Width() * 4,
                 QImage::Format_RGB32);
    return QPixmap::fromImage(image.copy());
}

}  // namespace quillon
