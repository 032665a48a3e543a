/*
 * Replaces one firmware picture. Open shows the old picture, its size and its next address; Import
 * loads a BMP into the right-hand box and works out its encoded size; Replace hands target and
 * source to ReplacePicture. PictureBox is a fixed-size widget that draws a Bitmap, can hide one
 * key colour, and reports mouse moves and left-button releases. Checking transparency starts a
 * picking mode: moves over the new picture sample a colour into a small swatch, a click fixes it
 * as the key, and all four buttons stay off meanwhile. A successful replacement calls the target's
 * moved callback, shows message 503 and closes the dialog.
 */
#include "app/replace_image_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "app/app_progress.h"
#include "app/free_space_commands.h"
#include "app/main_window.h"
#include "app/textconv.h"
#include "core/text.h"
#include "imageio/imagefile.h"
#include "images/codecs.h"
#include "workspace/edit_operations.h"

namespace quillon {

namespace {
// Each box is two pixels wider and taller than the largest picture an import keeps (320 x 240);
// pictures are drawn into them from pixel 1.
constexpr int kPictureWidth = 322, kPictureHeight = 242;
constexpr int kMaxWidth = 320, kMaxHeight = 240;

// The room the old picture takes, worked out by OldPictureSize from its type, dimension and
// recorded data size.
int64_t OldSize(const ReplaceTarget& t) {
    return OldPictureSize(t.type, ImageDimension{t.width, t.height}, t.dataSize);
}

// For example 128, 160 and 40960 give "128 x 160 x 40960".
QString SizeText(int width, int height, int64_t size) {
    return QString("%1 x %2 x %3").arg(width).arg(height).arg(size);
}
}  // namespace

PictureBox::PictureBox(QWidget* parent, const QString& name, int width, int height) : QWidget(parent) {
    setObjectName(name);
    setFixedSize(width, height);
    // Tracking is on so moves are reported without a button held, which picking needs.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    PreparePicture(picture_, width, height);
}

void PictureBox::SetTransparentColor(std::optional<Rgb> key) {
    key_ = key;
    update();
}

// Builds an ARGB image on each paint: every pixel is made opaque, and while a key is set, pixels
// equal to the key's ARGB value become 0, fully transparent, so the background shows through.
void PictureBox::paintEvent(QPaintEvent*) {
    QImage image(picture_.Width(), picture_.Height(), QImage::Format_ARGB32);
    const uint32_t keyArgb = key_ ? Bitmap::MakeArgb(*key_) : 0;
    for (int y = 0; y < picture_.Height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < picture_.Width(); ++x) {
            uint32_t p = picture_.Pixel(x, y) | 0xFF000000u;
            line[x] = key_ && p == keyArgb ? 0u : p;
        }
    }
    QPainter(this).drawImage(0, 0, image);
}

void PictureBox::mouseMoveEvent(QMouseEvent* e) {
    QPoint p = e->position().toPoint();
    emit MouseMoved(p.x(), p.y());
}

// Only a left-button release counts as a click.
void PictureBox::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit Clicked();
}

TFReImage::TFReImage(MainWindow& main) : QDialog(&main), main_(main) { FormCreate(); }

