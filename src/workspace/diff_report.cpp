/*
 * Turns a ResourceDiff into one HTML page. DiffReportHtml writes a fixed head and style sheet,
 * then four sections in a set order (pictures, melodies, strings, bytes). Each section is either a
 * "none differs" note or a table with one row per difference. Page builds the picture and melody
 * cells. Pictures are drawn by ReportPicture, passed to the caller's PNG encoder and embedded as
 * base64 data URLs; melodies are parsed as SMAF to find their duration. Every name or string taken
 * from the firmware or the caller goes through Html before it enters the page.
 */
#include "workspace/diff_report.h"

#include <cstdio>

#include "core/messages.h"
#include "core/text.h"
#include "images/codecs.h"
#include "images/image_table.h"
#include "images/viewer.h"
#include "sounds/smaf.h"

namespace quillon {

// Draws into a bitmap one pixel larger on every side, then copies each drawn pixel into a 2x2
// block. The alpha byte is forced to opaque, so anything drawn as transparent still shows.
Bitmap ReportPicture(const DumpResources& dump, const PictureResource& picture, int type) {
    const int w = picture.dimension.width, h = picture.dimension.height;
    // Sizes outside 1..kMax* or an address past the dump's data give the empty 0x0 bitmap, which
    // callers test with Width() > 0.
    if (w < 1 || h < 1 || w > kMaxImageWidth || h > kMaxImageHeight || picture.address >= dump.data.size())
        return {};
    Bitmap drawn;
    PreparePicture(drawn, w + 2, h + 2);
    // A draw result of zero or less means nothing usable was drawn, so the empty bitmap is
    // returned rather than a blank one.
    if (DrawPicture(dump.data, picture.address, type, w, h, drawn) <= 0) return {};
    Bitmap twice(2 * w, 2 * h);
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < 2 * w; ++x) twice.SetPixel(x, y, drawn.Pixel(x / 2 + 1, y / 2 + 1) | 0xFF000000u);
    return twice;
}

std::optional<uint64_t> MelodyDuration(ByteView melody) {
    SmafResult parsed = ParseSmaf(melody);
    // Any parse failure, not only a wrong format, gives nullopt, which Duration shows as "not
    // SMAF".
    if (!parsed.ok) return std::nullopt;
    return parsed.melody.performance.durationMs;
}

