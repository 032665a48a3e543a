#include "workspace/workspace.h"

namespace quillon {

std::string Workspace::OpenFirmware(const std::string& path, Firmware::Mode mode) {
    std::string why = firmware.Open(path, mode);
    if (!why.empty()) return why;
    viewer.imageAddress = 0;
    viewer.currentTableEntry = 0;
    searchCursor = 0;
    firmwareOpen = true;
    journal.DeleteScratchFilesAndClear();
    freeSpace.Clear();
    imageTable.Clear();
    languages.Clear();
    soundTable.Clear();
    return {};
}

std::string Workspace::StartScratch() {
    std::string why = scratch.Create(programFolder / "Temp");
    journal.SetScratchFolder(scratch.Path());
    return why;
}

void Workspace::CloseFirmware() {
    journal.DeleteScratchFilesAndClear();
    scratch.Remove();
    firmware.Close();
}

}  // namespace quillon
