/*
 * Runs the four free-space commands of the Resources menu against the workspace's free-space
 * state: a search that fills ws.freeSpace, a status message built from its totals, a patch that
 * turns its regions into journal records, and a clear. MIFindFreeSpaceClick ends by calling
 * MIDisplayMemoryClick, so every completed search is followed by the status. Each command except
 * the status returns at once while no firmware is open. WireFreeSpaceCommands finds the menu
 * actions by object name, so the actions must exist first; a name FindAction does not find is left
 * unconnected.
 */
#include "app/free_space_commands.h"

#include <QAction>

#include "app/app_progress.h"
#include "app/main_window.h"
#include "app/textconv.h"
#include "core/text.h"

namespace quillon {

// Builds one message: message 337 as the heading, then one line per left-out header. An
// overlapping header names its own address and the one it overlaps (message 339); any other reason
// gives only its address (message 338).
QString LeftOutHeadersText(MainWindow& main, const std::vector<LeftOutHeader>& leftOut) {
    QString text = main.Msg(337);
    for (const LeftOutHeader& h : leftOut) {
        const QString at = ToQ(HexAddress(static_cast<uint32_t>(h.address)));
        text += "\n" + (h.why == LeftOutHeader::Why::kOverlaps
                            ? main.Msg(339).arg(at, ToQ(HexAddress(static_cast<uint32_t>(h.overlaps))))
                            : main.Msg(338).arg(at));
    }
    return text;
}

void MIFindFreeSpaceClick(MainWindow& main) {
    Workspace& ws = main.Ws();
    if (!ws.firmwareOpen) return;
    if (!main.Ask().Question(main.Msg(51))) return;
    QProgressBar* bar = main.StatusProgress();
    bar->setValue(0);
    bar->show();
    AppProgress progress(bar, ws);
    // One progress step per 4096 bytes plus one: a 1,048,576-byte firmware gives 257 steps, and an
    // empty firmware still gives 1.
    progress.Begin(ws.FirmwareSize() / 4096 + 1);
    ws.freeSpace.FindFreeSpace(ws.Data(), ws.model.startAddr, ws.searchCursor, progress);
    bar->hide();
    // Headers the search could not use are reported before the bytes kept, so the user sees both
    // messages.
    if (!ws.freeSpace.leftOut.empty()) main.Ask().Warning(LeftOutHeadersText(main, ws.freeSpace.leftOut));
    // The headers say what earlier saves booked; the pending records took more since.
    if (int64_t kept = ws.freeSpace.KeepPastPending(ws.journal, ws.model.javaNameLen); kept > 0)
        main.Ask().Information(main.Msg(340).arg(kept));
    // The search ends by showing the status of the free memory it just found.
    MIDisplayMemoryClick(main);
}

void MIDisplayMemoryClick(MainWindow& main) {
    Workspace& ws = main.Ws();
    main.Ask().Information(ToQ(FormatFreeMemoryStatus(ws.messages[48], ws.freeSpace.Totals())));
}

void MICreatePatchFreeSpaceClick(MainWindow& main) {
    Workspace& ws = main.Ws();
    if (!ws.firmwareOpen) return;
    // Counts the kAddrDim records before and after, so the result reports only what this
    // CreatePatch added and not records already in the journal.
    const size_t before = ws.journal.Count(ChangeKind::kAddrDim);
    ws.freeSpace.CreatePatch(ws.journal);
    main.ShowResult(
        main.Msg(471).arg(ws.freeSpace.regions.size()).arg(ws.journal.Count(ChangeKind::kAddrDim) - before));
}

void MIClearFreeSpaceClick(MainWindow& main) {
    Workspace& ws = main.Ws();
    if (!ws.firmwareOpen) return;
    if (!main.Ask().Question(main.Msg(67))) return;
    // A failed clear warns and stops here, before any kept bytes are reported.
    if (!ws.freeSpace.ClearAll(ws.journal, ws.model.javaNameLen)) {
        main.Ask().Warning(main.Msg(68));
        return;
    }
    // What clearing did not give back: each remaining region's used bytes beyond kFreeSpaceHeader.
    // A region that uses exactly kFreeSpaceHeader bytes adds 0.
    int64_t kept = 0;
    for (const FreeRegion& r : ws.freeSpace.regions) kept += r.used - kFreeSpaceHeader;
    if (kept > 0) main.Ask().Information(main.Msg(340).arg(kept));
}

void WireFreeSpaceCommands(MainWindow& main) {
    // The handler is copied into the slot and main is captured by reference; main is also the
    // connection's context, so the connection ends when main is destroyed.
    auto wire = [&main](const char* name, void (*handler)(MainWindow&)) {
        if (QAction* a = main.FindAction(name))
            QObject::connect(a, &QAction::triggered, &main, [&main, handler] { handler(main); });
    };
    wire("MIFindFreeSpace", MIFindFreeSpaceClick);
    wire("MIDisplayMemory", MIDisplayMemoryClick);
    wire("MICreatePatchFreeSpace", MICreatePatchFreeSpaceClick);
    wire("MIClearFreeSpace", MIClearFreeSpaceClick);
}

}  // namespace quillon
