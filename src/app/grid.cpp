/*
 * Implements the shared grid helpers on top of QTableWidget items. Cells get an item on first
 * write, and each row's own value and its has-check-box flag live in custom roles of the column-0
 * item. An emptied grid keeps a single row that AppendGridRow fills first, so GridIsEmpty and
 * GridDataRows decide emptiness from the texts of row 0, not from the row count. Sorts take every
 * item out in the new order before putting any back, so row data, check states and colours travel
 * with their rows.
 */
#include "app/grid.h"

#include <QHeaderView>
#include <QStyle>
#include <algorithm>
#include <cstdlib>

#include "app/textconv.h"
#include "core/text.h"

namespace quillon {

namespace {
// Two custom roles on the column-0 item: the row's own value, and whether AppendGridRow made the
// row checkable. Both move with the item when rows are reordered.
constexpr int kRowDataRole = Qt::UserRole + 1;
constexpr int kHasCheckRole = Qt::UserRole + 2;

// Returns the cell's item, creating and installing an empty one when the cell has none; the grid
// owns it from then on, so writers never meet a null item.
QTableWidgetItem* ItemAt(QTableWidget* grid, int row, int column) {
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    return item;
}

// A whole row taken out of the grid, to be put back elsewhere.
using RowItems = std::vector<QTableWidgetItem*>;
// takeItem empties the cell and hands the item to the caller; until PutRow gives them back, this
// vector holds the only pointers to the row's items.
RowItems TakeRow(QTableWidget* grid, int row) {
    RowItems items(grid->columnCount());
    for (int c = 0; c < grid->columnCount(); ++c) items[c] = grid->takeItem(row, c);
    return items;
}
void PutRow(QTableWidget* grid, int row, RowItems& items) {
    for (int c = 0; c < grid->columnCount(); ++c) grid->setItem(row, c, items[c]);
}
// All rows named in order are taken out first and only then put back into rows 0, 1, 2 ...; doing
// both in one pass would overwrite rows not yet taken. For order {2, 0, 1}, old row 2 lands in row
// 0, old row 0 in row 1 and old row 1 in row 2. The callers pass each row of the grid exactly
// once.
void Reorder(QTableWidget* grid, const std::vector<int>& order) {
    std::vector<RowItems> rows;
    for (int r : order) rows.push_back(TakeRow(grid, r));
    for (size_t i = 0; i < rows.size(); ++i) PutRow(grid, static_cast<int>(i), rows[i]);
}
}  // namespace

// Converts each header with ToQ and hands the list to the QStringList overload.
void SetupGrid(QTableWidget* grid, const std::vector<std::string>& headers) {
    QStringList list;
    for (const auto& h : headers) list << ToQ(h);
    SetupGrid(grid, list);
}

// The single row set at the end is the empty data row that ClearGrid also leaves and AppendGridRow
// reuses.
void SetupGrid(QTableWidget* grid, const QStringList& headers) {
    grid->setColumnCount(static_cast<int>(headers.size()));
    grid->setHorizontalHeaderLabels(headers);
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setDefaultSectionSize(20);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setRowCount(1);
}

// Does nothing without a model. Pieces beyond the model's columns are dropped and columns without
// a piece keep their header: "Name||Size" on four columns changes columns 0 and 2 only.
void SetGridHeaders(QTableView* grid, const QString& headers) {
    QAbstractItemModel* model = grid->model();
    if (!model) return;
    const QStringList pieces = headers.split('|');
    for (int c = 0; c < pieces.size() && c < model->columnCount(); ++c)
        if (!pieces[c].isEmpty()) model->setHeaderData(c, Qt::Horizontal, pieces[c]);
    FitColumnsToHeaders(grid);
}

// Only ever widens. The last column is skipped because the header stretches it, and hidden columns
// are left alone.
void FitColumnsToHeaders(QTableView* grid) {
    QHeaderView* header = grid->horizontalHeader();
    for (int c = 0; c + 1 < header->count(); ++c)
        if (!grid->isColumnHidden(c) && grid->columnWidth(c) < header->sectionSizeHint(c))
            grid->setColumnWidth(c, header->sectionSizeHint(c));
}

// An empty QString for a cell that never got an item, so readers need no null check.
QString Cell(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

void SetCell(QTableWidget* grid, int row, int column, const QString& text) {
    ItemAt(grid, row, column)->setText(text);
}

QVariant RowData(const QTableWidget* grid, int row) {
    const QTableWidgetItem* item = grid->item(row, 0);
    return item ? item->data(kRowDataRole) : QVariant();
}

void SetRowData(QTableWidget* grid, int row, const QVariant& value) { ItemAt(grid, row, 0)->setData(kRowDataRole, value); }

// Only rows that AppendGridRow made with a check box carry the flag; a row without it is treated
// as having no check box even if its item is checkable.
bool HasRowCheckBox(const QTableWidget* grid, int row) {
    const QTableWidgetItem* item = grid->item(row, 0);
    return item && item->data(kHasCheckRole).toBool();
}

bool IsRowChecked(const QTableWidget* grid, int row) {
    return HasRowCheckBox(grid, row) && grid->item(row, 0)->checkState() == Qt::Checked;
}

// Ignored for rows without a check box.
void SetRowChecked(QTableWidget* grid, int row, bool checked) {
    if (HasRowCheckBox(grid, row)) grid->item(row, 0)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Zero rows, or a single row whose columns 0 and 1 are both empty; such a row still counts as
// empty when other columns hold text.
bool GridIsEmpty(const QTableWidget* grid) {
    return grid->rowCount() == 0 || (grid->rowCount() == 1 && Cell(grid, 0, 1).isEmpty() && Cell(grid, 0, 0).isEmpty());
}

int GridDataRows(const QTableWidget* grid) { return GridIsEmpty(grid) ? 0 : grid->rowCount(); }

void ClearGrid(QTableWidget* grid) {
    grid->clearContents();
    grid->setRowCount(1);
}

void MarkGridRow(QTableWidget* grid, int row, bool pending) {
    // Column 0 of a check-box grid keeps its own colour: it is the row's handle.
    const int first = HasRowCheckBox(grid, row) ? 1 : 0;
    // Cells without an item get one so the colour covers the whole row; an empty QBrush restores
    // the grid's own background.
    for (int c = first; c < grid->columnCount(); ++c)
        ItemAt(grid, row, c)->setBackground(pending ? QBrush(kPendingRowColour) : QBrush());
}

// Reuses the last row while its column 1 is empty, otherwise grows the grid by one. Three rows
// with row 2 filled: rowCount becomes 4 and 3 is returned; right after ClearGrid, row 0 is
// returned with no growth. A grid with no rows first gets one.
int AppendGridRow(QTableWidget* grid, bool withCheckBox) {
    if (grid->rowCount() == 0) grid->setRowCount(1);
    int last = grid->rowCount() - 1;
    if (!Cell(grid, last, 1).isEmpty()) grid->setRowCount(++last + 1);
    if (withCheckBox) {
        QTableWidgetItem* item = ItemAt(grid, last, 0);
        // The caption is the 1-based row number, so row index 9 shows "10".
        item->setText(QString::number(last + 1));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Checkable but not editable, so typing cannot replace the row number; setting a check
        // state explicitly is what makes the box appear.
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        item->setCheckState(Qt::Unchecked);
        item->setData(kHasCheckRole, true);
        item->setBackground(QColor(0xA6, 0xCA, 0xF0));
        // Row 10, 100, ... needs a digit more than the column was made for: the number must show whole.
        const int needed = grid->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, grid) +
                           grid->fontMetrics().horizontalAdvance(item->text()) + 16;
        if (grid->columnWidth(0) < needed) grid->setColumnWidth(0, needed);
    }
    return last;
}

// Rows out of range are ignored. The last remaining row is emptied, its items deleted, rather than
// removed, so the grid keeps its one row.
void DeleteGridRow(QTableWidget* grid, int row) {
    if (row < 0 || row >= grid->rowCount()) return;
    if (grid->rowCount() == 1) {
        for (int c = 0; c < grid->columnCount(); ++c) delete grid->takeItem(0, c);
        return;
    }
    grid->removeRow(row);
}

// Compares the Windows-1251 bytes as unsigned values, so bytes above 0x7F sort after ASCII rather
// than before it as signed char would. stable_sort keeps equal texts in their current order.
void SortGridByText(QTableWidget* grid, int column) {
    int n = grid->rowCount();
    std::vector<int> order(n);
    std::vector<std::string> keys(n);
    for (int r = 0; r < n; ++r) {
        order[r] = r;
        keys[r] = FromQ(Cell(grid, r, column));
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const std::string &x = keys[a], &y = keys[b];
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
            return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
        });
    });
    Reorder(grid, order);
}

