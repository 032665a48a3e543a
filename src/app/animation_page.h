#pragma once
// Page 7, "Animation editor": frames from BMP files, stepped through, reordered, played, and saved
// as numbered pictures. The frames live in the engine's Animation; this page only wires it to
// the controls. Needs no firmware.
#include "app/page.h"
#include "core/bitmap.h"
#include "images/animation.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace quillon {

class AnimationPage : public Page {
    Q_OBJECT
  public:
    explicit AnimationPage(MainWindow& main);
    void Entered() override;

    const Animation& Frames() const { return animation_; }
    // The picture area as drawn: the current frame at (1, 1) inside a 1-pixel frame.
    const Bitmap& Picture() const { return picture_; }

    // Handlers.
    void BAddAniClick();
    void BNextAniClick();
    void BPrevAniClick();
    void BStartAniClick();
    void BStopAniClick();
    void BDelAniClick();
    void BExchgAniClick();
    void BSaveAniClick();
    void BAniPlayClick();
    void TAnimTimer();
    // An arrow of UDAniWidth or UDAniHeight: steps the size by one within its range.
    void UDAniWidthClick(int step);
    void UDAniHeightClick(int step);

  private:
    // Draws the current frame (when there is one) and sets the frame counter.
    void ShowFrame();
    void ShowCounter();
    void ShowSize();
    void Redraw();

    Animation animation_;
    Bitmap picture_;
    QLabel *aniImage_ = nullptr, *sFrames_ = nullptr;
    QLineEdit *leAniWidth_ = nullptr, *leAniHeight_ = nullptr, *leAniMoveTo_ = nullptr;
    QCheckBox *cAutoAni_ = nullptr, *cComprAni_ = nullptr;
    QPushButton *bPrevAni_ = nullptr, *bNextAni_ = nullptr, *bStartAni_ = nullptr, *bStopAni_ = nullptr;
    QPushButton* bAniPlay_ = nullptr;
    QTimer* tAnim_ = nullptr;
};

}  // namespace quillon
