#include "app/zoomed_picture.h"

#include <QLabel>
#include <QResizeEvent>
#include <algorithm>

namespace quillon {

const int ZoomedPicture::kZooms[4] = {1, 2, 4, ZoomedPicture::kFit};

namespace {
// The view grows to show a picture at twice its size at most; beyond that it scrolls.
constexpr int kLargestUnscrolled = 2;
}  // namespace

ZoomedPicture::ZoomedPicture(const QString& pictureName, QSize pictureSize, QWidget* parent)
    : QScrollArea(parent), label_(new QLabel), pictureSize_(pictureSize), contentSize_(pictureSize) {
    setObjectName(pictureName + "View");
    label_->setObjectName(pictureName);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setFixedSize(pictureSize_);
    setWidget(label_);
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFrameShape(QFrame::NoFrame);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// At "Fit" the view needs room for the picture once, not for the whole canvas: the page can give
// the rest to the other view or the tables.
QSize ZoomedPicture::minimumSizeHint() const { return zoom_ == kFit ? contentSize_ : pictureSize_; }

QSize ZoomedPicture::sizeHint() const {
    const int f = zoom_ == kFit ? kLargestUnscrolled : std::min(factor_, kLargestUnscrolled);
    return pictureSize_ * f;
}

void ZoomedPicture::SetPixmap(const QPixmap& pixmap) {
    pixmap_ = pixmap;
    Show();
}

void ZoomedPicture::SetContentSize(QSize content) {
    content = content.boundedTo(pictureSize_).expandedTo(QSize(1, 1));
    if (content == contentSize_) return;
    contentSize_ = content;
    if (zoom_ != kFit) return;
    Show();
    updateGeometry();
}

void ZoomedPicture::SetZoom(int zoom) {
    zoom_ = zoom;
    Show();
    updateGeometry();
}

int ZoomedPicture::FitFactor() const {
    // The whole view, scroll bars left out: a picture that fits needs none.
    const QSize room = size() - QSize(2 * frameWidth(), 2 * frameWidth());
    if (contentSize_.isEmpty()) return 1;
    return std::max(1, std::min(room.width() / contentSize_.width(), room.height() / contentSize_.height()));
}

void ZoomedPicture::Show() {
    factor_ = zoom_ == kFit ? FitFactor() : std::max(1, zoom_);
    const QSize part = zoom_ == kFit ? contentSize_ : pictureSize_;
    label_->setFixedSize(part * factor_);
    const QPixmap shown =
        pixmap_.isNull() || part == pixmap_.size() ? pixmap_ : pixmap_.copy(QRect({0, 0}, part));
    // Nearest-neighbour scaling by a whole factor: each pixel stays a sharp square.
    label_->setPixmap(
        factor_ == 1 || shown.isNull()
            ? shown
            : shown.scaled(shown.size() * factor_, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

QPoint ZoomedPicture::ToPicturePixel(QPointF shown) const {
    return QPoint(static_cast<int>(shown.x()) / factor_, static_cast<int>(shown.y()) / factor_);
}

void ZoomedPicture::resizeEvent(QResizeEvent* e) {
    QScrollArea::resizeEvent(e);
    if (zoom_ == kFit && FitFactor() != factor_) Show();
}

}  // namespace quillon
