#pragma once
// TChAddr ("Change image link"): lists every place in the firmware that points at a picture and
// records, for the chosen ones, a new address and optionally a new width and height.
#include <QDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <functional>

namespace quillon {

class MainWindow;

class TChAddr : public QDialog {
    Q_OBJECT
  public:
    explicit TChAddr(MainWindow& main);

    // The image table row's address and width*height texts; updateRow receives the new address
    // and, when the dimension changed, the new width*height text (else an empty text).
    using RowUpdate = std::function<void(const QString& address, const QString& dimension)>;
    void Open(const QString& address, const QString& dimension, RowUpdate updateRow);

    void BFindAddrClick();
    void BChangeAddrClick();

  private:
    void FormCreate();

    MainWindow& main_;
    RowUpdate updateRow_;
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
