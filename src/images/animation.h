#pragma once
// An animation assembled from single pictures: the frames in order, the current one, and the size
// the frames are saved at. Saved, it is a numbered series of pictures of one size; with
// compression every frame after the first keeps only the pixels that changed, the others painted
// in the model's transparent colour. No Qt here: the caller hands in the routine that writes a
// picture file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/bitmap.h"

namespace quillon {

enum class AddFrameResult { kAdded, kListFull, kEmptyPicture };

class Animation {
  public:
    static constexpr int kFrameWidth = 320, kFrameHeight = 240;
    // Frame numbers stay within 8 bits: the 256th frame is refused, never numbered by wrapping round.
    static constexpr int kMaxFrames = 255;

    // Frames in the list; the current frame number, 1-based, 0 when none is current.
    int Count() const { return static_cast<int>(frames_.size()); }
    int Current() const { return current_; }
    // Frame at a 1-based number; null outside 1..Count().
    const Bitmap* Frame(int number) const;
    const Bitmap* CurrentFrame() const { return Frame(current_); }

    // The saved pictures' size: 1..320 x 1..240, (1, 1) at start.
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Clamped into the ranges above.
    void SetSize(int width, int height);

    // Appends a frame: a white 320 x 240 picture with the top-left part of picture drawn at (0, 0).
    // With autoSize the first frame sets the size and later ones only grow it. The current number
    // moves on by one (so a frame in the middle being current shows the one after it, not the new
    // one). Anything but kAdded leaves everything unchanged.
    [[nodiscard]] AddFrameResult Add(const Bitmap& picture, bool autoSize);

    // The stepping commands; each returns whether the current number changed.
    bool Next();
    bool Prev();
    bool Start();  // the first frame, when there is one
    bool End();    // the last frame (0 when the list is empty)
    // Makes no frame current, as entering the tab does.
    void Deselect() { current_ = 0; }
    // One step of playing: the next frame, after the last the first. Nothing without frames.
    bool Tick();

    // Removes the current frame; the one before it becomes current, or the new first one when the
    // first was removed; none when the list became empty. False when no frame was current.
    bool Delete();
    // Takes the current frame out and inserts it at the 1-based position n (not a swap); the
    // current number stays, so it now names the frame that moved into its place. False, with
    // nothing changed, without a current frame or with n outside 1..Count().
    bool MoveCurrentTo(int n);

  private:
    std::vector<Bitmap> frames_;
    int current_ = 0;
    int width_ = 1, height_ = 1;
};

// "anim.bmp" -> "anim_<i>.bmp": the chosen name without its extension, "_", i, ".bmp".
std::filesystem::path AnimationFileName(const std::filesystem::path& chosen, int i);

// Writes one picture (width x height) to a file; returns an empty string or why it failed.
using PictureWriter = std::function<std::string(const Bitmap& picture, const std::filesystem::path& file)>;

struct AnimationSave {
    std::vector<std::filesystem::path> written;  // in frame order
    std::string error;                           // empty when every frame was written
    std::filesystem::path failedFile;            // the file the error is about
};

// Saves every frame as Width() x Height() pictures named by AnimationFileName, replacing files
// of those names. With compress, a pixel of frame i > 0 equal to the same pixel of frame i - 1
// (as it was, not as saved) is painted in transparent. Stops at the first file that cannot be
// written; the files written before it stay.
AnimationSave SaveAnimation(const Animation& animation, const std::filesystem::path& chosen, bool compress,
                            Rgb transparent, const PictureWriter& write);

}  // namespace quillon
