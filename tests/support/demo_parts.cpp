#include "support/demo_parts.h"

#include "support/firmware_builder.h"

namespace quillon::support {

void AddDemoParts(FirmwareBuilder& b) {
    AddDemoAnchors(b);
    AddDemoStrings(b);
    AddDemoImages(b);
    AddDemoFreeSpace(b);
    AddDemoSounds(b);
}

// Bare table anchors, each model pattern once, for the searches that only look for them.
void AddDemoAnchors(FirmwareBuilder& b) {
    const auto& m = b.Model();
    b.Put(m.sounds, "sounds");
    b.SkipTo(b.Offset("sounds") + 0x1000);
    b.Put(m.java, "java");
    b.SkipTo(b.Offset("java") + 0x1000);
}

}  // namespace quillon::support
