#pragma once
// The phone link of the window: the port, speed and time-out chosen in the menus, the connection
// ("Connect to Phone", "Disconnect") and its status panels, and the one-at-a-time rule for
// everything that talks to the phone. The "File Manager" and "OnLine Tools" pages share it.
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "core/progress.h"
#include "phone/file_manager.h"

class QAction;
class QActionGroup;
class QMenu;
class QProgressBar;

namespace quillon {

class AppProgress;
class AtChannel;
class MainWindow;
class SerialPort;

class PhoneSession : public QObject {
    Q_OBJECT
  public:
    PhoneSession(MainWindow& main, QMenu* portMenu, QMenu* baudMenu, QMenu* timeOutMenu);
    ~PhoneSession() override;

    // "COM Port": one radio item per serial device present ("MIttyUSB0"), then "Other device...".
    void BuildPortMenu();
    // A device that is not in the list (a pseudo-terminal, a Bluetooth link): gets an item of its
    // own, which is ticked. Returns it (null for an empty path).
    QAction* AddOtherDevice(const QString& path);
    // The device added through "Other device..." (kept in the settings), empty when none.
    QString OtherDevice() const { return otherDevice_; }

    QString Device() const { return device_; }
    // The user has chosen the port, now or in an earlier session (the settings name it): only
    // then may entering a page connect by itself. The first device found is only a default.
    bool PortChosen() const { return portChosen_; }
    // Shows the "COM Port" choice at pos; the device picked there is connected to at once.
    void ChoosePortThenConnect(const QPoint& pos);
    int BaudRate() const { return baudRate_; }
    int TimeOut() const { return timeOut_; }

    bool Connected() const { return connected_; }
    // A command that talks to the phone is running.
    bool Busy() const { return jobs_ > 0; }
    // The channel of the connection; only while Connected().
    AtChannel& Channel() { return *channel_; }

    // Runs a command that talks to the phone now, or, while another one runs, right after it.
    void Run(std::function<void()> command);

    // Marks a command that talks to the phone: the window is busy for as long as it lives.
    class Job {
      public:
        Job(PhoneSession& session, QProgressBar* bar);
        ~Job();
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;
        Progress& Steps();

      private:
        PhoneSession& session_;
        std::unique_ptr<AppProgress> progress_;
    };

    // Shows the error of an error reply (message, else the phone's own error) and says whether
    // there was one.
    bool CheckAtError(const QString& message, const std::string& reply);

    void MIConnectClick();
    void MIDisconnectClick();
    // Disconnects at once (the end of the program), forgetting commands still waiting.
    void Shutdown();

    // The phone's files as last listed, and the figures of the last memory query.
    std::vector<PhoneFile> melodies, pictures;
    PhoneInfo info;

  signals:
    void ConnectedChanged(bool connected);
    void BusyChanged(bool busy);

  private:
    void Connect();
    void Disconnect();
    void DisconnectIfGone();
    void COM11Click(QAction* item);
    // A port item picked by the user (or named by the settings).
    void PortPicked(QAction* item);
    void FreePort();
    void RunWaiting();

    MainWindow& main_;
    QMenu* portMenu_;
    QActionGroup* portGroup_;
    QAction* connect_;
    QAction* disconnect_;
    QString device_, otherDevice_;
    int baudRate_ = 115200;
    int timeOut_ = 1500;
    bool connected_ = false;
    bool portChosen_ = false;
    bool connectOnChoice_ = false;
    int jobs_ = 0;
    std::deque<std::function<void()>> waiting_;
    std::unique_ptr<SerialPort> port_;
    std::unique_ptr<AtChannel> channel_;
};

}  // namespace quillon
