/*
 * Owns the serial connection to the phone and the menus that configure it. Menu actions store the
 * port, baud rate and time-out. Connect opens the port, wraps it in an AT channel and runs the
 * connect sequence, while Disconnect resets the phone and frees both. Phone work runs inside
 * nested Job objects, which keep Connect and Disconnect disabled and report BusyChanged while any
 * job is alive. Menu commands pass through Run and wait in a queue until the job count is zero.
 * When the last job ends, a phone found gone is disconnected.
 */
#include "app/phone_session.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <cstdlib>

#include "app/app_progress.h"
#include "app/main_window.h"
#include "app/textconv.h"
#include "phone/at_channel.h"
#include "phone/serial_port.h"

namespace quillon {

namespace {
// Baud menu actions are matched by object name against this table. An action not listed leaves
// baudRate_ unchanged.
const std::pair<const char*, int> kBaudRates[] = {
    {"B57600", 57600}, {"B115200", 115200}, {"B230400", 128000}, {"B460800", 256000}};

// "/dev/pts/3" -> "pts/3": what the menu shows of a device path.
QString DeviceCaption(const QString& path) {
    // Paths outside /dev show only their file name.
    return path.startsWith("/dev/") ? path.mid(5) : QFileInfo(path).fileName();
}
}  // namespace

PhoneSession::PhoneSession(MainWindow& main, QMenu* portMenu, QMenu* baudMenu, QMenu* timeOutMenu)
    : QObject(&main), main_(main), portMenu_(portMenu), portGroup_(new QActionGroup(this)) {
    for (QAction* a : baudMenu->actions()) {
        connect(a, &QAction::triggered, this, [this, a] {
            for (auto [name, rate] : kBaudRates)
                if (a->objectName() == name) baudRate_ = rate;
            a->setChecked(true);
        });
    }
    for (QAction* a : timeOutMenu->actions()) {
        connect(a, &QAction::triggered, this, [this, a] {
            // The time-out sits in each action's data. An open channel takes it at once, and a
            // later channel gets it in Connect.
            timeOut_ = a->data().toInt();
            if (channel_) channel_->SetTimeOut(timeOut_);
            a->setChecked(true);
        });
    }
    connect_ = main.FindAction("MIConnect");
    disconnect_ = main.FindAction("MIDisconnect");
    // Both menu commands go through Run, so they wait behind phone work in progress.
    connect(connect_, &QAction::triggered, this, [this] { Run([this] { MIConnectClick(); }); });
    connect(disconnect_, &QAction::triggered, this, [this] { Run([this] { MIDisconnectClick(); }); });
    BuildPortMenu();
}

PhoneSession::~PhoneSession() = default;

// Can run again at any time: the menu and the group are emptied before the found ports are listed.
void PhoneSession::BuildPortMenu() {
    portMenu_->clear();
    for (QAction* a : portGroup_->actions()) portGroup_->removeAction(a);
    for (const PortInfo& p : ListSerialPorts()) {
        auto* a = new QAction(QString::fromStdString(p.name), portMenu_);
        a->setObjectName("MI" + QString::fromStdString(p.name));
        a->setCheckable(true);
        // The data holds the device location, which COM11Click copies into device_.
        a->setData(QString::fromStdString(p.location));
        portGroup_->addAction(a);
        portMenu_->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { PortPicked(a); });
    }
    // The first device is the one chosen until the settings or the user say otherwise.
    if (!portGroup_->actions().isEmpty()) COM11Click(portGroup_->actions().first());
    portMenu_->addSeparator();
    auto* other = new QAction("Other device...", portMenu_);
    other->setObjectName("MIOtherDevice");
    portMenu_->addAction(other);
    connect(other, &QAction::triggered, this, [this] {
        // A cancelled dialog gives an empty path, for which AddOtherDevice adds nothing.
        const QString path = main_.Ask().OpenFile(main_.Msg(229) + "|*", "/dev");
        if (QAction* a = AddOtherDevice(path)) PortPicked(a);
        connectOnChoice_ = false;
    });
    // A choice menu closed without a pick leaves nothing pending.
    connect(portMenu_, &QMenu::aboutToHide, this, [this] {
        // The check waits one event-loop turn. If the menu is shown again by then, the pending
        // connect stays.
        QTimer::singleShot(0, this, [this] {
            if (!portMenu_->isVisible()) connectOnChoice_ = false;
        });
    });
}

