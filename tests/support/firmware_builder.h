#pragma once
// Builds synthetic firmware dumps for a phone model of the settings file, with every address it
// placed known to the caller. Unused bytes are 0xFF, as in erased flash.
#include <cstdint>
#include <map>
#include <string>

#include "core/bytes.h"
#include "core/models.h"

namespace quillon::support {

class FirmwareBuilder {
public:
    FirmwareBuilder(PhoneModelEntry model, size_t size);

    const PhoneModelEntry& Model() const { return model_; }
    Bytes& Data() { return data_; }
    size_t Size() const { return data_.size(); }

    // Places bytes at the next free offset (aligned), records it under name when given, returns it.
    uint32_t Put(ByteView bytes, const std::string& name = {}, size_t align = 4);
    uint32_t Put(const std::string& bytes, const std::string& name = {}, size_t align = 4);
    // Reserves n bytes without writing them.
    uint32_t Reserve(size_t n, const std::string& name = {}, size_t align = 4);
    void PutAt(uint32_t offset, ByteView bytes);
    // Leaves a gap so that the next placement starts at or after offset.
    void SkipTo(uint32_t offset);

    uint32_t Offset(const std::string& name) const { return offsets_.at(name); }
    bool Has(const std::string& name) const { return offsets_.count(name) != 0; }
    const std::map<std::string, uint32_t>& Offsets() const { return offsets_; }
    void Name(const std::string& name, uint32_t offset) { offsets_[name] = offset; }

private:
    PhoneModelEntry model_;
    Bytes data_;
    size_t next_ = 0;
    std::map<std::string, uint32_t> offsets_;
};

// The model entries of the shipped settings file (data/Quillon.ini in the source tree).
PhoneModelEntry ShippedModel(const std::string& name);

// A whole demo firmware: model marker, version text, the four table anchors after StartAddr and
// whatever each area adds (pictures, strings, free space ...). Offsets are named in the builder:
// "model", "version" (and "version-after-start" when StartAddr lies beyond it), "strings", "images",
// "sounds", "java", and the areas' own names.
FirmwareBuilder BuildDemo(const PhoneModelEntry& model, size_t size = 8u << 20);

// The version text: the model name less its last two characters, then "REV" within 24 bytes.
std::string DemoVersionText(const PhoneModelEntry& model);

}  // namespace quillon::support
