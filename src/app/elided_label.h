#pragma once
// A one-line label that shows as much of its text as fits, ending in "…", and the whole text in its
// tooltip. Its text never widens the window: the layout gives it the space, not the other way round.
#include <QLabel>

namespace quillon {

class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    // The width the whole text needs, frame included.
    int FullWidth() const;
    // The text as it is painted now.
    QString ShownText() const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* e) override;
};

}  // namespace quillon
