#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include "app/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillon");
    QCommandLineParser parser;
    parser.setApplicationDescription("Quillon: a firmware editor for mobile phones.");
    parser.addHelpOption();
    QCommandLineOption home("home", "The folder that holds Quillon.ini, Temp and Firmwares.", "DIR");
    parser.addOption(home);
    parser.addPositionalArgument("firmware", "A firmware dump to open at start.", "[FIRMWARE.bin]");
    parser.process(app);

    quillon::StartOptions options;
    if (parser.isSet(home)) options.home = parser.value(home).toStdString();
    quillon::MainWindow window(options);
    if (!window.FormShow()) return 1;
    window.show();
    if (!parser.positionalArguments().isEmpty()) window.OpenFirmwarePath(parser.positionalArguments().first());
    return QApplication::exec();
}
