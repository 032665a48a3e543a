#pragma once
// File > "Compare with Firmware...": the open firmware beside a second dump, opened read-only, their
// differences grouped by kind. A picture shows old and new side by side, a melody plays from
// either dump, a string shows both texts; "Save Report..." writes the page `quillon-cli diff --html`
// writes. Neither the open firmware nor its journal is touched.
#include <QDialog>
#include <QString>

#include "core/firmware.h"
#include "workspace/resource_diff.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace quillon {

class MainWindow;

class CompareDialog : public QDialog {
    Q_OBJECT
  public:
    CompareDialog(MainWindow& main, QWidget* parent);
    // Opens the other dump and compares; returns why it cannot (the dialog is then not to be shown).
    std::string Compare(const std::string& otherPath);

    const ResourceDiff& Diff() const { return diff_; }
    QTreeWidget* List() { return list_; }

  public slots:
    void TVCompareChange();
    void BPlayOldClick();
    void BPlayNewClick();
    void BSaveReportClick();

  private:
    void Fill();
    void Play(const DumpResources& dump, std::optional<size_t> index);

    MainWindow& main_;
    Firmware other_;
    std::string otherPath_;
    DumpResources before_, after_;
    ResourceDiff diff_;
    QTreeWidget* list_;
    QLabel *oldView_, *newView_;
    QPushButton *playOld_, *playNew_;
};

}  // namespace quillon
