#include "support/firmware_builder.h"

#include <stdexcept>

#include "core/ini.h"
#include "support/demo_parts.h"

namespace quillon::support {

FirmwareBuilder::FirmwareBuilder(PhoneModelEntry model, size_t size) : model_(std::move(model)), data_(size, 0xFF) {}

uint32_t FirmwareBuilder::Reserve(size_t n, const std::string& name, size_t align) {
    size_t at = (next_ + align - 1) / align * align;
    if (at + n > data_.size()) throw std::length_error("demo firmware too small for " + name);
    next_ = at + n;
    if (!name.empty()) offsets_[name] = static_cast<uint32_t>(at);
    return static_cast<uint32_t>(at);
}

uint32_t FirmwareBuilder::Put(ByteView bytes, const std::string& name, size_t align) {
    uint32_t at = Reserve(bytes.size(), name, align);
    PutAt(at, bytes);
    return at;
}

uint32_t FirmwareBuilder::Put(const std::string& bytes, const std::string& name, size_t align) {
    return Put(ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), name, align);
}

void FirmwareBuilder::PutAt(uint32_t offset, ByteView bytes) {
    if (offset + bytes.size() > data_.size()) throw std::length_error("placement past the end of the demo");
    std::copy(bytes.begin(), bytes.end(), data_.begin() + offset);
}

void FirmwareBuilder::SkipTo(uint32_t offset) {
    if (next_ < offset) next_ = offset;
}

PhoneModelEntry ShippedModel(const std::string& name) {
    IniFile ini(std::string(QUILLON_SOURCE_DATA) + "/Quillon.ini");
    for (auto& m : ReadPhoneModels(ini).models)
        if (m.name == name) return m;
    throw std::invalid_argument("no phone model " + name + " in the shipped Quillon.ini");
}

std::string DemoVersionText(const PhoneModelEntry& model) {
    // Short enough that its zero byte lies within the 24 bytes the version detection reads.
    return model.name + "XXEC1 REV00";
}

FirmwareBuilder BuildDemo(const PhoneModelEntry& model, size_t size) {
    FirmwareBuilder b(model, size);
    // The model marker and the version text lie before StartAddr, where the model detection finds them.
    b.SkipTo(0x40);
    b.Put(std::string("\0SGH-", 5) + model.name + std::string("\0", 1), "model", 1);
    b.SkipTo(0x80);
    b.Put(DemoVersionText(model) + std::string("\0", 1), "version", 1);
    // The Profile Creator looks for the version from StartAddr on: a model whose searches start
    // later gets a copy there too.
    if (model.startAddr > 0x80) {
        b.SkipTo(static_cast<uint32_t>(model.startAddr) + 0x80);
        b.Put(DemoVersionText(model) + std::string("\0", 1), "version-after-start", 1);
    }
    b.SkipTo(static_cast<uint32_t>(model.startAddr) + 0x1000);
    AddDemoParts(b);
    return b;
}

}  // namespace quillon::support
