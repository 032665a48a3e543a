#pragma once
// "Find All Resources": one pass over the firmware for the selected model's language, image and
// sound table patterns, each reported once, in the order of their places in the firmware.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/bytes.h"
#include "core/progress.h"

namespace quillon {

struct SelectedModel;

enum class ResourceKind { kStrings, kImages, kSounds };

struct ResourceHit {
    ResourceKind kind;
    int64_t found = 0;    // where the pattern lies
    int64_t address = 0;  // what the table's page reads from: the strings hit, the images table
                          // behind the eight zero bytes and the pattern, the sound table behind it
};

// Calls found for each table as soon as it is found (the app asks and reads it there, before the
// search goes on) and returns them all.
std::vector<ResourceHit> FindAllResources(ByteView data, const SelectedModel& model, Progress& progress,
                                          const std::function<void(const ResourceHit&)>& found = {});

}  // namespace quillon
