// "Resources" > "Find All Resources", and what opening a firmware adds to it: the phone model
// changed to the one the firmware names, and the offer to find its tables.
#include <QAction>
#include <QActionGroup>
#include <QLineEdit>

#include "app/app_progress.h"
#include "app/images_page.h"
#include "app/main_window.h"
#include "app/sounds_page.h"
#include "app/strings_page.h"
#include "app/textconv.h"
#include "core/text.h"
#include "profiles/detect.h"
#include "profiles/find_resources.h"

namespace quillon {

namespace {
constexpr int kImagesPage = 0, kStringsPage = 1, kSoundsPage = 2, kExtendedPage = 5, kPatchesPage = 6;
constexpr int kMsgSearchCompleted = 9;
constexpr int kMsgPicturesFound = 43;
constexpr int kMsgSoundsFound = 44;
constexpr int kMsgStringsFound = 45;
constexpr int kMsgFindAll = 47;
constexpr int kMsgModelNotDetected = 75;
}  // namespace

void MainWindow::MIFindAllResourcesClick() {
    if (!ws_.firmwareOpen || Busy()) return;
    pageControl_->setEnabled(false);
    pbStatus_->show();
    {
        AppProgress progress(pbStatus_, ws_);
        // Each table is asked about and read as soon as it is found, before the search goes on.
        auto found = [this](const ResourceHit& hit) {
            const QString address = ToQ(HexAddress(static_cast<uint32_t>(hit.address)));
            switch (hit.kind) {
                case ResourceKind::kStrings:
                    if (prompts_->Question(Msg(kMsgStringsFound)))
                        static_cast<StringsPage*>(pages_[kStringsPage])->ReadLanguagesFrom(hit.address);
                    break;
                case ResourceKind::kImages:
                    if (prompts_->Question(Msg(kMsgPicturesFound))) {
                        pages_[kImagesPage]->findChild<QLineEdit*>("LETableAddr")->setText(address);
                        static_cast<ImagesPage*>(pages_[kImagesPage])->BImgReadTblClick();
                    }
                    break;
                case ResourceKind::kSounds:
                    if (prompts_->Question(Msg(kMsgSoundsFound))) {
                        pages_[kSoundsPage]->findChild<QLineEdit*>("LESoundTblAddr")->setText(address);
                        static_cast<SoundsPage*>(pages_[kSoundsPage])->BSndReadTblClick();
                    }
                    break;
            }
        };
        FindAllResources(ws_.Data(), ws_.model, progress, found);
    }
    pbStatus_->hide();
    pageControl_->setEnabled(true);
    prompts_->Information(Msg(kMsgSearchCompleted));
}

void MainWindow::FirmwareOpenedSteps() {
    const int page = pageControl_->currentIndex();
    if (autoPhoneModel_->isChecked() && page != kExtendedPage) {
        pageControl_->setEnabled(false);
        std::string name;
        {
            AppProgress progress(pbStatus_, ws_);
            pbStatus_->show();
            name = DetectPhoneModel(ws_.Data(), ws_.searchCursor, progress);
            pbStatus_->hide();
        }
        // Only a phone model's own item may be clicked: the name comes from the firmware.
        QAction* item = name.empty() ? nullptr : FindAction("MI" + ToQ(name));
        if (item && phoneModelGroup_->actions().contains(item))
            N7Click(item);
        else
            prompts_->Warning(Msg(kMsgModelNotDetected));
        pageControl_->setEnabled(true);
    }
    if (page == kImagesPage || page == kStringsPage || page == kSoundsPage || page == kPatchesPage) {
        if (prompts_->Question(Msg(kMsgFindAll))) MIFindAllResourcesClick();
    }
}

}  // namespace quillon
