#pragma once
// Page 9, "OnLine Tools": the computer's and the phone's clocks, the SMS service centre, the phone
// keypad, and reading phone memory into a file. Uses the connection of the "File Manager" page.
#include <QPixmap>
#include <vector>

#include "app/page.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace quillon {

class KeypadKey;
class PhoneSession;

class OnlineToolsPage : public Page {
    Q_OBJECT
  public:
    OnlineToolsPage(MainWindow& main, PhoneSession& phone);
    void AnyTabChanged() override;

    // Handlers.
    void CBPhoneAutoTimeClick();
    void TTimeTimer();
    void BSyncClockClick();
    void BReadSMSCenterClick();
    void BChangeSMSCenterClick();
    void Button2MouseDown(KeypadKey* key);
    void Button2MouseUp(KeypadKey* key);
    void BOnBrowseClick();
    void BOnReadingClick();
    void BOnStopClick();
    void SetupKeypadGlyphs();

    const QPixmap& NormalPicture() const { return normal_; }
    const QPixmap& LitPicture() const { return lit_; }
    QTimer* ClockTimer() const { return tTime_; }

  private:
    PhoneSession& phone_;
    QPixmap normal_, lit_;
    QCheckBox* cbPhoneAutoTime_;
    QLabel *stCompTime_, *stPhoneTime_;
    QLineEdit *lePhoneSms_, *leOnFile_, *leOnStartAddr_, *leOnBlocks_, *leOnStat_;
    QTimer* tTime_;
    std::vector<KeypadKey*> keys_;
    QPushButton* bOnStop_;
    std::vector<QWidget*> busyWhileReading_;
    bool stopRequested_ = false;
};

}  // namespace quillon
