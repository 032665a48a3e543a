/*
 * Implements the scripted prompts and the window fixture. Each prompt call is appended to asked
 * and answered from the front of its queue. AppTest gives every test its own temp folder with a
 * program folder inside, writes the shipped settings there, and builds the main window. That
 * window is wired to the scripted prompts and to modal and document hooks that never block.
 */
#include "app_fixture.h"

#include <fstream>

#include "core/lines.h"
#include "support/firmware_builder.h"

namespace fs = std::filesystem;

namespace quillon::testing {

bool ScriptedPrompts::Question(const QString& text) {
    asked.push_back({"question", text});
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
}

bool ScriptedPrompts::WarningQuestion(const QString& text) {
    const bool yes = Question(text);
    // Question has already recorded the entry, so only its kind is changed.
    asked.back().kind = "warning question";
    return yes;
}

Prompts::Answer ScriptedPrompts::QuestionCancel(const QString& text) {
    if (choices.empty()) return Question(text) ? Answer::kYes : Answer::kNo;
    asked.push_back({"question", text});
    Answer a = choices.front();
    choices.pop_front();
    return a;
}

QString ScriptedPrompts::NextFile(const std::string& kind, const QString& filter) {
    asked.push_back({kind, filter});
    if (files.empty()) return {};
    QString f = files.front();
    files.pop_front();
    return f;
}

int ScriptedPrompts::Count(const QString& text) const {
    int n = 0;
    for (const auto& a : asked) n += a.text == text;
    return n;
}

int ScriptedPrompts::CountKind(const std::string& kind) const {
    int n = 0;
    for (const auto& a : asked) n += a.kind == kind;
    return n;
}

void AppTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder is named after the suite and the test, so tests never share files. Removing it
    // first clears whatever an interrupted earlier run left.
    temp = fs::temp_directory_path() / ("quillon-app-" + std::string(info->test_suite_name()) + "-" + info->name());
    fs::remove_all(temp);
    home = temp / "home";
    fs::create_directories(home);
}

void AppTest::TearDown() {
    if (window) window->close();
    window.reset();
    std::error_code ec;
    fs::remove_all(temp, ec);
}

MainWindow& AppTest::Start(bool firstStart) {
    // Skipped when firstStart is set or an ini already exists, so a test can supply its own
    // settings.
    if (!firstStart && !fs::exists(home / "Quillon.ini")) {
        // The shipped settings, as after an earlier start.
        std::string ini = *ReadWholeFile(std::string(QUILLON_SOURCE_DATA) + "/Quillon.ini");
        // The phone link points at a device that is not there: tests never talk to real serial ports.
        ini.replace(ini.find("[Main]\r\n"), 8,
                    "[Main]\r\nInstalled=1\r\nPhoneOtherDevice=" + (temp / "no-phone").string() + "\r\n");
        WriteWholeFile((home / "Quillon.ini").string(), ini);
        fs::copy_file(std::string(QUILLON_SOURCE_DATA) + "/Sample.lng", home / "Sample.lng");
    }
    StartOptions options;
    options.home = home;
    options.prompts = &prompts;
    options.showModal = [this](QDialog& d) {
        ++modalShown;
        if (onModal) return onModal(d);
        d.show();  // never block a test
        // Every modal counts as rejected unless onModal decides otherwise.
        return static_cast<int>(QDialog::Rejected);
    };
    options.openDocument = [this](const QString& f) { documentsOpened << f; };
    window = std::make_unique<MainWindow>(options);
    window->FormShow();
    return *window;
}

std::string AppTest::MakeDemo(const std::string& model, const std::string& name) {
    auto demo = support::BuildDemo(support::ShippedModel(model));
    std::string path = (temp / name).string();
    WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(demo.Data().data()), demo.Size()));
    return path;
}

void AppTest::Open(const std::string& path) {
    // Queues the path for the open dialog that MIOpenClick shows.
    prompts.files.push_back(QString::fromStdString(path));
    window->MIOpenClick();
}

}  // namespace quillon::testing