QAction* PhoneSession::AddOtherDevice(const QString& path) {
    // An empty path adds nothing and returns null.
    if (path.isEmpty()) return nullptr;
    // Named by the user now or in the settings: a choice, not a default.
    portChosen_ = true;
    // A path already in the menu is selected again instead of being listed twice.
    for (QAction* a : portGroup_->actions()) {
        if (a->data().toString() == path) {
            COM11Click(a);
            return a;
        }
    }
    QString name = DeviceCaption(path);
    // Only letters and digits go into the object name. For example, "pts/3" gives the name
    // "MIpts_3" while the caption keeps "pts/3".
    for (QChar& c : name)
        if (!c.isLetterOrNumber()) c = '_';
    auto* a = new QAction(DeviceCaption(path), portMenu_);
    a->setObjectName("MI" + name);
    a->setCheckable(true);
    a->setData(path);
    portGroup_->addAction(a);
    // Above the separator, with the devices found.
    QAction* separator = nullptr;
    // The last separator found is used. With none, insertAction with null appends at the end.
    for (QAction* x : portMenu_->actions())
        if (x->isSeparator()) separator = x;
    portMenu_->insertAction(separator, a);
    connect(a, &QAction::triggered, this, [this, a] { PortPicked(a); });
    otherDevice_ = path;
    COM11Click(a);
    return a;
}

// Records the device and checks the action. The default exclusive QActionGroup unchecks the
// previous one.
void PhoneSession::COM11Click(QAction* item) {
    device_ = item->data().toString();
    item->setChecked(true);
}

// Any pick counts as a user choice. It connects only when ChoosePortThenConnect asked for that,
// and clearing the flag first makes one pick connect at most once.
void PhoneSession::PortPicked(QAction* item) {
    COM11Click(item);
    portChosen_ = true;
    if (!connectOnChoice_) return;
    connectOnChoice_ = false;
    Run([this] { MIConnectClick(); });
}

void PhoneSession::ChoosePortThenConnect(const QPoint& pos) {
    connectOnChoice_ = true;
    portMenu_->popup(pos);
}

// Runs the command at once when no job is alive and nothing waits. Otherwise it queues behind
// earlier requests, keeping their order.
void PhoneSession::Run(std::function<void()> command) {
    if (jobs_ == 0 && waiting_.empty()) {
        command();
        return;
    }
    waiting_.push_back(std::move(command));
}

void PhoneSession::RunWaiting() {
    // Nothing runs while a job is alive. The last Job's destructor schedules this again.
    if (jobs_ > 0 || waiting_.empty()) return;
    // The command leaves the queue before it runs, so a command that calls Run again queues behind
    // the rest.
    auto next = std::move(waiting_.front());
    waiting_.pop_front();
    next();
    // A command that did not talk to the phone started no job that would call us again.
    if (jobs_ == 0 && !waiting_.empty()) QTimer::singleShot(0, this, [this] { RunWaiting(); });
}

// Jobs nest: only the first one disables both menu actions and reports busy, and only the last one
// undoes that.
PhoneSession::Job::Job(PhoneSession& session, QProgressBar* bar)
    : session_(session), progress_(std::make_unique<AppProgress>(bar, session.main_.Ws())) {
    if (++session_.jobs_ == 1) {
        session_.connect_->setEnabled(false);
        session_.disconnect_->setEnabled(false);
        emit session_.BusyChanged(true);
    }
}

PhoneSession::Job::~Job() {
    // The progress is released before the count drops, so it is gone before the busy state ends
    // and queued commands start.
    progress_.reset();
    if (--session_.jobs_ == 0) {
        session_.connect_->setEnabled(true);
        session_.disconnect_->setEnabled(true);
        emit session_.BusyChanged(false);
        // A port that failed or a phone that stopped answering ends the connection: the status bar
        // must not go on naming a phone that is not there, and "Connect to Phone" must work again.
        session_.DisconnectIfGone();
        // Commands asked for meanwhile run once this one has fully returned.
        if (!session_.waiting_.empty())
            QTimer::singleShot(0, &session_, [s = &session_] { s->RunWaiting(); });
    }
}

Progress& PhoneSession::Job::Steps() { return *progress_; }

// Warns and returns true when AtErrorText finds an error in the reply. An empty text means no
// error and no warning.
bool PhoneSession::CheckAtError(const QString& message, const std::string& reply) {
    const std::string text = AtErrorText(reply, FromQ(message), main_.Ws().messages);
    if (text.empty()) return false;
    main_.Ask().Warning(ToQ(text));
    return true;
}