void TFReImage::FormCreate() {
    setObjectName("FReImage");
    setWindowTitle("Repalce Image");
    auto* layout = new QGridLayout(this);

    oldImage_ = new PictureBox(this, "OldImage", kPictureWidth, kPictureHeight);
    reImage_ = new PictureBox(this, "ReImage", kPictureWidth, kPictureHeight);
    // The swatch for the sampled colour, shown only while transparency is checked.
    transpIm_ = new PictureBox(this, "TranspIm", 128, 14);
    transpIm_->hide();
    layout->addWidget(oldImage_, 0, 0, 1, 2);
    layout->addWidget(reImage_, 0, 2, 1, 2);

    // Each label and its read-only edit span two columns, with the edit on the row below.
    auto labelled = [this, layout](const QString& name, const QString& caption, int row, int column) {
        QLabel* label = nullptr;
        QLineEdit* edit = MakeLabelledEdit(this, name, caption, &label);
        edit->setReadOnly(true);
        layout->addWidget(label, row, column, 1, 2);
        layout->addWidget(edit, row + 1, column, 1, 2);
        return edit;
    };
    leOldSize_ = labelled("LEOldSize", "Width x Height x Size", 1, 0);
    leNewSize_ = labelled("LENewSize", "Width x Height x Size", 1, 2);
    leOldAddr_ = labelled("LEOldAddr", "Old Next Address:", 3, 0);
    leNewAddr_ = labelled("LENewAddr", "New Next Address:", 3, 2);

    cbTransp_ = new QCheckBox("Enable Transparent", this);
    cbTransp_->setObjectName("CBTransp");
    cbAutoNextAddr_ = new QCheckBox("Auto calculate Next Address", this);
    cbAutoNextAddr_->setObjectName("CBAutoNextAddr");
    layout->addWidget(cbAutoNextAddr_, 5, 0, 1, 2);
    layout->addWidget(cbTransp_, 5, 2);
    layout->addWidget(transpIm_, 5, 3);

    auto button = [this](const QString& name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        // No button becomes the default on focus, so Enter presses none of them.
        b->setAutoDefault(false);
        return b;
    };
    bExportIm_ = button("BExportIm", "Export Image");
    bImportIm_ = button("BImportIm", "Import Image");
    bReplaceIm_ = button("BReplaceIm", "Replace");
    bCancelIm_ = button("BCancelIm", "Cancel");
    layout->addWidget(bExportIm_, 6, 0);
    layout->addWidget(bImportIm_, 6, 1);
    layout->addWidget(bReplaceIm_, 6, 2);
    layout->addWidget(bCancelIm_, 6, 3);

    connect(bImportIm_, &QPushButton::clicked, this, &TFReImage::BImportImClick);
    connect(bReplaceIm_, &QPushButton::clicked, this, &TFReImage::BReplaceImClick);
    connect(bCancelIm_, &QPushButton::clicked, this, &TFReImage::BCancelImClick);
    connect(bExportIm_, &QPushButton::clicked, this, &TFReImage::BExportImClick);
    // clicked, not toggled: unchecking from code must not run the handler again.
    connect(cbTransp_, &QCheckBox::clicked, this, &TFReImage::CBTranspClick);
    connect(cbAutoNextAddr_, &QCheckBox::clicked, this, &TFReImage::CBAutoNextAddrClick);
    connect(reImage_, &PictureBox::MouseMoved, this, &TFReImage::ReImageMouseMove);
    connect(reImage_, &PictureBox::Clicked, this, &TFReImage::ReImageClick);
}

// Resets the dialog for a new target and shows it modally. Picking is switched off, the old
// picture is copied pixel by pixel from phoneDisplay (1-based, width x height) when there is one,
// the next address is left empty for the last row, and the new picture is cleared with no key.
void TFReImage::Open(const ReplaceTarget& target) {
    target_ = target;
    SetPicking(false);
    leOldSize_->setText(SizeText(target.width, target.height, OldSize(target)));
    leNewSize_->clear();
    leNewAddr_->clear();
    ClearPicture(oldImage_->Picture());
    if (target.phoneDisplay) {
        for (int y = 1; y <= target.height; ++y)
            for (int x = 1; x <= target.width; ++x)
                oldImage_->Picture().SetPixel(x, y, target.phoneDisplay->Pixel(x, y));
    }
    oldImage_->update();
    leOldAddr_->setText(target.lastRow ? QString() : target.nextRowAddress);
    ClearPicture(reImage_->Picture());
    reImage_->SetTransparentColor(std::nullopt);
    // A size of zero marks that nothing has been imported yet.
    newWidth_ = newHeight_ = 0;
    newSize_ = 0;
    main_.ShowModal(*this);
}

// Raw16 takes two bytes a pixel (128 x 160 gives 40960); WBMP one bit a pixel, with the division
// dropping any remainder (128 x 160 gives 2560). Type 09 is measured by encoding the new picture
// with the model's transparent setting, and any other type gives -1.
int64_t TFReImage::NewSizeOnImport() const {
    switch (target_.type) {
        case kImageRaw16:
            return int64_t(newWidth_) * newHeight_ * 2;
        case kImageWbmp:
            return int64_t(newWidth_) * newHeight_ / 8;
        case kImage09:
            return static_cast<int64_t>(
                Encode09(reImage_->Picture(), newWidth_, newHeight_, 0, false, main_.Ws().model.transparent)
                    .size());
        default:
            return -1;
    }
}

