#pragma once
// The "Strings" tab: search and replace of any text on the left, the language string tables on
// the right. The engine keeps strings as the firmware does (Windows-1251 or UTF-8 bytes); this
// page converts only where they meet a widget.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/page.h"
#include "strings/language_table.h"
#include "strings/replace_table.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace quillon {

class StringsPage : public Page {
    Q_OBJECT
  public:
    explicit StringsPage(MainWindow& main);
    void FirmwareOpened() override;

    // Search and replace.
    void BStringFindClick();
    void BStringStopClick();
    void CWinUtfClick();
    void CBFromBeginClick();
    void CResUtfClick();
    void BAddStrClick();
    void MIStrDeleteClick();
    void MIStrDeleteSelectedClick();
    void MIStrModifyClick();
    void BStrSelectClick();
    void BStrUnselectClick();

    // Language tables.
    void BStringTblSearchClick();
    // "Find All Resources" found the model's strings anchor at offset: the language lists are
    // rebuilt by the header scan from there.
    void ReadLanguagesFrom(int64_t offset);
    void BStringTblStopClick();
    void BReadTblClick();
    void CStrLangChange(QComboBox* chosen);
    void SGStringTblClick();
    void BEditStrClick();
    void BDelLangClick();
    void ImportTable1Click();
    void ExportTable1Click();
    void ReCalculateTable1Click();
    void CreatePatchforTable1Click();

    const ReplaceTable& Replacements() const { return table_; }
    // The found string as "Searched:" holds it, in bytes.
    const std::string& FoundBytes() const { return thisStr_; }

  private:
    void BuildSearchSide(QWidget* side);
    void BuildTableSide(QWidget* side);
    void ShowFoundString();
    void AppendReplaceRow(const StrTable& e);
    std::vector<bool> CheckedRows() const;
    void ClearLanguageTable();
    void ShowStringTable();
    QString ShownString(const std::string& bytes) const;
    void ShowLanguageLists();
    // The header of the language chosen in either list.
    std::optional<size_t> ChosenLanguage();

    QLineEdit *leStrSearch_, *leStrReplace_, *leStrThisStr_, *leStrStrSize_, *leStrStartAddr_,
        *leStrStopAddr_;
    QCheckBox *cWinUtf_, *cbFromBegin_, *cResUtf_, *cbEos_;
    QPushButton *bStringFind_, *bStringStop_;
    QProgressBar* iBar_;
    QTableWidget* sgStrReplaceTbl_;

    QPushButton *bStringTblSearch_, *bStringTblStop_, *bReadTbl_, *bEditStr_, *bDelLang_;
    QComboBox *cStrLang_, *cStrLang2_;
    QCheckBox* cbTblUtf_;
    QLineEdit* leStrMain_;
    QProgressBar* pStrFind_;
    QTableWidget* sgStringTbl_;

    ReplaceTable table_;
    std::string thisStr_;
    bool cWinUtfGuard_ = false;
};

}  // namespace quillon
