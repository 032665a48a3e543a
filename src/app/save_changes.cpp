#include "app/save_changes.h"

#include "app/main_window.h"
#include "app/textconv.h"

namespace quillon {

bool SaveAllChangesAndReport(MainWindow& main) {
    Workspace& ws = main.Ws();
    if (!ws.firmwareOpen) return false;
    SaveReport report = ws.journal.SaveAllChanges(ws.firmware, ws.model.javaNameLen);
    QString text;
    if (!report.failures.empty()) {
        text = main.Msg(14) + "\nThe changes were not all saved into " + Utf8ToQ(ws.firmware.Path()) + ":";
        for (const auto& f : report.failures) text += "\n" + Utf8ToQ(f);
    }
    if (!report.skipped.empty()) {
        text += QString(text.isEmpty() ? "" : "\n\n") + "These records were skipped:";
        for (const auto& s : report.skipped) text += "\n" + Utf8ToQ(s);
    }
    if (!text.isEmpty()) main.Ask().Warning(text);
    return report.Ok() && report.skipped.empty();
}

}  // namespace quillon
