/*
 * Runs SaveAllChanges on the workspace and turns its SaveResult into messages for the user. A
 * status that stops the save (nothing open, dump changed on disk, backup failed) ends early, and a
 * changed dump leads to an offer to save elsewhere instead. Otherwise, failures, refused records
 * and skipped records are joined into one warning, or a success note lists the backup, booked
 * lines and overwritten records. The return is true only when every record was written and none
 * was skipped or refused.
 */
#include "app/save_changes.h"

#include <QDir>

#include "app/main_window.h"
#include "app/textconv.h"
#include "workspace/save.h"

namespace quillon {

namespace {
// The dump on disk is not the one in memory any more: offer to write the one in memory elsewhere.
bool OfferSaveAs(MainWindow& main, const SaveResult& refused) {
    Workspace& ws = main.Ws();
    // Declining the question or cancelling the file dialog answers false with no further message.
    if (!main.Ask().Question(main.Msg(330).arg(Utf8ToQ(refused.detail)))) return false;
    const QString path = main.Ask().SaveFile("BIN file|*.bin", {});
    if (path.isEmpty()) return false;
    SaveResult written = SaveAllChangesAs(ws, QToUtf8(path));
    if (written.status != SaveStatus::kSaved) {
        main.Ask().Warning(main.Msg(334).arg(path, Utf8ToQ(written.detail)));
        return false;
    }
    main.Ask().Information(main.Msg(333).arg(path));
    // Even a written copy counts as a full success only when no record was skipped or refused.
    return written.records.skipped.empty() && written.records.refused.empty();
}
}  // namespace

bool SaveAllChangesAndReport(MainWindow& main) {
    Workspace& ws = main.Ws();
    // With no firmware open the function answers false without a message.
    if (!ws.firmwareOpen) return false;
    SaveOptions options;
    // Shown before the first byte is written, so the user knows where the undo is whatever happens.
    options.onRestorePatch = [&main](const std::string& path) {
        main.ShowResult(main.Msg(344).arg(QDir::toNativeSeparators(Utf8ToQ(path))));
        // Painted now: no events run until the save is done, which is also why a close waits for it.
        main.repaint();
    };
    SaveResult result = SaveAllChanges(ws, options);
    switch (result.status) {
        case SaveStatus::kNothingOpen:
            main.Ask().Warning(main.Msg(14) + "\n" + Utf8ToQ(result.detail));
            return false;
        case SaveStatus::kChangedOnDisk:
            return OfferSaveAs(main, result);
        case SaveStatus::kBackupFailed:
            main.Ask().Warning(main.Msg(331).arg(Utf8ToQ(result.detail)));
            return false;
        case SaveStatus::kSaved:
        // A partial write falls through, so its failures are listed below together with the other
        // record lists.
        case SaveStatus::kWriteFailed:
            break;
    }
    const SaveReport& report = result.records;
    QString text;
    auto section = [&](const QString& heading, const std::vector<std::string>& lines) {
        if (lines.empty()) return;
        if (!text.isEmpty()) text += "\n\n";
        text += heading;
        for (const auto& l : lines) text += "\n" + Utf8ToQ(l);
    };
    // Each non-empty list becomes a heading followed by one line per entry, and sections are
    // separated by a blank line; an empty list adds nothing.
    section(main.Msg(14) + "\n" + main.Msg(95).arg(Utf8ToQ(ws.firmware.Path())), report.failures);
    section(main.Msg(97), report.refused);
    section(main.Msg(96), report.skipped);
    if (!text.isEmpty()) {
        // The backup path is added to the warning, so the user knows where the undo is even after
        // a failure.
        if (!result.backup.empty()) text += "\n\n" + main.Msg(336).arg(Utf8ToQ(result.backup));
        main.Ask().Warning(text);
    } else if (!result.backup.empty()) {
        QString saved = main.Msg(332).arg(Utf8ToQ(result.backup));
        if (!result.booked.empty()) {
            saved += "\n\n" + main.Msg(335);
            for (const auto& l : result.booked) saved += "\n" + Utf8ToQ(l);
        }
        if (!report.overwritten.empty()) {
            saved += "\n\n" + main.Msg(343);
            for (const auto& l : report.overwritten) saved += "\n" + Utf8ToQ(l);
        }
        main.Ask().Information(saved);
    }
    const QString firmware = QDir::toNativeSeparators(Utf8ToQ(ws.firmware.Path()));
    main.ShowResult(report.Ok() ? main.Msg(464).arg(report.written).arg(firmware)
                                : main.Msg(465).arg(firmware));
    return report.Ok() && report.skipped.empty() && report.refused.empty();
}

}  // namespace quillon
