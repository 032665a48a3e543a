#include "app/free_space_commands.h"

#include <QAction>

#include "app/app_progress.h"
#include "app/main_window.h"
#include "app/textconv.h"

namespace quillon {

void MIFindFreeSpaceClick(MainWindow& main) {
    Workspace& ws = main.Ws();
    if (!ws.firmwareOpen) return;
    if (!main.Ask().Question(main.Msg(51))) return;
    QProgressBar* bar = main.StatusProgress();
    bar->setValue(0);
    bar->show();
    AppProgress progress(bar, ws);
    progress.Begin(ws.FirmwareSize() / 4096 + 1);
    int rejected = ws.freeSpace.FindFreeSpace(ws.Data(), ws.model.startAddr, ws.searchCursor, progress);
    bar->hide();
    if (rejected > 0)
        main.Ask().Warning(
            QString("%1 \"dQLN\" mark%2 left out: the size or the used bytes in %3 header do not "
                    "fit a region inside the firmware.")
                .arg(rejected)
                .arg(rejected == 1 ? " was" : "s were")
                .arg(rejected == 1 ? "its" : "their"));
    MIDisplayMemoryClick(main);
}

void MIDisplayMemoryClick(MainWindow& main) {
    Workspace& ws = main.Ws();
    main.Ask().Information(ToQ(FormatFreeMemoryStatus(ws.messages[48], ws.freeSpace.Totals())));
}

void MICreatePatchFreeSpaceClick(MainWindow& main) {
    Workspace& ws = main.Ws();
    if (!ws.firmwareOpen) return;
    const size_t before = ws.journal.Count(ChangeKind::kAddrDim);
    ws.freeSpace.CreatePatch(ws.journal);
    main.ShowResult(
        main.Msg(471).arg(ws.freeSpace.regions.size()).arg(ws.journal.Count(ChangeKind::kAddrDim) - before));
}

void MIClearFreeSpaceClick(MainWindow& main) {
    Workspace& ws = main.Ws();
    if (!ws.firmwareOpen) return;
    if (!main.Ask().Question(main.Msg(67))) return;
    if (!ws.freeSpace.ClearAll()) main.Ask().Warning(main.Msg(68));
}

void WireFreeSpaceCommands(MainWindow& main) {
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
