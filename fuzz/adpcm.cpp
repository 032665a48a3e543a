// Yamaha ADPCM samples of SMAF audio tracks, mono and stereo.
#include "sounds/adpcm.h"

#include "fuzz/fuzz_util.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool stereo = data[0] & 1;
    const Bytes samples(data + 1, data + size);
    const std::vector<int16_t> pcm = DecodeYamahaAdpcm(samples, stereo);
    FUZZ_CHECK(!(pcm.size() != samples.size() * 2));
    return 0;
}
