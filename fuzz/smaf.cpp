// SMAF melodies: the container, every score track format (with the Huffman decoder of the
// compressed one) and audio tracks, as a melody is played or converted.
#include "sounds/smaf.h"

#include "fuzz/fuzz_util.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes file(data, data + size);
    SmafResult r = ParseSmaf(file);
    if (!r.ok) {
        FUZZ_CHECK(!(r.error.offset > size));
        (void)r.error.Text();
        return 0;
    }
    // Format 0x03 tracks have 32 channels, the others 16.
    uint8_t channels = 16;
    for (const SmafTrackInfo& t : r.melody.tracks)
        if (t.kind == SmafTrackKind::MobileStandard32) channels = 32;
    uint64_t last = 0;
    for (const PerfEvent& e : r.melody.performance.events) {
        FUZZ_CHECK(!(e.ms < last || e.channel >= channels));
        last = e.ms;
    }
    return 0;
}
