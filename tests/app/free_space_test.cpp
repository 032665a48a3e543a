// The Resources menu's free memory commands on a demo firmware.
#include <QAction>

#include "app_fixture.h"
#include "core/bytes.h"
#include "core/lines.h"
#include "core/text.h"
#include "support/firmware_builder.h"

namespace quillon::testing {
namespace {

// Each test builds the E720 demo with FirmwareBuilder only to learn where it placed its free
// regions ("free0", "free1"). Start and Open stay in the tests, so a command can first be tried
// with no firmware open. Trigger fires a menu action by its object name.
class FreeSpaceCommandsTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        demo = std::make_unique<support::FirmwareBuilder>(support::BuildDemo(support::ShippedModel("E720")));
    }
    void Trigger(const char* name) { window->FindAction(name)->trigger(); }
    std::unique_ptr<support::FirmwareBuilder> demo;
};

TEST_F(FreeSpaceCommandsTest, FindAsksFirstThenListsRegionsAndShowsTheStatus) {
    Start();
    Trigger("MIFindFreeSpace");  // no firmware: nothing at all
    EXPECT_TRUE(prompts.asked.empty());
    Open(MakeDemo());
    Workspace& ws = window->Ws();
    // One hand-made region (64 bytes at 0x100) makes the list non-empty, so the search first asks
    // (message 51) before replacing it.
    ws.freeSpace.AddRegion(0x100, 64);
    Trigger("MIFindFreeSpace");  // No keeps the list
    EXPECT_EQ(prompts.Count(Msg(51)), 1);
    EXPECT_EQ(ws.freeSpace.regions.size(), 1u);

    // The queued Yes answers that question, and the search then replaces the hand-made region with
    // the two the demo holds.
    prompts.answers = {true};
    Trigger("MIFindFreeSpace");
    ASSERT_EQ(ws.freeSpace.regions.size(), 2u);
    EXPECT_EQ(static_cast<uint32_t>(ws.freeSpace.regions[0].start), demo->Offset("free0"));
    EXPECT_EQ(static_cast<uint32_t>(ws.freeSpace.regions[1].start), demo->Offset("free1"));
    EXPECT_EQ(prompts.asked.back().kind, "information");
    // 49152 - 49076 = 76 bytes counted as used: the 12 and 0x40 that the two regions start with in
    // the last test.
    EXPECT_EQ(prompts.Last(), "Total Memory: 49152 byte In 2 memory Regions. Free Memory: 49076 byte.");
    EXPECT_FALSE(window->StatusProgress()->isVisible());
    EXPECT_EQ(prompts.CountKind("warning"), 0);

    // This command only repeats the notice without searching, so the same text is now counted
    // twice.
    Trigger("MIDisplayMemory");
    EXPECT_EQ(prompts.Count("Total Memory: 49152 byte In 2 memory Regions. Free Memory: 49076 byte."), 2);
}

// A header-like mark planted 0x5000 bytes past "free1" must not become a third region. It must
// raise exactly one warning that starts with message 337 and holds message 338 filled with the
// mark's hex address, and the totals must stay unchanged.
TEST_F(FreeSpaceCommandsTest, ImplausibleHeadersAreLeftOutAndCounted) {
    Start();
    std::string path = MakeDemo();
    // A stray mark whose size runs past the end of the dump.
    std::string data = *ReadWholeFile(path);
    const uint32_t at = demo->Offset("free1") + 0x5000;
    const char bad[12] = {'d', 'Q', 'L', 'N', 0, 0, 0x10, 0, 12, 0, 0, 0};
    // Replacing in place keeps the dump's length, so only the planted bytes differ.
    data.replace(at, sizeof bad, bad, sizeof bad);
    WriteWholeFile(path, data);
    Open(path);
    prompts.answers = {true};
    Trigger("MIFindFreeSpace");
    EXPECT_EQ(window->Ws().freeSpace.regions.size(), 2u);
    ASSERT_EQ(prompts.CountKind("warning"), 1);
    // The warning can carry more than the planted mark, so the test only checks that one warning
    // both starts with 337 and contains the formatted 338.
    bool told = false;
    for (const auto& a : prompts.asked)
        told |= a.kind == "warning" && a.text.startsWith(Msg(337)) &&
                a.text.contains(Msg(338).arg(QString::fromStdString(HexAddress(at))));
    EXPECT_TRUE(told);
    EXPECT_EQ(prompts.Last(), "Total Memory: 49152 byte In 2 memory Regions. Free Memory: 49076 byte.");
}

TEST_F(FreeSpaceCommandsTest, ClearIsRefusedWhileReservedAndPatchWritesTheHeaders) {
    Start();
    Open(MakeDemo());
    Workspace& ws = window->Ws();
    prompts.answers = {true};
    Trigger("MIFindFreeSpace");
    ASSERT_EQ(ws.freeSpace.regions.size(), 2u);
    const int32_t free0 = ws.freeSpace.regions[0].start;
    // The reservation lands at the start of region 0. Allocating 60 bytes from it returns free0 +
    // 12, just past the region's 12-byte header.
    ASSERT_EQ(ws.freeSpace.ReserveFreeSpace(100), free0);
    ASSERT_EQ(ws.freeSpace.AllocateReserved(free0, 60, false), free0 + 12);
    ASSERT_EQ(ws.freeSpace.regions[1].used, 0x40);

    // No answer is queued, so the question (67) gets No, and the refusal (68) is not shown.
    Trigger("MIClearFreeSpace");  // No: nothing asked beyond the question
    EXPECT_EQ(prompts.Count(Msg(67)), 1);
    prompts.answers = {true};
    Trigger("MIClearFreeSpace");
    // With the reservation still held, clearing is refused (68), and region 0 keeps 72 used bytes:
    // the 12-byte header plus the 60 allocated.
    EXPECT_EQ(prompts.Count(Msg(68)), 1);
    EXPECT_EQ(ws.freeSpace.regions[0].used, 72);
    ASSERT_TRUE(ws.freeSpace.ReleaseReserved(free0, 40));

    // The allocation reaches the firmware only through the patch and saving.
    Trigger("MICreatePatchFreeSpace");
    // The allocation becomes four journal links, and only saving writes them into the dump.
    ASSERT_EQ(ws.journal.Links().size(), 4u);
    prompts.answers = {true};
    window->MISaveAllchangesClick();
    ByteView d = ws.Data();
    // The header saved at free0 is the "dQLN" mark, then a size word (0x8000) and a used word
    // (72).
    EXPECT_EQ(ToString(d.subspan(static_cast<size_t>(free0), 4)), "dQLN");
    EXPECT_EQ(ReadU32(d.data() + free0 + 4), 0x8000u);
    EXPECT_EQ(ReadU32(d.data() + free0 + 8), 72u);

    prompts.answers = {true};
    // Once saved, clearing runs without a second refusal, and both regions fall back to 12 used
    // bytes, their headers alone.
    Trigger("MIClearFreeSpace");
    EXPECT_EQ(prompts.Count(Msg(68)), 1);
    EXPECT_EQ(ws.freeSpace.regions[0].used, 12);
    EXPECT_EQ(ws.freeSpace.regions[1].used, 12);
}

}  // namespace
}  // namespace quillon::testing
