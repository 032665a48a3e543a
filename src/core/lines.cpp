#include "core/lines.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quillon {

std::optional<std::string> CrLineReader::Next() {
    if (pos_ >= text_.size()) return std::nullopt;
    size_t cr = text_.find('\r', pos_);
    if (cr == std::string_view::npos) {
        std::string line(text_.substr(pos_));
        pos_ = text_.size();
        return line;
    }
    std::string line(text_.substr(pos_, cr - pos_));
    pos_ = cr + 2;  // the byte after CR is skipped unconditionally
    return line;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

std::string WriteWholeFile(const std::string& path, std::string_view bytes) {
    std::string tmp = path + ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return std::strerror(errno);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            std::string why = std::strerror(errno);
            std::filesystem::remove(tmp);
            return why;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return ec.message();
    }
    return {};
}

}  // namespace quillon
