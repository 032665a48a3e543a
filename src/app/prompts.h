#pragma once
// Every message box and file dialog goes through this interface, so tests can answer them.
#include <QString>
#include <QWidget>

namespace quillon {

class Prompts {
public:
    virtual ~Prompts() = default;
    // Message number n of the message table is the text; message 1 is the caption.
    virtual bool Question(const QString& text) = 0;  // Yes/No; true only for Yes
    enum class Answer { kYes, kNo, kCancel };
    // Yes/No/Cancel, for questions whose No still goes on (message 12 before letting go of changes).
    virtual Answer QuestionCancel(const QString& text) = 0;
    virtual void Warning(const QString& text) = 0;
    virtual void Information(const QString& text) = 0;
    // Yes/No with the warning icon, for a question that warns of a risk (message 19).
    virtual bool WarningQuestion(const QString& text) { return Question(text); }
    // An OK box with an empty caption and no icon (the emulator library that does not load).
    virtual void Notice(const QString& text) { Warning(text); }
    // Empty when cancelled. filter is "Caption|*.ext" as the settings and table files name them.
    virtual QString OpenFile(const QString& filter, const QString& startFolder = {}) = 0;
    virtual QString SaveFile(const QString& filter, const QString& startFolder = {}) = 0;
    virtual QString PickProgram() = 0;
};

// The production prompts: QMessageBox with caption "Warning!" (message 1) and QFileDialog.
class QtPrompts : public Prompts {
public:
    QtPrompts(QWidget* parent, const QString* caption) : parent_(parent), caption_(caption) {}
    bool Question(const QString& text) override;
    Answer QuestionCancel(const QString& text) override;
    void Warning(const QString& text) override;
    void Information(const QString& text) override;
    bool WarningQuestion(const QString& text) override;
    void Notice(const QString& text) override;
    QString OpenFile(const QString& filter, const QString& startFolder) override;
    QString SaveFile(const QString& filter, const QString& startFolder) override;
    QString PickProgram() override;

private:
    QWidget* parent_;
    const QString* caption_;
};

// "BIN file|*.bin" -> "BIN file (*.bin)".
QString ToQtFilter(const QString& filter);

}  // namespace quillon
