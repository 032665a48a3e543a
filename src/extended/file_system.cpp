/*
 * Reads the picture, melody and Java tables of a firmware into ExtendedState and builds the tables
 * that replace them. LoadExtendedFirmware finds the model and version text, reads the matching
 * description file, then calls ReadExtendedTables to fill the three lists. The Build functions lay
 * the listed files out one after another from the start of region 1, 2 or 3. ShowRegionStatus
 * turns a region's capacity and used count into the memory line.
 */
#include "extended/file_system.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <system_error>
#include <tuple>

#include "core/text.h"
#include "images/codecs.h"
#include "profiles/sdf_file.h"

namespace quillon {
namespace {

constexpr uint32_t kMaxSoundSize = 0x80000;
constexpr size_t kPictureRecord = 8;
constexpr size_t kJavaTail = 8;  // size and address after the name

// True when n bytes starting at at lie inside data. A negative offset is refused before the
// unsigned sum is formed.
bool Fits(ByteView data, int64_t at, size_t n) {
    return at >= 0 && static_cast<uint64_t>(at) + n <= data.size();
}

// The detection routines answer a stop as "not found"; this remembers that it was a stop.
class StopWatch : public Progress {
  public:
    explicit StopWatch(Progress& inner) : inner_(inner) {}
    void Begin(int64_t maximum) override { inner_.Begin(maximum); }
    void SetPosition(int64_t position) override { inner_.SetPosition(position); }
    void Advance(int64_t n) override { inner_.Advance(n); }
    bool Proceed() override {
        if (inner_.Proceed()) return true;
        stopped = true;
        return false;
    }
    bool stopped = false;

