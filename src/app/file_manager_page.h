#pragma once
// Page 8, "File Manager": the pictures and melodies in the phone, uploads from the computer's file
// browser into the phone, and deletes. Entering the page connects to the phone.
#include "app/page.h"
#include "phone/file_manager.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTreeWidget;
class QTreeWidgetItem;

namespace quillon {

class ItemListView;
class PhoneSession;

class FileManagerPage : public Page {
    Q_OBJECT
  public:
    FileManagerPage(MainWindow& main, PhoneSession& phone);
    void Entered() override;
    QWidget* FileBrowserSlot() override { return slot_; }

    // The category of the selected tree node; nullopt for "My phone" or no node.
    std::optional<PhoneCategory> SelectedCategory() const;
    // Selects the tree node of a category (nullopt: "My phone"), which lists it.
    void SelectNode(std::optional<PhoneCategory> category);
    ItemListView* PhoneList() const { return lvPhone_; }
    QStandardItemModel* PhoneItems() const { return items_; }

    // Handlers.
    void TVPhoneChange();
    void BPhoneUpdateClick();
    void BLoadToPhoneClick();
    void BDeletePhoneClick();
    void DeleteFiles1Click();
    void LVPhoneSelectItem();
    void MenuItem5Click(int tag);

  private:
    void ShowList(const std::vector<PhoneFile>& files, PhoneCategory category);
    bool AutoRefresh() const;

    PhoneSession& phone_;
    QGroupBox* gbPhoneFiles_;
    QTreeWidget* tvPhone_;
    QTreeWidgetItem *root_, *pictures_, *melodies_;
    ItemListView* lvPhone_;
    QStandardItemModel* items_;
    QMenu* pmPhoneBrowser_;
    QProgressBar* pbPhone_;
    QPushButton *bLoadToPhone_, *bDeletePhone_, *bPhoneUpdate_;
    QComboBox* cbFileBlockSize_;
    QLabel *stFileSize_, *stFileIndex_;
    QWidget* slot_;
};

}  // namespace quillon
