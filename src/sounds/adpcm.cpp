/*
 * Decodes 4-bit ADPCM bytes into 16-bit samples, two per byte, with one running state per channel.
 */
#include "sounds/adpcm.h"

#include <algorithm>

namespace quillon {

namespace {
constexpr int kStepScale[8] = {230, 230, 230, 230, 307, 409, 512, 614};

struct AdpcmState {
    int predictor = 0;
    int step = 127;
    int16_t Next(int nibble) {
        // Bit 3 is the sign and bits 0–2 the size; for example, with step 127 and nibble 3,
        // (127*7)>>3 gives 111, the predictor rises by 111, and the new step (127*230)>>8 is 114,
        // which is clamped back up to 127.
        const int magnitude = (step * (2 * (nibble & 7) + 1)) >> 3;
        predictor = std::clamp((nibble & 8) ? predictor - magnitude : predictor + magnitude, -32768, 32767);
        step = std::clamp((step * kStepScale[nibble & 7]) >> 8, 127, 24576);
        return static_cast<int16_t>(predictor);
    }
};
}  // namespace

std::vector<int16_t> DecodeYamahaAdpcm(ByteView data, bool stereo) {
    std::vector<int16_t> out;
    out.reserve(data.size() * 2);
    AdpcmState left, right;
    for (uint8_t b : data) {
        out.push_back(left.Next(b & 0x0F));
        out.push_back((stereo ? right : left).Next(b >> 4));
    }
    return out;
}

}  // namespace quillon
