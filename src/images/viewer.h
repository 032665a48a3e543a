#pragma once
// The dump viewer's drawing and moves, kept apart from the widgets that show them.
#include <cstdint>

#include "core/bitmap.h"
#include "core/bytes.h"
#include "images/codecs.h"

namespace quillon {

constexpr int kDumpRows = 320;
constexpr int kMaxImageWidth = 320;
constexpr int kMaxImageHeight = 240;
// Picture controls with their 1-pixel frame.
constexpr int kDumpPictureSize = 322;
constexpr int kPhoneDisplayWidth = 321, kPhoneDisplayHeight = 241;

// Clears the dump picture and draws 320 rows of width RAW-16 pixels from address; bytes past the
// end of the firmware draw black.
void DrawDump(ByteView firmware, int64_t address, int width, Bitmap& dump);

// The six move buttons, by tag 1..6 (Up, Down, Left, Right, Prev, Next). message is 0 when the
// move was made, else 2 ("beginning") or 3 ("end") and address is unchanged.
struct MoveOutcome {
    int64_t address = 0;
    int message = 0;
};
MoveOutcome MoveImageAddress(int tag, int64_t address, int width, int64_t firmwareSize);

// Decodes the picture of the given type at address into target (cleared first); returns the
// stored size (0 for an unknown type or an address outside the firmware).
int32_t DrawPicture(ByteView firmware, int64_t address, int type, int width, int height, Bitmap& target);

// Stored size of a picture: RAW-16 width*height*2, WBMP width*height/8, "09" as measured at the
// address; 0 for unknown types.
int32_t StoredImageSize(ByteView firmware, int64_t address, int type, int width, int height);

}  // namespace quillon
