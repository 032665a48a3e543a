/*
 * Holds the program's message texts by number, each converted to Windows-1251: the built-in texts
 * are numbered from 1 in kBuiltIn's order, and the texts of kAdded go under their own numbers. A
 * language file can replace any number already held, and Set replaces single texts. A number never
 * held reads as an empty string and cannot be added later. Beside the class, a few functions
 * convert fixed grid column headers once and keep them. Two more map an image type or a change
 * kind to a display name, falling back to index 0 for values out of range.
 */
#include "core/messages.h"

#include <utility>

#include "core/codepage.h"
#include "core/ini.h"

namespace quillon {

namespace {
// Written here in UTF-8 and held in Windows-1251.
const char* const kBuiltIn[Messages::kCount] = {
    "Warning!",
    "The beginning of a file!",
    "The end of a file!",
    "The file exists!\r\nReplace it?",
    "The element already is in the table!",
    "Enter a name of the image!",
    "Enter a required line!",
    "If you replace the Code Page, results of the previous search will be lost. \r\r\nContinue?",
    "Search is completed.",
    "There is not enough information!",
    "The dimension of the image does not meet original\r\nContinue?",
    "You want to keep changes in the Firmware?",
    "Reduce a range of scanning!",
    "Error!",
    "The table of searched images will be cleared!\r\nContinue?",
    "The table of images in the Firmware is not found!",
    "The dimension of the image does not meet original!\r\nYou want to replace the image?",
    "The size of the image exceeds original\r\nReplacement can destroy the Firmware!\r\nContinue?",
    "You want to change the address of the image?",
    "The original file is not found!",
    "The line is ignored. №",
    "The control sum in line does not coincide. №",
    "Coding/decoding of a file is completed successfully.",
    "Wrong input of the address.",
    "There is not enough Memory for recording a Patch!",
    "You want to replace a file?!",
    "The size of the Sound exceeds original\r\nReplacement can destroy the Firmware!\r\nContinue?",
    "The type of a Selected file is not Supported!",
    "You really want to Replace selected Sound/Music?",
    "The table of Sounds in the Firmware is not found!",
    "AT error! Phone not connected.",
    "File List loading Error!",
    "File loading Error!",
    "AT command error: ",
    "No memory in Phone.",
    "Phone model not supported!",
    "You want to Delete selected file(s)?",
    "Size: ",
    "Index: ",
    "Loading file: ",
    "You really want to delete Selected Language?",
    "Released memory: ",
    "The Table of Pictures is found. You want to read it?",
    "The Table of Sounds is found. You want to read it?",
    "The Table of Strings is found. You want to read it?",
    "The Table of Java is found. You want to read it?",
    "You want to find All Resource Tables?",
    "Total Memory: %1 byte In %3 memory Regions. Free Memory: %2 byte.",
    "The size of a string exceeds original! Want to try to place a string in free memory?",
    "Not enough free memory! Try to remove language resources.",
    "All allocated memory will be cleared! You really want to find Free Space?",
    "Not enough free allocated memory!",
    "Time syncronization Error!",
    "Select Jad file and then Replace!",
    "Jar file not Found!",
    "Jad file is not Correct!",
    "You really want to Replace Current Table?\r\nIncorrectly works on phone E720!",
    "Language file is not Correct!",
    "You really want to ReCalculate Table? \r\nIncorrectly works on phone E720!",
    "This Patch does not create for This Phone Model!",
    "Patch %1 does not create for this Firmware! You want to try Apply this Patch?",
    "Error in Patch File: ",
    "Patch %1 cannot be Applied for Current Firmware!",
    "This Patch already in the Table!",
    "Patch %1 does not create for this Firmware! You want to try Cancel this Patch?",
    "The size of the Image exceeds original! Want to try to place the Image in free memory?",
    "You really Want to Clear all Free Memory?",
    "Memory cannot be cleared, because it is reserved! Reopen Firmware and try again.",
    "It is the link. You cannot remove or replace it!",
    " Total/Fill/Free Memory: %1 Kb/ %2 Kb/ %3 Kb",
    "Pictures have been found",
    "Sounds have been found",
    "Java files have been found",
    "This file has been removed.",
    "Sorry, Your Phone model is not Detected!",
    "Searching Phone Model...",
    "Searching Firmware Version...",
    "Searching Table of Images...",
    "Searching Table of Sounds...",
    "Searching Table of Strings...",
    "Searching Table of Java...",
    "Search Complete!",
    "This file has been Replaced.",
    "",
    "Profile for This Firmware already exist! Replace it?",
    "Profile has been saved.",
    // One message over two source lines (clang takes a split literal in a list for a missing comma).
    ("The Profile of your Firmware is not found. \r\nPlease Create a Profile on a BookMark \"Firmware "
     "Profile "
     "Creator\"."),
    "First restore the file: right-click it and choose \"Restore Default File\".",
};

// Texts added after the original 88, each with its number so a language file can replace it
// ("Mes" + number). Ranges: 89-119 shell and patches, 120-139 strings, 140-159 images,
// 160-169 animation, 170-199 sounds; the next areas continue from 200.
const std::pair<int, const char*> kAdded[] = {
    {89, "Cannot open the firmware %1:\r\n%2.\r\nThe firmware that was open stays open."},
    {90, "This file is the open firmware and cannot be replaced from here:\r\n%1"},
    {91, "The S-record file cannot be converted into itself."},
    {92, "The BIN file cannot be converted into itself."},
    {93, "The address lies beyond 2 GB, the line is ignored. №"},
    {94, "The line is not a correct S-record, the conversion is stopped. №"},
    {95, "The changes were not all saved into %1:"},
    {96, "These records were skipped:"},
    {97, "These records would write outside the firmware; nothing of them was written:"},
    {98, "These rows lie outside the firmware and were left out of the restore patch:"},
    {99, "These files could not be written:"},
    {100, "The file %1 could not be written: %2"},
    {101, "The file %1 could not be read."},
    {160, "An animation holds at most 255 frames!"},
    {161, "The picture cannot be read: "},
    {162, "The animation cannot be saved: "},
    // 140-159: the image table and the picture dialogs.
    {140, "The table has more than %1 entries! Only the first %1 are listed: check the table address."},
    {141,
     "The image table entry %1 does not point at the picture %2 in this Firmware (the table may come "
     "from another Firmware). Nothing is recorded."},
    {142, "No link is chosen! Select the links to change in the list."},
    {143, "These rows were not exported:"},
    {120, "This language has been deleted; choose another one or find the tables again."},
    {121, "This language cannot be deleted: no other language of its list is left to use in its place."},
    {122, "This language cannot be deleted: its strings take less room than a free memory header needs."},
    {123, "This language cannot be deleted: its string list does not lie inside the firmware."},
    {124,
     "This language cannot be deleted: part of the memory it would free is free memory already "
     "(was it deleted before?) or would be freed twice."},
    {126, "The first line is not that of a language table file."},
    {127, "The file holds %1 strings, the table %2."},
    {128, "Line %1 is missing."},
    {129, "Line %1 has no address and string."},
    {125,
     "This language cannot be deleted: the string list of another language lies in the memory it would "
     "free."},
    // 530-539: reading S-record files.
    {530, "The S-record file holds no data record (S1, S2 or S3); nothing was written."},
    {531, "The record count says %1 data records, but %2 were read. №"},
    {532, "Data from the address %1 on lies at 2 GB or beyond and cannot be placed by address; nothing "
          "was written. Convert it with \"Part (only with data)\" (s3-to-bin --part), which writes "
          "the records one after another."},
    {533, "The S-record file has damaged lines (named before); nothing was written."},
    // 390-409: the patch porter.
    {390,
     "Patch %1, section %2: the place of this change is not unique in this Firmware (its id is "
     "followed by the old bytes more than once); the change is skipped!"},
    {391, "Applying the patch %1 was stopped; nothing of it was added."},
    {392,
     "Patch %1, section %2: the bytes between its id and the place of the change are not those the "
     "patch was made over; the change is skipped!"},
    {393,
     "Patch %1, section %2: its id puts the change %3 bytes from its address, the changes beside it "
     "%4 bytes; the change is skipped as uncertain!"},
    {394, "Patch %1, section %2 changes bytes that the patch %3 changes too; the change is skipped!"},
    {395,
     "The patches %1 and %2 change the same bytes: where they do, only the patch applied first is "
     "applied."},
    {200, "Автор патча: "},
    {201, "Loading of the patch %1 was stopped; the patch was not added."},
    {202, "A change of the patch %1 cannot be kept in the journal: %2"},
    {220,
     "A block size of %1 bytes cannot be used. Choose a block size from 128 to 2048, or refresh the "
     "phone's file list first, so that \"Auto\" knows the phone's own block size."},
    {221, "No permission"},
    {222, "You may not use this serial device: add yourself to the group dialout and log in again."},
    {223, "This file name cannot be sent to the phone (it holds a double quote or a line end):\r\n%1"},
    {224, "The file cannot be read:\r\n%1\r\n%2"},
    {225, "The file is too large for the phone:\r\n%1"},
    {226, "The phone does not answer any more; the files left were not sent."},
    {227, "The SMS center number may hold only digits, * and #, with + in front."},
    {228, "The start address must be a hexadecimal number of at most 8 digits."},
    {229, "Serial device of the phone"},
    // 170-199: the Sounds page and playback.
    {170, "The external player cannot be started: %1\r\n%2"},
    {171, "The file cannot be written: %1\r\n%2"},
    {172, "The file cannot be read: %1\r\n%2"},
    {173, "These sounds were not exported:"},
    {174, "The sound lies beyond the end of the Firmware: %1"},
    {250, "Error expanded Jar!"},
    {251, "Start"},
    {252, "Size"},
    {253, "Description"},
    {254, "Cannot save the profile %1:\r\n%2."},
    // 270-289: the extended mode.
    {270, "The Function is not supported in this version. Check Updates!"},
    {271, "The new name %1 is longer than the table's name field."},
    {272, "The descriptor %1 names no MIDlet-Vendor or no MIDlet-Name."},
    {273, "The file cannot be copied: %1"},
    {274, "The patch cannot be written: %1"},
    {275, "The file cannot be exported: %1"},
    // 300-329: files the program writes, and texts of dialogs that had none.
    {300, "it is the open firmware; choose another file"},
    {301, "it is one of the files this output is made from; choose another file"},
    {302, "only a regular file, a character device or a pipe can be written"},
    {303, "The work was stopped; %1 was left as it was."},
    // 330-359: saving, restore patches and free memory.
    {330,
     "Nothing was saved: the firmware file has changed on disk since it was opened.\r\n%1\r\n\r\nWrite "
     "the whole firmware as it is held here, with the pending changes, to a file you name?"},
    {331, "Nothing was saved: the restore patch that would undo the save cannot be written.\r\n%1"},
    {332,
     "The changes are saved. To undo this save, load the restore patch\r\n%1\r\non the tab \"Patch "
     "Creator&Porter\" (or use quillon-cli apply-patch)."},
    {333, "The firmware with the changes is written to %1."},
    {334, "The firmware with the changes cannot be written to %1:\r\n%2"},
    {335, "These free memory headers now book the memory the changes took:"},
    {336, "The restore patch of this save is %1."},
    {337, "These \"dQLN\" headers were left out:"},
    {338, "%1: the size or the used bytes in its header do not fit a region inside the firmware."},
    {339, "%1: its region shares bytes with the region at %2, which would be handed out twice."},
    {340,
     "Pending changes keep %1 bytes of free memory in use; save them (or open the firmware again) "
     "before this memory can be given out again."},
    {342, "This language cannot be deleted: strings of the language %1 lie in the memory it would free."},
    {343, "These changes were written over by later ones; nothing of them is left in the firmware:"},
    {344, "Saving; the restore patch of this save is %1"},
    // 410-429: checks of extended-mode replacements and patches.
    {410, "The file %1 is empty: an empty file cannot replace a melody or a Java file."},
    {411, "The melody %1 is larger than 524288 bytes, the most the table of sounds can hold."},
    {412, "The patch is not written: the profile's %1 cannot hold it.\r\n%2"},
    // 430-449: the phone link and the JAD tool.
    {430, "The descriptor %1 could not be written:\r\n%2"},
    {431, "No phone answers on %1. Choose the phone's device in Options > \"File Manager\" > \"COM Port\"."},
    {432, "Connecting to %1 (try %2 of %3)"},
    {433, "The phone does not answer any more; the reading stopped. What was read is kept in the file."},
    {445, "Bytes come from %1 but make no reply: the phone talks at another speed (Options > \"File "
          "Manager\" > \"BaudRate\") or ends its lines otherwise."},
    {446, "The phone refused to name its maker (AT+CGMI)."},
    {447, "Entry %1 was not deleted: the phone did not ask for the delete."},
    // 460-489: playback reasons, the one-line results of commands, grid views.
    {460, "Nothing plays: %1"},
    {461, "the emulator library %1 is in none of the folders %2"},
    {462, "the emulator library %1 does not load: %2"},
    {463, "no emulator library is chosen (Options > Play MMF with)"},
    {464, "Saved %1 changes into %2."},
    {465, "The changes were not all saved into %1."},
    {466, "Modify File: strings recorded as pending changes: %1; did not fit into free memory: %2."},
    {467, "Modify File: no row is checked; nothing was recorded."},
    {468, "JAD written: %1"},
    {469, "Patch written: %1 (%2 sections)."},
    {470, "The patch was not written: stopped."},
    {471,
     "Create Patch for Free Space: the headers of %1 free memory regions recorded as %2 pending "
     "Addr&Dim changes."},
    {472, "Patches applied: %1 sections at their own addresses, %2 sections relocated."},
    {473, "The search stopped: no phone model marker was found."},
    {474, "The search stopped: no firmware version text was found."},
    // 490-509: more one-line results, and what a command with nothing to do says.
    {490,
     "Choose the phone's port in Options > \"File Manager\" > \"COM Port\" (or in the menu shown); "
     "Quillon connects to it when this page is entered."},
    {491,
     "Download To Phone: %1 is not a file this folder of the phone takes (.mmf melodies; .gif and .jpg "
     "pictures); nothing was sent."},
    {492, "Download To Phone: choose a file in the File Browser first; nothing was sent."},
    {493, "Download To Phone: %1 of %2 files sent."},
    {494, "%1: no row is checked; nothing was written."},
    {495, "s3 patch written: %1"},
    {496, "Restore patch written: %1"},
    {497, "Melody exported: %1"},
    {498, "Melodies exported: %1 files named %2"},
    {499, "Exported to %1"},
    {500, "Animation saved: %1 frames, %2 to %3"},
    {501, "Table saved: %1"},
    {502, "Melody recorded as a pending change: %1 (%2 bytes) into row %3."},
    {503, "Picture recorded as a pending change: %1"},
    {504, "%1: there are no pending changes; nothing was written."},
    {475,
     "%1 is a patch file: open the firmware it is for, then add the patch with \"Open & Add Patch...\"."},
    // 360-389: replacing pictures, melodies and strings.
    {360,
     "The sound table record %1 does not hold the address and size of the melody at %2 in this "
     "Firmware (the table may come from another Firmware). Nothing was recorded."},
    {361, "This melody cannot replace one: %1\r\n%2"},
    {304,
     "The new dimension \"%1\" cannot be split into width and height. Write it as width*height, for "
     "example 128*160."},
};

// Converts each UTF-8 literal to Windows-1251 with Utf8ToCp1251 and keeps the results in the order
// written, so each header vector below has one entry per column, an empty literal included.
std::vector<std::string> Cp(std::initializer_list<const char*> utf8) {
    std::vector<std::string> out;
    for (const char* s : utf8) out.push_back(Utf8ToCp1251(s));
    return out;
}
}  // namespace

// Fills the number-to-text map once per object: built-ins first, then kAdded, so a number in both
// lists would end up with the kAdded text. Nothing is read from a language file here;
// ApplyLanguage does that afterwards.
Messages::Messages() {
    // Entry i of kBuiltIn becomes message i + 1, so kBuiltIn[0], "Warning!", is message 1, and
    // kBuiltIn[19], "The original file is not found!", is message 20. The empty entry still takes
    // its number and reads as an empty string, just like an unknown number.
    for (int i = 0; i < kCount; ++i) texts_[i + 1] = Utf8ToCp1251(kBuiltIn[i]);
    // kAdded is entered in its listed order, which is not sorted by number; the map is keyed by
    // number, so lookups do not depend on that order. If two entries shared a number, the one
    // listed later would win. A null text leaves its number out.
    for (const auto& [n, text] : kAdded)
        if (text) texts_[n] = Utf8ToCp1251(text);
}

// Gives a reference, never a copy. A known number yields the map's own text, whose content changes
// in place when Set or ApplyLanguage assigns it.
const std::string& Messages::operator[](int n) const {
    // Built on the first call that misses and never changed afterwards, so every unknown number
    // returns this same object for the life of the program.
    static const std::string empty;
    auto it = texts_.find(n);
    // Uses find rather than the map's operator[], so looking up an unknown number adds no entry
    // and the method can stay const.
    return it == texts_.end() ? empty : it->second;
}

// Replaces the text of a number already held and ignores any other number, so Set never adds a
// message. The text is stored as given: unlike the constructor, it applies no UTF-8 to
// Windows-1251 conversion.
void Messages::Set(int n, std::string text) {
    if (auto it = texts_.find(n); it != texts_.end()) it->second = std::move(text);
}

// Asks the language file about every number already held; keys for other numbers are never looked
// at, so a language file cannot add messages. An empty result from Read keeps the current text, so
// a file cannot blank a message either.
void Messages::ApplyLanguage(const IniFile& language) {
    // Only the mapped texts are assigned during the loop, so the map's entries, and the iteration
    // over them, stay valid.
    for (auto& [n, text] : texts_) {
        // std::to_string writes the number in plain decimal, so message 128 is read from key
        // Mes128, with no leading zeros.
        std::string v = language.Read("Messages", "Mes" + std::to_string(n));
        // The value is stored as read, without the conversion the built-in texts get in the
        // constructor.
        if (!v.empty()) text = v;
    }
}

// Each header set is converted on its first call and kept in a function-local static. Later calls
// return the same vector, so the reference stays valid for the program's life. The language rules
// make that first initialisation happen once, even if calls overlap.
const std::vector<std::string>& ImagesGridHeaders() {
    static const auto h = Cp({"Имя изображения", "Адрес", "Размер", "Разрешение", "Цвет", "Тип"});
    return h;
}
const std::vector<std::string>& StrReplaceGridHeaders() {
    // Seven columns; "#" and "UTF" are ASCII and come through the conversion with the same bytes.
    static const auto h =
        Cp({"#", "Искомая строка", "Нач. адрес", "Кон. адрес", "Заменить на строку", "Размер", "UTF"});
    return h;
}
const std::vector<std::string>& Images09GridHeaders() {
    // Each header set has its own static, so no two of these functions share storage.
    static const auto h = Cp({"Адрес", "Размер"});
    return h;
}
const std::vector<std::string>& FindedGridHeaders() {
    static const auto h = Cp({"Адрес"});
    return h;
}
const std::vector<std::string>& TableS3GridHeaders() {
    // Six columns, the first with an empty header: the empty literal still yields an entry, so the
    // count stays at six.
    static const auto h =
        Cp({"", "Индекс", "Тип", "Нач. адрес", "Размер", "Значение (двойной клик - просмотр)"});
    return h;
}
const std::vector<std::string>& ExcludesGridHeaders() {
    // ASCII-only headers go through Cp as well and keep their bytes.
    static const auto h = Cp({"Start addr", "Stop addr"});
    return h;
}

// Maps an image type to its display name. Types 0 to 3 index the four names directly; any other
// value falls back to index 0. The names are a static array, so the reference returned stays
// valid.
const std::string& ImageTypeName(int type) {
    static const std::string names[4] = {"Unknown", "RAW-16", "WBMP", "09"};
    // Worked cases: type 2 gives "WBMP"; type 7 and type -1 both fail the range test and give
    // "Unknown".
    return names[type >= 0 && type <= 3 ? type : 0];
}

// Maps a change list number to the name of its kind, from 1, "String", up to 6, "BIN". Index 0
// holds an empty name and serves every value outside 1 to 6.
const std::string& ChangeKindName(int list) {
    static const std::string names[7] = {"",           "String",      "Picture", "Addr&Dim",
                                         "JavaMIDlet", "Sound/Music", "BIN"};
    // Worked cases: 3 gives "Addr&Dim"; 0 and 7 both give the empty name, and no value reads
    // outside the seven entries.
    return names[list >= 1 && list <= 6 ? list : 0];
}

}  // namespace quillon
