// Melodies after everything else, and the model's sound table right behind its pattern.
#include "support/demo_parts.h"
#include "support/firmware_builder.h"
#include "support/smaf_builder.h"

namespace quillon::support {

void AddDemoSounds(FirmwareBuilder& b) {
    const Bytes melodies[] = {DemoHpsMelody(), DemoMobileMelody(), DemoCompressedMelody(), DemoAdpcmMelody()};
    std::vector<std::pair<uint32_t, uint32_t>> records;
    b.SkipTo(b.Reserve(0, {}, 0x100) + 0x100);
    for (size_t i = 0; i < std::size(melodies); ++i) {
        const uint32_t at = b.Put(melodies[i], "melody" + std::to_string(i), 16);
        records.push_back({at, static_cast<uint32_t>(melodies[i].size())});
    }
    // A second record for the first melody, as firmwares list one melody under two events.
    records.push_back(records.front());
    // An "MMMD" whose chunk size is 0 is no melody.
    b.Put(Bytes{'M', 'M', 'M', 'D', 0, 0, 0, 0}, "melody-empty", 16);
    if (b.Has("sounds")) {
        const uint32_t table = b.Offset("sounds") + static_cast<uint32_t>(b.Model().sounds.size());
        const int32_t len = b.Model().soundTblLen;
        b.PutAt(table, SoundTableBytes(records, len > 8 ? static_cast<uint32_t>(len) : 8));
        b.Name("sound-table", table);
    }
}

}  // namespace quillon::support
