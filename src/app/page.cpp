/*
 * Base helpers for tab pages. They reach the workspace and the prompts through the main window,
 * and run two checks before anything is written: whether a range of the firmware still differs
 * from what saving would produce, and whether a chosen output file may be overwritten.
 */
#include "app/page.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "app/main_window.h"
#include "app/textconv.h"
#include "core/pending_bytes.h"
#include "patches/srec.h"

namespace quillon {

Page::Page(MainWindow& main, const QString& objectName) : main_(main) { setObjectName(objectName); }
Workspace& Page::ws() { return main_.Ws(); }
Prompts& Page::prompts() { return main_.Ask(); }

bool Page::ChangesPendingAt(int64_t address, int64_t size) {
    const int64_t firmwareSize = ws().FirmwareSize();
    // An empty or negative size, or a start outside the firmware, reports no pending change
    // instead of reading past the data.
    if (!ws().firmwareOpen || size <= 0 || address < 0 || address >= firmwareSize) return false;
    // The range is clipped at the firmware end. For example, a size of 100 starting 10 bytes
    // before the end compares only 10 bytes.
    const auto n = static_cast<size_t>(std::min(size, firmwareSize - address));
    const Bytes after = PendingBytes(ws().Data(), ws().journal, ws().model.javaNameLen, address, n);
    const ByteView now = ws().Data().subspan(static_cast<size_t>(address), n);
    // The four-iterator std::equal reports a differing length as a difference too, so any mismatch
    // counts as pending.
    return !std::equal(after.begin(), after.end(), now.begin(), now.end());
}

bool Page::MayReplace(const QString& path) {
    if (ws().firmwareOpen && IsSameFile(QToUtf8(path), ws().firmware.Path())) {
        prompts().Warning(main_.Msg(171).arg(QDir::toNativeSeparators(path), main_.Msg(300)));
        return false;
    }
    // A missing file is written without asking. An existing one needs the question answered Yes.
    return !QFileInfo::exists(path) || prompts().Question(main_.Msg(4));
}

}  // namespace quillon
