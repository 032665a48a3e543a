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
Prompts::Answer QtPrompts::QuestionCancel(const QString& text) {
    switch (QMessageBox::question(parent_, *caption_, text,
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
        case QMessageBox::Yes: return Answer::kYes;
        case QMessageBox::No: return Answer::kNo;
        default: return Answer::kCancel;
    }
}
void QtPrompts::Warning(const QString& text) { QMessageBox::warning(parent_, *caption_, text); }
void QtPrompts::Information(const QString& text) { QMessageBox::information(parent_, *caption_, text); }
bool QtPrompts::WarningQuestion(const QString& text) {
    return QMessageBox::warning(parent_, *caption_, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}
void QtPrompts::Notice(const QString& text) {
    // No owner: the box comes up at start too, before the main window is shown.
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok);
    box.exec();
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
