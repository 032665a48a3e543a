#include "core/journal.h"

#include "core/firmware.h"
#include "core/lines.h"
#include "core/text.h"

namespace quillon {

namespace {
std::string WriteScratch(const std::filesystem::path& file, ByteView data) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::string why = WriteWholeFile(file.string(), std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    return why.empty() ? why : "cannot write " + file.string() + ": " + why;
}
}  // namespace

bool Journal::Empty() const { return Count() == 0; }

int Journal::Count() const {
    return static_cast<int>(strings.size() + images.size() + links.size() + java.size() + sounds.size() + bins.size());
}

void Journal::AppendStringChange(int32_t address, std::string bytes) {
    size_t marker = bytes.find('\x01');
    if (marker != std::string::npos) bytes[marker] = '\0';
    strings.push_back({address, std::move(bytes)});
}

void Journal::AppendLinkChange(int32_t address, int32_t value, int32_t prefix) {
    links.push_back({address, value, prefix});
}

std::filesystem::path Journal::ImageTempName(const std::filesystem::path& folder, size_t n) {
    return folder / ("Image" + std::to_string(n) + ".tmp");
}
std::filesystem::path Journal::SoundTempName(const std::filesystem::path& folder, size_t n) {
    return folder / "Temp" / ("Snd_" + std::to_string(n) + ".tmp");
}
std::filesystem::path Journal::BinTempName(const std::filesystem::path& folder, size_t n) {
    return folder / "Temp" / ("patchbin_" + std::to_string(n) + ".tmp");
}

std::string Journal::AppendBinChange(const std::filesystem::path& folder, ByteView data, int32_t address) {
    auto file = BinTempName(folder, bins.size());
    std::string why = WriteScratch(file, data);
    if (!why.empty()) return why;
    bins.push_back({address, static_cast<int32_t>(data.size()), file.string()});
    return {};
}

std::string Journal::AppendImageChange(const std::filesystem::path& folder, ByteView encoded, int32_t address,
                                       int32_t dims) {
    auto file = ImageTempName(folder, images.size());
    std::string why = WriteScratch(file, encoded);
    if (!why.empty()) return why;
    images.push_back({address, dims, file.string()});
    return {};
}

std::string Journal::AppendSoundChange(const std::filesystem::path& folder, ByteView data, int32_t address) {
    auto file = SoundTempName(folder, sounds.size());
    std::string why = WriteScratch(file, data);
    if (!why.empty()) return why;
    sounds.push_back({address, static_cast<int32_t>(data.size()), file.string()});
    return {};
}

SaveReport Journal::SaveAllChanges(Firmware& firmware, int32_t javaNameLen) const {
    SaveReport report;
    auto write = [&](int64_t at, ByteView bytes, const std::string& what) {
        std::string why = firmware.Write(at, bytes);
        if (!why.empty()) {
            report.failures.push_back(what + " at " + HexAddress(static_cast<uint32_t>(at)) + ": " + why);
            return false;
        }
        return true;
    };
    auto writeFile = [&](int32_t at, const std::string& file, const std::string& what, int64_t* size) {
        auto data = ReadWholeFile(file);
        if (!data) {
            report.skipped.push_back(what + " at " + HexAddress(static_cast<uint32_t>(at)) + ": " + file +
                                     " cannot be read");
            return false;
        }
        if (size) *size = static_cast<int64_t>(data->size());
        return write(at, ByteView(reinterpret_cast<const uint8_t*>(data->data()), data->size()), what);
    };
    for (const auto& r : strings)
        if (write(r.address, ByteView(reinterpret_cast<const uint8_t*>(r.bytes.data()), r.bytes.size()), "String"))
            ++report.written;
    for (const auto& r : images)
        if (writeFile(r.address, r.tempFile, "Picture", nullptr)) ++report.written;
    for (const auto& r : links) {
        Bytes bytes;
        int64_t at = r.address;
        if (r.prefix != 0) {
            at -= 4;
            AppendU32(bytes, static_cast<uint32_t>(r.prefix));
        }
        AppendU32(bytes, static_cast<uint32_t>(r.value));
        if (write(at, bytes, "Addr&Dim")) ++report.written;
    }
    for (const auto& r : java) {
        int64_t size = 0;
        if (!writeFile(r.dataAddress, r.tempFile, "JavaMIDlet", &size)) continue;
        Bytes sizeBytes;
        AppendU32(sizeBytes, static_cast<uint32_t>(size));
        if (write(r.nameAddress, ByteView(reinterpret_cast<const uint8_t*>(r.name.data()), r.name.size()),
                  "JavaMIDlet name") &&
            write(static_cast<int64_t>(r.nameAddress) + javaNameLen, sizeBytes, "JavaMIDlet size"))
            ++report.written;
    }
    for (const auto& r : sounds)
        if (writeFile(r.address, r.tempFile, "Sound/Music", nullptr)) ++report.written;
    for (const auto& r : bins)
        if (writeFile(r.address, r.tempFile, "BIN", nullptr)) ++report.written;
    if (report.written > 0) {
        std::string why = firmware.Flush();
        if (!why.empty()) report.failures.push_back("flushing the firmware to disk: " + why);
    }
    return report;
}

void Journal::DeleteScratchFilesAndClear() {
    std::error_code ec;
    for (const auto& r : images) std::filesystem::remove(r.tempFile, ec);
    for (const auto& r : java) std::filesystem::remove(r.tempFile, ec);
    for (const auto& r : sounds) std::filesystem::remove(r.tempFile, ec);
    for (const auto& r : bins) std::filesystem::remove(r.tempFile, ec);
    strings.clear();
    images.clear();
    links.clear();
    java.clear();
    sounds.clear();
    bins.clear();
}

}  // namespace quillon
