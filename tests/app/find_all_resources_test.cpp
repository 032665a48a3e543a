// "Resources" > "Find All Resources" on the demo firmware, which holds the strings, images and
// sounds tables of its model, and the two steps that end opening a firmware: the phone model
// changed to the firmware's own and the offer to find its tables.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

#include "app/grid.h"
#include "app_fixture.h"
#include "core/lines.h"
#include "core/text.h"
#include "support/firmware_builder.h"

namespace quillon::testing {
namespace {

class FindAllResourcesTest : public AppTest {
  protected:
    void OpenDemo(const std::string& model = "E720", int page = 3) {
        if (!window) Start();
        demo = std::make_unique<support::FirmwareBuilder>(support::BuildDemo(support::ShippedModel(model)));
        const std::string path = (temp / (model + ".bin")).string();
        WriteWholeFile(path, ToString(demo->Data()));
        window->Tabs()->setCurrentIndex(page);
        Open(path);
    }
    void FindAll() { window->FindAction("MIFindAllResources")->trigger(); }
    // The questions and notices shown, in order.
    QStringList Shown() const {
        QStringList texts;
        for (const auto& a : prompts.asked)
            if (a.kind != "open") texts << a.text;
        return texts;
    }
    template <class T>
    T* W(const char* name) {
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString Hex(const char* name) { return QString::fromStdString(HexAddress(demo->Offset(name))); }
    bool Checked(const char* model) { return window->FindAction(QString("MI") + model)->isChecked(); }

    std::unique_ptr<support::FirmwareBuilder> demo;
};

TEST_F(FindAllResourcesTest, AsksForEachTableInFileOrderAndReadsThoseAnsweredYes) {
    OpenDemo();
    prompts.asked.clear();
    // The sounds table lies first in the demo, then the strings, then the images.
    ASSERT_LT(demo->Offset("sounds"), demo->Offset("strings"));
    ASSERT_LT(demo->Offset("strings"), demo->Offset("images"));
    prompts.answers = {true, true, true};
    FindAll();
    EXPECT_EQ(Shown(), (QStringList{Msg(44), Msg(45), Msg(43), Msg(9)}));
    EXPECT_EQ(prompts.asked.back().kind, "information");

    EXPECT_EQ(W<QLineEdit>("LESoundTblAddr")->text(), Hex("sound-table"));
    EXPECT_EQ(window->Ws().soundTable.Count(), 5u);
    EXPECT_EQ(W<QLineEdit>("LETableAddr")->text(), Hex("images"));
    EXPECT_EQ(GridDataRows(W<QTableWidget>("Images09")), 7);
    const auto& headers = window->Ws().languages.headers;
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[0].header, demo->Offset("strings-header0"));
    EXPECT_EQ(W<QComboBox>("CStrLang")->count() + W<QComboBox>("CStrLang2")->count(), 3);
    // The Strings page is not left blank: the first language is chosen and read.
    EXPECT_EQ(W<QComboBox>("CStrLang")->currentIndex(), 0);
    EXPECT_GT(GridDataRows(W<QTableWidget>("SGStringTbl")), 0);
    EXPECT_TRUE(window->Tabs()->isEnabled());
    EXPECT_FALSE(window->Busy());
}

TEST_F(FindAllResourcesTest, NoLeavesThatTableUnread) {
    OpenDemo();
    prompts.asked.clear();
    prompts.answers = {false, true, false};
    FindAll();
    EXPECT_EQ(Shown(), (QStringList{Msg(44), Msg(45), Msg(43), Msg(9)}));
    EXPECT_EQ(window->Ws().soundTable.Count(), 0u);
    EXPECT_TRUE(W<QLineEdit>("LESoundTblAddr")->text().isEmpty());
    EXPECT_TRUE(GridIsEmpty(W<QTableWidget>("Images09")));
    EXPECT_EQ(window->Ws().languages.headers.size(), 3u);

    // A model whose patterns the firmware does not hold: nothing is asked but the closing notice.
    window->FindAction("MID500")->trigger();
    prompts.asked.clear();
    FindAll();
    EXPECT_EQ(Shown(), QStringList{Msg(9)});
}

TEST_F(FindAllResourcesTest, OpeningOffersTheSearchOnTheResourcePagesOnly) {
    const struct {
        int page;
        bool asked;
    } cases[] = {{0, true}, {1, true}, {2, true}, {6, true}, {3, false}, {4, false}, {7, false}};
    for (const auto& c : cases) {
        prompts.asked.clear();
        OpenDemo("E720", c.page);
        EXPECT_EQ(prompts.Count(Msg(47)), c.asked ? 1 : 0) << "page " << c.page;
    }
    // Yes runs the search at once.
    prompts.asked.clear();
    prompts.answers = {true, false, false, false};
    OpenDemo("E720", 2);
    EXPECT_EQ(Shown(), (QStringList{Msg(47), Msg(44), Msg(45), Msg(43), Msg(9)}));
}

TEST_F(FindAllResourcesTest, OpeningChangesThePhoneModelWhenAskedTo) {
    Start();
    ASSERT_TRUE(Checked("E720"));
    // Unchecked: the model stays.
    OpenDemo("D500");
    EXPECT_TRUE(Checked("E720"));

    window->FindAction("MIAutoPhoneModel")->trigger();
    ASSERT_TRUE(window->FindAction("MIAutoPhoneModel")->isChecked());
    OpenDemo("D500");
    EXPECT_TRUE(Checked("D500"));
    EXPECT_EQ(window->Ws().model.name, "D500");
    EXPECT_EQ(window->StatusPanel(1)->text(), "Phone Model: D500");

    // Never on the "Extended Mode!" page.
    OpenDemo("X480", 5);
    EXPECT_TRUE(Checked("D500"));

    // A name the settings do not list as a model: message 75, the model stays, and a menu item
    // that happens to carry the name is not clicked.
    Bytes unknown = demo->Data();
    const std::string marker("\0SGH-Open", 9);
    std::copy(marker.begin(), marker.end(), unknown.begin() + demo->Offset("model"));
    WriteWholeFile((temp / "unknown.bin").string(), ToString(unknown));
    prompts.asked.clear();
    window->Tabs()->setCurrentIndex(3);
    Open((temp / "unknown.bin").string());
    EXPECT_EQ(prompts.Count(Msg(75)), 1);
    EXPECT_EQ(prompts.CountKind("open"), 1);
    EXPECT_TRUE(Checked("D500"));
    EXPECT_TRUE(window->Tabs()->isEnabled());
}

}  // namespace
}  // namespace quillon::testing
