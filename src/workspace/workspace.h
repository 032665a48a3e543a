#pragma once
// Program-wide state: the open firmware and everything that belongs to it, the settings' phone
// models and the messages. One instance, owned by the main window (or the CLI) and handed around.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/firmware.h"
#include "core/freespace.h"
#include "core/journal.h"
#include "core/language_state.h"
#include "core/messages.h"
#include "core/models.h"
#include "core/scratch.h"
#include "images/image_table_model.h"
#include "sounds/sound_table.h"

namespace quillon {

struct ViewerState {
    int32_t imageAddress = 0;
    int32_t imageWidth = 128;
    int32_t imageHeight = 128;
    int32_t imageType = 0;
    int32_t imageDataSize = 0;
    uint32_t currentTableEntry = 0;
};

class Workspace {
public:
    Firmware firmware;
    bool firmwareOpen = false;
    std::filesystem::path programFolder;
    // This instance's own folder for the journal's scratch files (see StartScratch).
    ScratchFolder scratch;
    int32_t searchCursor = 0;
    int32_t savedSearchCursor = 0;
    bool stopSearch = false;
    // Long jobs running (their progress objects count themselves); the window disables what must
    // not run under them when this changes.
    int longJobs = 0;
    std::function<void()> longJobsChanged;

    std::vector<PhoneModelEntry> models;
    SelectedModel model;
    Messages messages;

    Journal journal;
    FreeSpace freeSpace;
    ViewerState viewer;
    // The Images page's named picture list; quillon-cli lists tables through it as well.
    ImageTableModel imageTable;
    LanguageState languages;
    // The Sounds page's melody list, the same model quillon-cli lists.
    SoundTable soundTable;

    // What the bytes saves of this session overwrote held before the first of them, so a restore
    // made after a save still gives back the firmware as it was opened.
    struct KeptBytes {
        int64_t address = 0;
        Bytes bytes;
    };
    std::vector<KeptBytes> keptBeforeSave;
    // Keeps the firmware's present bytes under pieces (called by the save just before it writes them).
    void KeepBytesBeforeSave(const std::vector<RecordPiece>& pieces);
    // The dump as it was opened: the firmware with every kept byte put back (the earliest kept
    // value of a byte wins). A copy, so only for commands that need the old bytes.
    Bytes DumpBeforeSaves() const;

    int64_t FirmwareSize() const { return firmware.Size(); }
    ByteView Data() const { return firmware.Data(); }

    // Opens a firmware in place of the current one and resets what belongs to a firmware: the
    // journal (deleting its scratch files), free space, cursor, viewer address. On failure returns
    // the reason and keeps the current firmware and its journal.
    std::string OpenFirmware(const std::string& path, Firmware::Mode mode = Firmware::Mode::kReadWrite);
    // Creates this instance's scratch folder under ProgramFolder/Temp (removing folders left by
    // instances that have ended) and points the journal at it.
    std::string StartScratch();
    // End of the program: scratch files and this instance's scratch folder deleted, firmware closed.
    void CloseFirmware();
};

}  // namespace quillon
