/*
 * Builds the online tools page: a computer and phone clock with a once-a-second auto update and a
 * sync button, reading and changing the phone's SMS centre, an on-screen keypad whose keys send
 * their codes to the phone, and a reader that saves phone memory into a chosen file. The buttons
 * that talk to the phone are wrapped in phone_.Run, and each exchange with phone_.Channel()
 * happens while a PhoneSession::Job is alive, closed by a scope before any message box appears.
 * The memory reading disables its controls, streams blocks into an AtomicFile and commits it
 * unless a write failed, while BOnStopClick ends it through stopRequested_ and the workspace's
 * stopSearch flag.
 */
#include "app/online_tools_page.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <ctime>

#include "app/keypad.h"
#include "app/main_window.h"
#include "app/phone_session.h"
#include "app/textconv.h"
#include "app/widgets.h"
#include "core/atomic_file.h"
#include "core/text.h"
#include "phone/online_tools.h"

namespace quillon {

namespace {
// localtime_r fills this caller-owned struct instead of the shared static one that std::localtime
// returns.
std::tm Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// The single space gives the label a line of text before the first tick fills it; every clock
// label is centred, bold and teal.
QLabel* ClockLabel(const char* name) {
    auto* l = new QLabel(" ");
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    // The phone's clock reply is shown as text, whatever it holds.
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet("font-weight: bold; color: teal;");
    return l;
}
}  // namespace

// Both keypad pictures are drawn once here; each key shows a part of one of them, normal_ at rest
// and lit_ while pressed.
OnlineToolsPage::OnlineToolsPage(MainWindow& main, PhoneSession& phone)
    : Page(main, "TSOnline"), phone_(phone), normal_(DrawKeypad(false)), lit_(DrawKeypad(true)) {
    // "Phone Tools"
    auto* tools = new QGroupBox("Phone Tools");
    tools->setObjectName("GBPhoneTools");
    cbPhoneAutoTime_ = CheckBox(nullptr, "CBPhoneAutoTime", "Auto Update Time");
    stCompTime_ = ClockLabel("STCompTime");
    stPhoneTime_ = ClockLabel("STPhoneTime");
    auto* bSync = Button(nullptr, "BSyncClock", "Sync Phone Clock");
    QLabel* smsLabel = nullptr;
    lePhoneSms_ = MakeLabelledEdit(tools, "LEPhoneSMS", "Phone SMS Center: ", &smsLabel);
    auto* bReadSms = Button(nullptr, "BReadSMSCenter", "Read SMS Center");
    auto* bChangeSms = Button(nullptr, "BChangeSMSCenter", "Change SMS Center");
    auto* toolsBox = new QVBoxLayout(tools);
    toolsBox->addWidget(cbPhoneAutoTime_);
    // Two clocks side by side need their names, or nobody knows which is the phone's.
    auto* clocks = new QFormLayout;
    auto* compCaption = new QLabel("Computer:", tools);
    compCaption->setObjectName("LCompTime");
    auto* phoneCaption = new QLabel("Phone:", tools);
    phoneCaption->setObjectName("LPhoneTime");
    clocks->addRow(compCaption, stCompTime_);
    clocks->addRow(phoneCaption, stPhoneTime_);
    toolsBox->addLayout(clocks);
    toolsBox->addWidget(bSync);
    toolsBox->addSpacing(8);
    toolsBox->addWidget(smsLabel);
    toolsBox->addWidget(lePhoneSms_);
    auto* smsButtons = new QHBoxLayout;
    smsButtons->addWidget(bReadSms);
    smsButtons->addWidget(bChangeSms);
    toolsBox->addLayout(smsButtons);
    tTime_ = new QTimer(this);
    tTime_->setObjectName("TTime");
    // Each tick rewrites the computer clock, so ticks a little under a second apart keep the shown
    // seconds from skipping.
    tTime_->setInterval(999);
    connect(tTime_, &QTimer::timeout, this, &OnlineToolsPage::TTimeTimer);
    connect(cbPhoneAutoTime_, &QCheckBox::toggled, this, &OnlineToolsPage::CBPhoneAutoTimeClick);
    connect(bSync, &QPushButton::clicked, this, [this] { phone_.Run([this] { BSyncClockClick(); }); });
    connect(bReadSms, &QPushButton::clicked, this, [this] { phone_.Run([this] { BReadSMSCenterClick(); }); });
    connect(bChangeSms, &QPushButton::clicked, this,
            [this] { phone_.Run([this] { BChangeSMSCenterClick(); }); });

    // "Phone Keyboard": the picture with the keys over it, placed as on the phone.
    auto* keyboard = new QGroupBox("Phone Keyboard");
    keyboard->setObjectName("GBPhoneKeyboard");
    // The box is sized from the keypad's origin and size plus a margin, so the picture and the
    // keys placed in box coordinates fit inside it.
    keyboard->setFixedSize(kKeypadOrigin.x() + kKeypadSize.width() + 12,
                           kKeypadOrigin.y() + kKeypadSize.height() + 10);
    auto* picture = new QLabel(keyboard);
    picture->setObjectName("IPhoneNormal");
    picture->setGeometry(QRect(kKeypadOrigin, kKeypadSize));
    picture->setPixmap(normal_);
    // Each key is a child of the keyboard box placed by its KeypadKeys entry; keys_ keeps them so
    // their pictures can be set and swapped later.
    for (const auto& place : KeypadKeys()) {
        auto* key = new KeypadKey(place, keyboard);
        connect(key, &KeypadKey::Pressed, this, &OnlineToolsPage::Button2MouseDown);
        connect(key, &KeypadKey::Released, this, &OnlineToolsPage::Button2MouseUp);
        keys_.push_back(key);
    }
    SetupKeypadGlyphs();

    // "Reading Phone Memory in Online mode"
    auto* memory = new QGroupBox("Reading Phone Memory in Online mode");
    memory->setObjectName("GBOnlineMemory");
    auto* warning = new QLabel(
        "For reading memory you need to Install special Patch. Memory is read by blocks on 128 bytes. If you "
        "will enter the wrong address of reading, your phone can hang!");
    warning->setObjectName("LOnWarning");
    warning->setWordWrap(true);
    warning->setAlignment(Qt::AlignCenter);
    warning->setStyleSheet("color: red;");
    QLabel *fileLabel, *startLabel, *blocksLabel, *statLabel;
    leOnFile_ = MakeLabelledEdit(memory, "LEOnFile", "Name of a file for the read Data:", &fileLabel);
    auto* bBrowse = Button(nullptr, "BOnBrowse", "Browse");
    leOnStartAddr_ = MakeLabelledEdit(memory, "LEOnStartAddr", "Start Address (Hex):", &startLabel);
    leOnBlocks_ = MakeLabelledEdit(memory, "LEOnBlocks", "Count of 128b blocks:", &blocksLabel);
    leOnStat_ = MakeLabelledEdit(memory, "LEOnStat", "Block Number / Count of Errors:", &statLabel);
    leOnStat_->setReadOnly(true);
    auto* bReading = Button(nullptr, "BOnReading", "Start Reading");
    bOnStop_ = Button(nullptr, "BOnStop", "Stop");
    bOnStop_->setEnabled(false);
    connect(bBrowse, &QPushButton::clicked, this, &OnlineToolsPage::BOnBrowseClick);
    connect(bReading, &QPushButton::clicked, this, [this] { phone_.Run([this] { BOnReadingClick(); }); });
    connect(bOnStop_, &QPushButton::clicked, this, &OnlineToolsPage::BOnStopClick);
    auto* memoryBox = new QVBoxLayout(memory);
    memoryBox->addWidget(warning);
    memoryBox->addWidget(fileLabel);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(leOnFile_, 1);
    fileRow->addWidget(bBrowse);
    memoryBox->addLayout(fileRow);
    auto* grid = new QGridLayout;
    grid->addWidget(startLabel, 0, 0);
    grid->addWidget(blocksLabel, 0, 1);
    grid->addWidget(leOnStartAddr_, 1, 0);
    grid->addWidget(leOnBlocks_, 1, 1);
    grid->addWidget(statLabel, 2, 0);
    grid->addWidget(leOnStat_, 3, 0);
    auto* readButtons = new QHBoxLayout;
    readButtons->addWidget(bReading);
    readButtons->addWidget(bOnStop_);
    grid->addLayout(readButtons, 3, 1);
    memoryBox->addLayout(grid);
    memoryBox->addStretch();

    // What stays usable while memory is read: the Stop button alone.
    busyWhileReading_ = {tools,      keyboard,       warning,     fileLabel,   leOnFile_, bBrowse,
                         startLabel, leOnStartAddr_, blocksLabel, leOnBlocks_, bReading};
    auto* left = new QVBoxLayout;
    left->addWidget(tools);
    left->addStretch();
    auto* page = new QHBoxLayout(this);
    page->addLayout(left, 2);
    page->addWidget(keyboard, 0, Qt::AlignTop);
    page->addWidget(memory, 3, Qt::AlignTop);
}

// Unchecking emits toggled only when the box was checked, and that stops the timer through
// CBPhoneAutoTimeClick; an unchecked box changes nothing.
void OnlineToolsPage::AnyTabChanged() { cbPhoneAutoTime_->setChecked(false); }

void OnlineToolsPage::CBPhoneAutoTimeClick() {
    if (cbPhoneAutoTime_->isChecked())
        tTime_->start();
    else
        tTime_->stop();
}

// The computer clock is updated on every tick, even with no phone connected; only the phone's
// clock needs the link.
void OnlineToolsPage::TTimeTimer() {
    stCompTime_->setText(Utf8ToQ(ClockText(Now())));
    // A tick that finds the phone busy skips its question; the next tick asks again.
    if (!phone_.Connected() || phone_.Busy()) return;
    PhoneSession::Job job(phone_, nullptr);
    stPhoneTime_->setText(Utf8ToQ(QueryPhoneClock(phone_.Channel())));
}

// The timer is stopped so that no tick asks the phone for its clock while it is being set, and it
// restarts only if it was running and the box is still checked.
void OnlineToolsPage::BSyncClockClick() {
    if (!phone_.Connected()) return;
    const bool running = tTime_->isActive();
    tTime_->stop();
    bool done;
    {
        PhoneSession::Job job(phone_, nullptr);
        done = SetPhoneClock(phone_.Channel(), Now());
    }
    if (!done) prompts().Information(main_.Msg(53));
    if (running && cbPhoneAutoTime_->isChecked()) tTime_->start();
}

// An empty optional from ReadSmsCenter means the read failed; the edit keeps its text then.
void OnlineToolsPage::BReadSMSCenterClick() {
    if (!phone_.Connected()) return;
    std::optional<std::string> number;
    {
        PhoneSession::Job job(phone_, nullptr);
        number = ReadSmsCenter(phone_.Channel());
    }
    if (!number) {
        prompts().Warning("SMS Center Read Error.");
        return;
    }
    lePhoneSms_->setText(Utf8ToQ(*number));
}

// Leading and trailing spaces are dropped before the number is checked and sent; a refused number
// gets message 227 and nothing is sent.
void OnlineToolsPage::BChangeSMSCenterClick() {
    if (!phone_.Connected()) return;
    const std::string number = QToUtf8(lePhoneSms_->text().trimmed());
    // The number goes between quotes into the command: anything else could end it early.
    if (!ValidSmsCenter(number)) {
        prompts().Warning(main_.Msg(227));
        return;
    }
    bool done;
    {
        PhoneSession::Job job(phone_, nullptr);
        done = ChangeSmsCenter(phone_.Channel(), number);
    }
    if (done) prompts().Information("SMS Center is Updated.");
}

// Every key starts by showing its part of the normal picture at no offset.
void OnlineToolsPage::SetupKeypadGlyphs() {
    for (KeypadKey* key : keys_) key->ShowPart(normal_, QPoint(0, 0));
}

// The key code is its tag cast to a char; a tag of 0 lights the key but sends nothing.
void OnlineToolsPage::Button2MouseDown(KeypadKey* key) {
    // Lit and moved one pixel to the left: the key looks pressed.
    key->SetLit(true);
    key->ShowPart(lit_, QPoint(-1, 0));
    // The centre of the arrows has no key code; sending a zero character could upset the phone.
    if (key->Tag() == 0) return;
    const char code = static_cast<char>(key->Tag());
    // The connection is checked when the job actually runs, not when the key was pressed.
    phone_.Run([this, code] {
        if (!phone_.Connected()) return;
        PhoneSession::Job job(phone_, nullptr);
        PressKey(phone_.Channel(), code);
    });
}

// Release only restores the picture; nothing is sent to the phone.
void OnlineToolsPage::Button2MouseUp(KeypadKey* key) {
    key->SetLit(false);
    key->ShowPart(normal_, QPoint(0, 0));
}

// A cancelled dialog returns an empty name and leaves the edit as it was.
void OnlineToolsPage::BOnBrowseClick() {
    const QString file = prompts().SaveFile("BIN file|*.bin", leOnFile_->text());
    if (!file.isEmpty()) leOnFile_->setText(file);
}

// Any empty field or a missing connection returns silently, with no message.
void OnlineToolsPage::BOnReadingClick() {
    const QString fileName = leOnFile_->text().trimmed();
    const std::string startText = QToUtf8(leOnStartAddr_->text().trimmed());
    const std::string blocksText = QToUtf8(leOnBlocks_->text().trimmed());
    if (fileName.isEmpty() || startText.empty() || blocksText.empty() || !phone_.Connected()) return;

    // Everything is checked before the file is created: a refused reading empties no file.
    const std::string hex = NormalizeHexText(startText);
    // The normalized hex text may hold at most 10 characters; a longer one gets message 228.
    if (hex.size() > 10) {
        prompts().Warning(main_.Msg(228));
        return;
    }
    const std::string digits = KeepDigits(blocksText);
    // With no digits at all the count is 1; otherwise each digit is added in turn, e.g. "250"
    // gives 2, 25, then 250.
    int64_t count = 1;
    if (!digits.empty()) {
        count = 0;
        for (char c : digits) {
            count = count * 10 + (c - '0');
            // Breaking once the count passes kMaxMemoryBlocks keeps a long run of digits from
            // overflowing int64_t, and the check below still refuses it.
            if (count > kMaxMemoryBlocks) break;
        }
    }
    if (count > kMaxMemoryBlocks) {
        prompts().Warning("Reduce Count of blocks!");
        return;
    }
    AtomicFile file;
    // The guard's reason (the open firmware, a directory, ...) says more than that it failed.
    if (const std::string why = file.Open(QToUtf8(fileName)); !why.empty()) {
        prompts().Warning("Error of Writing file!\r\n" + Utf8ToQ(why));
        return;
    }

    // stopRequested_ is cleared here so that only a Stop press during this reading counts.
    for (QWidget* w : busyWhileReading_) w->setEnabled(false);
    bOnStop_->setEnabled(true);
    stopRequested_ = false;
    MemoryReadResult r;
    {
        PhoneSession::Job job(phone_, nullptr);
        // Each block goes to file.Write, whose result is handed back to ReadMemory; the progress
        // callback shows the block number and error count, e.g. "12 / 0".
        r = ReadMemory(
            phone_.Channel(), ParseHexAddress(hex), count, [&file](ByteView b) { return file.Write(b); },
            [this](int64_t block, int errors) {
                leOnStat_->setText(QString("%1 / %2").arg(block).arg(errors));
            },
            job.Steps());
    }
    // The controls are enabled again before any message is shown.
    bOnStop_->setEnabled(false);
    for (QWidget* w : busyWhileReading_) w->setEnabled(true);
    // A failed write keeps the file as it was; what a stop or a silent phone left is kept.
    const std::string commitError =
        r.end == MemoryReadResult::End::kWriteFailed ? std::string() : file.Commit();
    const bool written = r.end != MemoryReadResult::End::kWriteFailed && commitError.empty();
    const QString bytesRead = QString::number(r.bytesRead) + " Bytes are Read from Phone.";
    // This return comes after the commit, so the read data is kept even though no message is
    // shown.
    if (r.end == MemoryReadResult::End::kStopped && !stopRequested_) return;  // the window is closing
    // The checks run in this order: too many errors wins over a commit error, and a write or
    // commit error wins over a silent phone.
    if (r.end == MemoryReadResult::End::kTooManyErrors) {
        prompts().Warning("Too many Errors!");
    } else if (r.end == MemoryReadResult::End::kWriteFailed || !written) {
        prompts().Warning("Error of Writing file!" +
                          (commitError.empty() ? QString() : "\r\n" + Utf8ToQ(commitError)));
    } else if (r.end == MemoryReadResult::End::kNoAnswer) {
        // A silent phone gets messages 31 and 433 with the number of bytes read so far.
        prompts().Warning(main_.Msg(31) + "\r\n" + main_.Msg(433) + "\r\n" + bytesRead);
    } else {
        prompts().Information(bytesRead);
    }
}

void OnlineToolsPage::BOnStopClick() {
    // Stop is enabled only while a reading runs, so a click at any other time does nothing.
    if (!bOnStop_->isEnabled()) return;
    // The reading ends after the block in hand; the blocks read so far stay in the file.
    stopRequested_ = true;
    // stopRequested_ lets BOnReadingClick tell this stop from another kStopped end, which it
    // leaves without a message.
    main_.Ws().stopSearch = true;
}

}  // namespace quillon
