/*
 * Maps a tab index to a newly built page. Indexes 0 to 9 each construct one page type, and any
 * other index, negative ones included, gives null, which callers must check.
 */
#include "app/pages.h"

#include "app/animation_page.h"
#include "app/extended_page.h"
#include "app/file_manager_page.h"
#include "app/images_page.h"
#include "app/main_window.h"
#include "app/online_tools_page.h"
#include "app/page.h"
#include "app/patch_porter_page.h"
#include "app/profile_page.h"
#include "app/s3_page.h"
#include "app/sounds_page.h"
#include "app/strings_page.h"

namespace quillon {

Page* CreatePage(MainWindow& main, int index) {
    switch (index) {
        case 0:
            return new ImagesPage(main);
        case 1:
            return new StringsPage(main);
        case 2:
            return new SoundsPage(main);
        case 3:
            return new ProfilePage(main);
        case 4:
            return new S3Page(main);
        case 5:
            return new ExtendedPage(main);
        case 6:
            return new PatchPorterPage(main);
        case 7:
            return new AnimationPage(main);
        case 8:
            // Pages 8 and 9 get the same PhoneSession from the main window, so both work over one
            // connection.
            return new FileManagerPage(main, main.Phone());
        case 9:
            return new OnlineToolsPage(main, main.Phone());
        default:
            return nullptr;
    }
}

}  // namespace quillon
