// The image table's "Import/Export" and "Change Addr && Dim" open the replacement and link dialogs
// for the table's current row.
#include "app/change_addr_dialog.h"
#include "app/grid.h"
#include "app/images_page.h"
#include "app/main_window.h"
#include "app/replace_image_dialog.h"
#include "app/textconv.h"
#include "core/text.h"
#include "images/image_table.h"

namespace quillon {

void WireImageDialogs(MainWindow& main) {
    auto* replace = new TFReImage(main);
    main.RegisterLanguageForm("Form2", replace);
    auto* link = new TChAddr(main);
    main.RegisterLanguageForm("Form3", link);
    auto* page = dynamic_cast<ImagesPage*>(main.PageAt(0));
    if (!page) return;
    page->onImportExport = [&main, page, replace] {
        Workspace& ws = main.Ws();
        QTableWidget* grid = page->ImagesGrid();
        const int row = page->CurrentImagesRow();
        if (!ws.firmwareOpen || row < 0 || Cell(grid, row, 1).isEmpty()) return;
        // Without width*height the row cannot be drawn, so there is no old picture to replace.
        if (!ParseDimension(FromQ(Cell(grid, row, 3)))) return;
        page->ShowTableRow(row);
        const ViewerState& v = ws.viewer;
        if (v.imageType == kImage09 && v.imageDataSize == 0) return;
        ReplaceTarget t;
        t.address = v.imageAddress;
        t.width = v.imageWidth;
        t.height = v.imageHeight;
        t.type = v.imageType;
        t.dataSize = v.imageDataSize;
        t.tableEntry = RowData(grid, row).toUInt();
        t.lastRow = row + 1 >= grid->rowCount() || Cell(grid, row + 1, 1).isEmpty();
        t.nextRowAddress = t.lastRow ? QString() : Cell(grid, row + 1, 1);
        const Bitmap& display = page->PhoneDisplay();
        t.phoneDisplay = &display;
        replace->Open(t);
    };
    page->onChangeAddr = [&main, page, link] {
        QTableWidget* grid = page->ImagesGrid();
        const int row = page->CurrentImagesRow();
        if (!main.Ws().firmwareOpen || row < 0 || Cell(grid, row, 1).isEmpty()) return;
        link->Open(Cell(grid, row, 1), Cell(grid, row, 3),
                   [grid, row](const QString& address, const QString& dim) {
                       SetCell(grid, row, 1, address);
                       if (!dim.isEmpty()) SetCell(grid, row, 3, dim);
                   });
    };
}

}  // namespace quillon
