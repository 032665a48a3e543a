#pragma once
// TFExcludeAddr: the address ranges that no S-record file of the program gets.
#include <QDialog>

#include "patches/srec.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace quillon {

class ExcludeDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ExcludeDialog(QWidget* parent);

    // The list in force: replaced only by "Ok"; empty at start.
    const ExcludeList& List() const { return list_; }

    void BAddRegionClick();
    void BDeleteRegionClick();
    void SGExcludesClick(int row);
    void CBStandartSelect(int index);
    void BOkClick();

  private:
    // Adds start-stop as "Add region" does, through the edits.
    void AddPair(const QString& start, const QString& stop);

    QTableWidget* grid_;
    QLineEdit* start_;
    QLineEdit* stop_;
    QComboBox* standard_;
    ExcludeList list_;
};

}  // namespace quillon
