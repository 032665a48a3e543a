#pragma once
// Yamaha 4-bit ADPCM, the sample coding of SMAF audio tracks.
#include <cstdint>
#include <vector>

#include "core/bytes.h"

namespace quillon {

// Decodes every nibble, low nibble first; the predictor and step start afresh. Stereo data
// carries the left channel in the low nibble and the right one in the high nibble, and comes
// back interleaved (left, right, ...).
std::vector<int16_t> DecodeYamahaAdpcm(ByteView data, bool stereo);

}  // namespace quillon
