// encode-image, free-space.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "cli/cli.h"
#include "core/atomic_file.h"
#include "core/text.h"
#include "imageio/imagefile.h"
#include "images/codecs.h"

namespace quillon::cli {
namespace {

// Checks run in this order: arguments, type, colours, type-colour compatibility, model and
// picture; the first failure ends the command before any output is written.
int EncodeImage(const Args& args) {
    const char* usage =
        "usage: encode-image IN.bmp --type raw16|wbmp|09 [--transparent RRGGBB] [--key RRGGBB] --out OUT.bin";
    if (args.Positional().size() != 1 || !args.Get("--type") || !args.Get("--out")) return Fail(usage);
    const std::string type = *args.Get("--type");
    if (type != "raw16" && type != "wbmp" && type != "09") return Fail("--type must be raw16, wbmp or 09");
    std::optional<Rgb> key, transparent;
    if (auto k = args.Get("--key")) {
        key = ParseColour(*k);
        if (!key) return Fail("--key must be a colour RRGGBB in hex");
    }
    if (auto t = args.Get("--transparent")) {
        transparent = ParseColour(*t);
        if (!transparent) return Fail("--transparent must be a colour RRGGBB in hex");
    }
    // --key and --transparent are rejected with raw16 and wbmp rather than ignored.
    if (type != "09" && (key || transparent))
        return Fail("--key and --transparent apply to the 09 type only");
    int32_t modelTransparent = 0;
    if (transparent) {
        // Packs the colour with red in the low byte; for example, r=0x10, g=0x20 and b=0x30 give
        // 0x302010.
        modelTransparent = transparent->r | (transparent->g << 8) | (transparent->b << 16);
    } else if (type == "09") {
        // Without --transparent the selected model's Transparent colour of the settings applies.
        Workspace ws;
        // This Workspace is used only to read the selected model's settings; no firmware is
        // opened.
        if (!SelectModel(ws, args, args.Get("--model"))) return kUsage;
        modelTransparent = ws.model.transparent;
    }

    std::string why;
    // As the replacement dialog does: at most 320 x 240, drawn inside a 1-pixel frame.
    auto picture = LoadPictureTopLeft(args.Positional()[0], 320, 240, &why);
    if (!picture) return Fail("cannot read " + args.Positional()[0] + (why.empty() ? "" : ": " + why));
    // kept is the part of the picture that fits within 320 x 240, while picture->width and
    // picture->height keep the original size for the warning below.
    const int w = picture->kept.Width(), h = picture->kept.Height();
    if (w <= 0 || h <= 0) return Fail(args.Positional()[0] + " holds no pixels");
    // The canvas is one pixel larger on each axis and the picture is copied at offset (1,1). A 10
    // x 5 picture gives an 11 x 6 canvas, with row 0 and column 0 left as the Bitmap starts them.
    Bitmap canvas(w + 1, h + 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) canvas.SetPixel(x + 1, y + 1, picture->kept.Pixel(x, y));

    Bytes encoded;
    if (type == "raw16")
        encoded = EncodeRaw16(canvas, w, h);
    else if (type == "wbmp")
        encoded = EncodeWbmp(canvas, w, h);
    else
        encoded = Encode09(canvas, w, h, key ? ColorToRgb565(*key) : 0, key.has_value(), modelTransparent);

    const std::string out = *args.Get("--out");
    if (std::string why = WriteFileAtomically(out, encoded); !why.empty())
        return Fail("cannot write " + out + ": " + why);
    // Prints width, height and the encoded byte count; for example, "10 x 5 x 100".
    std::cout << w << " x " << h << " x " << encoded.size() << "\n";
    // The cut warning comes only after the file has been written, so a cut picture still ends with
    // kOk.
    if (picture->width > w || picture->height > h)
        std::cerr << "quillon-cli: the picture was cut to its top-left " << w << " x " << h << " pixels\n";
    return kOk;
}

int FreeSpaceCommand(const Args& args) {
    if (args.Positional().size() != 1) return Fail("usage: free-space FILE [--model NAME]");
    Workspace ws;
    // Here the model is chosen before the firmware is opened, and the free-space search starts at
    // that model's StartAddr.
    if (!SelectModel(ws, args, args.Get("--model"))) return kUsage;
    if (!OpenFirmware(ws, args.Positional()[0])) return kUsage;
    TerminalProgress progress;
    ws.freeSpace.FindFreeSpace(ws.Data(), ws.model.startAddr, ws.searchCursor, progress);
    int rejected = 0;
    // Each bool comparison adds 0 or 1, so this counts only headers left out for not fitting.
    for (const LeftOutHeader& h : ws.freeSpace.leftOut) rejected += h.why == LeftOutHeader::Why::kDoesNotFit;
    for (const auto& r : ws.freeSpace.regions)
        std::printf("%s  size %d  used %d  free %d\n", HexAddress(static_cast<uint32_t>(r.start)).c_str(),
                    r.size, r.used, r.size - r.used);
    std::cout << FormatFreeMemoryStatus(ws.messages[48], ws.freeSpace.Totals()) << "\n";
    if (rejected > 0)
        std::cout << rejected << " \"dQLN\" mark" << (rejected == 1 ? " was" : "s were")
                  << " left out: size or used do not fit a region inside the firmware\n";
    // Headers left out for overlapping are listed one by one: %1 in message 339 becomes the
    // header's address and %2 the address it overlaps.
    for (const LeftOutHeader& h : ws.freeSpace.leftOut) {
        if (h.why != LeftOutHeader::Why::kOverlaps) continue;
        std::string line = ws.messages[339];
        line = FillMark(line, "%1", "the \"dQLN\" header at " + HexAddress(static_cast<uint32_t>(h.address)));
        line = FillMark(line, "%2", HexAddress(static_cast<uint32_t>(h.overlaps)));
        std::cout << "left out: " << line << "\n";
    }
    return ws.freeSpace.regions.empty() ? kNothing : kOk;
}

Registration encodeImage(
    {"encode-image",
     "IN.bmp --type raw16|wbmp|09 [--transparent RRGGBB] [--key RRGGBB] --out OUT.bin",
     "encodes a picture (cut to 320 x 240) as a phone picture and prints width x height x size",
     {},
     EncodeImage});
Registration freeSpace(
    {"free-space",
     "FILE [--model NAME]",
     "lists the free-space regions of a firmware (from the model's StartAddr) and their totals",
     {},
     FreeSpaceCommand});

}  // namespace
}  // namespace quillon::cli
