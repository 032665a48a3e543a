#pragma once
// SMAF melodies (".mmf"): the container with its CRC, contents info, optional data, score tracks
// (Handyphone Standard, Mobile Standard compressed and not, and the 32-channel format 0x03) and audio
// tracks, turned into one General MIDI performance on a millisecond timeline, with the melody's own
// waves (audio tracks, stream waves, user PCM drum voices) as clips beside it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace quillon {

// What ended a parse: the byte offset in the file, the chunk being read ("MMMD", "MTR", "Mtsq" ...)
// and what was wrong there.
struct SmafError {
    size_t offset = 0;
    std::string chunk;
    std::string what;
    // "offset N in chunk X: what"
    std::string Text() const;
};

enum class PerfKind : uint8_t { NoteOff, NoteOn, Program, Control, PitchBend, Drum };

// One General MIDI message (or channel role) at a time in milliseconds.
struct PerfEvent {
    uint64_t ms = 0;
    PerfKind kind = PerfKind::NoteOn;
    uint8_t channel = 0;  // 0..31
    uint8_t a = 0;        // key, program, controller, or 1 for a drum channel
    uint8_t b = 0;        // velocity or controller value
    uint16_t bend = 8192;
};

// Decoded audio that starts at a time and sounds for at most lengthMs.
struct PcmClip {
    uint64_t startMs = 0;
    uint64_t lengthMs = 0;
    uint32_t rate = 8000;
    int channels = 1;
    // Interleaved when stereo; shared by every event that plays the same wave.
    std::shared_ptr<const std::vector<int16_t>> samples;
    float gain = 1.0f;
};

// No more notes than this sound at once in one track; a phone's chip had fewer voices, and a file
// that starts more only costs time.
constexpr size_t kMaxSoundingNotes = 64;

struct Performance {
    std::vector<PerfEvent> events;  // ordered by time; note-offs before note-ons at the same time
    std::vector<PcmClip> clips;     // ordered by start
    // Where the longest track's sequence ends. Every note and clip has ended by then: a track's
    // notes are released at its end of sequence.
    uint64_t durationMs = 0;
    // False when nothing would be heard: no note and no wave.
    bool HasSound() const;
};

enum class SmafTrackKind : uint8_t {
    HandyphoneStandard,
    MobileCompressed,
    MobileStandard,
    Audio,
    MobileStandard32  // format type 0x03: 32 channels, status bytes of its own
};

struct SmafTrackInfo {
    SmafTrackKind kind = SmafTrackKind::HandyphoneStandard;
    int number = 0;  // the 4th byte of "MTR"/"ATR"
    size_t offset = 0;
    size_t events = 0;
    uint64_t endMs = 0;
};

struct SmafMelody {
    uint8_t contentsClass = 0, contentsType = 0, codeType = 0, copyStatus = 0, copyCount = 0;
    std::string contentsText;                               // CNTI's option text, as stored
    std::vector<std::pair<std::string, std::string>> tags;  // OPDA tag records
    bool crcPresent = false;
    bool crcMatches = false;
    std::vector<SmafTrackInfo> tracks;
    std::vector<std::string> warnings;  // things tolerated: CRC mismatch, a missing end of sequence ...
    Performance performance;
};

struct SmafResult {
    bool ok = false;
    SmafError error;  // set when not ok
    SmafMelody melody;
};

// Parses a whole SMAF file. Never reads outside file; malformed input gives ok false and an error
// naming the offset and the chunk. A CRC that does not match, or is missing, is only a warning.
SmafResult ParseSmaf(ByteView file);

// CRC-16 of SMAF files (polynomial 0x1021, MSB first, start 0xFFFF, inverted result).
uint16_t SmafCrc(ByteView bytes);

// TimeBase code to milliseconds; 0 for a reserved code.
int TimeBaseMs(uint8_t code);

}  // namespace quillon