void PhoneSession::MIConnectClick() {
    if (connected_) return;
    Connect();
}

void PhoneSession::Connect() {
    // Panel 4 is emptied so an old permission hint does not stay.
    main_.SetStatusText(4, {});
    // A new port replaces any earlier one.
    port_ = std::make_unique<SerialPort>(device_.toStdString(), baudRate_);
    // Which device was tried, and where another is chosen.
    const QString failed = main_.Msg(31) + "\r\n" + main_.Msg(431).arg(device_.isEmpty() ? "-" : device_);
    // An empty device is refused even if opening reported no error.
    if (device_.isEmpty() || port_->Error() != PortError::kNone) {
        if (port_->PermissionDenied()) {
            main_.SetStatusText(4, main_.Msg(221));
            main_.StatusPanel(4)->setToolTip(main_.Msg(222));
        }
        port_.reset();
        main_.Ask().Warning(failed);
        return;
    }
    channel_ = std::make_unique<AtChannel>(*port_, main_.Ws().programFolder / "fileman.log");
    channel_->SetTimeOut(timeOut_);
    // How long the phone may take to write an upload into its flash; not in the menus.
    if (const int ms = std::atoi(main_.Settings().Read("Main", "PhoneUploadTimeOut").c_str()); ms >= 100)
        channel_->SetConfirmTimeOut(ms);
    // The pump processes window events while the channel waits for the phone.
    channel_->SetPump([] { QCoreApplication::processEvents(); });
    PhoneIdentity id;
    ConnectResult result;
    {
        // The job ends before the result is handled. connected_ is still false then, so its
        // DisconnectIfGone does nothing.
        Job job(*this, nullptr);
        result = ConnectSequence(*channel_, id, job.Steps(), [this](int attempt) {
            // For example, the status reads the device with attempt 2 of 5.
            main_.SetStatusText(0, main_.Msg(432).arg(device_).arg(attempt).arg(5));
        });
    }
    if (result != ConnectResult::kConnected) {
        // Any failure frees the channel and port, so the next Connect starts afresh.
        FreePort();
        main_.SetStatusText(0, "Disconnected");
        switch (result) {
            case ConnectResult::kStopped:  // the window is closing
            case ConnectResult::kConnected:
                break;
            case ConnectResult::kNoAnswer:
                main_.Ask().Warning(failed);
                break;
            case ConnectResult::kGarbled:
                main_.Ask().Warning(main_.Msg(31) + "\r\n" + main_.Msg(445).arg(device_));
                break;
            case ConnectResult::kMakerRefused:
                main_.Ask().Warning(main_.Msg(31) + "\r\n" + main_.Msg(446));
                break;
            case ConnectResult::kNotSupported:
                main_.Ask().Warning(main_.Msg(36));
                break;
        }
        return;
    }
    main_.SetStatusText(0, "Model: " + Utf8ToQ(id.model));
    main_.SetStatusText(1, "Firmware: " + Utf8ToQ(id.firmware));
    main_.SetStatusText(2, "IMEI: " + Utf8ToQ(id.imei));
    main_.SetStatusText(3, "IMSI: " + Utf8ToQ(id.imsi));
    // connected_ turns true only after all four status panels are filled.
    connected_ = true;
    emit ConnectedChanged(true);
}

void PhoneSession::MIDisconnectClick() {
    if (!connected_) return;
    Disconnect();
}

void PhoneSession::Disconnect() {
    // Cleared first so the DisconnectIfGone run by the job below cannot disconnect a second time.
    connected_ = false;
    // A phone that has gone would only cost one more time-out.
    if (!channel_->PhoneGone()) {
        Job job(*this, nullptr);
        ResetPhone(*channel_);
    }
    FreePort();
    // All five panels are emptied before panel 0 says Disconnected.
    for (int i = 0; i < 5; ++i) main_.SetStatusText(i, {});
    main_.SetStatusText(0, "Disconnected");
    emit ConnectedChanged(false);
}

void PhoneSession::DisconnectIfGone() {
    // Acts only between jobs, on a connection whose channel reports the phone gone.
    if (connected_ && jobs_ == 0 && channel_ && channel_->PhoneGone()) Disconnect();
}

void PhoneSession::Shutdown() {
    // Queued commands are dropped so none of them runs during shutdown.
    waiting_.clear();
    if (connected_) Disconnect();
}

void PhoneSession::FreePort() {
    channel_.reset();
    port_.reset();
}

}  // namespace quillon
