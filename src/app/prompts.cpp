#include "app/prompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace quillon {

QString ToQtFilter(const QString& filter) {
    QStringList parts = filter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    return out.join(";;");
}

namespace {
// Message texts carry names from firmwares, files and phones: they are shown as they stand, never
// read as markup (a phone's "<img src=...>" would otherwise load a local picture).
QMessageBox::StandardButton Ask(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
}  // namespace

bool QtPrompts::Question(const QString& text) {
    return Ask(parent_, QMessageBox::Question, *caption_, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}
Prompts::Answer QtPrompts::QuestionCancel(const QString& text) {
    switch (Ask(parent_, QMessageBox::Question, *caption_, text,
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
        case QMessageBox::Yes: return Answer::kYes;
        case QMessageBox::No: return Answer::kNo;
        default: return Answer::kCancel;
    }
}
void QtPrompts::Warning(const QString& text) {
    Ask(parent_, QMessageBox::Warning, *caption_, text, QMessageBox::Ok);
}
void QtPrompts::Information(const QString& text) {
    Ask(parent_, QMessageBox::Information, *caption_, text, QMessageBox::Ok);
}
bool QtPrompts::WarningQuestion(const QString& text) {
    return Ask(parent_, QMessageBox::Warning, *caption_, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}
void QtPrompts::Notice(const QString& text) {
    // No owner: the box comes up at start too, before the main window is shown.
    Ask(nullptr, QMessageBox::NoIcon, QString(), text, QMessageBox::Ok);
}
QString QtPrompts::OpenFile(const QString& filter, const QString& startFolder) {
    return QFileDialog::getOpenFileName(parent_, QString(), startFolder, ToQtFilter(filter));
}
QString QtPrompts::SaveFile(const QString& filter, const QString& startFolder) {
    // The commands ask message 4 themselves where a file would be replaced; Qt must not ask first.
    return QFileDialog::getSaveFileName(parent_, QString(), startFolder, ToQtFilter(filter), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}
QString QtPrompts::PickProgram() { return QFileDialog::getOpenFileName(parent_, "Choose a program"); }

}  // namespace quillon
