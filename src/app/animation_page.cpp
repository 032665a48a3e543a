/*
 * Connects the Animation page's controls to an Animation object, which holds the frames. Each
 * button handler calls one Animation operation, and when that call reports a change, ShowFrame
 * copies the current frame into picture_ at offset (1, 1), turns it into a pixmap and updates the
 * "Frame: n/m" counter. picture_ is a 322-pixel square prepared once in the constructor. A frame
 * overwrites only its own area, and the picture is cleared only when the last frame is deleted.
 * Play toggles a one-second timer whose ticks advance the animation.
 */
#include "app/animation_page.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

#include "app/main_window.h"
#include "app/pixmaps.h"
#include "app/textconv.h"
#include "app/widgets.h"
#include "core/text.h"
#include "imageio/imagefile.h"
#include "images/codecs.h"
#include "workspace/workspace.h"

namespace quillon {

namespace {
constexpr int kPictureSize = 322;  // a 320-pixel frame inside a 1-pixel border
// A QTimer interval in milliseconds, so playback shows one frame per second.
constexpr int kPlayInterval = 1000;

// Horizontal arrows beside a size field: "<name>Down" steps down, "<name>Up" steps up.
QWidget* Arrows(QWidget* parent, const char* name, std::function<void(int)> step) {
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Makes the Down button (step -1, left arrow) first and the Up button (step +1, right arrow)
    // second. Auto-repeat keeps stepping while a button is held down.
    for (int s : {-1, 1}) {
        auto* b = new QToolButton(box);
        b->setObjectName(QString(name) + (s > 0 ? "Up" : "Down"));
        b->setArrowType(s > 0 ? Qt::RightArrow : Qt::LeftArrow);
        b->setAutoRepeat(true);
        // The lambda copies step and s, so each button keeps its own direction after Arrows
        // returns.
        QObject::connect(b, &QToolButton::clicked, box, [step, s] { step(s); });
        row->addWidget(b);
    }
    return box;
}
}  // namespace

AnimationPage::AnimationPage(MainWindow& main) : Page(main, "TSAnimation") {
    // picture_ must have its size before the Redraw at the end of the constructor converts it to a
    // pixmap.
    PreparePicture(picture_, kPictureSize, kPictureSize);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* pictureBox = new QGroupBox("Animation", this);
    pictureBox->setObjectName("GBAnimation");
    auto* pictureLayout = new QVBoxLayout(pictureBox);
    aniImage_ = new QLabel(pictureBox);
    aniImage_->setObjectName("AniImage");
    aniImage_->setFixedSize(kPictureSize, kPictureSize);
    aniImage_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pictureLayout->addWidget(aniImage_);
    sFrames_ = new QLabel(pictureBox);
    sFrames_->setObjectName("SFrames");
    pictureLayout->addWidget(sFrames_);
    layout->addWidget(pictureBox, 0, Qt::AlignTop);

    auto* controls = new QWidget(this);
    auto* column = new QVBoxLayout(controls);
    column->setContentsMargins(0, 0, 0, 0);

    auto* steps = new QHBoxLayout;
    bPrevAni_ = Button(controls, "BPrevAni", "Prev");
    bNextAni_ = Button(controls, "BNextAni", "Next");
    bStartAni_ = Button(controls, "BStartAni", "Start");
    bStopAni_ = Button(controls, "BStopAni", "End");
    for (QPushButton* b : {bStartAni_, bPrevAni_, bNextAni_, bStopAni_}) steps->addWidget(b);
    column->addLayout(steps);

    auto* edit = new QHBoxLayout;
    QPushButton* add = Button(controls, "BAddAni", "Add Frame");
    QPushButton* del = Button(controls, "BDelAni", "Delete Frame");
    edit->addWidget(add);
    edit->addWidget(del);
    column->addLayout(edit);

    auto* move = new QGridLayout;
    QLabel* label = nullptr;
    leAniMoveTo_ = MakeLabelledEdit(controls, "LEAniMoveTo", "Move To:", &label);
    leAniMoveTo_->setMaxLength(4);
    leAniMoveTo_->setMaximumWidth(60);
    QPushButton* exchange = Button(controls, "BExchgAni", "Exchange Frames");
    move->addWidget(label, 0, 0);
    move->addWidget(leAniMoveTo_, 1, 0);
    move->addWidget(exchange, 1, 1);
    move->setColumnStretch(2, 1);
    column->addLayout(move);

    auto* sizeBox = new QGroupBox("Animation size", controls);
    sizeBox->setObjectName("GBAniSize");
    auto* size = new QGridLayout(sizeBox);
    // Builds one size field, read-only and starting at "1", so only its arrows can change it.
    // label is shared by reference with MakeLabelledEdit, and each call places it before the next
    // call reuses it.
    auto sizeField = [&](const char* name, const char* caption, const char* arrows,
                         void (AnimationPage::*step)(int), int column) {
        QLineEdit* e = MakeLabelledEdit(sizeBox, name, caption, &label);
        e->setReadOnly(true);
        e->setText("1");
        e->setMaximumWidth(60);
        auto* pair = new QHBoxLayout;
        pair->setSpacing(0);
        pair->addWidget(e);
        // The pointer-to-member call runs UDAniWidthClick or UDAniHeightClick with -1 or +1.
        pair->addWidget(Arrows(sizeBox, arrows, [this, step](int s) { (this->*step)(s); }));
        pair->addStretch();
        size->addWidget(label, 0, column);
        size->addLayout(pair, 1, column);
        return e;
    };
    leAniWidth_ = sizeField("LEAniWidth", "Width:", "UDAniWidth", &AnimationPage::UDAniWidthClick, 0);
    leAniHeight_ = sizeField("LEAniHeight", "Height:", "UDAniHeight", &AnimationPage::UDAniHeightClick, 1);
    cAutoAni_ = CheckBox(sizeBox, "CAutoAni", "Auto Size of Image");
    cAutoAni_->setChecked(true);
    size->addWidget(cAutoAni_, 2, 0, 1, 2);
    column->addWidget(sizeBox);

    cComprAni_ = CheckBox(controls, "CComprAni", "Enable compression");
    cComprAni_->setChecked(true);
    column->addWidget(cComprAni_);
    auto* finish = new QHBoxLayout;
    QPushButton* save = Button(controls, "BSaveAni", "Save Animation");
    bAniPlay_ = Button(controls, "BAniPlay", "Play");
    finish->addWidget(save);
    finish->addWidget(bAniPlay_);
    column->addLayout(finish);
    column->addStretch();
    layout->addWidget(controls, 0, Qt::AlignTop);
    layout->addStretch(1);

    tAnim_ = new QTimer(this);
    tAnim_->setObjectName("TAnim");
    // The timer is made stopped; only BAniPlayClick starts it.
    tAnim_->setInterval(kPlayInterval);

    connect(add, &QPushButton::clicked, this, &AnimationPage::BAddAniClick);
    connect(bNextAni_, &QPushButton::clicked, this, &AnimationPage::BNextAniClick);
    connect(bPrevAni_, &QPushButton::clicked, this, &AnimationPage::BPrevAniClick);
    connect(bStartAni_, &QPushButton::clicked, this, &AnimationPage::BStartAniClick);
    connect(bStopAni_, &QPushButton::clicked, this, &AnimationPage::BStopAniClick);
    connect(del, &QPushButton::clicked, this, &AnimationPage::BDelAniClick);
    connect(exchange, &QPushButton::clicked, this, &AnimationPage::BExchgAniClick);
    connect(save, &QPushButton::clicked, this, &AnimationPage::BSaveAniClick);
    connect(bAniPlay_, &QPushButton::clicked, this, &AnimationPage::BAniPlayClick);
    connect(tAnim_, &QTimer::timeout, this, &AnimationPage::TAnimTimer);

    ShowCounter();
    Redraw();
}

void AnimationPage::Entered() {
    // Re-entering the page sets the playback interval again and calls Deselect on the animation
    // before the counter is refreshed.
    tAnim_->setInterval(kPlayInterval);
    animation_.Deselect();
    ShowCounter();
}

void AnimationPage::ShowCounter() {
    sFrames_->setText(QString("Frame: %1/%2").arg(animation_.Current()).arg(animation_.Count()));
}

void AnimationPage::ShowSize() {
    leAniWidth_->setText(QString::number(animation_.Width()));
    leAniHeight_->setText(QString::number(animation_.Height()));
}

void AnimationPage::Redraw() { aniImage_->setPixmap(ToPixmap(picture_)); }

void AnimationPage::ShowFrame() {
    // With no current frame nothing is drawn, but the counter still updates. Pixels go to x+1,
    // y+1, so the 1-pixel border around the frame is never overwritten.
    if (const Bitmap* frame = animation_.CurrentFrame()) {
        for (int y = 0; y < frame->Height(); ++y)
            for (int x = 0; x < frame->Width(); ++x) picture_.SetPixel(x + 1, y + 1, frame->Pixel(x, y));
        Redraw();
    }
    ShowCounter();
}

void AnimationPage::BAddAniClick() {
    // Refused before the dialog, so nobody picks a file only to be told it cannot be added.
    if (animation_.Count() >= Animation::kMaxFrames) {
        prompts().Warning(main_.Msg(160));
        return;
    }
    // Both cases: file dialogs on Linux may match the pattern case-sensitively.
    const QString file = prompts().OpenFile("BMP file|*.BMP;*.bmp");
    if (file.isEmpty()) return;
    std::string why;
    // The picture is requested at the frame's width and height. why receives the failure reason,
    // which is appended after the file name only when it is not empty.
    auto picture = LoadPictureTopLeft(QToUtf8(file), Animation::kFrameWidth, Animation::kFrameHeight, &why);
    if (!picture) {
        prompts().Warning(main_.Msg(161) + file + (why.empty() ? QString() : ": " + Utf8ToQ(why)));
        return;
    }
    // Add can still refuse. kListFull repeats the early-check message, and kEmptyPicture gets the
    // load-failure message without a reason. The auto-size check box is passed to Add.
    switch (animation_.Add(picture->kept, cAutoAni_->isChecked())) {
        case AddFrameResult::kAdded:
            break;
        case AddFrameResult::kListFull:
            prompts().Warning(main_.Msg(160));
            return;
        case AddFrameResult::kEmptyPicture:
            prompts().Warning(main_.Msg(161) + file);
            return;
    }
    // ShowSize runs after every successful Add, so the size fields show the size Add left.
    ShowSize();
    ShowFrame();
}

void AnimationPage::BNextAniClick() {
    // ShowFrame runs only when Next returns true, and the same holds for Prev below.
    if (animation_.Next()) ShowFrame();
}

void AnimationPage::BPrevAniClick() {
    if (animation_.Prev()) ShowFrame();
}

void AnimationPage::BStartAniClick() {
    animation_.Start();
    ShowFrame();
}

void AnimationPage::BStopAniClick() {
    animation_.End();
    ShowFrame();
}

void AnimationPage::BDelAniClick() {
    // When Delete removes the last frame, picture_ is cleared, because ShowFrame then finds no
    // frame and would leave the old pixels on screen.
    if (!animation_.Delete()) return;
    if (animation_.Count() == 0) {
        ClearPicture(picture_);
        Redraw();
    }
    ShowFrame();
}

void AnimationPage::BExchgAniClick() {
    // Non-digits are dropped and the cleaned text is written back, so the field shows the number
    // actually used. For example, "1a2" becomes "12".
    const std::string digits = KeepDigits(FromQ(leAniMoveTo_->text()));
    if (digits.empty()) return;
    leAniMoveTo_->setText(ToQ(digits));
    // At most four digits fit the field, so the number cannot overflow.
    const int n = std::stoi(digits.substr(0, 4));
    // The number is passed as typed. MoveCurrentTo accepts or refuses it, and the picture is
    // redrawn only when it returns true.
    if (animation_.MoveCurrentTo(n)) ShowFrame();
}

void AnimationPage::BSaveAniClick() {
    if (animation_.Count() == 0) return;
    const QString file = prompts().SaveFile("BMP file|*.bmp");
    if (file.isEmpty()) return;
    // SaveAnimation receives the compression check box, the workspace's transparent colour and a
    // callback that writes each picture. On failure, error and failedFile describe the problem.
    AnimationSave saved = SaveAnimation(animation_, QToUtf8(file), cComprAni_->isChecked(),
                                        SettingsColor(ws().model.transparent),
                                        [](const Bitmap& picture, const std::filesystem::path& f) {
                                            return SavePicture(picture, f.string());
                                        });
    if (!saved.error.empty()) {
        prompts().Warning(main_.Msg(162) + Utf8ToQ(saved.failedFile.string()) + ": " + Utf8ToQ(saved.error));
        return;
    }
    // With no error and no file written, no message is shown.
    if (saved.written.empty()) return;
    const auto name = [](const std::filesystem::path& p) {
        return QDir::toNativeSeparators(Utf8ToQ(p.string()));
    };
    // Msg(500) receives the number of files written, the first path in full and only the file name
    // of the last, both with native separators.
    main_.ShowResult(main_.Msg(500)
                         .arg(saved.written.size())
                         .arg(name(saved.written.front()), name(saved.written.back().filename())));
}

void AnimationPage::BAniPlayClick() {
    // A single button toggles playback, and its caption names the action it will take next. The
    // step buttons are disabled while the timer runs, so they cannot move the frame under it.
    const bool play = !tAnim_->isActive();
    if (play)
        tAnim_->start();
    else
        tAnim_->stop();
    bAniPlay_->setText(play ? "Stop" : "Play");
    for (QPushButton* b : {bPrevAni_, bNextAni_, bStartAni_, bStopAni_}) b->setEnabled(!play);
}

void AnimationPage::TAnimTimer() {
    // A false return from Tick leaves the picture unchanged.
    if (animation_.Tick()) ShowFrame();
}

void AnimationPage::UDAniWidthClick(int step) {
    // The size moves by the arrow's step of ±1. ShowSize then reads the size back, so the fields
    // show what Animation kept after SetSize.
    animation_.SetSize(animation_.Width() + step, animation_.Height());
    ShowSize();
}

void AnimationPage::UDAniHeightClick(int step) {
    animation_.SetSize(animation_.Width(), animation_.Height() + step);
    ShowSize();
}

}  // namespace quillon
