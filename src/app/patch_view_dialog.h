#pragma once
// TPatchView: shows one change of the patch table, as text or as a picture.
#include <QDialog>
#include <QImage>

class QLabel;
class QPlainTextEdit;

namespace quillon {

class PatchViewDialog : public QDialog {
    Q_OBJECT
  public:
    explicit PatchViewDialog(QWidget* parent);
    void ShowText(const QString& text);
    void ShowPicture(const QImage& picture);
    // After the dialog closed: the memo emptied, both areas hidden.
    void Reset();

    QLabel* Picture() { return image_; }
    QPlainTextEdit* Memo() { return memo_; }

  private:
    QLabel* image_;
    QPlainTextEdit* memo_;
};

}  // namespace quillon