  private:
    Progress& inner_;
};

// Kilobytes to two decimals, cut toward zero like whole kilobytes: regions of a few hundred bytes
// are common, and whole kilobytes showed them all as 0.
std::string Kilobytes(int64_t bytes) {
    // The division truncates toward zero, so 300 bytes give 29 hundredths, "0.29". 512 bytes give
    // 50 and "0.5", with the trailing zero dropped, and -300 gives "-0.29".
    const int64_t hundredths = bytes * 100 / 1024;
    const int64_t whole = std::abs(hundredths) / 100, fraction = std::abs(hundredths) % 100;
    std::string text = (hundredths < 0 ? "-" : "") + std::to_string(whole);
    if (fraction != 0) {
        text += '.' + std::to_string(fraction / 10);
        if (fraction % 10 != 0) text += std::to_string(fraction % 10);
    }
    return text;
}

// False when stopped: the list then ends with the last picture measured.
bool ReadPictures(ExtendedState& state, ByteView data, Progress& progress) {
    auto& list = state.files.pictures;
    list.clear();
    // Each record is 8 bytes: width and height as 16-bit values, then the address. A record with
    // width and height both 0, or one cut off by the end of data, ends the table.
    for (int64_t at = state.description.imageTable; Fits(data, at, 4); at += kPictureRecord) {
        const uint32_t width = ReadU16(data.data() + at);
        const uint32_t height = ReadU16(data.data() + at + 2);
        if (width == 0 && height == 0) break;
        if (!Fits(data, at + 4, 4)) break;
        extImgType p;
        p.width = width;
        p.height = height;
        p.address = ReadU32(data.data() + at + 4);
        list.push_back(p);
    }

    // An "09" picture is decoded to be measured, and a damaged one runs on to the end of the
    // firmware: thousands of records into one long run would each decode megabytes. No picture
    // reaches into the next one, so the next higher address bounds the walk, and records of one
    // address and size are measured once.
    std::vector<uint32_t> starts;
    for (const extImgType& p : list) starts.push_back(p.address);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint32_t> measured;
    std::vector<bool> is09(list.size(), false);
    bool stopped = false;
    progress.Begin(static_cast<int64_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        extImgType& p = list[i];
        is09[i] = p.address < data.size() && data[p.address] == 0x09;
        const auto key = std::make_tuple(p.address, p.width, p.height);
        if (auto known = measured.find(key); known != measured.end()) {
            p.size = known->second;
        } else {
            const auto next = std::upper_bound(starts.begin(), starts.end(), p.address);
            // The next distinct higher start bounds the measurement. The highest picture gets 0,
            // which lets it run to the end of data.
            const uint64_t limit = next == starts.end() ? 0 : *next - p.address;
            p.size = PictureSizeByFirstByte(data, p.address, p.width, p.height, limit);
            measured.emplace(key, p.size);
        }
        progress.Advance(1);
        // Proceed is not asked after the last picture, so a stop there still counts as a complete
        // list. On a stop, the list keeps the pictures measured so far.
        if (i + 1 < list.size() && !progress.Proceed()) {
            list.resize(i + 1);
            is09.resize(i + 1);
            stopped = true;
            break;
        }
    }
    // Every picture except an 09 one and the last gets its size again from the gap to the next
    // record. For 16x16 with a gap of 512, 256/512 = 0 is below 6, giving 512 bytes; with a gap of
    // 32, the quotient 8 gives 256/8 = 32 bytes.
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        if (is09[i]) continue;
        extImgType& p = list[i];
        const int64_t gap = static_cast<int64_t>(list[i + 1].address) - p.address;
        // Two records of one picture: the gap says nothing, so the first rule's size stands.
        if (gap == 0) continue;
        const int64_t pixels = static_cast<int64_t>(p.width) * p.height;
        p.size = static_cast<uint32_t>(pixels / gap < 6 ? pixels * 2 : pixels / 8);
    }
    return !stopped;
}

void ReadSounds(ExtendedState& state, ByteView data) {
    auto& list = state.files.sounds;
    list.clear();
    const size_t stride = SoundRecordLength(state.description);
    const size_t sizeAt = SoundSizeOffset(state.description);
    for (int64_t at = state.description.soundTable; Fits(data, at, stride); at += stride) {
        extSndType s;
        s.address = ReadU32(data.data() + at);
        s.size = ReadU32(data.data() + at + sizeAt);
        // The table ends at the first record with size 0 or above 0x80000, with address 0 or an
        // address past the data, or where a whole record no longer fits.
        if (s.size == 0 || s.size > kMaxSoundSize || s.address == 0 || s.address > data.size()) break;
        // Each link points to the first earlier melody at the same address, so three records
        // sharing an address all link to index 0 of that group.
        for (size_t j = 0; j < list.size(); ++j)
            if (list[j].address == s.address) {
                s.link = static_cast<int32_t>(j);
                break;
            }
        list.push_back(s);
    }
}

void ReadJava(ExtendedState& state, ByteView data) {
    auto& list = state.files.java;
    list.clear();
    state.files.javaSlots = 0;
    const int64_t length = state.description.javaTableLength;
    if (length <= static_cast<int64_t>(kJavaTail)) return;
    // With a record length of 72, the name field is 64 bytes, the size is at 64 and the address at
    // 68.
    const size_t nameLength = static_cast<size_t>(length) - kJavaTail;
    uint32_t slot = 0;
    for (int64_t at = state.description.javaTable; Fits(data, at, static_cast<size_t>(length));
         at += length, ++slot) {
        const char* field = reinterpret_cast<const char*>(data.data() + at);
        // A name that fills its whole field is a name, not the table's end.
        const std::string name(field, strnlen(field, nameLength));
        if (name.empty()) break;
        state.files.javaSlots = slot + 1;
        // Only names holding E:\S100 in any letter case are listed. The others still count in
        // javaSlots, and listed records keep their true slot numbers.
        if (ToUpperAscii(name).find("E:\\S100") == std::string::npos) continue;
        extJavaType j;
        j.path = name;
        j.size = ReadU32(data.data() + at + nameLength);
        j.address = ReadU32(data.data() + at + nameLength + 4);
        j.slot = slot;
        list.push_back(j);
    }
}

}  // namespace

// Zeroing the table addresses and clearing loaded makes the next load look the description up
// again, rather than reading tables at the previous firmware's addresses.
void ExtendedState::FirmwareOpened() {
    files.Clear();
    description.versionAddr = 0;
    description.imageTable = 0;
    description.soundTable = 0;
    description.javaTable = 0;
    loaded = false;
}

