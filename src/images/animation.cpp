/*
 * Implements the frame list and its save routine. Frames are kept as full 320 x 240 opaque
 * bitmaps, and current_ holds a 1-based number that Frame turns into an index into frames_. The
 * stepping methods only move current_, while Add, Delete and MoveCurrentTo change frames_ and keep
 * current_ within 0..Count(). SaveAnimation copies each frame's top-left Width() x Height() part
 * into one reused buffer. With compression it paints pixels that did not change, then hands the
 * buffer to the caller's writer.
 */
#include "images/animation.h"

#include <algorithm>

namespace quillon {

namespace {
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// Only the RGB bits are compared when compressing, so a pixel that differs from the previous frame
// in alpha alone counts as unchanged.
constexpr uint32_t kRgbMask = 0x00FFFFFFu;

// The top-left width x height part of a frame.
void CopyTopLeft(const Bitmap& frame, Bitmap& target) {
    // The target is at most 320 x 240 because SetSize clamps, so the 320 x 240 frame always covers
    // every pixel read here.
    for (int y = 0; y < target.Height(); ++y)
        for (int x = 0; x < target.Width(); ++x) target.SetPixel(x, y, frame.Pixel(x, y));
}
}  // namespace

const Bitmap* Animation::Frame(int number) const {
    if (number < 1 || number > Count()) return nullptr;
    return &frames_[number - 1];
}

void Animation::SetSize(int width, int height) {
    width_ = std::clamp(width, 1, kFrameWidth);
    height_ = std::clamp(height, 1, kFrameHeight);
}

AddFrameResult Animation::Add(const Bitmap& picture, bool autoSize) {
    if (Count() >= kMaxFrames) return AddFrameResult::kListFull;
    if (picture.Width() <= 0 || picture.Height() <= 0) return AddFrameResult::kEmptyPicture;
    // Parts beyond 320 x 240 are dropped: a 400 x 100 picture gives w = 320, h = 100.
    const int w = std::min(picture.Width(), kFrameWidth), h = std::min(picture.Height(), kFrameHeight);
    if (autoSize) {
        if (frames_.empty())
            SetSize(w, h);
        else
            SetSize(std::max(width_, w), std::max(height_, h));
    }
    Bitmap frame(kFrameWidth, kFrameHeight, kWhite);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) frame.SetPixel(x, y, picture.Pixel(x, y) | 0xFF000000u);
    frames_.push_back(std::move(frame));
    // On an empty list current_ goes from 0 to 1 and so names the new frame.
    ++current_;
    return AddFrameResult::kAdded;
}

bool Animation::Next() {
    if (current_ >= Count()) return false;
    ++current_;
    return true;
}

bool Animation::Prev() {
    if (current_ <= 1) return false;
    --current_;
    return true;
}

bool Animation::Start() {
    if (frames_.empty() || current_ == 1) return false;
    current_ = 1;
    return true;
}

bool Animation::End() {
    if (current_ == Count()) return false;
    current_ = Count();
    return true;
}

bool Animation::Tick() {
    if (frames_.empty()) return false;
    // With 3 frames, 3 wraps to 1, and 0 (none current) goes to 1.
    current_ = current_ >= Count() ? 1 : current_ + 1;
    return true;
}

bool Animation::Delete() {
    if (!CurrentFrame()) return false;
    frames_.erase(frames_.begin() + (current_ - 1));
    // Removing frame 1 leaves current_ at 1, which now names the former second frame.
    if (current_ > 1) --current_;
    if (frames_.empty()) current_ = 0;
    return true;
}

bool Animation::MoveCurrentTo(int n) {
    if (!CurrentFrame() || n < 1 || n > Count()) return false;
    Bitmap moved = std::move(frames_[current_ - 1]);
    // The frame is erased before it is inserted, so n counts positions in the list without it:
    // moving frame 2 of 4 to 4 gives the order 1, 3, 4, 2.
    frames_.erase(frames_.begin() + (current_ - 1));
    frames_.insert(frames_.begin() + (n - 1), std::move(moved));
    return true;
}

std::filesystem::path AnimationFileName(const std::filesystem::path& chosen, int i) {
    std::filesystem::path name = chosen;
    // The extension is removed, so frame index 0 of "anim.bmp" becomes "anim_0.bmp": files are
    // numbered from 0.
    name.replace_extension();
    name += "_" + std::to_string(i) + ".bmp";
    return name;
}

AnimationSave SaveAnimation(const Animation& animation, const std::filesystem::path& chosen, bool compress,
                            Rgb transparent, const PictureWriter& write) {
    AnimationSave result;
    const int w = animation.Width(), h = animation.Height();
    const uint32_t paint = Bitmap::MakeArgb(transparent);
    Bitmap picture(w, h), previous(w, h);
    for (int i = 0; i < animation.Count(); ++i) {
        const Bitmap& frame = *animation.Frame(i + 1);
        CopyTopLeft(frame, picture);
        if (compress && i > 0) {
            auto& pixels = picture.Pixels();
            const auto& before = previous.Pixels();
            for (size_t k = 0; k < pixels.size(); ++k)
                if (((pixels[k] ^ before[k]) & kRgbMask) == 0) pixels[k] = paint;
        }
        const std::filesystem::path file = AnimationFileName(chosen, i);
        std::string why = write(picture, file);
        if (!why.empty()) {
            result.error = why;
            result.failedFile = file;
            return result;
        }
        result.written.push_back(file);
        // The copy comes from frame, not from picture, which may now hold painted pixels.
        CopyTopLeft(frame, previous);
    }
    return result;
}

}  // namespace quillon
