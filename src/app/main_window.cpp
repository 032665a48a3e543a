/*
 * Builds and runs the main window of the firmware editor: its menus, a five-panel status bar, the
 * tabbed pages and the shared workspace ws_ that they read. The constructor only builds widgets.
 * FormShow must run next, once, to load messages, settings, phone models and the language file,
 * and it returns false when no phone model can be used. Menu items are found by object name, which
 * is also what the settings and language files store. Long jobs raise ws_.longJobs, and
 * LongJobsChanged greys commands while any runs. FormClose writes settings, settles pending
 * changes, then tears down playback, phone, pages and firmware.
 */
#include "app/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QUrl>
#include <iostream>

#include "app/about_dialog.h"
#include "app/app_progress.h"
#include "app/compare_dialog.h"
#include "app/elided_label.h"
#include "app/file_browser_group.h"
#include "app/free_space_commands.h"
#include "app/grid.h"
#include "app/page.h"
#include "app/pages.h"
#include "app/phone_session.h"
#include "app/replace_image_dialog.h"
#include "app/save_changes.h"
#include "app/textconv.h"
#include "core/paths.h"
#include "core/text.h"
#include "java/jad.h"
#include "sounds/player.h"

namespace quillon {

namespace {
// These are the starting widths of the five status panels in px. FitStatusPanels never makes a
// panel narrower than this, and widens it no further than kPanelMaxWidth.
constexpr int kPanelWidths[5] = {128, 128, 150, 150, 128};
constexpr int kPanelMaxWidth = 200;
// The tab captions are in page order and match the index CreatePage receives. '&&' shows as one
// '&' in a tab caption, since a single '&' marks a mnemonic.
const char* const kPageCaptions[MainWindow::kPageCount] = {
    "Images",          "Strings",          "Sounds",           "Firmware Profile Creator",
    "s3 Converter",    "Extended Mode!",   "Patch Creator&&Porter", "Animation editor",
    "File Manager",    "OnLine Tools"};
}  // namespace

// Creates a line edit and its caption label, both under parent, and links them through the
// quillonLabel property. ApplyLanguage then gives the translated text for the edit's name to the
// label and leaves the edit's content alone. The label is also returned through label when that
// pointer is non-null.
QLineEdit* MakeLabelledEdit(QWidget* parent, const QString& name, const QString& caption, QLabel** label) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name + "Label");
    l->setBuddy(edit);
    edit->setProperty("quillonLabel", QVariant::fromValue<QObject*>(l));
    if (label) *label = l;
    return edit;
}

// Sets the texts of every action, menu and widget below window from section, looking each up by
// its object name. Objects with no name, or with no non-empty entry, keep their text, and a
// missing section changes nothing.
void ApplyLanguage(QWidget* window, const IniFile& language, const QString& section) {
    const std::string sec = section.toStdString();
    if (!language.HasSection(sec)) return;
    auto valueOf = [&](const QObject* o) -> QString {
        if (o->objectName().isEmpty()) return {};
        return ToQ(language.Read(sec, o->objectName().toStdString()));
    };
    for (QAction* a : window->findChildren<QAction*>()) {
        QString v = valueOf(a);
        if (!v.isEmpty()) a->setText(v);
    }
    for (QMenu* m : window->findChildren<QMenu*>()) {
        QString v = valueOf(m);
        if (!v.isEmpty()) m->setTitle(v);
    }
    for (QWidget* w : window->findChildren<QWidget*>()) {
        QString v = valueOf(w);
        if (v.isEmpty()) continue;
        // The label link is checked first, so a labelled edit never has its contents replaced. The
        // order of the casts decides which text a widget of several kinds gets.
        if (auto* label = qobject_cast<QLabel*>(w->property("quillonLabel").value<QObject*>())) {
            label->setText(v);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            b->setText(v);
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            g->setTitle(v);
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            l->setText(v);
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            e->setText(v);
        } else if (auto* grid = qobject_cast<QTableView*>(w)) {
            SetGridHeaders(grid, v);
        } else if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget())) {
            if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) tabs->setTabText(tabs->indexOf(w), v);
        }
    }
}

