/*
 * Opens and closes the workspace's firmware. A failed open changes nothing; a successful one
 * resets the viewer, the search cursor and free space, and clears the journal.
 */
#include "core/workspace.h"

namespace quillon {

std::string Workspace::OpenFirmware(const std::string& path) {
    std::string why = firmware.Open(path);
    if (!why.empty()) return why;
    viewer.imageAddress = 0;
    viewer.currentTableEntry = 0;
    searchCursor = 0;
    firmwareOpen = true;
    journal.DeleteScratchFilesAndClear();
    freeSpace.Clear();
    return {};
}

void Workspace::CloseFirmware() {
    journal.DeleteScratchFilesAndClear();
    firmware.Close();
}

}  // namespace quillon