DataRegion& ExtendedState::Region(int n) {
    // An n below 1 is taken as 1, and the region list grows to n entries, so a reference can
    // always be returned.
    if (n < 1) n = 1;
    if (description.regions.size() < static_cast<size_t>(n)) description.regions.resize(n);
    return description.regions[n - 1];
}

const DataRegion& ExtendedState::Region(int n) const {
    static const DataRegion none;
    return n >= 1 && static_cast<size_t>(n) <= description.regions.size() ? description.regions[n - 1] : none;
}

ExtLoadOutcome LoadExtendedFirmware(ExtendedState& state, ByteView data, const ExtLoadOptions& options,
                                    int32_t& searchCursor, Progress& progress) {
    ExtLoadOutcome out;
    // The description step runs once per firmware. After it sets loaded, later calls only reread
    // the tables, and only when all three lists are empty.
    if (!state.DescriptionLoaded()) {
        // The version text is looked for by the model's four bytes as they stand: a three-letter
        // name ends in a zero byte that belongs to the pattern.
        StopWatch watch(progress);
        const std::string modelBytes = DetectPhoneModelBytes(data, searchCursor, watch);
        const std::string model = ModelName(modelBytes).substr(0, kMaxFieldText);
        // An empty model leaves the default result kNoModel; stopped tells a stop apart from a
        // firmware without a model.
        if (Trim(model).empty()) {
            out.stopped = watch.stopped;
            return out;
        }
        const int64_t startAddr = options.selectModel ? options.selectModel(model) : 0;
        const VersionHit version = DetectFirmwareVersion(data, modelBytes, startAddr, watch);
        // A stopped search finds no version: that is no reason to ask for a profile.
        if (watch.stopped) {
            out.stopped = true;
            return out;
        }
        out.profilePath = options.profile.empty()
                              ? ProfilePath(options.programFolder, version.version.substr(0, kMaxFieldText))
                              : options.profile;
        std::error_code ec;
        // The error_code overload keeps a filesystem error from throwing. Any failure, or a
        // missing file, is reported as kNoProfile with profilePath set.
        if (!std::filesystem::is_regular_file(out.profilePath, ec)) {
            out.result = ExtLoadResult::kNoProfile;
            return out;
        }
        ReadFirmwareDescription(out.profilePath.string(), state.description);
        state.loaded = true;
        state.files.Clear();
    }
    if (state.files.Empty()) out.stopped = !ReadExtendedTables(state, data, progress);
    out.result = ExtLoadResult::kLoaded;
    return out;
}

bool ReadExtendedTables(ExtendedState& state, ByteView data, Progress& progress) {
    bool complete = true;
    // A table address of 0 means the firmware has no such table. Only picture measuring can be
    // stopped, so it alone decides the result.
    if (state.description.imageTable != 0) complete = ReadPictures(state, data, progress);
    if (state.description.soundTable != 0) ReadSounds(state, data);
    if (state.description.javaTable != 0) ReadJava(state, data);
    return complete;
}

uint32_t PictureSizeByFirstByte(ByteView data, uint32_t address, uint32_t width, uint32_t height,
                                uint64_t limit) {
    if (address >= data.size()) return 0;
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    // The first byte picks the rule. For 128x160, that is 20480 pixels: 0x00 gives 2 bytes per
    // pixel, 40960; any other byte except 0x09 gives one bit per pixel, 2560.
    switch (data[address]) {
        case 0x09: {
            // Measured at the picture's own width and height, however large.
            ByteView bytes = data.subspan(address);
            if (limit > 0 && limit < bytes.size()) bytes = bytes.first(static_cast<size_t>(limit));
            return static_cast<uint32_t>(
                std::max<int32_t>(0, Measure09(bytes, static_cast<int>(width), static_cast<int>(height))));
        }
        case 0x00:
            return static_cast<uint32_t>(pixels * 2);
        default:
            return static_cast<uint32_t>(pixels / 8);
    }
}

size_t SoundRecordLength(const FirmwareDescription& d) {
    return static_cast<size_t>(std::max<int64_t>(8, d.sndTableLength));
}

size_t SoundSizeOffset(const FirmwareDescription& d) {
    const int64_t at = d.sndTableSizeOfs;
    // For a record length of 12, offset 8 stands. Offset 10 would reach byte 14 and offset 2 would
    // overlap the address, so both become 4.
    return at >= 4 && at + 4 <= static_cast<int64_t>(SoundRecordLength(d)) ? static_cast<size_t>(at) : 4;
}