void TFReImage::BImportImClick() {
    QString file = main_.Ask().OpenFile("BMP file|*.bmp");
    if (file.isEmpty()) return;
    // Transparency is switched off through its handler as well, so the new picture starts with no
    // key and no picking mode.
    cbTransp_->setChecked(false);
    CBTranspClick(false);
    std::string why;
    // At most 320 x 240 is kept from the top left; bmp->width and height are compared with the
    // target, while kept supplies the pixels and the new dimension.
    auto bmp = LoadPictureTopLeft(QToUtf8(file), kMaxWidth, kMaxHeight, &why);
    if (!bmp || bmp->kept.Width() <= 0 || bmp->kept.Height() <= 0) {
        main_.Ask().Warning(main_.Msg(14) + "\n" + file + (why.empty() ? QString() : ": " + Utf8ToQ(why)));
        return;
    }
    // A different size only warns with message 11; the import goes on.
    if (bmp->width != target_.width || bmp->height != target_.height) main_.Ask().Warning(main_.Msg(11));
    newWidth_ = bmp->kept.Width();
    newHeight_ = bmp->kept.Height();
    Bitmap& picture = reImage_->Picture();
    ClearPicture(picture);
    // The pixels are copied from pixel (1,1) on and forced opaque.
    for (int y = 0; y < newHeight_; ++y)
        for (int x = 0; x < newWidth_; ++x)
            picture.SetPixel(x + 1, y + 1, bmp->kept.Pixel(x, y) | 0xFF000000u);
    reImage_->SetTransparentColor(std::nullopt);
    int64_t size = NewSizeOnImport();
    if (size < 0) {
        // A picture of unknown type cannot be encoded; nothing counts as imported.
        leNewSize_->clear();
        leNewAddr_->clear();
        return;
    }
    newSize_ = size;
    leNewSize_->setText(SizeText(newWidth_, newHeight_, newSize_));
    UpdateNextAddress();
}

// The next address is the target address plus the new size, rounded up to even: 0x1000 + 0x9F1 =
// 0x19F1, which is odd and becomes 0x19F2. It stays empty when auto is off, for the last row, and
// before an import.
void TFReImage::UpdateNextAddress() {
    if (cbAutoNextAddr_->isChecked() && !target_.lastRow && !leNewSize_->text().isEmpty()) {
        int64_t next = int64_t(target_.address) + newSize_;
        next += next % 2;
        leNewAddr_->setText(ToQ(HexAddress(static_cast<uint32_t>(next))));
    } else {
        leNewAddr_->clear();
    }
}

void TFReImage::CBAutoNextAddrClick(bool) { UpdateNextAddress(); }

// While picking, the pointer changes over the new picture and all four buttons are off.
void TFReImage::SetPicking(bool on) {
    picking_ = on;
    reImage_->setCursor(on ? Qt::PointingHandCursor : Qt::CrossCursor);
    for (QPushButton* b : {bImportIm_, bReplaceIm_, bCancelIm_, bExportIm_}) b->setEnabled(!on);
}

// Checking before anything is imported is undone at once. Checking enters picking mode and shows
// the swatch, and only a later click sets the key. Unchecking leaves picking mode, hides the
// swatch and drops the key from the display.
void TFReImage::CBTranspClick(bool checked) {
    if (checked && leNewSize_->text().isEmpty()) {
        cbTransp_->setChecked(false);
        return;
    }
    if (checked) {
        SetPicking(true);
        transpIm_->show();
        return;
    }
    if (picking_) SetPicking(false);
    transpIm_->hide();
    reImage_->SetTransparentColor(std::nullopt);
}

void TFReImage::ReImageMouseMove(int x, int y) {
    if (!picking_) return;
    // The swatch is refilled with the colour under the pointer on each move.
    sampleColor_ = reImage_->Picture().Color(x, y);
    Bitmap& sample = transpIm_->Picture();
    sample.FillRect(1, 1, sample.Width() - 1, sample.Height() - 1, Bitmap::MakeArgb(sampleColor_));
    transpIm_->update();
}

