#pragma once
// The "Extended Mode!" tab: the file system of newer firmwares as a tree of three folders and a
// list of files, the selected picture drawn, the selected melody played, exports, replacements by
// files from disk, and the replacements turned into a patch file. The firmware itself is never
// written here.
#include <optional>

#include "app/page.h"
#include "extended/file_system.h"
#include "extended/operations.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QTreeWidget;
class QTreeWidgetItem;

namespace quillon {

class ItemListView;

class ExtendedPage : public Page {
    Q_OBJECT
  public:
    explicit ExtendedPage(MainWindow& main);
    void FirmwareOpened() override;
    void FirmwareClosed() override;
    void Entered() override;
    QWidget* FileBrowserSlot() override { return browserSlot_; }

    const ExtendedState& State() const { return state_; }
    // The list's current record index (sub-item 1), when an item is selected.
    std::optional<size_t> SelectedIndex() const;

    void TVFirmwareChange();
    void LVFirmwareSelectItem();
    // Paints the rows: light green for records with a replacement, white for the others.
    void LVFirmwareCustomDrawItem();
    void BextReloadClick();
    void BextReplaceClick();
    void BextExportClick();
    void MIextTableClick(QAction* item);
    void CBExtViewerClick();
    void BextCreatePatchClick();
    // Stops the listing of a node (the pictures being measured).
    void BextStopClick();

  private:
    // The selected node's folder; root when none or the root is selected.
    ExtNode SelectedNode() const;
    // Position of the selected node among its siblings (0 for the root).
    int NodePosition() const;
    void ShowRegionStatus();
    // Lists the selected node's files; the item of record keep, when listed, stays selected.
    void FillList(std::optional<size_t> keep = std::nullopt);
    // While the tables are read, the page's controls wait, all but Stop.
    void SetListing(bool listing);
    // The view's text for a melody: replaced, a link, or nothing.
    void ShowSoundState(size_t index);
    void DrawPicture(size_t index);
    // Writes a message across the view, red and centred.
    void DrawViewText(const QString& text);
    void ClearView();
    void PlaySound(size_t index);
    void ShowReplaceOutcome(const ReplaceResult& r, size_t index);

    ExtendedState state_;
    QTreeWidget* tvFirmware_;
    QStandardItemModel* items_;
    ItemListView* lvFirmware_;
    QMenu* pmExtFiles_;
    QLabel* stExtStatus_;
    QCheckBox* cbExtViewer_;
    QGroupBox* gbExtViewer_;
    QLabel* iExtView_;
    QLabel* stextFileState_;
    QCheckBox* cbextShowPic_;
    QCheckBox* cbextPlaySnd_;
    QRadioButton* rbextPatchSnd_;
    QRadioButton* rbextPatchJava_;
    QLineEdit* leextpAutor_;
    QLineEdit* leextpName_;
    QLineEdit* leextpVer_;
    QPlainTextEdit* mextAbout_;
    QWidget* browserSlot_;
    QPushButton* bextStop_;
    QWidget* files_;
    // FillList puts the selection back without playing or drawing the item again.
    bool keepingSelection_ = false;
};

}  // namespace quillon
