/*
 * Shows one change of a patch as text or as a picture. A read-only memo and a picture label lie
 * over the same 342 by 242 area of a fixed-size dialog. Neither Show method hides the other area,
 * so Reset between uses keeps only one visible.
 */
#include "app/patch_view_dialog.h"

#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

namespace quillon {

PatchViewDialog::PatchViewDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("TPatchView");
    setWindowTitle("Patch viewer");
    // The picture and the memo share one place; only one of them is shown at a time.
    image_ = new QLabel(this);
    image_->setObjectName("PImage");
    image_->setGeometry(8, 8, 342, 242);
    image_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label holds a blank white picture until the first ShowPicture.
    QImage blank(342, 242, QImage::Format_RGB32);
    blank.fill(Qt::white);
    image_->setPixmap(QPixmap::fromImage(blank));
    image_->hide();
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("TStr");
    memo_->setGeometry(8, 8, 342, 242);
    memo_->setReadOnly(true);
    memo_->hide();
    auto* ok = new QPushButton("Ok", this);
    ok->setObjectName("BOk");
    ok->setGeometry(139, 258, 80, 26);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    setFixedSize(358, 292);
}

void PatchViewDialog::ShowText(const QString& text) {
    memo_->setPlainText(text);
    memo_->show();
}

void PatchViewDialog::ShowPicture(const QImage& picture) {
    // Pictures are copied onto a white canvas from the top-left corner. For example, a 400 by 100
    // image keeps its first 342 columns, and rows 100 to 241 stay white.
    QImage canvas(342, 242, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    for (int y = 0; y < std::min(picture.height(), 242); ++y)
        for (int x = 0; x < std::min(picture.width(), 342); ++x) canvas.setPixel(x, y, picture.pixel(x, y));
    image_->setPixmap(QPixmap::fromImage(canvas));
    image_->show();
}

void PatchViewDialog::Reset() {
    memo_->clear();
    memo_->hide();
    image_->hide();
}

}  // namespace quillon
