#pragma once
// A picture view with a zoom: 1x, 2x, 4x, or the largest whole factor that fits the picture into
// the space the view has. Every picture pixel becomes a sharp square of screen pixels; a picture larger than
// the view scrolls. The label inside keeps the picture's object name, so tests and the language file find it.
#include <QPixmap>
#include <QScrollArea>

class QLabel;

namespace quillon {

class ZoomedPicture : public QScrollArea {
    Q_OBJECT
  public:
    static constexpr int kFit = 0;
    // The zoom choices as the window offers them, in order.
    static const int kZooms[4];  // 1, 2, 4, kFit

    ZoomedPicture(const QString& pictureName, QSize pictureSize, QWidget* parent = nullptr);

    void SetPixmap(const QPixmap& pixmap);
    // The part of the canvas, from its top left corner, that holds the picture: "Fit" fits that
    // part and shows only it, not the empty rest of the canvas. The whole canvas by default.
    void SetContentSize(QSize content);
    // 1, 2, 4 or kFit.
    void SetZoom(int zoom);
    int Zoom() const { return zoom_; }
    // The factor the picture is shown at now (for kFit, what fits).
    int Factor() const { return factor_; }
    QLabel* Picture() const { return label_; }
    // A point on the shown picture as a pixel of the picture.
    QPoint ToPicturePixel(QPointF shown) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    void Show();
    int FitFactor() const;

    QLabel* label_;
    QPixmap pixmap_;
    QSize pictureSize_;
    QSize contentSize_;
    int zoom_ = 1;
    int factor_ = 1;
};

}  // namespace quillon
