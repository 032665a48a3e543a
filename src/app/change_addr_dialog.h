#pragma once
// TChAddr ("Change image link"): lists every place in the firmware that points at a picture and
// records, for the chosen ones, a new address and optionally a new width and height.
#include <QDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <functional>
#include <optional>
#include <vector>

#include "images/image_table_model.h"

namespace quillon {

class MainWindow;

class TChAddr : public QDialog {
    Q_OBJECT
  public:
    explicit TChAddr(MainWindow& main);

    // The image table row's address and width*height texts; updateRow receives the new address
    // and, when the dimension changed, the new width and height.
    using RowUpdate = std::function<void(uint32_t address, std::optional<ImageDimension> dimension)>;
    void Open(const QString& address, const QString& dimension, RowUpdate updateRow);

    void BFindAddrClick();
    void BChangeAddrClick();

  private:
    void FormCreate();
    // The selected rows of Finded that hold a link, top to bottom; without a selection, the
    // current row when it holds one.
    std::vector<int> ChosenRows() const;

    MainWindow& main_;
    RowUpdate updateRow_;
    std::string shownDimension_;  // the new-dimension text as the dialog first showed it, cleaned
    QLineEdit* leOldAddr_ = nullptr;
    QLineEdit* leNewAddr_ = nullptr;
    QLineEdit* leOldDim_ = nullptr;
    QLineEdit* leNewDim_ = nullptr;
    QPushButton* bFindAddr_ = nullptr;
    QPushButton* bChangeAddr_ = nullptr;
    QTableWidget* finded_ = nullptr;
    QProgressBar* aBar_ = nullptr;
};

}  // namespace quillon
