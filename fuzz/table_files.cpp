// The table text files the user loads: image table, sound table and language table files.
#include "core/messages.h"
#include "fuzz/fuzz_util.h"
#include "images/image_table_model.h"
#include "sounds/sound_table.h"
#include "strings/language_table.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t choice = in.Byte();
    const size_t expectedRows = in.Word();
    const std::string_view text = in.RestText();
    switch (choice % 3) {
        case 0: {
            ImageTableModel model;
            model.LoadText(text);
            for (const ImageTableRow& row : model.Rows()) {
                (void)row.AddressText(), (void)row.DimensionText(), (void)row.TypeText();
            }
            // Saved and loaded again, no row and no place is lost (names lose the line ends a line cannot
            // hold).
            ImageTableModel again;
            again.LoadText(model.ToText());
            FUZZ_CHECK(!(again.Count() != model.Count()));
            for (size_t i = 0; i < model.Count(); ++i)
                FUZZ_CHECK(again.Row(i)->address == model.Row(i)->address);
            model.Sort(ImageSortKey::kAddress);
            break;
        }
        case 1: {
            SoundTable table;
            table.LoadText(text);
            for (size_t i = 0; i < table.Count(); ++i) (void)table.Address(i), (void)table.Size(i);
            // Saved and loaded again, no row is lost. (Fields are found by their labels, so a value
            // that holds another field's label can read back otherwise: the format is like that.)
            SoundTable again;
            again.LoadText(table.SaveText());
            FUZZ_CHECK(!(again.Count() != table.Count()));
            break;
        }
        default: {
            static const Messages messages;
            const ImportResult r = ImportLanguageTable(text, expectedRows, choice & 4, messages);
            FUZZ_CHECK(!(r.problem.empty() && r.rows.size() != expectedRows));
            break;
        }
    }
    return 0;
}