MainWindow::MainWindow(StartOptions options)
    : options_(std::move(options)), player_(std::make_unique<SoundPlayer>()) {
    // The library reports the end of playback from its own thread; the stop runs on this one.
    player_->SetEventPoster([this](std::function<void()> stop) {
        // The call is queued so stop runs later on the thread that owns the window, not inside the
        // library's callback.
        QMetaObject::invokeMethod(this, std::move(stop), Qt::QueuedConnection);
    });
    ws_.programFolder = ResolveProgramFolder(options_.home, ExecutableFolder());
    caption_ = Msg(1);
    if (options_.prompts) {
        prompts_ = options_.prompts;
    } else {
        // Prompts passed in options_ are used as given and are not owned. Without them, the window
        // owns Qt ones that are handed a pointer to caption_.
        ownPrompts_ = std::make_unique<QtPrompts>(this, &caption_);
        prompts_ = ownPrompts_.get();
    }
    // The defaults for showModal and openDocument are filled in here, so every later call can
    // invoke them without a null check.
    if (!options_.showModal) options_.showModal = [](QDialog& d) { return d.exec(); };
    if (!options_.openDocument)
        options_.openDocument = [](const QString& f) { QDesktopServices::openUrl(QUrl::fromLocalFile(f)); };
    FormCreate();
}

MainWindow::~MainWindow() {
    // If the window was never closed, FormClose is tried. When it refuses, on Cancel or a failed
    // save, the firmware is closed anyway. The callback is then cleared so ws_ keeps no lambda
    // that captures this.
    if (!closed_ && !FormClose()) ws_.CloseFirmware();
    ws_.longJobsChanged = nullptr;
}

QString MainWindow::Msg(int n) const { return ToQ(ws_.messages[n]); }

QAction* MainWindow::FindAction(const QString& name) const { return findChild<QAction*>(name); }

void MainWindow::RegisterLanguageForm(const QString& section, QWidget* form) { languageForms_.push_back({section, form}); }

// The tag goes into data(), which N7Click and MIma3smwemugsmClick read back. The group keeps at
// most one of its actions checked.
QAction* MainWindow::AddRadio(QMenu* menu, QActionGroup* group, const QString& name, const QString& caption, int tag) {
    auto* a = new QAction(caption, menu);
    a->setObjectName(name);
    a->setCheckable(true);
    a->setData(tag);
    group->addAction(a);
    menu->addAction(a);
    return a;
}

