#pragma once
// The interface between the engine and the picture module (quillon-pictures.so): plain C, so the
// module and the programs that load it share no C++ library state.
#include <cstddef>
#include <cstdint>

extern "C" {

// Grows the caller's buffer to n bytes and returns it (nullptr when it cannot).
typedef uint8_t* (*QuillonByteSink)(void* context, size_t n);
// Gives room for width * height pixels of 0xAARRGGBB, row after row (nullptr when it cannot).
typedef uint32_t* (*QuillonPixelSink)(void* context, int width, int height);

// Encodes width * height pixels as a 24-bit BMP, or as PNG when png is not 0. Returns 0, or -1 with
// why (at most whyLength bytes, ending in 0) filled in.
typedef int (*QuillonEncodePicture)(const uint32_t* pixels, int width, int height, int png,
                                    QuillonByteSink sink, void* context, char* why, size_t whyLength);
// Decodes a PNG (or another format QImage reads) held in memory; returns as above. BMP files are
// read by the engine itself, which checks them more strictly than QImage does.
typedef int (*QuillonDecodePicture)(const uint8_t* bytes, size_t n, QuillonPixelSink sink, void* context,
                                    char* why, size_t whyLength);
}

// The largest width or height the decoder takes: a header may claim any size, whatever the file
// holds, and a phone's pictures are far smaller.
#define QUILLON_MAX_PICTURE_SIDE 8192

#define QUILLON_PICTURES_MODULE "quillon-pictures.so"
#define QUILLON_ENCODE_PICTURE "quillon_encode_picture"
#define QUILLON_DECODE_PICTURE "quillon_decode_picture"
