#pragma once
// The routines every grid of the window shares. A grid is a QTableWidget whose horizontal header
// is the header row; an emptied grid keeps one empty data row, which the next append reuses.
// Where rows can be chosen, column 0 holds a checkable item captioned with the row number.
#include <QColor>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QVariant>
#include <cstdint>
#include <string>
#include <vector>

namespace quillon {

// The background of a row whose replacement waits in the journal (as the extended mode marks its
// replaced files).
inline const QColor kPendingRowColour(96, 255, 96);
// Paints every cell of the row in kPendingRowColour, or back to the grid's own background.
void MarkGridRow(QTableWidget* grid, int row, bool pending);

void SetupGrid(QTableWidget* grid, const std::vector<std::string>& cp1251Headers);
void SetupGrid(QTableWidget* grid, const QStringList& headers);

QString Cell(const QTableWidget* grid, int row, int column);
void SetCell(QTableWidget* grid, int row, int column, const QString& text);
// The row's own value that travels with it through every move (a table entry, an index ...).
QVariant RowData(const QTableWidget* grid, int row);
void SetRowData(QTableWidget* grid, int row, const QVariant& value);

bool HasRowCheckBox(const QTableWidget* grid, int row);
bool IsRowChecked(const QTableWidget* grid, int row);
void SetRowChecked(QTableWidget* grid, int row, bool checked);

// True when the grid holds only the one empty row that ClearGrid leaves.
bool GridIsEmpty(const QTableWidget* grid);
// Data rows that hold something (0 for an emptied grid).
int GridDataRows(const QTableWidget* grid);

void ClearGrid(QTableWidget* grid);
// Adds a row unless the last row is empty (column 1 empty); returns the row to fill.
int AppendGridRow(QTableWidget* grid, bool withCheckBox);
void DeleteGridRow(QTableWidget* grid, int row);

// Ascending by the bytes of the column's Windows-1251 text; equal texts keep their order.
void SortGridByText(QTableWidget* grid, int column);
// Ascending by the 64-bit value of the column's text ("0x" means hex); equal values keep their
// order. A cell that is not a number stops the sort before any row moves: false, with badText set.
bool SortGridByNumber(QTableWidget* grid, int column, QString* badText = nullptr);
// Smallest (0xFFFFFFFF when empty) and largest (0 when empty) value of column 0, unsigned 32-bit.
uint32_t GridColumnMin(const QTableWidget* grid);
uint32_t GridColumnMax(const QTableWidget* grid);
// A grid's header row as the language file gives it: one text, the columns separated by "|"; an
// empty piece keeps that column's header. Columns then fit their new headers.
void SetGridHeaders(QTableView* grid, const QString& headers);
// Widens every column but the last (which takes the rest) that is narrower than its header text.
void FitColumnsToHeaders(QTableView* grid);
// The last column takes the rest of the width after the user resized the others.
void StringGridMouseUp(QTableWidget* grid);

}  // namespace quillon
