#pragma once
// Each area adds its part of the demo firmware in a file of its own (demo_<area>.cpp) and is
// called from AddDemoParts in a fixed order, so that every offset is the same on every build.
namespace quillon::support {

class FirmwareBuilder;

void AddDemoParts(FirmwareBuilder& b);

// The areas' parts.
void AddDemoAnchors(FirmwareBuilder& b);
// The strings anchor ("strings"), three language headers and their lists and strings
// ("strings-header0".., "strings-list0"..., "strings-text0"..., "strings-long", "strings-cp1251",
// "strings-utf8").
void AddDemoStrings(FirmwareBuilder& b);
// The image table (named "images", its first entry) and its pictures "image0", "image1" ...; for a
// 128-pixel-wide model with a taller display also "square-images", a small table of 128 x 128 views
// into "image0" in the gap behind the first.
void AddDemoImages(FirmwareBuilder& b);
// Free-space regions "free0" and "free1" near the end, and "link0".."link2": pointers to "image0"
// (or to "linked-picture"), each behind a width and height.
void AddDemoFreeSpace(FirmwareBuilder& b);
// Melodies "melody0".."melody3" (Handyphone Standard, Mobile Standard, compressed, with ADPCM audio)
// placed after the other parts, "melody-empty" (an "MMMD" of size 0), and the sound table
// ("sound-table", behind the sounds pattern) listing the four and the first again.
void AddDemoSounds(FirmwareBuilder& b);

}  // namespace quillon::support
