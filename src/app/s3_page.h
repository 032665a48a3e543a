#pragma once
// Page 4, "s3 Converter": whole files between binary and S-records, and S-record patches made
// from the journal of pending changes.
#include <QString>
#include <functional>
#include <vector>

#include "app/page.h"
#include "patches/s3_patch.h"

class QCheckBox;
class QDialog;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace quillon {

class ExcludeDialog;
class PatchViewDialog;

class S3Page : public Page {
    Q_OBJECT
  public:
    explicit S3Page(MainWindow& main);

    void FirmwareOpened() override;
    void AnyTabChanged() override;
    void Entered() override;

    ExcludeDialog* Excludes() { return exclude_; }
    PatchViewDialog* Viewer() { return view_; }

    void BOpenS3Click();
    void BOpenBinClick();
    void RBAllBinClick();
    void BSaveBinClick();
    void BSaveS3Click();
    void Bs3ExcludeClick();
    void Bs3SelAllClick();
    void BCreateS3Click();
    void BCreateRestClick();
    void TableS3DblClick();

  private:
    void BuildTable();
    enum class Command { kToBin, kToS3, kPatch, kRestore };
    // Disables (or enables again) what must not start while a conversion or patch runs.
    void SetBusy(Command command, bool busy);
    struct Checked {
        int number;  // grid row, counted from 1
        bool last;   // the last row of the grid
        PatchRow row;
    };
    std::vector<Checked> CheckedRows() const;
    // Says why the command has nothing to write (no pending change, no row checked), if so.
    bool NothingToWrite(const QPushButton* command);
    // The save dialog with message 4 for an existing file; empty when the user gave up.
    QString AskTarget(const QString& filter, const QString& defaultExtension);
    // Warns and answers true when path is the open firmware, which no converter may replace.
    bool IsOpenFirmware(const QString& path);
    const PatchRow* RowAt(int gridRow) const;

    QGroupBox *gbS3toBin_, *gbBinToS3_, *gbS3Patch_;
    QRadioButton *rbAll_, *rbPart_, *rbAllBin_, *rbPartBin_, *rbOne_, *rbDifferent_;
    QPushButton *bOpenS3_, *bSaveBin_, *bOpenBin_, *bSaveS3_, *bExclude_, *bSelAll_, *bCreateRest_,
        *bCreateS3_;
    QLineEdit *leS3File_, *leBinFile_, *leBinStart_, *leBinStop_;
    QCheckBox* cbDont_;
    QProgressBar *ps3Bar_, *pBinBar_, *patchBar_;
    QTableWidget* table_;
    ExcludeDialog* exclude_;
    PatchViewDialog* view_;
    std::vector<PatchRow> rows_;  // the journal as the table shows it
};

}  // namespace quillon
