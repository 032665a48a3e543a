/*
 * Opens and closes the firmware and resets everything tied to it. It also keeps the bytes that
 * saves overwrite, so DumpBeforeSaves can rebuild the dump as it was opened. OpenFirmware resets
 * state only after firmware.Open succeeds, so a failed open keeps the current firmware and its
 * journal.
 */
#include "workspace/workspace.h"

#include <algorithm>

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
    keptBeforeSave.clear();
    return {};
}

void Workspace::KeepBytesBeforeSave(const std::vector<RecordPiece>& pieces) {
    for (const RecordPiece& p : pieces)
        if (firmware.Contains(p.address, p.size) && p.size > 0)
            keptBeforeSave.push_back({p.address, firmware.Read(p.address, p.size)});
}

Bytes Workspace::DumpBeforeSaves() const {
    ByteView data = Data();
    Bytes dump(data.begin(), data.end());
    // Walking from newest to oldest copies the earliest kept copy of a byte last, so that copy
    // wins. For example, a byte saved twice gets back its value from before the first save.
    // Entries that reach outside the dump are skipped.
    for (auto k = keptBeforeSave.rbegin(); k != keptBeforeSave.rend(); ++k)
        if (k->address >= 0 &&
            k->address + static_cast<int64_t>(k->bytes.size()) <= static_cast<int64_t>(dump.size()))
            std::copy(k->bytes.begin(), k->bytes.end(), dump.begin() + k->address);
    return dump;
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
