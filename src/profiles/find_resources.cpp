#include "profiles/find_resources.h"

#include <algorithm>

#include "core/models.h"
#include "profiles/detect.h"

namespace quillon {

std::vector<ResourceHit> FindAllResources(ByteView data, const SelectedModel& model, Progress& progress,
                                          const std::function<void(const ResourceHit&)>& found) {
    // A found pattern leaves the search but a six-byte stand-in still counts for the window's length,
    // so the places that can match stay what they were; the stand-in itself never matches, so no
    // table is offered twice.
    constexpr size_t kTakenOutLength = 6;
    Bytes images(8, 0);
    images.insert(images.end(), model.images.begin(), model.images.end());
    std::vector<Bytes> patterns = {model.strings, model.images.empty() ? Bytes{} : images, model.sounds};
    const std::vector<Bytes> original = patterns;
    std::vector<ResourceHit> hits;
    int64_t from = model.startAddr;
    for (int pass = 0; pass < 3; ++pass) {
        size_t window = 0;
        for (size_t i = 0; i < patterns.size(); ++i)
            window = std::max(
                window, patterns[i].empty() && !original[i].empty() ? kTakenOutLength : patterns[i].size());
        const AnyPatternHit hit = FindAnyPattern(data, patterns, from, progress, window);
        if (hit.index < 0) break;
        const size_t i = static_cast<size_t>(hit.index);
        patterns[i].clear();
        ResourceHit r{static_cast<ResourceKind>(hit.index), hit.offset, hit.offset};
        if (r.kind == ResourceKind::kImages) r.address = hit.offset + 8;
        if (r.kind == ResourceKind::kSounds)
            r.address = hit.offset + static_cast<int64_t>(original[i].size());
        hits.push_back(r);
        if (found) found(r);
        if (hit.offset <= 0) break;
        from = hit.offset + 4;
    }
    return hits;
}

}  // namespace quillon
