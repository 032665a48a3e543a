/*
 * Builds the About box: a centred title, a text browser with fixed HTML and an OK button that
 * accepts the dialog. A 60 ms timer scrolls the text while the dialog is visible. showEvent starts
 * the timer and hideEvent stops it, so it runs only while the dialog can be seen.
 */
#include "app/about_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace quillon {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("TFHelp");
    setWindowTitle("About Quillon");
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel("<h2>Quillon</h2>", this);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    text_ = new QTextBrowser(this);
    text_->setObjectName("HelpText");
    text_->setHtml(
        "<p align=center>A firmware editor for mobile phones.</p>"
        "<p align=center>Open a flash dump, find its tables of pictures, melodies and strings, view and "
        "replace them in the phone's own formats, move oversized replacements into free memory, and save "
        "the journal of pending changes into the dump or as patches.</p>"
        "<p align=center>S-record conversion, patch files, the phone link over a serial port, animation "
        "frames and Java descriptors are at hand as well.</p>"
        "<p align=center>Work on a copy of your dump, and keep the original safe.</p>"
        "<br><br><br><br><br><br><br><br><p align=center>Quillon</p>");
    text_->setMinimumSize(360, 200);
    layout->addWidget(text_);
    auto* ok = new QPushButton("OK", this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok);
    // On each tick the scroll bar moves down one step, and once it reaches its maximum it jumps
    // back to 0, so the text loops from the top.
    scroll_.setInterval(60);
    connect(&scroll_, &QTimer::timeout, this, [this] {
        QScrollBar* bar = text_->verticalScrollBar();
        bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + 1);
    });
}

void AboutDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    scroll_.start();
}

void AboutDialog::hideEvent(QHideEvent* e) {
    scroll_.stop();
    QDialog::hideEvent(e);
}

}  // namespace quillon
