// The grid routines every page shares.
#include <gtest/gtest.h>

#include "app/grid.h"

namespace quillon {
namespace {

// Reads column c of every row, a placeholder empty row included, so lengths also check how many
// rows the grid has.
QStringList Column(const QTableWidget& g, int c) {
    QStringList out;
    for (int r = 0; r < g.rowCount(); ++r) out << Cell(&g, r, c);
    return out;
}

// Appends rows without check boxes and tags each row with data i + 100. Tests can then follow a
// row through deletes and sorts: the third row filled carries 102.
void Fill(QTableWidget& g, const QStringList& names, const QStringList& addresses) {
    for (int i = 0; i < names.size(); ++i) {
        int r = AppendGridRow(&g, false);
        SetCell(&g, r, 0, names[i]);
        SetCell(&g, r, 1, addresses[i]);
        SetRowData(&g, r, i + 100);
    }
}

// A fresh grid holds one blank row, which counts as empty. The first append reuses it as row 0,
// and ClearGrid returns to that single blank row rather than to zero rows.
TEST(Grid, ClearKeepsOneEmptyRowThatTheNextAppendReuses) {
    QTableWidget g;
    SetupGrid(&g, QStringList{"Name", "Address"});
    EXPECT_TRUE(GridIsEmpty(&g));
    EXPECT_EQ(AppendGridRow(&g, false), 0);
    SetCell(&g, 0, 1, "0x1");
    EXPECT_EQ(AppendGridRow(&g, false), 1);
    SetCell(&g, 1, 1, "0x2");
    ClearGrid(&g);
    EXPECT_EQ(g.rowCount(), 1);
    EXPECT_EQ(AppendGridRow(&g, false), 0);
    EXPECT_EQ(g.rowCount(), 1);
}

TEST(Grid, DeleteMovesRowsUpAndTheOnlyRowIsCleared) {
    QTableWidget g;
    SetupGrid(&g, QStringList{"Name", "Address"});
    Fill(g, {"a", "b", "c"}, {"1", "2", "3"});
    DeleteGridRow(&g, 1);
    EXPECT_EQ(Column(g, 0), (QStringList{"a", "c"}));
    // Deleting "b" moves "c" up to row 1, and its data, 102, moves with it.
    EXPECT_EQ(RowData(&g, 1).toInt(), 102);  // the row's own value moved with it
    DeleteGridRow(&g, 0);
    // Deleting down to the last row leaves one blank row, not an empty table.
    DeleteGridRow(&g, 0);
    EXPECT_EQ(g.rowCount(), 1);
    EXPECT_TRUE(GridIsEmpty(&g));
}

TEST(Grid, CheckBoxesCarryTheRowNumberAndKeepItOnDelete) {
    QTableWidget g;
    SetupGrid(&g, QStringList{"", "Index"});
    for (int i = 0; i < 3; ++i) SetCell(&g, AppendGridRow(&g, true), 1, QString::number(i));
    // Column 0 of a check-box row shows its 1-based number, and deleting row 0 leaves "2" and "3"
    // unrenumbered.
    EXPECT_EQ(Column(g, 0), (QStringList{"1", "2", "3"}));
    SetRowChecked(&g, 2, true);
    DeleteGridRow(&g, 0);
    EXPECT_EQ(Column(g, 0), (QStringList{"2", "3"}));
    EXPECT_FALSE(IsRowChecked(&g, 0));
    EXPECT_TRUE(IsRowChecked(&g, 1));
}

TEST(Grid, SortByTextIsByBytesAndStable) {
    QTableWidget g;
    SetupGrid(&g, QStringList{"Name", "Address"});
    // Cyrillic sorts after Latin by its Windows-1251 bytes; a prefix sorts first; equal texts keep order.
    Fill(g, {QString::fromUtf8("Ёлка"), "ab", "", "a", "B", "ab"}, {"1", "2", "3", "4", "5", "6"});
    SortGridByText(&g, 0);
    // Traced: "" sorts first as a prefix of all, "B" (0x42) comes before "a" (0x61), and the two
    // "ab" rows keep their fill order (addresses 2, then 6). Row 0 now carries the data of the
    // third row filled, 102.
    EXPECT_EQ(Column(g, 0), (QStringList{"", "B", "a", "ab", "ab", QString::fromUtf8("Ёлка")}));
    EXPECT_EQ(Column(g, 1), (QStringList{"3", "5", "4", "2", "6", "1"}));
    EXPECT_EQ(RowData(&g, 0).toInt(), 102);
}

TEST(Grid, SortByNumberReadsHexAndRefusesText) {
    QTableWidget g;
    SetupGrid(&g, QStringList{"Name", "Address"});
    Fill(g, {"x", "y", "z", "w"}, {"0x00000100", "16", "0x00000010", "0x000000FF"});
    ASSERT_TRUE(SortGridByNumber(&g, 1));
    // Values read: 0x100 = 256, 16, 0x10 = 16, 0xFF = 255, so the order is y, z, w, x.
    EXPECT_EQ(Column(g, 0), (QStringList{"y", "z", "w", "x"}));  // 16 and 0x10 are equal: order kept
    SetCell(&g, 0, 1, "oops");
    QString bad;
    // A cell that is not a number makes the sort return false and hand back that text, with the
    // rows left as they were.
    EXPECT_FALSE(SortGridByNumber(&g, 1, &bad));
    EXPECT_EQ(bad, "oops");
    EXPECT_EQ(Column(g, 0), (QStringList{"y", "z", "w", "x"}));
}

TEST(Grid, ColumnMinAndMax) {
    QTableWidget g;
    SetupGrid(&g, QStringList{"Value", "X"});
    // On a grid with no values, the minimum starts at all ones and the maximum at zero.
    EXPECT_EQ(GridColumnMin(&g), 0xFFFFFFFFu);
    EXPECT_EQ(GridColumnMax(&g), 0u);
    for (const char* v : {"5", "0x20", "text"}) {
        int r = AppendGridRow(&g, false);
        SetCell(&g, r, 0, v);
        SetCell(&g, r, 1, "x");
    }
    EXPECT_EQ(GridColumnMin(&g), 0u);  // text counts as 0
    // The values 5, 0x20 = 32 and "text" (0) give a minimum of 0 and a maximum of 32.
    EXPECT_EQ(GridColumnMax(&g), 0x20u);
}

}  // namespace
}  // namespace quillon