// Grids of zero or one row are already sorted and return true without parsing. Every key is parsed
// before Reorder runs, so a bad cell returns false with no row moved.
bool SortGridByNumber(QTableWidget* grid, int column, QString* badText) {
    int n = grid->rowCount();
    if (n <= 1) return true;
    std::vector<int> order(n);
    std::vector<int64_t> keys(n);
    for (int r = 0; r < n; ++r) {
        order[r] = r;
        QString text = Cell(grid, r, column);
        auto v = ParseNumber(text.toStdString());
        if (!v) {
            if (badText) *badText = text;
            return false;
        }
        keys[r] = *v;
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
    Reorder(grid, order);
    return true;
}

// Reads column 0 of data rows only. A cell NumberOrZero cannot read counts as 0 and so makes the
// minimum 0; each value is cut to its low 32 bits.
uint32_t GridColumnMin(const QTableWidget* grid) {
    uint32_t m = 0xFFFFFFFF;
    for (int r = 0; r < GridDataRows(grid); ++r)
        m = std::min(m, static_cast<uint32_t>(NumberOrZero(Cell(grid, r, 0).toStdString())));
    return m;
}

// Same reading as GridColumnMin, starting from 0, so an emptied grid gives 0.
uint32_t GridColumnMax(const QTableWidget* grid) {
    uint32_t m = 0;
    for (int r = 0; r < GridDataRows(grid); ++r)
        m = std::max(m, static_cast<uint32_t>(NumberOrZero(Cell(grid, r, 0).toStdString())));
    return m;
}

// Gives the last column the viewport width left after the other columns, less one pixel per
// column. With a 400-pixel viewport, three columns and the first two at 100 and 150, the last gets
// |400 - 250 - 3| = 147.
void StringGridMouseUp(QTableWidget* grid) {
    int others = 0;
    int last = grid->columnCount() - 1;
    if (last < 0) return;
    for (int c = 0; c < last; ++c) others += grid->columnWidth(c);
    grid->setColumnWidth(last, std::abs(grid->viewport()->width() - others - grid->columnCount()));
}

}  // namespace quillon
