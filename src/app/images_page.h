#pragma once
// Page 0, "Images": the dump viewer, the phone display, and the two image grids.
#include <QWidget>
#include <functional>

#include "app/page.h"
#include "core/bitmap.h"
#include "images/codecs.h"
#include "images/image_table.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTableWidgetItem;
class QToolButton;

namespace quillon {

class ZoomedPicture;

// An up-down control beside an edit: two arrow buttons that step a value within a range.
class UpDown : public QWidget {
    Q_OBJECT
  public:
    UpDown(QWidget* parent, const QString& name, int minimum, int maximum, int value);
    int Value() const { return value_; }
    // Sets the position without announcing it (the edit beside it was typed into).
    void SetValue(int value);
    // What a click on an arrow does: moves by steps within the range and announces a change.
    void StepBy(int steps);

  signals:
    void Changing(int value);

  private:
    int minimum_, maximum_, value_;
};

class ImagesPage : public Page {
    Q_OBJECT
  public:
    explicit ImagesPage(MainWindow& main);

    void FirmwareOpened() override;
    void AnyTabChanged() override;
    void PendingChangesChanged() override { ImageTableChanged(); }
    // "Fit" lets both pictures take the page's room; the other zooms give them what they show.
    void ArrangeForZoom(bool fit);

    // For the replacement and link dialogs.
    QTableWidget* ImagesGrid() { return images_; }
    QTableWidget* Images09Grid() { return images09_; }
    // The pictures Images09 lists.
    const std::vector<FoundImage>& Found() const { return found_; }
    int CurrentImagesRow() const;
    // What clicking a row of the image table does.
    void ShowTableRow(int row);
    // Paints the image table grid again from the workspace's image table.
    void ImageTableChanged();
    void RedrawCurrent();
    const Bitmap& PhoneDisplay() const { return phone_; }
    const Bitmap& DumpPicture() const { return dump_; }
    // Called by the pop-up menu's "Import/Export" and "Change Addr && Dim"; unset does nothing.
    std::function<void()> onImportExport, onChangeAddr;

    // Handlers.
    void EIndexEnter();
    void EHexEnter();
    void EwidthEnter();
    void EheightEnter();
    void UDWidthChanging(int value);
    void UDHeightChanging(int value);
    void BImageUpClick(int tag);
    void BImageFindClick();
    void BImageTblFindClick();
    void BImageTblStopClick();
    void BImgReadTblClick();
    void Images09SelectCell(int row);
    void BImageAddClick();
    void BImageDelClick();
    void MIImageDeleteAllClick();
    void MISortClick(ImageSortKey key);
    void MIImageImportSearchedClick();
    void MIImportAllImagesClick();
    void BImageSaveTabClick();
    void BImageOpenTabClick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void BuildViewer(QWidget* left, QWidget* middle);
    void BuildGrids(QWidget* right);
    bool Open() const;
    void ShowRaw16Dump();
    void ShowWbmp();
    void Show09(bool show);
    void DetectImageType(bool automatic);
    void UpdateBoxes();
    void RefreshPictures();
    void SetAddressFromBox(int64_t typed);
    void TakeDimension(ImageDimension dimension);
    // Draws the picture that a pending replacement will write at the current address over what
    // the firmware holds there, so a replaced or moved picture shows as it will be saved.
    void ShowPendingPicture();
    // The type "Import Finded Table" gives: nullopt for "Auto Type", else the chosen format.
    std::optional<int> ChosenType();
    void PaintFound();
    void ImagesContextMenu(const QPoint& pos);
    void ImagesItemChanged(QTableWidgetItem* item);

    Bitmap dump_, phone_;
    QLabel *image_ = nullptr, *phoneIm_ = nullptr;
    ZoomedPicture *imageView_ = nullptr, *phoneView_ = nullptr;
    QWidget *left_ = nullptr, *middle_ = nullptr, *right_ = nullptr;
    QComboBox* zoom_ = nullptr;
    QLineEdit *eIndex_ = nullptr, *eHex_ = nullptr, *eWidth_ = nullptr, *eHeight_ = nullptr;
    QLineEdit *eMove_ = nullptr, *eColor_ = nullptr;
    UpDown *udWidth_ = nullptr, *udHeight_ = nullptr;
    QRadioButton *rbAuto_ = nullptr, *rbRaw_ = nullptr, *rbWbmp_ = nullptr, *rb09_ = nullptr;
    QLineEdit *leImage09Addr_ = nullptr, *leTableAddr_ = nullptr, *leImageTblName_ = nullptr;
    QPushButton *bImageTblFind_ = nullptr, *bImageTblStop_ = nullptr;
    QProgressBar* bar09_ = nullptr;
    QTableWidget *images09_ = nullptr, *images_ = nullptr;
    QMenu* popup_ = nullptr;
    std::vector<FoundImage> found_;  // the rows of Images09
    bool painting_ = false;          // the grid is being filled from the model, not edited
};

}  // namespace quillon
