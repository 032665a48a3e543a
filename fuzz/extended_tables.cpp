// A firmware with the file system of newer firmwares, read through a description of random values
// (as any .sdf may hold), and its tables rebuilt as "Create Patch" rebuilds them.
#include <algorithm>

#include "extended/file_system.h"
#include "fuzz/fuzz_util.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    // Reads two words, low word first, so input bytes 01 02 03 04 give 0x04030201; once the input
    // runs out, Input returns zero bytes, so a short input still yields a full description of
    // zeros.
    auto dword = [&in] {
        const uint32_t low = in.Word();
        return low | static_cast<uint32_t>(in.Word()) << 16;
    };
    ExtendedState state;
    FirmwareDescription& d = state.description;
    d.imageTable = dword();
    d.soundTable = dword();
    d.javaTable = dword();
    // The fields are read in a fixed order: three 32-bit table offsets, three 16-bit values and
    // three regions of start and size, 42 bytes in all, which is the layout ExtendedSeeds writes.
    d.sndTableLength = in.Word();
    d.javaTableLength = in.Word();
    d.sndTableSizeOfs = in.Word();
    for (int r = 0; r < 3; ++r) {
        DataRegion region;
        region.start = dword();
        region.size = dword();
        region.size2 = region.size;
        d.regions.push_back(region);
    }
    state.loaded = true;
    // The firmware is whatever follows those 42 bytes, and every offset in the description is
    // taken as an index into it.
    const ByteView firmware = in.Rest();
    ReadExtendedTables(state, firmware);

    const auto& sounds = state.files.sounds;
    for (size_t i = 0; i < sounds.size(); ++i) {
        FUZZ_CHECK(sounds[i].size > 0 && sounds[i].size <= 0x80000 && sounds[i].address != 0 &&
                   sounds[i].address <= firmware.size());
        // A link names the first melody at its address, which has data of its own.
        if (sounds[i].link >= 0) {
            const auto target = static_cast<size_t>(sounds[i].link);
            // A link may only point backwards, to an earlier sound that has no link of its own, so
            // following a chain of links ends after one step.
            FUZZ_CHECK(target < i && sounds[target].address == sounds[i].address && sounds[target].link == -1);
        }
    }
    for (const extJavaType& j : state.files.java) FUZZ_CHECK(!j.path.empty());

    // The rebuilt image table has eight bytes for each picture, whatever the pictures hold.
    FUZZ_CHECK(BuildImageTable(state).size() == 8 * state.files.pictures.size());

    const size_t stride = SoundRecordLength(d);
    // One record of stride bytes per sound, filled first with the firmware's bytes at the
    // description's sound table offset, so the rebuild writes over the table as the firmware holds
    // it.
    Bytes soundTable(sounds.size() * stride);
    if (!sounds.empty())
        std::copy_n(firmware.begin() + static_cast<ptrdiff_t>(d.soundTable), soundTable.size(), soundTable.begin());
    BuildSoundTable(state, soundTable);
    // After the rebuild, a linked sound's record starts with the same four bytes as the record of
    // the sound it links to.
    for (size_t i = 0; i < sounds.size(); ++i)
        if (sounds[i].link >= 0)
            FUZZ_CHECK(ReadU32(soundTable.data() + i * stride) ==
                       ReadU32(soundTable.data() + static_cast<size_t>(sounds[i].link) * stride));

    Bytes javaTable(JavaTableSpan(state));
    if (!javaTable.empty())
        std::copy_n(firmware.begin() + static_cast<ptrdiff_t>(d.javaTable), javaTable.size(), javaTable.begin());
    BuildJavaTable(state, javaTable);

    // Only a crash counts here: each of the three regions' status is formatted with three
    // placeholders, and the text is thrown away.
    for (int k = 0; k < 3; ++k) (void)ShowRegionStatus(state, k, "%1 %2 %3");
    return 0;
}