void MainWindow::BuildMenus() {
    auto action = [this](QMenu* menu, const QString& name, const QString& caption) {
        auto* a = new QAction(caption, menu);
        a->setObjectName(name);
        menu->addAction(a);
        return a;
    };
    // The object names given here are the keys of the language file's Form1 section and the values
    // stored in the settings.
    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("MIFile");
    QAction* open = action(file, "MIOpen", "Open Firmware...");
    open->setShortcut(QKeySequence("Ctrl+O"));
    connect(open, &QAction::triggered, this, &MainWindow::MIOpenClick);
    action(file, "MIOpenDescription", "Open Firmware Description")->setVisible(false);
    action(file, "MISaveDescription", "Save Firmware Description")->setVisible(false);
    connect(action(file, "MISaveAllchanges", "Save All changes in Firmware"), &QAction::triggered, this,
            &MainWindow::MISaveAllchangesClick);
    connect(action(file, "MICompare", "Compare with Firmware..."), &QAction::triggered, this,
            &MainWindow::MICompareClick);
    file->addSeparator();
    QAction* exit = action(file, "MIExit", "Exit");
    exit->setShortcut(QKeySequence("Ctrl+X"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* optionsMenu = menuBar()->addMenu("Options");
    optionsMenu->setObjectName("MIOptions");
    phoneModelMenu_ = optionsMenu->addMenu("Phone Model");
    phoneModelMenu_->setObjectName("MIPhoneModel");
    phoneModelGroup_ = new QActionGroup(this);
    // The separator is the insertion point for the phone models that FormShow adds, so they appear
    // above it.
    phoneModelSeparator_ = phoneModelMenu_->addSeparator();
    phoneModelSeparator_->setObjectName("N7");
    autoPhoneModel_ = action(optionsMenu, "MIAutoPhoneModel", "Autochange Phone Model on Open");
    autoPhoneModel_->setCheckable(true);
    QMenu* fm = optionsMenu->addMenu("File Manager");
    fm->setObjectName("MIFileManagerOptions");
    autoRefresh_ = action(fm, "MIAutoRefresh", "Auto Refresh List");
    autoRefresh_->setCheckable(true);
    portMenu_ = fm->addMenu("COM Port");
    portMenu_->setObjectName("MIPhonePort");
    baudMenu_ = fm->addMenu("BaudRate");
    baudMenu_->setObjectName("MIBaudRate");
    auto* baudGroup = new QActionGroup(this);
    // The radio tags run 1 to 4 in this order. FormShow and WriteSettingsBack use the object
    // names, not the captions.
    const std::pair<const char*, const char*> bauds[] = {
        {"B57600", "57600"}, {"B115200", "115200"}, {"B230400", "128000"}, {"B460800", "256000"}};
    int tag = 0;
    for (auto [name, caption] : bauds) AddRadio(baudMenu_, baudGroup, name, caption, ++tag);
    FindAction("B115200")->setChecked(true);
    timeOutMenu_ = fm->addMenu("Time Out");
    timeOutMenu_->setObjectName("MITimeOut");
    auto* timeGroup = new QActionGroup(this);
    // This adds seven items, 1000 to 4000 ms in 500 ms steps. Each is tagged with its own
    // milliseconds and named like ms2500.
    for (int ms = 1000; ms <= 4000; ms += 500)
        AddRadio(timeOutMenu_, timeGroup, QString("ms%1").arg(ms), QString("%1 ms").arg(ms), ms);
    FindAction("ms1500")->setChecked(true);
    playerMenu_ = optionsMenu->addMenu("Play MMF with");
    playerMenu_->setObjectName("MIPlayMMF");
    auto* playerGroup = new QActionGroup(this);
    AddRadio(playerMenu_, playerGroup, "MIma3smwemugsm", "ma3smwemu_gsm", 1)->setChecked(true);
    AddRadio(playerMenu_, playerGroup, "MIM5EmuSmw5", "M5_EmuSmw5 (new)", 2);
    AddRadio(playerMenu_, playerGroup, "MIExternalplayer", "External player...", 3);
    // Each item passes itself, so one handler reads the chosen player from the action's tag (1, 2
    // or 3).
    for (QAction* item : playerGroup->actions())
        connect(item, &QAction::triggered, this, [this, item] { MIma3smwemugsmClick(item); });

    resourcesMenu_ = menuBar()->addMenu("Resources");
    resourcesMenu_->setObjectName("MIResources");
    connect(action(resourcesMenu_, "MIFindAllResources", "Find All Resources"), &QAction::triggered, this,
            &MainWindow::MIFindAllResourcesClick);
    resourcesMenu_->addSeparator();
    action(resourcesMenu_, "MIFindFreeSpace", "Find Free Space");
    action(resourcesMenu_, "MIDisplayMemory", "Display Free Memory Status");
    action(resourcesMenu_, "MICreatePatchFreeSpace", "Create Patch for Free Space");
    action(resourcesMenu_, "MIClearFreeSpace", "Clear Free Space");

    QMenu* tools = menuBar()->addMenu("Tools");
    tools->setObjectName("MITools");
    connect(action(tools, "MICreateCorrectJAD", "Create/Correct .JAD file"), &QAction::triggered, this,
            &MainWindow::MICreateCorrectJADClick);

    fileManagerMenu_ = menuBar()->addMenu("File Manager");
    fileManagerMenu_->setObjectName("MIFileManager");
    action(fileManagerMenu_, "MIConnect", "Connect to Phone");
    action(fileManagerMenu_, "MIDisconnect", "Disconnect");
    // PageControl1Change shows this menu only on pages 8 and 9.
    fileManagerMenu_->menuAction()->setVisible(false);

    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("MIHelp");
    connect(action(help, "MIAbout", "About"), &QAction::triggered, this, [this] { ShowModal(*about_); });
    connect(action(help, "MIWhatsNew", "What's New?"), &QAction::triggered, this, &MainWindow::MIWhatsNewClick);
}

void MainWindow::BuildStatusBar() {
    auto* bar = new QStatusBar(this);
    bar->setObjectName("StatusBar");
    bar->setSizeGripEnabled(false);
    setStatusBar(bar);
    auto* strip = new QWidget(bar);
    strip->setObjectName("StatusPanels");
    // The panels are placed by hand inside strip. With the start widths they sit at x 0, 128, 256,
    // 406 and 556, and strip is 684 px wide.
    int x = 0, height = 22;
    for (int i = 0; i < 5; ++i) {
        panels_[i] = new ElidedLabel(strip);
        panels_[i]->setObjectName(QString("StatusPanel%1").arg(i));
        panels_[i]->setFrameShape(QFrame::StyledPanel);
        panels_[i]->setGeometry(x, 0, kPanelWidths[i], height);
        x += kPanelWidths[i];
    }
    strip->setFixedSize(x, height);
    panels_[0]->setText("Disconnected");
    bar->addWidget(strip);
    // However long the line, it gets the rest of the bar and no more; the tooltip has it whole.
    result_ = new ElidedLabel(bar);
    result_->setObjectName("StatusResult");
    bar->addWidget(result_, 1);
    // Over panels 1 and 2, hidden except while a long operation shows progress on it.
    pbStatus_ = new QProgressBar(strip);
    pbStatus_->setObjectName("PBStatus");
    pbStatus_->setGeometry(kPanelWidths[0], 1, kPanelWidths[1] + kPanelWidths[2], height - 2);
    pbStatus_->setTextVisible(false);
    pbStatus_->setValue(0);
    pbStatus_->hide();
}

void MainWindow::SetStatusText(int n, const QString& text) {
    panels_[n]->setText(text);
    // A panel widens only so far; the tooltip has the whole text.
    panels_[n]->setToolTip(text);
    FitStatusPanels();
}

void MainWindow::FitStatusPanels() {
    // Each panel keeps its width unless its text needs more, up to a cap that keeps the five of
    // them narrower than any screen the window is used on; the panels after it move along.
    int x = 0;
    const int height = panels_[0]->height();
    for (int i = 0; i < 5; ++i) {
        ElidedLabel* p = panels_[i];
        // For example, panel 1 starts at 128 px: text needing 260 px gets 200, and text needing 90
        // px keeps 128.
        const int width = std::max(kPanelWidths[i], std::min(p->FullWidth(), kPanelMaxWidth));
        p->setGeometry(x, 0, width, height);
        x += width;
    }
    panels_[0]->parentWidget()->setFixedSize(x, height);
    // The progress bar is laid out again over the new panels 1 and 2, so it still covers both
    // exactly.
    pbStatus_->setGeometry(panels_[1]->x(), 1, panels_[1]->width() + panels_[2]->width(), height - 2);
}

void MainWindow::BuildPages() {
    pageControl_ = new QTabWidget(this);
    pageControl_->setObjectName("PageControl1");
    setCentralWidget(pageControl_);
    for (int i = 0; i < kPageCount; ++i) {
        // Pages are created in caption order and stored by index, which PageControl1Change and
        // OpenGivenFile rely on.
        pages_[i] = CreatePage(*this, i);
        pageControl_->addTab(pages_[i], kPageCaptions[i]);
    }
    // This is connected after the tabs are added, so the currentChanged emitted when the first tab
    // is added does not reach PageControl1Change during construction.
    connect(pageControl_, &QTabWidget::currentChanged, this, &MainWindow::PageControl1Change);
}

void MainWindow::FormCreate() {
    setWindowTitle("Quillon");
    setAcceptDrops(true);
    resize(1200, 760);
    BuildMenus();
    BuildStatusBar();
    // The phone session takes the port, baud and time-out menus, so the menus are built first.
    phone_ = new PhoneSession(*this, portMenu_, baudMenu_, timeOutMenu_);
    // Hidden until a page that shows it is entered.
    fileBrowser_ = new FileBrowserGroup(this);
    fileBrowser_->hide();
    BuildPages();
    about_ = new AboutDialog(this);
    // An empty string means success. The scratch area is started only when the subfolders could be
    // made, and either failure is reported without stopping the start.
    std::string why = CreateProgramSubfolders(ws_.programFolder);
    if (why.empty()) why = ws_.StartScratch();
    if (!why.empty()) prompts_->Warning(Msg(14) + "\n" + Utf8ToQ(why));
    // This is set only now that the menus and pages that LongJobsChanged touches exist.
    ws_.longJobsChanged = [this] { LongJobsChanged(); };
    ws_.stopSearch = false;
    ws_.freeSpace.Clear();
    WireFreeSpaceCommands(*this);
    WireImageDialogs(*this);
}

bool MainWindow::FormShow() {
    // The body runs once; any later call returns true at once without reloading anything.
    if (started_) return true;
    started_ = true;
    // The messages are loaded before the rest of the start calls Msg, and the caption is refreshed
    // from them.
    ws_.messages = Messages();
    caption_ = Msg(1);
    const std::string iniPath = (ws_.programFolder / "Quillon.ini").string();
    settings_ = IniFile(iniPath);
    // The About window appears on a first start, meaning there is no settings file or Installed is
    // not 1. The flag is written right after, and a failed write is only logged.
    if (!settings_.Exists() || settings_.Read("Main", "Installed") != "1") ShowModal(*about_);
    std::string why = settings_.Write("Main", "Installed", "1");
    if (!why.empty()) std::cerr << "quillon: " << why << "\n";

    phone_->AddOtherDevice(Utf8ToQ(settings_.Read("Main", "PhoneOtherDevice")));
    // Each key names an item of its own menu only: the settings file must not click anything else.
    const std::pair<const char*, QMenu*> stored[] = {
        {"PhoneCOMPort", portMenu_}, {"PhoneBaudRate", baudMenu_}, {"PhoneTimeOut", timeOutMenu_}};
    // ClickByName ignores empty names and names that are not in that menu.
    for (auto [key, menu] : stored) ClickByName(menu, Utf8ToQ(settings_.Read("Main", key)));
    autoRefresh_->setChecked(settings_.Read("Main", "FileManagerAutoRefresh") == "1");
    externalPlayer_ = ToQ(settings_.Read("Main", "ExternalPlayer"));
    QString player = Utf8ToQ(settings_.Read("Main", "DefaultPlayer"));
    if (QAction* p = FindAction(player); p && playerMenu_->actions().contains(p)) p->setChecked(true);
    // The checked emulator is loaded even when the settings name none, so a double click on a
    // melody plays on a first start; the external player is only checked (no program dialog).
    if (QAction* checked = FindAction(CheckedName(playerMenu_)); checked && checked->data().toInt() != 3)
        MIma3smwemugsmClick(checked);

    PhoneModelList list = ReadPhoneModels(settings_);
    if (list.models.empty()) {
        startError_ = QString("Quillon cannot start: %1 ").arg(Utf8ToQ(iniPath));
        if (!list.phoneModelsPresent)
            startError_ += "has no PhoneModels key in its [Main] section.";
        else
            startError_ += "lists no valid phone model (" + ToQ(Trim(settings_.Read("Main", "PhoneModels"))) + ").";
        for (const auto& s : list.skipped) startError_ += "\n" + ToQ(s);
        std::cerr << startError_.toStdString() << "\n";
        prompts_->Warning(startError_);
        return false;
    }
    ws_.models = list.models;
    int tag = 0;
    for (const auto& m : ws_.models) {
        auto* item = new QAction(ToQ(m.fullName), phoneModelMenu_);
        item->setObjectName("MI" + ToQ(m.fullName));
        item->setCheckable(true);
        item->setData(++tag);
        phoneModelGroup_->addAction(item);
        phoneModelMenu_->insertAction(phoneModelSeparator_, item);
        connect(item, &QAction::triggered, this, [this, item] { N7Click(item); });
    }
    // The first model is selected first so one is always chosen. The stored one then replaces it
    // when it names an item of this menu.
    N7Click(phoneModelGroup_->actions().first());
    if (QAction* stored = FindAction(Utf8ToQ(settings_.Read("Main", "PhoneModel")));
        stored && phoneModelGroup_->actions().contains(stored))
        N7Click(stored);
    autoPhoneModel_->setChecked(settings_.Read("Main", "AutoPhoneModel") == "auto");
    // The pictures' zoom ("1x", "2x", "4x", "Fit") as the user left it.
    if (auto* zoom = findChild<QComboBox*>("CBImageZoom")) {
        // findText gives -1 for a stored text that matches no item, and the current zoom is kept.
        const int stored = zoom->findText(Utf8ToQ(settings_.Read("Main", "ImageZoom")));
        if (stored >= 0) zoom->setCurrentIndex(stored);
    }

    std::string languageName = settings_.Read("Main", "Language");
    if (!languageName.empty()) {
        IniFile language((ws_.programFolder / languageName).string());
        // The language file name is taken relative to the program folder; a missing file leaves
        // the built-in texts.
        if (language.Exists()) ApplyLanguageFile(language);
    }
    SetOutputRefusalTexts(QToUtf8(Msg(300)), QToUtf8(Msg(301)), QToUtf8(Msg(302)));
    // Headers such as "Индекс" and "Тип" are wider than the columns their grids start with.
    std::vector<QWidget*> windows{this};
    for (auto& [section, form] : languageForms_) windows.push_back(form);
    // This runs after the language is applied, so the columns fit the translated headers, for the
    // main window and every registered form.
    for (QWidget* w : windows)
        for (QTableView* grid : w->findChildren<QTableView*>()) FitColumnsToHeaders(grid);
    return true;
}

void MainWindow::ApplyLanguageFile(const IniFile& language) {
    // The main window's texts come from section Form1 and each registered form's from its own
    // section. The messages are replaced after that, so caption_ and the refusal texts take the
    // translated ones.
    ApplyLanguage(this, language, "Form1");
    for (auto& [section, form] : languageForms_) ApplyLanguage(form, language, section);
    ws_.messages.ApplyLanguage(language);
    caption_ = Msg(1);
    // Engine refusals of an output reach the user in the window's language.
    SetOutputRefusalTexts(QToUtf8(Msg(300)), QToUtf8(Msg(301)), QToUtf8(Msg(302)));
    // The pages are told last, when every text they may read back is already translated.
    for (Page* p : pages_) p->LanguageApplied();
}

void MainWindow::ClickByName(QMenu* menu, const QString& name) {
    if (name.isEmpty()) return;
    if (QAction* a = FindAction(name); a && menu->actions().contains(a)) {
        // trigger() toggles a checkable action. So the action is checked before the trigger, for
        // any handler reading its state, and checked again after, in case the toggle unchecked it.
        if (a->isCheckable())
            a->setChecked(true);
        a->trigger();
        if (a->isCheckable()) a->setChecked(true);
    }
}

void MainWindow::N7Click(QAction* item) {
    if (!item || item == phoneModelSeparator_) return;
    int tag = item->data().toInt();
    // The tag is a 1-based index into ws_.models: tag 3 selects ws_.models[2]. Tags outside 1 to
    // the model count are ignored.
    if (tag < 1 || tag > static_cast<int>(ws_.models.size())) return;
    item->setChecked(true);
    ws_.model = SelectedModel::From(ws_.models[tag - 1]);
    // Panel 1 shows the model only while panel 0 still says Disconnected.
    if (panels_[0]->text() == "Disconnected") panels_[1]->setText("Phone Model: " + ToQ(ws_.model.name));
}

void MainWindow::MIma3smwemugsmClick(QAction* item) {
    if (!item) return;
    item->setChecked(true);
    // Any playback is stopped and the current emulator unloaded before the new choice takes
    // effect, including the external one.
    player_->Stop();
    player_->Unload();
    const auto choice = static_cast<PlayerChoice>(item->data().toInt());
    if (choice == PlayerChoice::External) {
        QString program = prompts_->PickProgram();
        // With no program picked, the choice falls back to the first emulator item (tag 1), which
        // then loads it. With a program, only its path is kept and no library is loaded.
        if (program.isEmpty())
            MIma3smwemugsmClick(FindAction("MIma3smwemugsm"));
        else
            externalPlayer_ = program;
        return;
    }
    // The program folder first (as the settings place it), then beside the program and in its
    // private library folder.
    std::vector<std::filesystem::path> folders{ws_.programFolder};
    for (auto& f : ModuleFolders(ExecutableFolder())) folders.push_back(std::move(f));
    const auto result = player_->LoadEmulator(choice, folders);
    noLibrary_.clear();
    const QString name = Utf8ToQ(EmulatorLibraryName(choice));
    // noLibrary_ keeps the reason that WhyNothingPlays reports. It stays empty when the library
    // loaded, lists the folders searched when it is missing, and holds the loader error when
    // loading failed; that error is also logged and shown.
    switch (result) {
        case SoundPlayer::LoadResult::Loaded:
            return;
        case SoundPlayer::LoadResult::Missing: {
            // Nothing to say yet: a melody that does not play says why.
            QStringList where;
            for (const auto& f : folders) where << QDir::toNativeSeparators(Utf8ToQ(f.string()));
            noLibrary_ = Msg(461).arg(name, where.join(", "));
            return;
        }
        case SoundPlayer::LoadResult::Failed:
            noLibrary_ = Msg(462).arg(name, Utf8ToQ(player_->LastError()));
            std::cerr << "quillon: " << player_->LastError() << "\n";
            prompts_->Notice(Utf8ToQ(LibraryLoadFailureText(EmulatorLibraryName(choice))));
            return;
    }
}

void MainWindow::ShowResult(const QString& line) {
    result_->setText(line);
    result_->setToolTip(line);
}

QString MainWindow::LastResult() const { return result_->text(); }

QString MainWindow::WhyNothingPlays() const {
    // With no library loaded, this gives the stored load reason, or a general message when there
    // is none; otherwise it gives the player's last error.
    if (!player_->Loaded()) return noLibrary_.isEmpty() ? Msg(463) : noLibrary_;
    return Utf8ToQ(player_->LastError());
}

bool MainWindow::ExternalPlayerChosen() const {
    QAction* external = FindAction("MIExternalplayer");
    return external && external->isChecked();
}

void MainWindow::RunExternalPlayer(const QString& file) {
    // Runs externalPlayer_ on file and waits in a local event loop until the program ends. A
    // failure to start also ends the wait; other errors keep waiting for finished.
    QProcess process;
    process.setProgram(externalPlayer_);
    process.setArguments({file});
    QEventLoop wait;
    connect(&process, &QProcess::finished, &wait, &QEventLoop::quit);
    connect(&process, &QProcess::errorOccurred, &wait, [&wait](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) wait.quit();
    });
    {
        // The window keeps painting while the player runs, but takes no command meanwhile.
        AppProgress busy(nullptr, ws_);
        menuBar()->setEnabled(false);
        pageControl_->setEnabled(false);
        process.start();
        if (process.state() != QProcess::NotRunning) wait.exec();
        menuBar()->setEnabled(true);
        pageControl_->setEnabled(true);
    }
    if (process.error() == QProcess::FailedToStart)
        prompts_->Warning(Msg(170).arg(QDir::toNativeSeparators(externalPlayer_), process.errorString()));
    // file is deleted afterwards, whether the player ran to its end or could not start.
    QFile::remove(file);
}

void MainWindow::MIOpenClick() {
    // Opening is refused while a long job runs, and an empty path means the dialog was cancelled.
    if (Busy()) return;
    QString path = prompts_->OpenFile("BIN file|*.bin");
    if (path.isEmpty()) return;
    OpenFirmwarePath(path);
}

bool MainWindow::SettlePendingChanges() {
    // There is nothing to settle with no firmware or an empty journal. Yes returns the save's
    // success, so a failed save keeps the caller from going on. No goes on without saving, and
    // Cancel returns false.
    if (!ws_.firmwareOpen || ws_.journal.Empty()) return true;
    switch (prompts_->QuestionCancel(Msg(12))) {
        case Prompts::Answer::kYes:
            return SaveAllChangesAndReport(*this);
        case Prompts::Answer::kNo:
            return true;
        case Prompts::Answer::kCancel:
            break;
    }
    return false;
}

bool MainWindow::OpenFirmwarePath(const QString& path) {
    if (Busy()) return false;
    // Another window may hold this dump; find out before the pending changes are settled.
    if (!SettlePendingChanges()) return false;
    // A non-empty reason means the open failed. The warning names the path and the reason, and the
    // pages are not told.
    std::string why = ws_.OpenFirmware(QToUtf8(path));
    if (!why.empty()) {
        prompts_->Warning(Msg(89).arg(QDir::toNativeSeparators(path), Utf8ToQ(why)));
        return false;
    }
    setWindowTitle("Quillon - " + QFileInfo(path).fileName());
    // Each page is told of the new firmware before the window's own follow-up steps run.
    for (Page* p : pages_) p->FirmwareOpened();
    FirmwareOpenedSteps();
    return true;
}

void MainWindow::OpenGivenFile(const QString& path) {
    // Any path not ending in .spf, in any letter case, is opened as a firmware dump.
    if (!path.endsWith(".spf", Qt::CaseInsensitive)) {
        OpenFirmwarePath(path);
        return;
    }
    // Page 6 is the patch page. For a patch file the window only switches there and reports the
    // path on the result line.
    pageControl_->setCurrentIndex(6);
    ShowResult(Msg(475).arg(QDir::toNativeSeparators(path)));
}

void MainWindow::MICompareClick() {
    if (Busy() || !ws_.firmwareOpen) return;
    const QString path = prompts_->OpenFile("BIN file|*.bin");
    if (path.isEmpty()) return;
    CompareDialog dialog(*this, this);
    // The dialog is shown only when the comparison returns no error.
    if (std::string why = dialog.Compare(QToUtf8(path)); !why.empty()) {
        prompts_->Warning(Msg(89).arg(QDir::toNativeSeparators(path), Utf8ToQ(why)));
        return;
    }
    options_.showModal(dialog);
}

void MainWindow::MISaveAllchangesClick() {
    if (!ws_.firmwareOpen || Busy()) return;
    if (!prompts_->Question(Msg(12))) return;
    SaveAllChangesAndReport(*this);
    // The pages are told after the save, whatever its result.
    for (Page* p : pages_) p->PendingChangesChanged();
}

void MainWindow::MICreateCorrectJADClick() {
    const QString jar = prompts_->OpenFile("Java JAR file|*.jar");
    if (jar.isEmpty()) return;
    // The manifest is read straight from the archive: no scratch file to leave behind.
    const JadResult r = CreateCorrectJad(QToUtf8(jar));
    // A failed write is reported apart from other errors, with the path of the .jad that could not
    // be written.
    if (r.writeFailed) {
        prompts_->Warning(Msg(430).arg(Utf8ToQ(r.jadPath), Utf8ToQ(r.error)));
        return;
    }
    if (!r.error.empty()) {
        prompts_->Warning(Msg(250) + "\n" + Utf8ToQ(r.error));
        return;
    }
    ShowResult(Msg(468).arg(QDir::toNativeSeparators(Utf8ToQ(r.jadPath))));
}

void MainWindow::MIWhatsNewClick() {
    options_.openDocument(Utf8ToQ((ws_.programFolder / "WhatsNew.txt").string()));
}

void MainWindow::PageControl1Change(int index) {
    for (Page* p : pages_) p->AnyTabChanged();
    // The File Manager menu shows only on pages 8 and 9.
    fileManagerMenu_->menuAction()->setVisible(index == 8 || index == 9);
    player_->Stop();
    if (index >= 0 && index < kPageCount) {
        // The "File Manager" page uploads several files at once; the others take one.
        if (QWidget* slot = pages_[index]->FileBrowserSlot()) fileBrowser_->PlaceOn(slot, index == 8);
        // PlaceOn moves the browser onto the page's slot. While the browser is still a direct
        // child of the window it stays hidden.
        if (fileBrowser_->parentWidget() != this) fileBrowser_->show();
    }
    switch (index) {
        // Entering page 0 or 4 saves the search cursor, and entering page 1 restores the saved
        // one.
        case 0:
            ws_.savedSearchCursor = ws_.searchCursor;
            break;
        case 1:
            ws_.searchCursor = ws_.savedSearchCursor;
            break;
        case 4:
            ws_.savedSearchCursor = ws_.searchCursor;
            break;
        default:
            break;
    }
    // Entered runs last, after the browser is placed and the search cursor is set.
    if (index >= 0 && index < kPageCount) pages_[index]->Entered();
}

QString MainWindow::CheckedName(QMenu* menu) const {
    // Returns the first checked action's object name, or an empty name when no action is checked.
    for (QAction* a : menu->actions())
        if (a->isCheckable() && a->isChecked()) return a->objectName();
    return {};
}

void MainWindow::WriteSettingsBack() {
    // Before FormShow the settings are not loaded, so nothing is written back.
    if (!started_) return;
    auto put = [this](const char* key, const QString& value) {
        std::string why = settings_.Write("Main", key, FromQ(value));
        if (!why.empty()) std::cerr << "quillon: " << why << "\n";
    };
    put("PhoneModel", CheckedName(phoneModelMenu_));
    // Only a port the user chose: a default kept here would be connected to unasked next time.
    if (phone_->PortChosen()) put("PhoneCOMPort", CheckedName(portMenu_));
    put("PhoneBaudRate", CheckedName(baudMenu_));
    put("PhoneTimeOut", CheckedName(timeOutMenu_));
    put("PhoneOtherDevice", phone_->OtherDevice());
    put("FileManagerAutoRefresh", autoRefresh_->isChecked() ? "1" : "0");
    put("DefaultPlayer", CheckedName(playerMenu_));
    put("ExternalPlayer", externalPlayer_);
    put("AutoPhoneModel", autoPhoneModel_->isChecked() ? "auto" : "none");
    if (auto* zoom = findChild<QComboBox*>("CBImageZoom")) put("ImageZoom", zoom->currentText());
}

bool MainWindow::FormClose() {
    // Settings are written before the question, so they are kept even when the close is cancelled.
    WriteSettingsBack();
    // A save that fails, or Cancel, keeps the window open with every pending change (and the
    // phone connected, the melody playing).
    if (!SettlePendingChanges()) return false;
    closed_ = true;
    // The teardown order is fixed: playback stops, the phone shuts down, the pages see the
    // firmware closed, then the library is unloaded and the firmware closed.
    player_->Stop();
    phone_->Shutdown();
    for (Page* p : pages_) p->FirmwareClosed();
    player_->Unload();
    ws_.CloseFirmware();
    return true;
}

void MainWindow::closeEvent(QCloseEvent* e) {
    if (Busy()) {
        // The job's loop runs below this event; it ends at its next block, and the close follows.
        ws_.stopSearch = true;
        closeWhenIdle_ = true;
        e->ignore();
        return;
    }
    // closed_ is set once FormClose has succeeded, so any later close is accepted without asking
    // again.
    if (closed_ || FormClose())
        e->accept();
    else
        e->ignore();
}

bool MainWindow::Busy() const { return ws_.longJobs > 0; }

void MainWindow::LongJobsChanged() {
    const bool idle = !Busy();
    // These three actions come from BuildMenus; FindAction would return null for a name not made
    // there.
    for (const char* name : {"MIOpen", "MISaveAllchanges", "MIExit"}) FindAction(name)->setEnabled(idle);
    resourcesMenu_->menuAction()->setEnabled(idle);
    // Other pages hold commands that convert or scan too; the job's own page keeps its Stop button.
    for (int i = 0; i < kPageCount; ++i)
        if (i != pageControl_->currentIndex()) pageControl_->setTabEnabled(i, idle);
    if (idle && closeWhenIdle_) {
        closeWhenIdle_ = false;
        // The call is queued, so the close runs after the job's loop has returned instead of
        // inside it.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
    // Only drags that carry URLs are accepted, and none while a job runs.
    if (e->mimeData()->hasUrls() && !Busy()) e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* e) {
    if (Busy()) {
        e->ignore();
        return;
    }
    // Only the first local file among the dropped URLs is opened. A drop with no local file is
    // left unaccepted.
    for (const QUrl& url : e->mimeData()->urls()) {
        if (url.isLocalFile()) {
            OpenFirmwarePath(url.toLocalFile());
            e->acceptProposedAction();
            return;
        }
    }
}

}  // namespace quillon
