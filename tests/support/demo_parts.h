#pragma once
// Each area adds its part of the demo firmware in a file of its own (demo_<area>.cpp) and is
// called from AddDemoParts in a fixed order, so that every offset is the same on every build.
namespace quillon::support {

class FirmwareBuilder;

void AddDemoParts(FirmwareBuilder& b);

// The areas' parts.
void AddDemoAnchors(FirmwareBuilder& b);

}  // namespace quillon::support
