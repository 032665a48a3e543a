#pragma once
// Page 6, "Patch Creator&Porter": patch files loaded into a list, checked against the open
// firmware, and applied as journal records (relocated when made for another firmware version).
#include "app/page.h"
#include "patches/patch_porter.h"

class QGroupBox;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTextEdit;

namespace quillon {

class PatchPorterPage : public Page {
    Q_OBJECT
  public:
    explicit PatchPorterPage(MainWindow& main);

    // The loaded patches belong to the firmware they were checked against.
    void FirmwareOpened() override;
    void FirmwareClosed() override;

    const PatchPorter& Porter() const { return porter_; }

    void BPatchOpenClick();
    void SGPatchesSelectCell(int row);
    void BPatchApplyClick();
    void BPatchSelClick();
    void BPatchUnSelClick();
    // Stops the loading or applying under way.
    void BPatchStopClick();

  private:
    void CloseAll();
    void RebuildGrid();
    // Disables what must not start again while a patch loads or applies.
    void SetBusy(bool busy);
    // Warns when the patch of a freshly checked row changes bytes that another checked one does.
    void WarnOverlap(int row);
    bool selectingAll_ = false;
    // The patch shown in a grid row, or null for the empty row.
    Patches* PatchAt(int row);

    QGroupBox* group_;
    QTableWidget* grid_;
    QPushButton *bOpen_, *bSel_, *bUnSel_, *bApply_, *bStop_;
    QTextEdit* about_;
    QProgressBar* bar_;
    PatchPorter porter_;
};

}  // namespace quillon
