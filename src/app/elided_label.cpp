/*
 * A label that paints its own text, cut to the content width with an ellipsis, instead of QLabel's
 * text painting. It reports the full text width as its size hint but a minimum of little more than
 * its frame, so a layout can always shrink it.
 */
#include "app/elided_label.h"

#include <QPainter>
#include <QStyle>

namespace quillon {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // With an Ignored horizontal policy the layout sets the width freely. The Fixed vertical
    // policy keeps it one line tall.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

int ElidedLabel::FullWidth() const {
    // Adds 6 pixels beyond frame and margins, covering the 2-pixel inset on each side used by
    // ShownText and paintEvent.
    return fontMetrics().horizontalAdvance(text()) + 2 * frameWidth() + 2 * margin() + 6;
}

QString ElidedLabel::ShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width() - 2 * margin() - 4);
}

QSize ElidedLabel::minimumSizeHint() const {
    return {2 * frameWidth() + 8, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const { return {FullWidth(), QLabel::sizeHint().height()}; }

void ElidedLabel::paintEvent(QPaintEvent* e) {
    // Calls QFrame's paintEvent rather than QLabel's, so only the frame is drawn before the elided
    // text.
    QFrame::paintEvent(e);
    QPainter p(this);
    const QRect r = contentsRect().adjusted(margin() + 2, margin(), -margin() - 2, -margin());
    p.setPen(palette().color(foregroundRole()));
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, ShownText());
}

}  // namespace quillon
