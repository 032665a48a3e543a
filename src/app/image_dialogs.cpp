// The image table's "Import/Export" and "Change Addr && Dim" open the replacement and link dialogs
// for the table's current row.
#include "app/change_addr_dialog.h"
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
        const int index = page->CurrentImagesRow();
        const size_t row = static_cast<size_t>(index);
        const ImageTableRow* r = ws.imageTable.Row(row);
        // Without width*height the row cannot be drawn, so there is no old picture to replace.
        if (!ws.firmwareOpen || index < 0 || !r || !r->address || !r->dimension) return;
        const uint32_t tableEntry = r->tableEntry;
        page->ShowTableRow(index);
        const ViewerState& v = ws.viewer;
        if (v.imageType == kImage09 && v.imageDataSize == 0) return;
        ReplaceTarget t;
        t.address = v.imageAddress;
        t.width = v.imageWidth;
        t.height = v.imageHeight;
        t.type = v.imageType;
        t.dataSize = v.imageDataSize;
        t.tableEntry = tableEntry;
        const ImageTableRow* next = ws.imageTable.Row(row + 1);
        t.lastRow = next == nullptr;
        t.nextRowAddress = next ? ToQ(next->AddressText()) : QString();
        const Bitmap& display = page->PhoneDisplay();
        t.phoneDisplay = &display;
        // Later commands on the row must find the picture where the table entry will point.
        t.moved = [&main, page, row](uint32_t address, std::optional<ImageDimension> dimension,
                                     int32_t size) {
            main.Ws().imageTable.Repoint(row, address, dimension, size);
            page->ImageTableChanged();
        };
        replace->Open(t);
    };
    page->onChangeAddr = [&main, page, link] {
        Workspace& ws = main.Ws();
        const int index = page->CurrentImagesRow();
        const size_t row = static_cast<size_t>(index);
        const ImageTableRow* r = ws.imageTable.Row(row);
        if (!ws.firmwareOpen || index < 0 || !r || !r->address) return;
        link->Open(ToQ(r->AddressText()), ToQ(r->DimensionText()),
                   [&main, page, row](uint32_t address, std::optional<ImageDimension> dimension) {
                       main.Ws().imageTable.Repoint(row, address, dimension);
                       page->ImageTableChanged();
                   });
    };
}

}  // namespace quillon
