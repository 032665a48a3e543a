#pragma once
// TMainF: the tab pages, menus and status bar, and the start, open, tab-switch and end sequences.
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QTabWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/elided_label.h"
#include "app/prompts.h"
#include "core/ini.h"
#include "workspace/workspace.h"

class QAction;
class QLineEdit;
class QActionGroup;
class QMenu;

namespace quillon {

class Page;
class AboutDialog;
class FileBrowserGroup;
class PhoneSession;
class SoundPlayer;

struct StartOptions {
    std::optional<std::filesystem::path> home;  // --home DIR
    Prompts* prompts = nullptr;                 // null: message boxes and file dialogs
    // How every modal window is shown (QDialog::exec by default; tests replace it). Returns the result.
    std::function<int(QDialog&)> showModal;
    // How "What's New?" opens a file (QDesktopServices by default).
    std::function<void(const QString&)> openDocument;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kPageCount = 10;
    explicit MainWindow(StartOptions options = {});
    ~MainWindow() override;

    // The start reading of settings, models and language. False when the program must end
    // (the reason has been shown and is in StartError()).
    bool FormShow();
    const QString& StartError() const { return startError_; }

    // Opens a firmware as "Open Firmware..." does after its dialog (asking about pending changes
    // first); false when it could not or the user kept the open one.
    bool OpenFirmwarePath(const QString& path);
    // A file named on the command line: a firmware is opened. A patch file (.spf, as the desktop
    // hands one over) is never opened as a firmware: the patch page is shown and the status bar
    // says how to apply it.
    void OpenGivenFile(const QString& path);
    // True while a long job (scan, search, conversion) runs; its progress marks it.
    bool Busy() const;

    Workspace& Ws() { return ws_; }
    Prompts& Ask() { return *prompts_; }
    // Message n as Qt text.
    QString Msg(int n) const;
    IniFile& Settings() { return settings_; }
    QProgressBar* StatusProgress() { return pbStatus_; }
    ElidedLabel* StatusPanel(int n) { return panels_[n]; }
    // Puts text into status panel n, as its tooltip too, and widens the panel when the text needs it.
    void SetStatusText(int n, const QString& text);
    void FitStatusPanels();
    // One line in the status bar that says what the last command did (or why it did nothing);
    // it stays until the next result.
    void ShowResult(const QString& line);
    QString LastResult() const;
    // Why a melody does not play: the loaded library's reason, or why no library is loaded.
    QString WhyNothingPlays() const;
    QTabWidget* Tabs() { return pageControl_; }
    Page* PageAt(int index) { return pages_[index]; }
    QMenu* ResourcesMenu() { return resourcesMenu_; }
    QAction* FindAction(const QString& name) const;
    AboutDialog* About() { return about_; }
    // The phone link of the "File Manager" and "OnLine Tools" pages.
    PhoneSession& Phone() { return *phone_; }
    // The computer's file browser (GBCompFiles), shown on the pages that use it.
    FileBrowserGroup* FileBrowser() { return fileBrowser_; }
    // The one emulator binding of the program (the "Play MMF with" choice).
    SoundPlayer& Player() { return *player_; }
    // "External player..." is the checked item of "Play MMF with".
    bool ExternalPlayerChosen() const;
    // Runs the external player on file and waits for it with the window painted but its menu and
    // pages disabled; file is deleted once the player has exited (or could not start).
    void RunExternalPlayer(const QString& file);
    // Shows a dialog modally through the start options, so tests never block on one.
    int ShowModal(QDialog& dialog) { return options_.showModal(dialog); }

    // The dialogs that the language file's "Form2" and "Form3" sections apply to; registered by
    // the pages that create them.
    void RegisterLanguageForm(const QString& section, QWidget* form);

    // Handlers.
    void MIOpenClick();
    void MISaveAllchangesClick();
    void MICompareClick();
    void MIWhatsNewClick();
    void MICreateCorrectJADClick();
    void MIFindAllResourcesClick();
    void N7Click(QAction* item);
    // The three items of "Play MMF with".
    void MIma3smwemugsmClick(QAction* item);
    void PageControl1Change(int index);

protected:
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void FormCreate();
    // False when the window must stay open (Cancel, or the save failed).
    bool FormClose();
    void BuildMenus();
    void BuildStatusBar();
    void BuildPages();
    // The last steps of an open: the phone model changed to the firmware's, and the offer to find
    // its tables.
    void FirmwareOpenedSteps();
    void WriteSettingsBack();
    void ApplyLanguageFile(const IniFile& language);
    QString CheckedName(QMenu* menu) const;
    void ClickByName(QMenu* menu, const QString& name);
    // Asks message 12 when changes are pending (Yes saves, No drops them, Cancel keeps them).
    // True when the firmware may be let go of: saved, dropped, or nothing pending.
    bool SettlePendingChanges();
    void LongJobsChanged();
    QAction* AddRadio(QMenu* menu, QActionGroup* group, const QString& name, const QString& caption, int tag);

    StartOptions options_;
    Workspace ws_;
    std::unique_ptr<Prompts> ownPrompts_;
    Prompts* prompts_ = nullptr;
    QString caption_;  // message 1
    IniFile settings_;
    QString startError_;
    bool started_ = false;
    bool closed_ = false;
    bool closeWhenIdle_ = false;

    QTabWidget* pageControl_ = nullptr;
    std::array<Page*, kPageCount> pages_{};
    std::array<ElidedLabel*, 5> panels_{};
    QProgressBar* pbStatus_ = nullptr;
    ElidedLabel* result_ = nullptr;
    QString noLibrary_;  // why the chosen emulator is not loaded
    AboutDialog* about_ = nullptr;
    std::vector<std::pair<QString, QWidget*>> languageForms_;

    QMenu* phoneModelMenu_ = nullptr;
    QActionGroup* phoneModelGroup_ = nullptr;
    QAction* phoneModelSeparator_ = nullptr;
    QMenu* portMenu_ = nullptr;
    QMenu* baudMenu_ = nullptr;
    QMenu* timeOutMenu_ = nullptr;
    QMenu* playerMenu_ = nullptr;
    QMenu* fileManagerMenu_ = nullptr;
    QMenu* resourcesMenu_ = nullptr;
    QAction* autoPhoneModel_ = nullptr;
    QAction* autoRefresh_ = nullptr;
    QString externalPlayer_;
    PhoneSession* phone_ = nullptr;
    FileBrowserGroup* fileBrowser_ = nullptr;
    std::unique_ptr<SoundPlayer> player_;
};

// Applies one section of a language file to a window: labelled edits get their label's caption,
// menu items their caption, tab pages their tab caption, other controls their text.
void ApplyLanguage(QWidget* window, const IniFile& language, const QString& section);

// A line edit with a label above it, as a labelled edit: the language file sets the label.
QLineEdit* MakeLabelledEdit(QWidget* parent, const QString& name, const QString& caption, QLabel** label = nullptr);

}  // namespace quillon
