// image, image-table, scan09, export-images.
#include <cstdio>
#include <iostream>

#include "cli/cli.h"
#include "core/messages.h"
#include "core/text.h"
#include "imageio/imagefile.h"
#include "images/codecs.h"
#include "images/image_table.h"
#include "images/viewer.h"
#include "workspace/edit_operations.h"

namespace quillon::cli {
namespace {

constexpr int kTypeRaw8 = -8;  // only the command line decodes RAW-8 at a chosen address

// ParseDimension reads "W*H", so 'x' and 'X' are turned into '*' first: "128x160" becomes
// "128*160" and yields the pair (128, 160).
std::optional<std::pair<int, int>> ParseSize(std::string text) {
    for (char& c : text)
        if (c == 'x' || c == 'X') c = '*';
    auto d = ParseDimension(text);
    if (!d) return std::nullopt;
    return std::pair{d->width, d->height};
}

// Returns nullopt both when the option is absent and when it is invalid, so callers check Has
// first; for a 1000-byte file the valid offsets are 0 to 999.
std::optional<int64_t> AddressOption(const Args& args, const std::string& option, int64_t size) {
    auto text = args.Get(option);
    if (!text) return std::nullopt;
    auto v = ParseOffset(*text);
    // The empty-file case is reported on its own, since the range message would otherwise read "0
    // to -1".
    if (size == 0) {
        Fail(option + " cannot be used: the file is empty");
        return std::nullopt;
    }
    if (!v || *v < 0 || *v >= size) {
        Fail(option + " must be an offset inside the file (0 to " + std::to_string(size - 1) + ")");
        return std::nullopt;
    }
    return v;
}

// Draws a picture into a bitmap that frames it, as the phone display does.
int32_t Draw(const Workspace& ws, int64_t address, int type, int w, int h, Bitmap& out) {
    // The bitmap is two pixels wider and taller than the picture, leaving a one-pixel frame;
    // callers save only the inner w by h area starting at (1, 1).
    PreparePicture(out, w + 2, h + 2);
    if (type == kTypeRaw8) {
        // RAW-8 gets the bytes from the address to the end of the file; every other type goes to
        // DrawPicture with the whole file and the address.
        ByteView at = ws.Data().subspan(static_cast<size_t>(address));
        return DecodeRaw8(at, w, h, out);
    }
    return DrawPicture(ws.Data(), address, type, w, h, out);
}

int Image(const Args& args) {
    if (args.Positional().size() != 1 || !args.Has("--at") || !args.Has("--size") || !args.Has("--out"))
        return Fail(
            "usage: image FILE --at ADDR --size WxH [--type auto|raw16|raw8|wbmp|09] --out PIC.bmp|PIC.png");
    auto size = ParseSize(*args.Get("--size"));
    // Width and height must both lie from 1 to kMaxImageWidth and kMaxImageHeight; a zero or
    // oversized side is refused before the firmware is opened.
    if (!size || size->first < 1 || size->first > kMaxImageWidth || size->second < 1 ||
        size->second > kMaxImageHeight)
        return Fail("--size must be WxH with a width of 1 to 320 and a height of 1 to 240");
    const std::string typeName = args.Get("--type").value_or("auto");
    Workspace ws;
    if (!OpenFirmware(ws, args.Positional()[0])) return kUsage;
    // The address can only be checked once the firmware is open and its size is known.
    auto at = AddressOption(args, "--at", ws.FirmwareSize());
    if (!at) return kUsage;
    int type;
    if (typeName == "auto")
        type = DetectImageType(ws.Data()[static_cast<size_t>(*at)]);
    else if (typeName == "raw16")
        type = kImageRaw16;
    else if (typeName == "raw8")
        type = kTypeRaw8;
    else if (typeName == "wbmp")
        type = kImageWbmp;
    else if (typeName == "09")
        type = kImage09;
    else
        return Fail("--type must be auto, raw16, raw8, wbmp or 09");
    auto [w, h] = *size;
    Bitmap picture;
    // stored is the byte count the decoder reports for the picture, printed so the next picture's
    // address can be worked out.
    int32_t stored = Draw(ws, *at, type, w, h, picture);
    const std::string out = *args.Get("--out");
    std::string why = SavePicture(picture, 1, 1, w, h, out);
    if (!why.empty()) return Fail("cannot write " + out + ": " + why);
    std::cout << (type == kTypeRaw8 ? std::string("RAW-8") : ImageTypeName(type)) << " " << w << "x" << h
              << " at " << HexAddress(static_cast<uint32_t>(*at)) << ", stored size " << stored
              << " bytes, written to " << out << "\n";
    return kOk;
}

// The table at --at, or the one the model's pattern finds.
bool LocateTable(Workspace& ws, const Args& args, int64_t& table) {
    // Equal Has results mean both options or neither were given; exactly one of --at and --find is
    // required.
    if (args.Has("--at") == args.Has("--find")) {
        Fail("give either --at ADDR or --find --model NAME");
        return false;
    }
    if (auto at = args.Get("--at")) {
        auto v = AddressOption(args, "--at", ws.FirmwareSize());
        if (!v) return false;
        table = *v;
        return true;
    }
    // --find selects the model, optionally named by --model, and searches for the table with that
    // model's image pattern from its start address.
    if (!SelectModel(ws, args, args.Get("--model"))) return false;
    TerminalProgress progress;
    table = FindImageTable(ws.Data(), ws.searchCursor, ws.model.images, ws.model.startAddr, progress);
    // A negative result means the pattern was not found anywhere in the file.
    if (table < 0) {
        std::cerr << "quillon-cli: the image table of " << ws.model.name << " is not in the file\n";
        return false;
    }
    return true;
}

// The firmware table at table, imported into the workspace's image table as the Images page's
// "Import Finded Table" does, so both list the same rows.
void ReadTableRows(Workspace& ws, int64_t table) {
    // When ReadImageTableRows returns true, message 140 is printed with each %1 replaced by
    // kMaxImageTableEntries; the rows read are kept either way.
    if (ReadImageTableRows(ws, table)) {
        std::string text = ws.messages[140];
        for (size_t at; (at = text.find("%1")) != std::string::npos;)
            text.replace(at, 2, std::to_string(kMaxImageTableEntries));
        std::cerr << "quillon-cli: " << text << "\n";
    }
}

int ImageTable(const Args& args) {
    if (args.Positional().size() != 1)
        return Fail("usage: image-table FILE (--at ADDR | --find --model NAME)");
    Workspace ws;
    if (!OpenFirmware(ws, args.Positional()[0])) return kUsage;
    int64_t table = 0;
    // A failed --find on an opened firmware returns kNothing (no table or no model); every other
    // failure here is a usage error.
    if (!LocateTable(ws, args, table)) return args.Has("--find") && ws.firmwareOpen ? kNothing : kUsage;
    ReadTableRows(ws, table);
    const auto& rows = ws.imageTable.Rows();
    std::cout << "Image table at " << HexAddress(static_cast<uint32_t>(table)) << ": " << rows.size()
              << " entries\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const ImageTableRow& row = rows[i];
        // A row without a dimension prints as a default ImageDimension instead of being skipped,
        // so the numbering stays aligned with the table.
        const ImageDimension d = row.dimension.value_or(ImageDimension{});
        std::printf("%zu %s %dx%d %s %d\n", i + 1, row.AddressText().c_str(), d.width, d.height,
                    row.TypeText().c_str(), row.size);
    }
    // An empty table still prints its header line but ends with kNothing.
    return rows.empty() ? kNothing : kOk;
}

int Scan(const Args& args) {
    if (args.Positional().size() != 1) return Fail("usage: scan09 FILE [--from ADDR]");
    Workspace ws;
    if (!OpenFirmware(ws, args.Positional()[0])) return kUsage;
    int64_t from = 0;
    if (args.Has("--from")) {
        auto v = AddressOption(args, "--from", ws.FirmwareSize());
        if (!v) return kUsage;
        from = *v;
    }
    TerminalProgress progress;
    auto result = Scan09(ws.Data(), from, progress);
    // Above kMax09Candidates nothing is listed at all; starting later with --from shrinks the part
    // of the file scanned.
    if (result.tooMany) {
        std::cerr << "quillon-cli: more than " << kMax09Candidates
                  << " candidates; reduce the range with --from\n";
        return kNothing;
    }
    // Hundreds of thousands of lines on a large dump: built in one buffer, written at once.
    std::string lines(result.accepted.size() * 11, '\n');
    char* o = lines.data();
    for (uint32_t a : result.accepted) {
        *o++ = '0';
        *o++ = 'x';
        // Shifts from 28 down to 0 take the eight nibbles from most to least significant, so
        // leading zeros are always written.
        for (int shift = 28; shift >= 0; shift -= 4) *o++ = "0123456789ABCDEF"[(a >> shift) & 15];
        ++o;  // the line end already there
    }
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::fflush(stdout);
    // The summary goes to stderr, so stdout holds only addresses and can be piped on.
    std::cerr << result.accepted.size() << " of " << result.candidates << " candidates accepted\n";
    return result.accepted.empty() ? kNothing : kOk;
}

int Export(const Args& args) {
    if (args.Positional().size() != 1 || !args.Has("--out"))
        return Fail("usage: export-images FILE (--at ADDR | --find --model NAME) --out STEM.bmp|STEM.png");
    const std::string out = *args.Get("--out");
    // Four characters are dropped as the extension below, so at least one must remain for the
    // stem.
    if (out.size() < 5) return Fail("--out must name a .bmp or .png file");
    Workspace ws;
    if (!OpenFirmware(ws, args.Positional()[0])) return kUsage;
    int64_t table = 0;
    if (!LocateTable(ws, args, table)) return args.Has("--find") && ws.firmwareOpen ? kNothing : kUsage;
    // For example "pics/img.png" gives the stem "pics/img" and the files pics/img1.png,
    // pics/img2.png and so on, numbered by table row.
    const std::string stem = out.substr(0, out.size() - 4);
    const std::string ext = IsPngName(out) ? ".png" : ".bmp";
    ReadTableRows(ws, table);
    const auto& rows = ws.imageTable.Rows();
    int written = 0, failed = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const ImageTableRow& row = rows[i];
        // Rows that WhyNotDrawable rejects are reported and skipped, but keep their number, so
        // file names always match table indices.
        if (std::string why = WhyNotDrawable(row, ws.FirmwareSize()); !why.empty()) {
            std::cerr << "quillon-cli: entry " << i + 1 << " skipped: " << why << "\n";
            continue;
        }
        const ImageDimension d = *row.dimension;
        Bitmap picture;
        // The stored size returned by Draw is not needed here; only the drawn bitmap is saved.
        Draw(ws, *row.address, row.type, d.width, d.height, picture);
        const std::string path = stem + std::to_string(i + 1) + ext;
        std::string why = SavePicture(picture, 1, 1, d.width, d.height, path);
        if (!why.empty()) {
            std::cerr << "quillon-cli: cannot write " << path << ": " << why << "\n";
            ++failed;
            continue;
        }
        std::cout << path << "\n";
        ++written;
    }
    // Any failed write makes the command fail even if other files were written; otherwise skipped
    // rows alone give kNothing.
    if (failed) return kUsage;
    return written ? kOk : kNothing;
}

Registration image({"image",
                    "FILE --at ADDR --size WxH [--type auto|raw16|raw8|wbmp|09] --out PIC.bmp|PIC.png",
                    "decodes the picture at an address and saves it; prints its type and stored size",
                    {},
                    Image});
Registration imageTable({"image-table",
                         "FILE (--at ADDR | --find --model NAME)",
                         "lists the firmware image table as: index address WxH type size",
                         {"--find"},
                         ImageTable});
Registration scan09(
    {"scan09", "FILE [--from ADDR]", "lists the \"09\" pictures the header scan accepts", {}, Scan});
Registration exportImages({"export-images",
                           "FILE (--at ADDR | --find --model NAME) --out STEM.bmp|STEM.png",
                           "writes every picture of the image table as STEM1.bmp, STEM2.bmp ... (or .png)",
                           {"--find"},
                           Export});

}  // namespace
}  // namespace quillon::cli