// A click fixes the last sampled colour as the key and ends picking.
void TFReImage::ReImageClick() {
    if (!picking_) return;
    SetPicking(false);
    keyColor_ = sampleColor_;
    reImage_->SetTransparentColor(keyColor_);
}

void TFReImage::BReplaceImClick() {
    // Nothing happens until an import has filled the size text.
    if (leNewSize_->text().size() <= 1) return;
    Prompts& ask = main_.Ask();
    Workspace& ws = main_.Ws();
    // A dimension other than the old one goes ahead only after a yes to message 17.
    if (newWidth_ != target_.width || newHeight_ != target_.height) {
        if (!ask.Question(main_.Msg(17))) return;
    }
    reImage_->SetTransparentColor(std::nullopt);

    PictureTarget target;
    target.address = static_cast<uint32_t>(target_.address);
    target.dimension = ImageDimension{target_.width, target_.height};
    target.type = target_.type;
    target.oldSize = OldSize(target_);
    target.tableEntry = target_.tableEntry;
    PictureSource source;
    source.picture = &reImage_->Picture();
    source.dimension = ImageDimension{newWidth_, newHeight_};
    // The key always goes along in RGB565; the check box's state goes along as transparent.
    source.key = ColorToRgb565(keyColor_);
    source.transparent = cbTransp_->isChecked();
    PictureQuestions questions;
    // The questions ReplacePicture may ask: message 18 before overwriting what follows, message 66
    // before placing the picture in free memory.
    questions.overwriteFollowing = [&] { return ask.Question(main_.Msg(18)); };

    questions.placeInFreeMemory = [&] { return ask.Question(main_.Msg(66)); };
    // An empty free-space list is searched before a larger picture hears "not enough".
    OnDemandProgress progress(main_.StatusProgress(), ws);
    const EditResult result = ReplacePicture(ws, target, source, questions, progress);
    // Left-out headers are reported first, whatever the status.
    if (!result.leftOut.empty()) ask.Warning(LeftOutHeadersText(main_, result.leftOut));
    // Only kDone goes on; every other status returns with the dialog still open, most of them
    // after a warning.
    switch (result.status) {
        case EditStatus::kDone:
            break;
        case EditStatus::kTableEntryElsewhere:
            // Message 141 names the table entry and the picture's address.
            ask.Warning(main_.Msg(141).arg(ToQ(HexAddress(target_.tableEntry)),
                                           ToQ(HexAddress(static_cast<uint32_t>(target_.address)))));
            return;
        case EditStatus::kNotEnoughFreeMemory:
            ask.Warning(main_.Msg(50));
            return;
        case EditStatus::kCannotRecord:
        case EditStatus::kNoRoom:
            ask.Warning(main_.Msg(14) + "\n" + Utf8ToQ(result.detail));
            return;
        default:
            // Declined questions and pictures of no known type leave the dialog open.
            return;
    }
    // The row shows what the table will hold: the new place, dimension and size, moved or not.
    if (target_.moved)
        target_.moved(static_cast<uint32_t>(result.address),
                      result.moved ? std::optional(ImageDimension{newWidth_, newHeight_}) : std::nullopt,
                      static_cast<int32_t>(result.size));
    // Message 503 with the picture's final address, then the dialog closes through accept.
    main_.ShowResult(main_.Msg(503).arg(ToQ(HexAddress(static_cast<uint32_t>(result.address)))));
    accept();
}

// Saves the old picture's target-sized area, from pixel (1,1), as a BMP; message 4 asks before an
// existing file is replaced.
void TFReImage::BExportImClick() {
    QString file = main_.Ask().SaveFile("BMP file|*.bmp");
    if (file.isEmpty()) return;
    if (std::filesystem::exists(QToUtf8(file)) && !main_.Ask().Question(main_.Msg(4))) return;
    std::string why = SavePicture(oldImage_->Picture(), 1, 1, target_.width, target_.height, QToUtf8(file));
    if (!why.empty()) main_.Ask().Warning(main_.Msg(14) + "\n" + file + ": " + Utf8ToQ(why));
}

}  // namespace quillon
