/*
 * Shows one model through either a table view or a wrapping list view, stacked so only one is
 * visible at a time. Both views share the table's selection model, root index, context menu and
 * activation signal, so changing the view style keeps the same items chosen. SetModel has to run
 * before any selection call has a selection model to act on.
 */
#include "app/item_list_view.h"

#include <QAction>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QTableView>
#include <algorithm>
#include <set>

namespace quillon {

ItemListView::ItemListView(QWidget* parent)
    : QStackedWidget(parent), table_(new QTableView), list_(new QListView) {
    table_->setObjectName("Table");
    table_->setShowGrid(true);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(20);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    list_->setObjectName("Icons");
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setResizeMode(QListView::Adjust);
    list_->setWrapping(true);
    list_->setUniformItemSizes(true);
    addWidget(table_);
    addWidget(list_);
    // Right-clicking either view opens popup_ at the cursor, but only if popup_ has been set;
    // otherwise the click does nothing.
    for (QAbstractItemView* v :
         {static_cast<QAbstractItemView*>(table_), static_cast<QAbstractItemView*>(list_)}) {
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint& at) {
            if (popup_) popup_->popup(v->viewport()->mapToGlobal(at));
        });
        connect(v, &QAbstractItemView::activated, this, &ItemListView::Activated);
    }
    // No model is set yet, so Selection() is still null here and only the mode is applied.
    SetSelectionMode(QAbstractItemView::SingleSelection);
}

void ItemListView::SetModel(QAbstractItemModel* model) {
    table_->setModel(model);
    list_->setModel(model);
    // One selection for both views, so switching the style keeps what is chosen.
    QItemSelectionModel* own = list_->selectionModel();
    list_->setSelectionModel(table_->selectionModel());
    // The list now uses the table's selection model, so the one it made for itself is deleted.
    delete own;
}

void ItemListView::SetRootIndex(const QModelIndex& root) {
    table_->setRootIndex(root);
    list_->setRootIndex(root);
}

// Reading the table alone is enough, because SetRootIndex always gives both views the same root.
QModelIndex ItemListView::RootIndex() const { return table_->rootIndex(); }

void ItemListView::SetViewStyle(int tag) {
    // A tag outside kSmallIcons..kTable is ignored, and the previous style stays.
    if (tag < kSmallIcons || tag > kTable) return;
    style_ = tag;
    if (tag == kTable) {
        setCurrentWidget(table_);
        return;
    }
    list_->setViewMode(tag == kIcons ? QListView::IconMode : QListView::ListMode);
    list_->setFlow(tag == kList ? QListView::TopToBottom : QListView::LeftToRight);
    list_->setIconSize(tag == kIcons ? QSize(32, 32) : QSize(16, 16));
    // Icons get 96x64 cells and small icons 140x20. List mode gets an empty size, so each item
    // takes its own size.
    list_->setGridSize(tag == kIcons ? QSize(96, 64) : tag == kSmallIcons ? QSize(140, 20) : QSize());
    list_->setMovement(QListView::Static);
    list_->setWrapping(true);
    setCurrentWidget(list_);
}

void ItemListView::SetSelectionMode(QAbstractItemView::SelectionMode mode) {
    table_->setSelectionMode(mode);
    list_->setSelectionMode(mode);
    if (mode == QAbstractItemView::SingleSelection && Selection()) {
        // Leaving several selected would let a single-file command take the wrong one.
        const QModelIndex current = Selection()->currentIndex();
        Selection()->clearSelection();
        if (current.isValid())
            Selection()->select(current, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// Both views always get the same mode, so the table's mode stands for both.
QAbstractItemView::SelectionMode ItemListView::SelectionMode() const { return table_->selectionMode(); }

QItemSelectionModel* ItemListView::Selection() const { return table_->selectionModel(); }

std::vector<int> ItemListView::SelectedRows() const {
    std::set<int> rows;
    if (!Selection()) return {};
    const QModelIndex root = RootIndex();
    // selectedIndexes gives one index per cell, so a row selected across three columns appears
    // three times. The set keeps it once, in ascending order, and counts only rows under the
    // current root.
    for (const QModelIndex& i : Selection()->selectedIndexes())
        if (i.parent() == root) rows.insert(i.row());
    return {rows.begin(), rows.end()};
}

void ItemListView::AddViewItems(QMenu* menu) {
    const char* captions[] = {"Small icons", "Icons", "List", "Table"};
    for (int tag = kSmallIcons; tag <= kTable; ++tag) {
        QAction* a = menu->addAction(captions[tag - 1]);
        a->setData(tag);
        connect(a, &QAction::triggered, this, [this, tag] { SetViewStyle(tag); });
    }
}

}  // namespace quillon