namespace {

// Escapes the four characters that matter in element text and double-quoted attribute values;
// every attribute this page writes uses double quotes or no text from outside.
std::string Html(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Standard base64 with padding, used for the inline PNG data. Whole 3-byte groups become 4
// characters each; the reserve is the exact output length.
std::string Base64(std::string_view bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
    }
    // A tail of one byte gives two characters plus "==", a tail of two gives three plus "=". For
    // example, 4 input bytes give one full group and a one-byte tail: 8 characters.
    if (i < bytes.size()) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Formats as minutes:seconds.tenths, truncating rather than rounding. For example, 83456 ms gives
// 1 minute, 83 % 60 = 23 seconds and 834 % 10 = 4 tenths: "1:23.4".
std::string Duration(std::optional<uint64_t> ms) {
    if (!ms) return "not SMAF";
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(*ms / 60000),
                  static_cast<unsigned long long>(*ms / 1000 % 60),
                  static_cast<unsigned long long>(*ms / 100 % 10));
    return text;
}

// Shows at most 64 bytes of the half-open range [start, end), clipped to the data. When anything
// is cut off, an ellipsis follows. For example, an 80-byte range shows 64 bytes and then the
// ellipsis.
std::string HexBytes(ByteView bytes, int64_t start, int64_t end) {
    static const char kHex[] = "0123456789ABCDEF";
    constexpr int64_t kShown = 64;
    std::string out;
    const int64_t stop = std::min<int64_t>({end, start + kShown, static_cast<int64_t>(bytes.size())});
    for (int64_t i = start; i < stop; ++i) {
        if (i > start) out += ' ';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    // Also set when the data ends before the range does, so a range past the end of a shorter dump
    // shows only the ellipsis.
    if (stop < end) out += " &hellip;";
    return out;
}

// Keeps a reference to the caller's encoder, so the encoder must outlive the Page. In
// DiffReportHtml both live for the whole call.
class Page {
  public:
    explicit Page(const PngEncoder& png) : png_(png) {}

    std::string Picture(const DumpResources& dump, std::optional<size_t> index, int type) const {
        // A pair with no picture on this side (added or removed) gets a dash cell. The type is
        // then never looked at.
        if (!index) return "<td class=none>&mdash;</td>";
        const PictureResource& p = dump.pictures[*index];
        std::string cell = "<td><div class=caption>" + std::to_string(p.dimension.width) + "&times;" +
                           std::to_string(p.dimension.height) + " " + Html(ImageTypeName(type)) + " at " +
                           HexAddress(p.address) + "</div>";
        const Bitmap shown = ReportPicture(dump, p, type);
        // An empty std::function counts as false, so without an encoder every picture falls back
        // to "cannot be drawn". An encoder that returns no bytes does the same.
        const std::string file = shown.Width() > 0 && png_ ? png_(shown) : std::string();
        if (!file.empty())
            cell += "<img alt=\"\" width=" + std::to_string(shown.Width()) +
                    " height=" + std::to_string(shown.Height()) + " src=\"data:image/png;base64," +
                    Base64(file) + "\">";
        else
            cell += "<div class=none>cannot be drawn</div>";
        return cell + "</td>";
    }

    std::string Melody(const DumpResources& dump, std::optional<size_t> index) const {
        if (!index) return "<td class=none>&mdash;</td>";
        const MelodyResource& m = dump.melodies[*index];
        return "<td>" + std::to_string(m.size) + " bytes at " + HexAddress(m.address) + ", " +
               Duration(MelodyDuration(dump.Stored(m))) + "</td>";
    }

  private:
    const PngEncoder& png_;
};

}  // namespace

std::string DiffReportHtml(const ResourceDiff& diff, const DumpResources& before, const DumpResources& after,
                           const std::string& beforeName, const std::string& afterName,
                           const PngEncoder& png) {
    const Page page(png);
    std::string h = "<!DOCTYPE html>\n<html lang=en>\n<head>\n<meta charset=\"utf-8\">\n<title>Quillon: " +
                    Html(beforeName) + " &rarr; " + Html(afterName) +
                    "</title>\n<style>\n"
                    "body{font-family:sans-serif;margin:1.5em;color:#222}\n"
                    "table{border-collapse:collapse;margin-bottom:1.5em}\n"
                    "th,td{border:1px solid #bbb;padding:.3em .6em;vertical-align:top;text-align:left}\n"
                    "th{background:#eee}\n"
                    "img{image-rendering:crisp-edges;image-rendering:pixelated;display:block;margin-top:.3em;"
                    "background:repeating-conic-gradient(#ddd 0% 25%,#fff 0% 50%) 0 0/16px 16px}\n"
                    ".caption{font-size:90%;color:#555}\n.none{color:#999}\n"
                    "code{font-family:monospace;word-break:break-all}\n"
                    "</style>\n</head>\n<body>\n<h1>" +
                    Html(beforeName) + " &rarr; " + Html(afterName) + "</h1>\n<p id=summary>" +
                    Html(DiffSummary(diff)) + "</p>\n";

    h += "<h2>Pictures</h2>\n";
    if (diff.pictures.empty())
        h += "<p class=none>No picture differs.</p>\n";
    else {
        h += "<table id=pictures>\n<tr><th>Picture</th><th>" + Html(beforeName) + "</th><th>" +
             Html(afterName) + "</th></tr>\n";
        for (const ResourcePair& p : diff.pictures) {
            // Rows are numbered from 1, taking the index from the before side when there is one,
            // else from the after side.
            const size_t n = (p.before ? *p.before : *p.after) + 1;
            // The before side is drawn in the type stored with the before picture, the after side
            // in the diff's afterType. The 0 for a missing before picture is never used, because
            // its cell is a dash.
            const int beforeType = p.before ? before.pictures[*p.before].type : 0;
            h += "<tr><td>" + std::to_string(n) + " " + KindWord(p.kind) + "</td>" +
                 page.Picture(before, p.before, beforeType) + page.Picture(after, p.after, p.afterType) +
                 "</tr>\n";
        }
        h += "</table>\n";
    }

    h += "<h2>Melodies</h2>\n";
    if (diff.melodies.empty())
        h += "<p class=none>No melody differs.</p>\n";
    else {
        h += "<table id=melodies>\n<tr><th>Melody</th><th>" + Html(beforeName) + "</th><th>" +
             Html(afterName) + "</th></tr>\n";
        for (const ResourcePair& p : diff.melodies) {
            const size_t n = (p.before ? *p.before : *p.after) + 1;
            h += "<tr><td>" + std::to_string(n) + " " + KindWord(p.kind) + "</td>" +
                 page.Melody(before, p.before) + page.Melody(after, p.after) + "</tr>\n";
        }
        h += "</table>\n";
    }

    h += "<h2>Strings</h2>\n";
    if (diff.strings.empty())
        h += "<p class=none>No string differs.</p>\n";
    else {
        h += "<table id=strings>\n<tr><th>String</th><th>" + Html(beforeName) + "</th><th>" +
             Html(afterName) + "</th></tr>\n";
        for (const StringDiff& s : diff.strings)
            h += "<tr><td>" + std::to_string(s.language) + ":" + std::to_string(s.number) + "</td><td>" +
                 Html(ShownString(s.oldText)) + "</td><td>" + Html(ShownString(s.newText)) + "</td></tr>\n";
        h += "</table>\n";
    }

    h += "<h2>Bytes</h2>\n";
    if (diff.bytes.empty())
        h += "<p class=none>No other byte differs.</p>\n";
    else {
        h += "<table id=bytes>\n<tr><th>Range</th><th>" + Html(beforeName) + "</th><th>" + Html(afterName) +
             "</th></tr>\n";
        // Byte ranges are half-open, so the label shows end - 1 as the last address. For example,
        // start 0x1000 and end 0x1010 are shown as 0x1000 to 0x100F, 16 bytes.
        for (const ByteRange& r : diff.bytes)
            h += "<tr><td>" + HexAddress(static_cast<uint32_t>(r.start)) + "&ndash;" +
                 HexAddress(static_cast<uint32_t>(r.end - 1)) + " (" + std::to_string(r.Size()) +
                 " bytes)</td><td><code>" + HexBytes(before.data, r.start, r.end) + "</code></td><td><code>" +
                 HexBytes(after.data, r.start, r.end) + "</code></td></tr>\n";
        h += "</table>\n";
    }
    return h + "</body>\n</html>\n";
}

}  // namespace quillon
