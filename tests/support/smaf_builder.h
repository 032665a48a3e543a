#pragma once
// Writes valid SMAF melodies for the tests and the demo firmware: both score formats (Handyphone
// Standard and Mobile Standard, compressed or not), audio tracks in Yamaha ADPCM, and the sound
// tables that point at melodies.
#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace quillon::support {

// A chunk: a 4-character ID (or 3 characters and a track number) with its big-endian size.
Bytes SmafChunk(const std::string& id, ByteView body);
Bytes SmafChunk(const std::string& id3, uint8_t number, ByteView body);
// "MMMD" around the chunks, with the CRC unless withCrc is false (as FFmpeg writes them).
Bytes SmafFile(const std::vector<Bytes>& chunks, bool withCrc = true);
// CNTI with class 0, the given type and code type, no copy restrictions.
Bytes ContentsInfo(uint8_t type = 0x00, uint8_t codeType = 0x00);

// One note of a tune: a MIDI key sounding for `units` time units, the next note starting after it.
struct TuneNote {
    int key;
    int units;
};

// A score track playing the tune on channel 0 (4 ms units), then ending after the last note.
// Handyphone Standard keys must lie in 37..84.
Bytes HpsTrack(const std::vector<TuneNote>& tune, int program = 0);
Bytes MobileTrack(const std::vector<TuneNote>& tune, bool compressed, int program = 0, int velocity = 100);
// Mobile Standard sequence bytes (events only) for tests that need unusual sequences.
Bytes MobileTrackWithSequence(ByteView sequence, bool compressed, uint8_t format = 0x02);

// Huffman coding of a Mobile Standard sequence: u32 length, the tree, the codes.
Bytes HuffmanCompress(ByteView plain);

// Yamaha ADPCM, low nibble first, the decoder's own state kept in step.
Bytes EncodeYamahaAdpcm(const std::vector<int16_t>& samples);
// An audio track with wave 1 holding the samples in ADPCM at rateCode (0 4000 .. 4 44100 Hz),
// played from the start for its whole length.
Bytes AdpcmTrack(const std::vector<int16_t>& samples, int rateCode);
// A sine of hz at rate, amplitude 0..32767.
std::vector<int16_t> Sine(double hz, int rate, int samples, int amplitude = 12000);

// The fact sheet's two minimal files: notes 60, 64, 67 for 500 ms each.
Bytes MinimalHpsMelody();
Bytes MinimalMobileMelody();

// The demo firmware's melodies, each a complete file.
Bytes DemoHpsMelody();
Bytes DemoMobileMelody();
Bytes DemoCompressedMelody();
Bytes DemoAdpcmMelody();
// A Mobile Standard melody of about `seconds`, with chords on three channels (for benchmarks).
Bytes LongMobileMelody(int seconds, bool compressed);

// Yamaha ADPCM bytes packed seven bits in eight, as the exclusives of user PCM voices carry them.
Bytes PackSevenInEight(ByteView bytes);

// The small files that show what real ringtones use (each as the real-world fact sheet's recipe):
// notes 60, 64 and 67 in format type 0x03, the middle one on channel 16;
Bytes Format3ThreeNotes();
// two stream waves chosen by key on bank 0x7D/0 program 0: "Mwa"2 for 500 ms, then "Mwa"1 for 100;
Bytes StreamKeySelectsWave();
// the same two stream waves with a sequence of the test's own (set-up data enabling stream PCM);
Bytes StreamWavesWithSequence(ByteView sequence);
// a user PCM drum voice on key 14 whose wave (800 samples at 8 kHz) lies in the set-up data;
Bytes WaveDrumVoice();
// a Handyphone Standard tone near 696 Hz for 500 ms, keyed by register exclusives alone.
Bytes HpsRegisterTone();

// Melodies like real ringtones, about `seconds` long: melody, bass, chords and drums at 120 beats a
// minute, about 14 notes a second.
enum class RealWorldKind { Handyphone, Mobile, MobileCompressed, Format3, Adpcm, StreamPcm };
Bytes RealWorldLikeMelody(RealWorldKind kind, int seconds);

// Sound table records (address, size) at the stride, the bytes past 8 of each record 0xEE, then a
// record of zeros that ends the table.
Bytes SoundTableBytes(const std::vector<std::pair<uint32_t, uint32_t>>& records, uint32_t stride);

}  // namespace quillon::support
