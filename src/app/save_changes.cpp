#include "app/save_changes.h"

#include <QDir>

#include "app/main_window.h"
#include "app/textconv.h"

namespace quillon {

bool SaveAllChangesAndReport(MainWindow& main) {
    Workspace& ws = main.Ws();
    if (!ws.firmwareOpen) return false;
    SaveReport report = ws.journal.SaveAllChanges(ws.firmware, ws.model.javaNameLen);
    QString text;
    auto section = [&](const QString& heading, const std::vector<std::string>& lines) {
        if (lines.empty()) return;
        if (!text.isEmpty()) text += "\n\n";
        text += heading;
        for (const auto& l : lines) text += "\n" + Utf8ToQ(l);
    };
    section(main.Msg(14) + "\n" + main.Msg(95).arg(Utf8ToQ(ws.firmware.Path())), report.failures);
    section(main.Msg(97), report.refused);
    section(main.Msg(96), report.skipped);
    if (!text.isEmpty()) main.Ask().Warning(text);
    const QString firmware = QDir::toNativeSeparators(Utf8ToQ(ws.firmware.Path()));
    main.ShowResult(report.Ok() ? main.Msg(464).arg(report.written).arg(firmware)
                                : main.Msg(465).arg(firmware));
    return report.Ok() && report.skipped.empty() && report.refused.empty();
}

}  // namespace quillon
