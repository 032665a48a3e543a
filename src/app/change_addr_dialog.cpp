/*
 * Runs the "Change image link" dialog. Open fills both address boxes and both dimension boxes from
 * an image table row and remembers the cleaned dimension text. Find searches the open firmware for
 * links to the old address, lists them in hex and shows the two 16-bit values stored before the
 * first link as the old dimension. Change checks the new address and dimension before anything is
 * recorded, then passes the chosen links to ChangeLinks. It then reports the new address and any
 * new dimension to the row callback and closes the dialog.
 */
#include "app/change_addr_dialog.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <algorithm>
#include <optional>

#include "app/app_progress.h"
#include "app/grid.h"
#include "app/main_window.h"
#include "app/textconv.h"
#include "core/messages.h"
#include "core/search.h"
#include "core/text.h"
#include "workspace/edit_operations.h"

namespace quillon {

namespace {
// The digits and "*" of a dimension text: what a dimension is compared and read by.
std::string DimensionChars(const QString& text) {
    // For example, "120 x 160" and "120*160" both become "120*160"; a text with no such characters
    // becomes empty.
    std::string kept;
    for (char c : FromQ(text))
        if ((c >= '0' && c <= '9') || c == '*') kept += c;
    return kept;
}

// An address box that is empty or holds no hex digit after its "0x" would silently mean 0.
bool HoldsHexDigits(std::string text) {
    text = Trim(text);
    // For example, "0x" and "  " fail because nothing remains after trimming and the prefix, while
    // "0x1F" and "1F" pass.
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) text = text.substr(2);
    return text.find_first_of("0123456789abcdefABCDEF") != std::string::npos;
}
}  // namespace

TChAddr::TChAddr(MainWindow& main) : QDialog(&main), main_(main) { FormCreate(); }

void TChAddr::FormCreate() {
    setObjectName("ChAddr");
    setWindowTitle("Change image link");
    setFixedWidth(360);
    setMinimumHeight(142);
    setMaximumHeight(460);
    auto* layout = new QGridLayout(this);
    auto labelled = [this, layout](const QString& name, const QString& caption, int row, int column) {
        QLabel* label = nullptr;
        QLineEdit* edit = MakeLabelledEdit(this, name, caption, &label);
        layout->addWidget(label, row, column);
        layout->addWidget(edit, row + 1, column);
        return edit;
    };
    leOldAddr_ = labelled("LEOldAddr", "Image address(Hex):", 0, 0);
    leNewAddr_ = labelled("LENewAddr", "New image address:", 0, 1);
    leOldDim_ = labelled("LEOldDim", "Old Dimension:", 2, 0);
    leOldDim_->setReadOnly(true);
    leNewDim_ = labelled("LENewDim", "New Dimension:", 2, 1);
    bFindAddr_ = new QPushButton("Find image link", this);
    bFindAddr_->setObjectName("BFindAddr");
    bChangeAddr_ = new QPushButton("Change address", this);
    bChangeAddr_->setObjectName("BChangeAddr");
    for (QPushButton* b : {bFindAddr_, bChangeAddr_}) b->setAutoDefault(false);
    layout->addWidget(bFindAddr_, 4, 0);
    layout->addWidget(bChangeAddr_, 4, 1);
    finded_ = new QTableWidget(this);
    finded_->setObjectName("Finded");
    SetupGrid(finded_, FindedGridHeaders());
    finded_->setSelectionBehavior(QAbstractItemView::SelectRows);
    finded_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    finded_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    finded_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(finded_, 5, 0, 1, 2);
    aBar_ = new QProgressBar(this);
    aBar_->setObjectName("ABar");
    aBar_->setTextVisible(false);
    layout->addWidget(aBar_, 6, 0, 1, 2);
    connect(bFindAddr_, &QPushButton::clicked, this, &TChAddr::BFindAddrClick);
    connect(bChangeAddr_, &QPushButton::clicked, this, &TChAddr::BChangeAddrClick);
}

void TChAddr::Open(const QString& address, const QString& dimension, RowUpdate updateRow) {
    // The callback is replaced and the grid cleared on every Open, so links listed for an earlier
    // row cannot be changed.
    updateRow_ = std::move(updateRow);
    ClearGrid(finded_);
    leOldAddr_->setText(address);
    leNewAddr_->setText(address);
    leOldDim_->setText(dimension);
    leNewDim_->setText(dimension);
    // This is saved before any Find can overwrite the old-dimension box, and BChangeAddrClick
    // compares the new-dimension text against it.
    shownDimension_ = DimensionChars(dimension);
    aBar_->setValue(0);
    main_.ShowModal(*this);
}

