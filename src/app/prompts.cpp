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

bool QtPrompts::Question(const QString& text) {
    return QMessageBox::question(parent_, *caption_, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}
void QtPrompts::Warning(const QString& text) { QMessageBox::warning(parent_, *caption_, text); }
void QtPrompts::Information(const QString& text) { QMessageBox::information(parent_, *caption_, text); }
QString QtPrompts::OpenFile(const QString& filter, const QString& startFolder) {
    return QFileDialog::getOpenFileName(parent_, QString(), startFolder, ToQtFilter(filter));
}
QString QtPrompts::SaveFile(const QString& filter, const QString& startFolder) {
    return QFileDialog::getSaveFileName(parent_, QString(), startFolder, ToQtFilter(filter));
}
QString QtPrompts::PickProgram() { return QFileDialog::getOpenFileName(parent_, "Choose a program"); }

}  // namespace quillon
