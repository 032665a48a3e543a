#pragma once
// Page 3, "Firmware Profile Creator": works out a firmware's model, version, tables and data
// regions from its contents and saves them as Firmwares/<version>.sdf for the extended mode.
#include "app/page.h"
#include "profiles/detect.h"

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace quillon {

class ProfilePage : public Page {
    Q_OBJECT
  public:
    explicit ProfilePage(MainWindow& main);
    void LanguageApplied() override;

    void BProfFindClick();
    void BProfSaveClick();

    // What the last search found (the description a save writes).
    const FirmwareDescription& Description() const { return description_; }

  private:
    // The fields a search fills, as step 2 of the search clears them.
    void ClearResults();
    void ShowResults(ProfileSearchEnd end);

    QCheckBox *cbProfImg_, *cbProfSnd_, *cbProfJava_, *cbProfStr_;
    QLineEdit *leProfWidth_, *leProfHeight_;
    QPushButton *bProfFind_, *bProfSave_;
    QLineEdit *leProfModel_, *leProfVer_, *leImageTbl_, *leSoundTbl_, *leProfSndLen_, *leProfSndSizeOfs_,
        *leProfSndVolOfs_, *leJavaTbl_, *leProfJavaLen_, *leStringTbl_;
    QTableWidget* sgProfRegions_;
    QProgressBar* pbProfile_;

    FirmwareDescription description_;
};

}  // namespace quillon
