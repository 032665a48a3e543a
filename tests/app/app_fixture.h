#pragma once
// Drives the real main window offscreen: a fresh program folder with the shipped settings, the
// scripted prompts, and a demo firmware on disk.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/prompts.h"

namespace quillon::testing {

// Answers questions and file dialogs in the order scripted; records everything asked.
class ScriptedPrompts : public Prompts {
public:
    struct Asked {
        // "question", "warning question", "warning", "information", "notice", "open", "save", "program"
        std::string kind;
        QString text;      // message text or file filter
    };
    std::deque<bool> answers;      // for Question; an empty queue answers No
    // For QuestionCancel; when empty, answers takes its place (true Yes, false No), then No.
    std::deque<Answer> choices;
    std::deque<QString> files;     // for OpenFile/SaveFile/PickProgram; empty queue cancels
    std::vector<Asked> asked;

    bool Question(const QString& text) override;
    Answer QuestionCancel(const QString& text) override;
    void Warning(const QString& text) override { asked.push_back({"warning", text}); }
    void Information(const QString& text) override { asked.push_back({"information", text}); }
    // Recorded as "warning question" (answered from answers like Question) and "notice".
    bool WarningQuestion(const QString& text) override;
    void Notice(const QString& text) override { asked.push_back({"notice", text}); }
    QString OpenFile(const QString& filter, const QString&) override { return NextFile("open", filter); }
    QString SaveFile(const QString& filter, const QString&) override { return NextFile("save", filter); }
    QString PickProgram() override { return NextFile("program", {}); }

    // How often text (exactly) was asked or shown.
    int Count(const QString& text) const;
    int CountKind(const std::string& kind) const;
    // The last warning or information, for messages that carry details.
    QString Last() const { return asked.empty() ? QString() : asked.back().text; }

private:
    QString NextFile(const std::string& kind, const QString& filter);
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the window over the program folder (with the shipped Quillon.ini unless told not to)
    // and runs its start reading.
    MainWindow& Start(bool firstStart = false);
    // Writes a demo firmware for the model into the temp folder and returns its path.
    std::string MakeDemo(const std::string& model = "E720", const std::string& name = "demo.bin");
    // Opens a firmware through "Open Firmware..." with the scripted dialog.
    void Open(const std::string& path);
    // Message n as the window shows it.
    QString Msg(int n) const { return window->Msg(n); }
    std::filesystem::path Home() const { return home; }

    std::filesystem::path home;   // the program folder
    std::filesystem::path temp;   // scratch for firmwares and exported files
    ScriptedPrompts prompts;
    int modalShown = 0;  // modal windows shown (shown without blocking)
    // Runs while a modal window is "open" instead of just showing it; returns the dialog's result.
    std::function<int(QDialog&)> onModal;
    QStringList documentsOpened;
    std::unique_ptr<MainWindow> window;
};

}  // namespace quillon::testing