void TChAddr::BFindAddrClick() {
    Workspace& ws = main_.Ws();
    if (!ws.firmwareOpen || leOldAddr_->text().isEmpty()) return;
    const uint32_t value = ParseHexAddress(FromQ(leOldAddr_->text()));
    // A start address of 0 or below searches from the start of the data.
    const int64_t start = ws.model.startAddr > 0 ? ws.model.startAddr : 0;
    AppProgress progress(aBar_, ws);
    std::vector<uint32_t> links = FindLinks(ws.Data(), value, start, progress);
    // An empty result keeps the grid as it was, and the information message is shown either way.
    if (!links.empty()) {
        finded_->clearContents();
        finded_->setRowCount(static_cast<int>(links.size()));
        for (int i = 0; i < static_cast<int>(links.size()); ++i)
            SetCell(finded_, i, 0, ToQ(HexAddress(links[static_cast<size_t>(i)])));
        const uint32_t first = links.front();
        // The two 16-bit values at first-4 and first-2 are shown as "a*b". A link below 4 has no
        // room for them, so the box keeps its text. For example, a link at 0x1004 reads its values
        // at 0x1000 and 0x1002.
        if (first >= 4) {
            ByteView d = ws.Data();
            leOldDim_->setText(
                QString("%1*%2").arg(ReadU16(d.data() + first - 4)).arg(ReadU16(d.data() + first - 2)));
        }
    }
    main_.Ask().Information(main_.Msg(9));
}

std::vector<int> TChAddr::ChosenRows() const {
    std::vector<int> rows;
    for (const auto& range : finded_->selectedRanges())
        for (int r = range.topRow(); r <= range.bottomRow(); ++r)
            if (!Cell(finded_, r, 0).isEmpty()) rows.push_back(r);
    // Sorting and removing duplicates keeps each row once and in top-to-bottom order, whatever
    // order the selected ranges come in.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const int current = finded_->currentRow();
    if (rows.empty() && current >= 0 && !Cell(finded_, current, 0).isEmpty()) rows.push_back(current);
    return rows;
}

void TChAddr::BChangeAddrClick() {
    Workspace& ws = main_.Ws();
    // An empty first cell means no Find has listed any links.
    if (!ws.firmwareOpen || Cell(finded_, 0, 0).isEmpty()) return;
    const std::vector<int> rows = ChosenRows();
    if (rows.empty()) {
        main_.Ask().Warning(main_.Msg(142));
        return;
    }
    if (!main_.Ask().WarningQuestion(main_.Msg(19))) return;

    // Everything is checked before the first record, so a bad entry leaves nothing half-recorded.
    if (!HoldsHexDigits(FromQ(leNewAddr_->text()))) {
        main_.Ask().Warning(main_.Msg(24));
        return;
    }
    const uint32_t newAddress = ParseHexAddress(FromQ(leNewAddr_->text()));
    // "Find" shows the dimension in front of the first link in the old-dimension box, so only the
    // text first shown tells whether the user asked for a new dimension.
    const auto packedOrNot = LinkDimension(shownDimension_, FromQ(leNewDim_->text()));
    if (!packedOrNot) {
        main_.Ask().Warning(main_.Msg(14) + "\n" + main_.Msg(304).arg(leNewDim_->text()));
        return;
    }
    const int32_t packed = *packedOrNot;
    std::vector<uint32_t> links;
    // Each chosen row's hex text is parsed back into the link address it shows.
    for (int r : rows) links.push_back(ParseHexAddress(FromQ(Cell(finded_, r, 0))));
    ChangeLinks(ws, links, newAddress, packed);
    if (updateRow_) {
        std::optional<ImageDimension> dimension;
        // A packed value of 0 sends no dimension to the callback. Otherwise the low 16 bits become
        // the first ImageDimension value and the high 16 bits the second; for example, 0x00A00078
        // gives 120 and 160.
        if (packed != 0)
            dimension =
                ImageDimension{packed & 0xFFFF, static_cast<int>(static_cast<uint32_t>(packed) >> 16)};
        updateRow_(newAddress, dimension);
    }
    accept();
}

}  // namespace quillon
