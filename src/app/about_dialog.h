#pragma once
#include <QDialog>
#include <QTimer>

class QTextBrowser;

namespace quillon {

// TFHelp: the title and a slowly scrolling text.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    QTextBrowser* text_;
    QTimer scroll_;
};

}  // namespace quillon
