// animate: the "Animation editor" tab in batch form.
#include <iostream>

#include "cli/cli.h"
#include "imageio/imagefile.h"
#include "images/animation.h"
#include "images/codecs.h"

namespace quillon::cli {
namespace {

// The argument text after the command name, shared by the registration and by the usage message
// Animate prints.
const char kUsageLine[] =
    "--out ANIM.bmp [--size WxH] [--no-auto-size] [--no-compress] [--model NAME | --transparent RRGGBB] "
    "FRAME.bmp...";

// "WxH" inside the animation's ranges.
std::optional<std::pair<int, int>> ParseSize(const std::string& text) {
    // Either case of x splits width from height: "160X120" splits at index 3 into "160" and "120".
    const auto x = text.find_first_of("xX");
    if (x == std::string::npos) return std::nullopt;
    const std::string w = text.substr(0, x), h = text.substr(x + 1);
    // Each side must be one to four digits, so signs, spaces and empty sides ("x240", "-5x10")
    // give nullopt, and std::stoi below can never overflow.
    auto digitsOnly = [](const std::string& s) {
        return !s.empty() && s.size() <= 4 && s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digitsOnly(w) || !digitsOnly(h)) return std::nullopt;
    const int width = std::stoi(w), height = std::stoi(h);
    // Both sides must lie from 1 to the frame's width and height; Animate's message gives that
    // range as 1x1 to 320x240.
    if (width < 1 || width > Animation::kFrameWidth || height < 1 || height > Animation::kFrameHeight)
        return std::nullopt;
    return std::pair{width, height};
}

// The colour of the model the window would use.
std::optional<Rgb> ModelColour(const Args& args) {
    // A workspace of its own, used only for its selected model; no firmware is opened in it.
    Workspace ws;
    // SelectWindowModel prints its own reason, so Animate only returns kUsage when this gives
    // nullopt.
    if (!SelectWindowModel(ws, args)) return std::nullopt;
    return SettingsColor(ws.model.transparent);
}

int Animate(const Args& args) {
    const std::string usage = std::string("usage: animate ") + kUsageLine;
    const auto out = args.Get("--out");
    // Both --out and at least one frame are required.
    if (!out || args.Positional().empty()) return Fail(usage);
    const auto& frames = args.Positional();
    // Counted before any frame is read, so an overlong list costs no file reads.
    if (frames.size() > static_cast<size_t>(Animation::kMaxFrames))
        return Fail("an animation holds at most " + std::to_string(Animation::kMaxFrames) + " frames, " +
                    std::to_string(frames.size()) + " were given");
    const bool autoSize = !args.Has("--no-auto-size");
    std::optional<std::pair<int, int>> size;
    if (auto s = args.Get("--size")) {
        // With auto sizing the frames decide the size, so a given size could not take effect; the
        // two are refused together rather than one of them silently winning.
        if (autoSize) return Fail("--size sets the animation size with --no-auto-size only");
        size = ParseSize(*s);
        if (!size) return Fail("--size must be WxH, from 1x1 to 320x240");
    }
    // The transparent colour comes from one source only: --transparent, or else the model that
    // --model or the settings file selects.
    if (args.Has("--model") && args.Has("--transparent"))
        return Fail("give either --model or --transparent, not both");
    std::optional<Rgb> transparent;
    if (auto t = args.Get("--transparent")) {
        transparent = ParseColour(*t);
        if (!transparent) return Fail("--transparent must be a colour RRGGBB in hex");
    } else {
        transparent = ModelColour(args);
        // ModelColour has already printed why it failed.
        if (!transparent) return kUsage;
    }

    // Every frame is read before anything is written, so a bad one leaves no partial animation.
    Animation animation;
    // Without --size the animation keeps its own size, which Add may change when autoSize holds.
    if (size) animation.SetSize(size->first, size->second);
    for (const auto& file : frames) {
        std::string why;
        // A picture larger than a frame keeps only its frame-sized top-left part in kept; width
        // and height still give the file's size, which the warning below compares.
        auto picture = LoadPictureTopLeft(file, Animation::kFrameWidth, Animation::kFrameHeight, &why);
        if (!picture) return Fail("cannot read " + file + (why.empty() ? "" : ": " + why));
        // Any result other than kAdded is reported as a picture with no pixels.
        if (animation.Add(picture->kept, autoSize) != AddFrameResult::kAdded)
            return Fail(file + " holds no pixels");
        if (picture->width > Animation::kFrameWidth || picture->height > Animation::kFrameHeight)
            std::cerr << "quillon-cli: " << file << " was cut to its top-left " << Animation::kFrameWidth
                      << " x " << Animation::kFrameHeight << " pixels\n";
    }

    // Every name is checked before the first file is written, so a refused one leaves no part of
    // the animation behind.
    for (size_t i = 0; i < frames.size(); ++i) {
        // One name per frame index, ANIM_0.bmp, ANIM_1.bmp and so on, as SaveAnimation will name
        // them.
        const std::string file = AnimationFileName(*out, static_cast<int>(i)).string();
        if (std::string why = PlanOutput(file); !why.empty())
            return Fail("cannot write " + file + ": " + why);
    }
    // Compression is on unless --no-compress; SaveAnimation hands each frame picture and its file
    // name to this callback, which writes it through SavePicture.
    AnimationSave saved = SaveAnimation(animation, *out, !args.Has("--no-compress"), *transparent,
                                        [](const Bitmap& picture, const std::filesystem::path& f) {
                                            return SavePicture(picture, f.string());
                                        });
    // The files written are listed even when a later one failed, so the user sees what was left
    // behind.
    for (const auto& f : saved.written) std::cout << f.string() << "\n";
    if (!saved.error.empty()) return Fail("cannot write " + saved.failedFile.string() + ": " + saved.error);
    return kOk;
}

// The two flags take no value; every other option of this command takes the next word as its
// value.
Registration animate({"animate",
                      kUsageLine,
                      "saves the frames as numbered pictures ANIM_0.bmp, ANIM_1.bmp, ... of one size, as the "
                      "\"Animation editor\" tab does; prints the files written",
                      {"--no-auto-size", "--no-compress"},
                      Animate});

}  // namespace
}  // namespace quillon::cli
