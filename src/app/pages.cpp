#include "app/pages.h"

#include "app/main_window.h"
#include "app/page.h"

namespace quillon {

namespace {
// Names of the tab pages, as the language file addresses them.
const char* const kPageNames[MainWindow::kPageCount] = {"TSImages",   "TSStrings",   "TSSounds",    "TSProfile",
                                                        "TSS3",       "TSExtended",  "TSPatches",   "TSAnimation",
                                                        "TSFileMan",  "TSOnline"};
}  // namespace

Page* CreatePage(MainWindow& main, int index) {
    switch (index) {
        default:
            return new Page(main, kPageNames[index]);
    }
}

}  // namespace quillon
