#pragma once
// A tab page of the main window. Pages get the workspace and the shared services; the main
// window calls the hooks in the order of its open and tab-switch sequences.
#include <QWidget>

namespace quillon {

class Workspace;
class Prompts;
class MainWindow;

class Page : public QWidget {
    Q_OBJECT
public:
    Page(MainWindow& main, const QString& objectName);
    // After a firmware was opened: clear per-firmware grids and lists.
    virtual void FirmwareOpened() {}
    // At the end of the program, before the firmware is closed: let go of what belongs to it.
    virtual void FirmwareClosed() {}
    // Every tab switch, on every page, before the new page's own step (clears what a switch clears).
    virtual void AnyTabChanged() {}
    // The page became the active one (after the common tab-switch steps).
    virtual void Entered() {}
    // The language file's captions were applied; pages that show texts computed from them refresh.
    virtual void LanguageApplied() {}
    // The journal was saved or emptied: grids that mark pending rows repaint them.
    virtual void PendingChangesChanged() {}
    // Where the shared file browser group goes while this page is shown (a widget with a layout);
    // null for pages without it.
    virtual QWidget* FileBrowserSlot() { return nullptr; }

protected:
    Workspace& ws();
    Prompts& prompts();
    // Whether a chosen output may be written: the open firmware is refused before anyone is asked
    // to replace it, then an existing file needs a Yes.
    bool MayReplace(const QString& path);
    // Whether saving would still change the size bytes at address: a replacement recorded there
    // and not saved yet (a save keeps the journal, but then the firmware holds its bytes).
    bool ChangesPendingAt(int64_t address, int64_t size);
    MainWindow& main_;
};

}  // namespace quillon
