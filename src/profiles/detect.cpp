#include "profiles/detect.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <map>

#include "core/models.h"
#include "core/search.h"
#include "core/text.h"

namespace quillon {
namespace {

constexpr int64_t kMaxMelodySize = 524288;
constexpr int64_t kVersionWindow = 24;
// Blocks that one memmem covers between two stop requests.
constexpr int64_t kStepBytes = 256 * kSearchBlock;

int64_t Size(ByteView data) { return static_cast<int64_t>(data.size()); }

bool WordAt(ByteView data, int64_t at, uint32_t& word) {
    if (at < 0 || at + 4 > Size(data)) return false;
    word = ReadU32(data.data() + at);
    return true;
}

std::string TextBeforeZero(ByteView bytes) {
    auto zero = std::find(bytes.begin(), bytes.end(), 0);
    return std::string(bytes.begin(), zero);
}

// Region of records between the lowest and the highest address: the highest record's size past it.
struct Span {
    int64_t lo = std::numeric_limits<int64_t>::max(), hi = 0, hiSize = 0;
    void Add(int64_t address, int64_t size) {
        lo = std::min(lo, address);
        if (address > hi) {
            hi = address;
            hiSize = size;
        }
    }
    DataRegion Region() const {
        if (lo <= 0 || hi <= 0) return {};
        const int64_t size = hiSize + hi - lo;
        return {lo, size, size};
    }
};

// Beyond this many references (a dump whose pictures repeat a word that is also a melody's
// address) the rest are not collected: the table lies among the first ones found in every dump
// seen, and the run search stays within a few megabytes.
constexpr size_t kMaxReferences = size_t{1} << 22;
// A record holds the address and the size at least.
constexpr int64_t kMinRecordLength = 8;
// Record lengths tried: the most frequent distances between nearby references.
constexpr size_t kStrideCandidates = 16;

// The longest run of references one stride apart, over the strides that occur most often between
// neighbouring references; on a tie the shorter stride, then the earlier run.
TableHit LongestRecordRun(const std::vector<uint32_t>& hits) {
    std::map<int64_t, size_t> frequency;
    for (size_t i = 1; i < hits.size(); ++i)
        for (size_t back = 1; back <= 2 && back <= i; ++back) {
            const int64_t gap = static_cast<int64_t>(hits[i]) - hits[i - back];
            if (gap >= kMinRecordLength) ++frequency[gap];
        }
    std::vector<std::pair<int64_t, size_t>> strides(frequency.begin(), frequency.end());
    std::stable_sort(strides.begin(), strides.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (strides.size() > kStrideCandidates) strides.resize(kStrideCandidates);

    size_t bestRun = 0;
    TableHit best{0, std::nullopt};
    std::vector<size_t> run(hits.size());
    for (const auto& [stride, count] : strides) {
        for (size_t i = 0, j = 0; i < hits.size(); ++i) {
            const int64_t previous = static_cast<int64_t>(hits[i]) - stride;
            while (j < i && hits[j] < previous) ++j;
            run[i] = j < i && hits[j] == previous ? run[j] + 1 : 1;
            if (run[i] < 2) continue;
            const int64_t start = hits[i] - static_cast<int64_t>(run[i] - 1) * stride;
            if (run[i] > bestRun ||
                (run[i] == bestRun &&
                 (stride < *best.recordLength || (stride == *best.recordLength && start < best.table)))) {
                bestRun = run[i];
                best = {start, stride};
            }
        }
    }
    return best;
}

}  // namespace

std::string DetectPhoneModelBytes(ByteView data, int32_t& cursor, Progress& progress) {
    cursor = 0;
    const int64_t size = Size(data);
    if (size > kProbeAboveSize) {
        for (int64_t at = 0; at < size; at += kProbeLength + kProbeGap) {
            ByteView probe =
                data.subspan(static_cast<size_t>(at), static_cast<size_t>(std::min(kProbeLength, size - at)));
            if (std::any_of(probe.begin(), probe.end(), [](uint8_t b) { return b != 0; })) {
                cursor = static_cast<int32_t>(at);
                break;
            }
            if (!progress.Proceed()) break;
        }
    }
    static const uint8_t kMarker[] = {0, 'S', 'G', 'H', '-'};
    const int64_t hit = FindPattern(data, cursor, ByteView(kMarker, sizeof kMarker), false, progress);
    if (hit < 0) return {};
    const int64_t from = hit + static_cast<int64_t>(sizeof kMarker);
    const int64_t n = std::min<int64_t>(4, size - from);
    return ToString(data.subspan(static_cast<size_t>(from), static_cast<size_t>(n)));
}

std::string ModelName(const std::string& modelBytes) { return modelBytes.substr(0, modelBytes.find('\0')); }

std::string DetectPhoneModel(ByteView data, int32_t& cursor, Progress& progress) {
    return ModelName(DetectPhoneModelBytes(data, cursor, progress));
}

ModelAndVersion DetectModelAndVersion(ByteView data) {
    NullProgress quiet;
    int32_t cursor = 0;
    const std::string bytes = DetectPhoneModelBytes(data, cursor, quiet);
    ModelAndVersion out{ModelName(bytes), {}};
    if (!out.model.empty()) out.version = Trim(DetectFirmwareVersion(data, bytes, 0, quiet).version);
    return out;
}

VersionHit DetectFirmwareVersion(ByteView data, const std::string& model, int64_t startAddr,
                                 Progress& progress) {
    VersionHit result;
    if (model.size() <= 2) return result;
    const std::string pattern = model.substr(0, std::min<size_t>(model.size() - 2, kVersionWindow));
    const ByteView pat(reinterpret_cast<const uint8_t*>(pattern.data()), pattern.size());
    const int64_t size = Size(data);
    for (int64_t from = startAddr + 1;;) {
        const int64_t hit = FindPatternInFile(data, from, pat, progress);
        if (hit < 0) return result;
        ByteView window =
            data.subspan(static_cast<size_t>(hit), static_cast<size_t>(std::min(kVersionWindow, size - hit)));
        if (ToUpperAscii(ToString(window)).find("REV") != std::string::npos) {
            // 24 bytes without a zero byte are not a text.
            if (std::find(window.begin(), window.end(), 0) != window.end())
                result.version = TextBeforeZero(window).substr(0, kMaxFieldText);
            result.address = hit;
            return result;
        }
        from = hit + 1;
    }
}

AnyPatternHit FindAnyPattern(ByteView data, const std::vector<Bytes>& patterns, int64_t start,
                             Progress& progress, size_t window) {
    const int64_t size = Size(data);
    size_t longest = 0;
    bool any = false;
    for (const Bytes& p : patterns) any = any || !p.empty();
    if (any) longest = window;
    for (const Bytes& p : patterns) longest = std::max(longest, p.size());
    progress.Begin(size / kSearchBlock + 1);
    progress.SetPosition(std::max<int64_t>(start, 0) / kSearchBlock);
    // The window is full only once the longest pattern fits, so a match starts at most here.
    const int64_t lastStart = size - static_cast<int64_t>(longest);
    for (int64_t from = std::max<int64_t>(start, 0); any && from <= lastStart;) {
        const int64_t to = std::min(lastStart + 1, from + kStepBytes);
        AnyPatternHit best;
        for (size_t i = 0; i < patterns.size(); ++i) {
            const Bytes& p = patterns[i];
            if (p.empty()) continue;
            const int64_t end = std::min(size, to - 1 + static_cast<int64_t>(p.size()));
            const int64_t limit =
                best.offset >= 0 ? std::min(end, best.offset + static_cast<int64_t>(p.size())) : end;
            if (limit - from < static_cast<int64_t>(p.size())) continue;
            const void* hit =
                ::memmem(data.data() + from, static_cast<size_t>(limit - from), p.data(), p.size());
            if (!hit) continue;
            const int64_t at = static_cast<const uint8_t*>(hit) - data.data();
            if (best.offset < 0 || at < best.offset) best = {at, static_cast<int>(i)};
        }
        if (best.offset >= 0) return best;
        progress.Advance((to - from + kSearchBlock - 1) / kSearchBlock);
        from = to;
        if (!progress.Proceed()) break;
    }
    progress.SetPosition(0);
    return {};
}

int64_t DetectImageTable(ByteView data, int width, int height, int64_t startAddr, Progress& progress) {
    Bytes pattern;
    AppendU16(pattern, static_cast<uint16_t>(width));
    AppendU16(pattern, static_cast<uint16_t>(height));
    const int64_t size = Size(data);
    std::vector<int64_t> candidates;
    for (int64_t from = startAddr + 4;;) {
        const int64_t hit = FindPatternInFile(data, from, pattern, progress);
        if (hit < 0) break;
        uint32_t link;
        if (WordAt(data, hit + 4, link) && link >= startAddr && link < size) candidates.push_back(hit);
        from = hit + 4;
    }
    if (candidates.empty()) return -1;
    std::sort(candidates.begin(), candidates.end());
    for (int64_t p = candidates[candidates.size() / 2]; p > 0; p -= 8) {
        uint32_t word;
        if (!WordAt(data, p - 8, word)) return -1;
        if (word == 0) return p;
    }
    return -1;
}

#if defined(__SSE2__)
// Which of the 16 little-endian words at p, p + 1, ... p + 15 lie in [lo, lo + span]: bit k for the
// word at p + k. Reads p[0] to p[18].
inline uint32_t WordsInRange(const uint8_t* p, uint32_t lo, uint32_t span) {
    // An unsigned comparison through the signed one: both sides with their top bit flipped.
    const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i low = _mm_set1_epi32(static_cast<int>(lo));
    const __m128i limit = _mm_set1_epi32(static_cast<int>(span ^ 0x80000000u));
    // Four bits j of a comparison to bits 4j: lane j holds the word at p + k + 4j.
    static constexpr uint16_t kSpread[16] = {0x0000, 0x0001, 0x0010, 0x0011, 0x0100, 0x0101, 0x0110, 0x0111,
                                             0x1000, 0x1001, 0x1010, 0x1011, 0x1100, 0x1101, 0x1110, 0x1111};
    const auto insideAt = [&](int k) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const __m128i outside = _mm_cmpgt_epi32(_mm_xor_si128(_mm_sub_epi32(w, low), flip), limit);
        return uint32_t{kSpread[~_mm_movemask_ps(_mm_castsi128_ps(outside)) & 15]} << k;
    };
    return insideAt(0) | insideAt(1) | insideAt(2) | insideAt(3);
}
#endif

TableHit DetectSoundTable(ByteView data, int64_t startAddr, Progress& progress) {
    static const uint8_t kMmmd[] = {'M', 'M', 'M', 'D'};
    const int64_t size = Size(data);
    std::vector<int64_t> melodies;
    for (int64_t from = std::max<int64_t>(startAddr + 4, 0);;) {
        const int64_t hit = FindPatternInFile(data, from, ByteView(kMmmd, 4), progress);
        if (hit < 0) break;
        if (hit + 8 <= size) {
            const int64_t chunk = ReadU32BE(data.data() + hit + 4);
            if (chunk >= 2 && chunk <= kMaxMelodySize) melodies.push_back(hit);
        }
        from = hit + 4;
    }
    if (melodies.empty()) return {};
    if (melodies.size() == 1) return {0, std::nullopt};

    // One pass over the offsets collects every reference: each word is looked up among the melody
    // addresses instead of being compared with every melody. Most words are turned away by the
    // range of the addresses and a bit per low 16 bits before the search in the sorted addresses.
    std::vector<uint32_t> address(melodies.begin(), melodies.end());
    const uint32_t lo = address.front(), span = address.back() - lo;
    std::vector<uint64_t> lowBits(1 << 10, 0);
    for (uint32_t a : address) lowBits[(a & 0xFFFF) >> 6] |= uint64_t{1} << (a & 63);
    std::vector<uint32_t> hits;  // offsets of references, ascending
    const uint8_t* d = data.data();
    progress.Begin(size - startAddr);
    // A word in the range of the addresses is looked up by its low 16 bits, then among them.
    const auto check = [&](int64_t o, uint32_t w) {
        if (!(lowBits[(w & 0xFFFF) >> 6] >> (w & 63) & 1)) return;
        if (std::binary_search(address.begin(), address.end(), w)) hits.push_back(static_cast<uint32_t>(o));
    };
    for (int64_t from = std::max<int64_t>(startAddr, 0); from + 4 <= size;) {
        const int64_t to = std::min(size - 3, from + kStepBytes);
        int64_t o = from;
#if defined(__SSE2__)
        // Most words lie outside the range of the addresses: sixteen offsets are judged at once,
        // and only the words inside it are looked at, in ascending order.
        for (; o + 19 <= size && o + 16 <= to && hits.size() < kMaxReferences; o += 16)
            for (uint32_t inside = WordsInRange(d + o, lo, span); inside != 0; inside &= inside - 1) {
                const int64_t at = o + std::countr_zero(inside);
                check(at, ReadU32(d + at));
            }
#endif
        for (; o < to && hits.size() < kMaxReferences; ++o)
            if (const uint32_t w = ReadU32(d + o); w - lo <= span) check(o, w);
        progress.Advance(to - from);
        from = to;
        if (!progress.Proceed()) return {};
    }
    if (hits.size() < 2) return {0, std::nullopt};
    return LongestRecordRun(hits);
}

TableHit DetectJavaTable(ByteView data, ByteView javaPattern, int64_t startAddr, Progress& progress) {
    const int64_t hit = FindPatternInFile(data, std::max<int64_t>(startAddr, 0), javaPattern, progress);
    if (hit < 0) return {0, std::nullopt};
    uint32_t word = 0;
    WordAt(data, hit + 128, word);
    return {hit, word != 0 ? 136 : 392};
}

DataRegions DetectDataRegions(ByteView data, const FirmwareDescription& d) {
    DataRegions out;
    const int64_t size = Size(data);
    if (d.soundTable > 0) {
        const int64_t stride = std::max<int64_t>(d.sndTableLength, 8);
        Span span;
        for (int64_t p = d.soundTable; p + 8 <= size; p += stride) {
            const int64_t address = ReadU32(data.data() + p);
            const int64_t length = static_cast<int32_t>(ReadU32(data.data() + p + 4));
            if (length <= 0 || length > kMaxMelodySize || address == 0 || address > size) break;
            span.Add(address, length);
        }
        out.sounds = span.Region();
    }
    if (d.javaTable > 0 && d.javaTableLength > 8) {
        const int64_t len = d.javaTableLength;
        Span span;
        for (int64_t p = d.javaTable; p + len <= size; p += len) {
            const uint8_t* r = data.data() + p;
            const std::string name = TextBeforeZero(ByteView(r, static_cast<size_t>(len - 8)));
            if (name.empty()) break;
            if (ToUpperAscii(name).find("E:\\S100") == std::string::npos) continue;
            span.Add(ReadU32(r + len - 4), ReadU32(r + len - 8));
        }
        out.java = span.Region();
    }
    return out;
}

ProfileSearchEnd RunProfileSearch(ByteView data, const SelectedModel& model,
                                  const ProfileSearchOptions& options, FirmwareDescription& d,
                                  int32_t& cursor, Progress& progress,
                                  const std::function<void(int)>& status) {
    auto say = [&](int message) {
        progress.SetPosition(0);
        if (status) status(message);
    };
    d.phoneModel.clear();
    d.version.clear();
    say(76);
    const std::string modelBytes = DetectPhoneModelBytes(data, cursor, progress);
    d.phoneModel = ModelName(modelBytes).substr(0, kMaxFieldText);
    if (Trim(d.phoneModel).empty()) return ProfileSearchEnd::kNoModel;
    say(77);
    progress.Begin(Size(data) - model.startAddr);
    VersionHit v = DetectFirmwareVersion(data, modelBytes, model.startAddr, progress);
    d.version = v.version;
    d.versionAddr = v.address;
    if (Trim(d.version).empty()) return ProfileSearchEnd::kNoVersion;
    if (options.findImages) {
        say(78);
        const int w =
            static_cast<int>(KeepDigits(options.width).empty() ? 0 : NumberOrZero(Trim(options.width)));
        const int h =
            static_cast<int>(KeepDigits(options.height).empty() ? 0 : NumberOrZero(Trim(options.height)));
        d.imageTable = DetectImageTable(data, w, h, model.startAddr, progress);
    }
    if (options.findSounds) {
        say(79);
        TableHit s = DetectSoundTable(data, model.startAddr, progress);
        d.soundTable = s.table;
        if (s.recordLength) d.sndTableLength = *s.recordLength;
        d.sndTableSizeOfs = 4;
        if (d.sndTableLength > 8) d.sndTableVolOfs = 17;
    }
    if (options.findJava) {
        say(81);
        TableHit j = DetectJavaTable(data, model.java, model.startAddr, progress);
        d.javaTable = j.table;
        if (j.recordLength) d.javaTableLength = *j.recordLength;
    }
    const DataRegions r = DetectDataRegions(data, d);
    d.regions = {DataRegion{}, r.sounds, r.java};
    say(82);
    return ProfileSearchEnd::kComplete;
}

}  // namespace quillon
