#pragma once
// TFReImage ("Repalce Image"): replaces one picture of the image table by a BMP file, converted
// into the old picture's format, and records the replacement in the journal; a larger picture
// of a table entry may be moved into free memory.
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/bitmap.h"
#include "images/image_table_model.h"

namespace quillon {

class MainWindow;

// A picture control: shows a bitmap 1:1 from its top-left corner and reports the pixel under
// the mouse. With a key colour set, pixels of that colour show the background.
class PictureBox : public QWidget {
    Q_OBJECT
  public:
    PictureBox(QWidget* parent, const QString& name, int width, int height);
    Bitmap& Picture() { return picture_; }
    const Bitmap& Picture() const { return picture_; }
    void SetTransparentColor(std::optional<Rgb> key);
    bool ShowsTransparent() const { return key_.has_value(); }

  signals:
    void MouseMoved(int x, int y);
    void Clicked();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    Bitmap picture_;
    std::optional<Rgb> key_;
};

// What the dialog is opened for: the image table's current row and the picture shown for it.
struct ReplaceTarget {
    int32_t address = 0;
    int width = 0, height = 0;
    int type = 0;             // 1 RAW-16, 2 WBMP, 3 "09"
    int32_t dataSize = 0;     // stored size of a "09" picture as decoded
    uint32_t tableEntry = 0;  // the firmware image table entry of the row, 0 for a row added by hand
    QString nextRowAddress;   // column 1 of the following row; empty on the last row
    bool lastRow = true;
    const Bitmap* phoneDisplay = nullptr;  // the picture drawn at (1, 1)
    // Told where the picture lies once the replacement is saved, with its new size, and its new
    // dimension when the table entry gets one (a picture moved into free memory).
    std::function<void(uint32_t address, std::optional<ImageDimension> dimension, int32_t size)> moved;
};

class TFReImage : public QDialog {
    Q_OBJECT
  public:
    explicit TFReImage(MainWindow& main);

    // Refreshes the old side, empties the new side and shows the dialog modally.
    void Open(const ReplaceTarget& target);
    // How Open shows the dialog (tests show it without waiting).

    void BImportImClick();
    void BReplaceImClick();
    void BCancelImClick() { reject(); }
    void BExportImClick();
    void CBTranspClick(bool checked);
    void ReImageMouseMove(int x, int y);
    void ReImageClick();
    void CBAutoNextAddrClick(bool checked);

    bool Picking() const { return picking_; }
    Rgb KeyColor() const { return keyColor_; }
    int NewWidth() const { return newWidth_; }
    int NewHeight() const { return newHeight_; }

  private:
    void FormCreate();
    void SetPicking(bool on);
    void UpdateNextAddress();
    int64_t NewSizeOnImport() const;

    MainWindow& main_;
    ReplaceTarget target_;
    Bitmap oldPictureCopy_;
    PictureBox* oldImage_ = nullptr;
    PictureBox* reImage_ = nullptr;
    PictureBox* transpIm_ = nullptr;
    QPushButton* bImportIm_ = nullptr;
    QPushButton* bReplaceIm_ = nullptr;
    QPushButton* bCancelIm_ = nullptr;
    QPushButton* bExportIm_ = nullptr;
    QLineEdit* leOldSize_ = nullptr;
    QLineEdit* leNewSize_ = nullptr;
    QLineEdit* leOldAddr_ = nullptr;
    QLineEdit* leNewAddr_ = nullptr;
    QCheckBox* cbTransp_ = nullptr;
    QCheckBox* cbAutoNextAddr_ = nullptr;

    bool picking_ = false;
    Rgb keyColor_{};
    Rgb sampleColor_{};
    int newWidth_ = 0, newHeight_ = 0;
    int64_t newSize_ = 0;
};

// Connects the image table's "Import/Export" and "Change Addr && Dim" to their dialogs.
void WireImageDialogs(MainWindow& main);

}  // namespace quillon
