#pragma once
// A list of items with the four view styles of a shell list view: small icons, icons, list and
// table (report, with columns and grid lines). One model, one selection, two views behind it.
#include <QAbstractItemView>
#include <QStackedWidget>
#include <vector>

class QAbstractItemModel;
class QItemSelectionModel;
class QListView;
class QMenu;
class QTableView;

namespace quillon {

class ItemListView : public QStackedWidget {
    Q_OBJECT
  public:
    // The tags of the view menus.
    enum Style { kSmallIcons = 1, kIcons = 2, kList = 3, kTable = 4 };

    explicit ItemListView(QWidget* parent = nullptr);
    void SetModel(QAbstractItemModel* model);
    void SetRootIndex(const QModelIndex& root);
    QModelIndex RootIndex() const;
    void SetViewStyle(int tag);
    int ViewStyle() const { return style_; }
    void SetSelectionMode(QAbstractItemView::SelectionMode mode);
    QAbstractItemView::SelectionMode SelectionMode() const;
    QItemSelectionModel* Selection() const;
    // Rows with a selected item, in list order.
    std::vector<int> SelectedRows() const;
    // Adds "Small icons", "Icons", "List", "Table" to menu; each sets its style.
    void AddViewItems(QMenu* menu);
    // The menu shown on a right click over the items.
    void SetPopupMenu(QMenu* menu) { popup_ = menu; }
    QTableView* Table() const { return table_; }
    QListView* List() const { return list_; }

  signals:
    void Activated(const QModelIndex& index);

  private:
    QTableView* table_;
    QListView* list_;
    QMenu* popup_ = nullptr;
    int style_ = kTable;
};

}  // namespace quillon
