/*
 * Edits a table of hexadecimal start and stop addresses. The table becomes list_ only when Ok is
 * pressed. "Add region" normalises both edits, rejects a stop below its start, appends a row and
 * re-sorts by start. The phone-model combo replaces the table with two preset ranges, added
 * through the same path via AddPair.
 */
#include "app/exclude_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "app/grid.h"
#include "app/main_window.h"
#include "app/textconv.h"
#include "core/messages.h"
#include "core/text.h"

namespace quillon {

ExcludeDialog::ExcludeDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("TFExcludeAddr");
    setWindowTitle("Exclude addresses");
    grid_ = new QTableWidget(this);
    grid_->setObjectName("SGExcludes");
    SetupGrid(grid_, ExcludesGridHeaders());
    // Cells are read-only; rows change only through the edits and the buttons.
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QLabel *startLabel = nullptr, *stopLabel = nullptr;
    start_ = MakeLabelledEdit(this, "LEStart", "Start address (HEX):", &startLabel);
    stop_ = MakeLabelledEdit(this, "LEStop", "Stop address (HEX):", &stopLabel);
    auto* add = new QPushButton("Add region", this);
    add->setObjectName("BAddRegion");
    auto* del = new QPushButton("Delete region", this);
    del->setObjectName("BDeleteRegion");
    auto* ok = new QPushButton("Ok", this);
    ok->setObjectName("BOk");
    auto* modelLabel = new QLabel("Phone model:", this);
    modelLabel->setObjectName("LPhoneModel");
    standard_ = new QComboBox(this);
    standard_->setObjectName("CBStandart");
    standard_->addItem("SGH-C200,X120,P730");
    // With no entry preselected, choosing the only entry still sends activated with index 0.
    standard_->setCurrentIndex(-1);

    auto* layout = new QGridLayout(this);
    layout->addWidget(grid_, 0, 0, 1, 2);
    layout->addWidget(startLabel, 1, 0);
    layout->addWidget(stopLabel, 1, 1);
    layout->addWidget(start_, 2, 0);
    layout->addWidget(stop_, 2, 1);
    layout->addWidget(add, 3, 0);
    layout->addWidget(del, 3, 1);
    layout->addWidget(modelLabel, 4, 0);
    layout->addWidget(standard_, 4, 1);
    layout->addWidget(ok, 5, 0, 1, 2);
    setFixedSize(300, 360);

    connect(add, &QPushButton::clicked, this, &ExcludeDialog::BAddRegionClick);
    connect(del, &QPushButton::clicked, this, &ExcludeDialog::BDeleteRegionClick);
    connect(ok, &QPushButton::clicked, this, &ExcludeDialog::BOkClick);
    connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int) { SGExcludesClick(row); });
    connect(standard_, &QComboBox::activated, this, &ExcludeDialog::CBStandartSelect);
}

void ExcludeDialog::BAddRegionClick() {
    // Nothing is added unless both edits have text.
    if (start_->text().isEmpty() || stop_->text().isEmpty()) return;
    // The normalised text is written back, so the edits show what is actually parsed.
    start_->setText(ToQ(NormalizeHexText(FromQ(start_->text()))));
    stop_->setText(ToQ(NormalizeHexText(FromQ(stop_->text()))));
    const uint32_t start = ParseHexAddress(FromQ(start_->text()));
    const uint32_t stop = ParseHexAddress(FromQ(stop_->text()));
    // A stop equal to the start is accepted as a one-address range.
    if (stop < start) return;
    int row = AppendGridRow(grid_, false);
    SetCell(grid_, row, 0, ToQ(HexAddress(start)));
    SetCell(grid_, row, 1, ToQ(HexAddress(stop)));
    // Rows stay ordered by the numeric value of their start column.
    SortGridByNumber(grid_, 0);
}

void ExcludeDialog::BDeleteRegionClick() { DeleteGridRow(grid_, grid_->currentRow()); }

void ExcludeDialog::SGExcludesClick(int row) {
    // A click on a row with an empty start cell leaves the edits alone.
    if (Cell(grid_, row, 0).isEmpty()) return;
    start_->setText(Cell(grid_, row, 0));
    stop_->setText(Cell(grid_, row, 1));
}

void ExcludeDialog::AddPair(const QString& start, const QString& stop) {
    start_->setText(start);
    stop_->setText(stop);
    BAddRegionClick();
}

void ExcludeDialog::CBStandartSelect(int index) {
    // Only entry 0 has a preset. Choosing it discards every row already in the table.
    if (index != 0) return;
    ClearGrid(grid_);
    // Each pair goes through BAddRegionClick, so it is normalised and sorted like a typed range.
    AddPair("2000", "3fff");
    AddPair("8000", "dfff");
}

void ExcludeDialog::BOkClick() {
    list_.clear();
    for (int row = 0; row < grid_->rowCount(); ++row) {
        const QString start = Cell(grid_, row, 0);
        // Reading stops at the first row with an empty start cell.
        if (start.isEmpty()) break;
        list_.push_back({ParseHexAddress(FromQ(start)), ParseHexAddress(FromQ(Cell(grid_, row, 1)))});
    }
    // Closing the dialog any other way keeps the previous list_.
    accept();
}

}  // namespace quillon