Bytes BuildImageTable(const ExtendedState& state) {
    Bytes out;
    uint32_t a = static_cast<uint32_t>(state.Region(1).start);
    for (const extImgType& p : state.files.pictures) {
        // Each picture starts at an even address. From 0x1001 the first lands at 0x1002, and with
        // size 0x101 the next lands at 0x1104.
        if (a & 1) ++a;
        AppendU32(out, p.width + p.height * 65536);
        AppendU32(out, a);
        a += p.size;
    }
    return out;
}

void BuildSoundTable(const ExtendedState& state, Bytes& table) {
    const size_t stride = SoundRecordLength(state.description);
    const size_t sizeAt = SoundSizeOffset(state.description);
    uint32_t a = static_cast<uint32_t>(state.Region(2).start);
    const auto& list = state.files.sounds;
    for (size_t i = 0; i < list.size() && (i + 1) * stride <= table.size(); ++i) {
        uint8_t* record = table.data() + i * stride;
        const extSndType& s = list[i];
        // Only a link to an earlier index is copied, since that record was already rewritten in
        // this loop. A link does not advance a, so it takes no space in the region.
        if (s.link >= 0 && static_cast<size_t>(s.link) < i) {
            // A link plays its target's data, so it takes the target's new place and new size: with
            // its old size it would cover part of the next melody, or too little.
            const uint8_t* target = table.data() + static_cast<size_t>(s.link) * stride;
            WriteU32(record, ReadU32(target));
            WriteU32(record + sizeAt, ReadU32(target + sizeAt));
            continue;
        }
        const uint32_t size = s.replacement.empty() ? s.size : static_cast<uint32_t>(s.replacementSize);
        WriteU32(record, a);
        WriteU32(record + sizeAt, size);
        a += size;
    }
}

size_t JavaTableSpan(const ExtendedState& state) {
    if (state.files.java.empty()) return 0;
    // This relies on the list being in slot order, as ReadJava builds it. A last listed slot of 5
    // with length 72 gives 6 x 72 = 432 bytes.
    return (static_cast<size_t>(state.files.java.back().slot) + 1) *
           static_cast<size_t>(state.description.javaTableLength);
}

void BuildJavaTable(const ExtendedState& state, Bytes& table) {
    const size_t length = static_cast<size_t>(state.description.javaTableLength);
    if (length <= kJavaTail) return;
    const size_t nameLength = length - kJavaTail;
    uint32_t a = static_cast<uint32_t>(state.Region(3).start);
    for (const extJavaType& j : state.files.java) {
        const size_t at = static_cast<size_t>(j.slot) * length;
        if (at + length > table.size()) break;
        uint8_t* record = table.data() + at;
        const std::string& name = j.replacement.empty() ? j.path : j.newPath;
        // The name field is zeroed before the copy, so a shorter new name leaves no tail of the
        // old one. A name as long as the field is cut and ends without a zero byte.
        std::fill(record, record + nameLength, 0);
        std::copy_n(name.begin(), std::min(name.size(), nameLength), record);
        const uint32_t size = j.replacement.empty() ? j.size : static_cast<uint32_t>(j.replacementSize);
        WriteU32(record + nameLength, size);
        WriteU32(record + nameLength + 4, a);
        a += size;
    }
}

RegionStatus ShowRegionStatus(const ExtendedState& state, int k, const std::string& message70) {
    const DataRegion& r = state.Region(k + 1);
    const int64_t capacity = static_cast<int32_t>(r.size);
    const int64_t used = static_cast<int32_t>(r.size2);
    RegionStatus s;
    s.text = FillMark(message70, "%1", Kilobytes(capacity));
    s.text = FillMark(s.text, "%2", Kilobytes(used));
    // Free space may be negative: capacity 2048 and used 2560 give "2", "2.5" and "-0.5", and
    // overflow is set.
    s.text = FillMark(s.text, "%3", Kilobytes(capacity - used));
    s.overflow = capacity < used;
    return s;
}

}  // namespace quillon
