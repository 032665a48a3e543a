#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QTimer>
#include <iostream>

#include "app/main_window.h"

namespace {
// A screenshot run is unattended: every question is answered No, every notice goes to stderr and
// every modal window is closed at once, so nothing waits for a click that never comes.
class UnattendedPrompts : public quillon::Prompts {
  public:
    bool Question(const QString& text) override { return Say("question", text), false; }
    Answer QuestionCancel(const QString& text) override { return Say("question", text), Answer::kNo; }
    void Warning(const QString& text) override { Say("warning", text); }
    void Information(const QString& text) override { Say("information", text); }
    QString OpenFile(const QString&, const QString&) override { return {}; }
    QString SaveFile(const QString&, const QString&) override { return {}; }
    QString PickProgram() override { return {}; }

  private:
    static void Say(const char* kind, const QString& text) {
        std::cerr << "quillon: " << kind << " answered unattended: " << text.toStdString() << "\n";
    }
};

// The options, shared by the answer to --help and --version (which needs no display) and the run.
struct Options {
    QCommandLineParser parser;
    QCommandLineOption home{"home", "The folder that holds Quillon.ini, Temp and Firmwares.", "DIR"};
    QCommandLineOption tab{"tab", "The tab page to show at start (0 to 9).", "N"};
    QCommandLineOption screenshot{"screenshot", "Saves the window as a picture once it is shown, and ends.",
                                  "FILE.png"};
    Options() {
        parser.setApplicationDescription("Quillon: a firmware editor for mobile phones.");
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(home);
        parser.addOption(tab);
        parser.addOption(screenshot);
        parser.addPositionalArgument(
            "firmware", "A firmware dump to open at start, or a patch file (.spf) to apply to one.",
            "[FIRMWARE.bin | PATCH.spf]");
    }
};

bool AsksForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") break;
        if (a == "--help" || a == "-h" || a == "--help-all" || a == "--version" || a == "-v") return true;
    }
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    // Answered without a window, so they work on a console with no display.
    if (AsksForHelpOrVersion(argc, argv)) {
        QCoreApplication console(argc, argv);
        QCoreApplication::setApplicationName("quillon");
        QCoreApplication::setApplicationVersion(QUILLON_VERSION);
        Options o;
        o.parser.process(console);  // prints and exits
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillon");
    QApplication::setApplicationVersion(QUILLON_VERSION);
    Options o;
    QCommandLineParser& parser = o.parser;
    const QCommandLineOption &home = o.home, &tab = o.tab, &screenshot = o.screenshot;
    parser.process(app);

    quillon::StartOptions options;
    if (parser.isSet(home)) options.home = parser.value(home).toStdString();
    UnattendedPrompts unattended;
    if (parser.isSet(screenshot)) {
        options.prompts = &unattended;
        // The About window of a first start, or any other, would wait for a click too.
        options.showModal = [](QDialog& dialog) {
            std::cerr << "quillon: window \"" << dialog.windowTitle().toStdString()
                      << "\" closed unattended\n";
            return static_cast<int>(QDialog::Rejected);
        };
    }
    quillon::MainWindow window(options);
    if (!window.FormShow()) return 1;
    window.show();
    // The page first: what an open offers depends on the page it happens on.
    if (parser.isSet(tab)) window.Tabs()->setCurrentIndex(parser.value(tab).toInt());
    if (!parser.positionalArguments().isEmpty()) window.OpenGivenFile(parser.positionalArguments().first());
    if (parser.isSet(screenshot)) {
        // Once the window has been laid out and painted.
        QTimer::singleShot(300, &window, [&] {
            const bool saved = window.grab().save(parser.value(screenshot));
            window.close();
            QApplication::exit(saved ? 0 : 1);
        });
    }
    return QApplication::exec();
}
