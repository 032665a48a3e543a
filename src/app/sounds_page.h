#pragma once
// The "Sounds" tab: the melodies of the firmware (found by the "MMMD" scan or read from the
// model's sound table), their export, replacement from the file browser, link change and playing.
// The rows live in the workspace's SoundTable; the grid only shows them.
#include <cstdint>
#include <optional>

#include "app/page.h"
#include "core/bytes.h"

class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace quillon {

class SoundsPage : public Page {
    Q_OBJECT
  public:
    explicit SoundsPage(MainWindow& main);
    void FirmwareOpened() override;
    QWidget* FileBrowserSlot() override { return browserSlot_; }

    void BSndFindClick();
    void BSndFindTblClick();
    void BSndReadTblClick();
    void BSndSaveTblClick();
    void BSndOpenTblClick();
    void BSndExportClick();
    void BExportAllSndClick();
    void BSndReplaceClick();
    void BSndFindAddrClick();
    void BSndChngAddrClick();
    void BsndStopPlayClick();
    // A double click on the cell at row, column (data rows from 0).
    void SGSoundTblDblClick(int row, int column);
    void ESndTblExit();

  private:
    void ShowTable();
    // The current row when it is a named row of the table.
    std::optional<size_t> CurrentRow() const;
    // The row's bytes in the firmware; nullopt (message shown) when they do not lie in it.
    std::optional<ByteView> RowBytes(size_t row);
    // Asks message 4 when path exists; true when it may be written.
    bool MayWrite(const QString& path);
    void PendingChangesChanged() override;
    void Play(size_t row);

    QTableWidget* sgSoundTbl_;
    QTableWidget* sgSndFinded_;
    QLineEdit* eSndTbl_;
    QLineEdit* leSoundTblAddr_;
    QLineEdit* leSndNewAddr_;
    QProgressBar* pbSoundTbl_;
    QPushButton* bsndStopPlay_;
    QWidget* browserSlot_;
    int editRow_ = -1;
};

}  // namespace quillon
