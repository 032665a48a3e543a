/*
 * Compares the open firmware, as it is on disk, with a second dump opened read-only, and lists
 * their differences in a tree grouped as pictures, melodies, strings and byte ranges. Compare must
 * succeed before the dialog is shown: it fills before_, after_ and diff_, then builds the tree.
 * Picking a tree item runs TVCompareChange, which shows the old and new side on the two labels and
 * enables the play buttons for melodies. The play buttons and the report work from the current
 * item and from diff_, whose pairs index into before_ and after_.
 */
#include "app/compare_dialog.h"

#include <QDir>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>

#include "app/main_window.h"
#include "app/pixmaps.h"
#include "app/prompts.h"
#include "app/textconv.h"
#include "core/atomic_file.h"
#include "core/text.h"
#include "imageio/imagefile.h"
#include "sounds/player.h"
#include "workspace/diff_report.h"

namespace quillon {

namespace {
// Stored on each leaf item under kKindRole. TVCompareChange treats any value other than the first
// three as a byte range.
enum Kind { kPicture, kMelody, kString, kBytes };
// Only leaf items carry these roles. Group headers and the summary line have no kind data, and
// TVCompareChange uses that to ignore them.
constexpr int kKindRole = Qt::UserRole, kIndexRole = Qt::UserRole + 1;

// Encodes the whole bitmap, from 0,0 to its full width and height. An empty string returned by
// EncodePicture counts as success and yields the encoded file; any other result yields an empty
// string.
std::string Png(const Bitmap& b) {
    std::string file;
    return EncodePicture(b, 0, 0, b.Width(), b.Height(), true, file).empty() ? file : std::string();
}

// Builds text such as "1234 bytes at <hex address>, 2.5 s". The duration is added only when
// MelodyDuration gives a value, shown to one decimal: 2480 ms becomes "2.5 s".
QString MelodyText(const DumpResources& dump, const MelodyResource& m) {
    QString text = QString("%1 bytes at %2").arg(m.size).arg(Utf8ToQ(HexAddress(m.address)));
    if (auto ms = MelodyDuration(dump.Stored(m)))
        text += QString(", %1 s").arg(double(*ms) / 1000.0, 0, 'f', 1);
    return text;
}

// Shows at most the first 256 bytes of the range, each as two uppercase hex digits, and stops
// early where the data ends. Example: range 100..500 shows bytes 100..355 followed by "...".
// trimmed() drops the trailing space.
QString HexText(ByteView data, const ByteRange& r) {
    QString text;
    const int64_t stop = std::min<int64_t>({r.end, r.start + 256, static_cast<int64_t>(data.size())});
    for (int64_t i = r.start; i < stop; ++i) text += QString("%1 ").arg(data[i], 2, 16, QChar('0')).toUpper();
    // The ellipsis marks any shortfall from the range end, whether it comes from the 256-byte cap
    // or from data shorter than the range.
    if (stop < r.end) text += "...";
    return text.trimmed();
}
}  // namespace

// The tree spans rows 0-2 of column 0. Captions sit in row 0, the two views in row 1 and the play
// buttons in row 2 of columns 1 and 2. Save and Close take row 3 across all three columns.
CompareDialog::CompareDialog(MainWindow& main, QWidget* parent) : QDialog(parent), main_(main) {
    setObjectName("TCompare");
    setWindowTitle("Compare with Firmware");
    list_ = new QTreeWidget(this);
    list_->setObjectName("TVCompare");
    list_->setHeaderHidden(true);
    list_->setMinimumWidth(360);
    oldView_ = new QLabel(this);
    oldView_->setObjectName("LOld");
    newView_ = new QLabel(this);
    newView_->setObjectName("LNew");
    for (QLabel* l : {oldView_, newView_}) {
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setWordWrap(true);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setMinimumSize(240, 200);
    }
    playOld_ = new QPushButton("Play Old", this);
    playOld_->setObjectName("BPlayOld");
    playNew_ = new QPushButton("Play New", this);
    playNew_->setObjectName("BPlayNew");
    auto* save = new QPushButton("Save Report...", this);
    save->setObjectName("BSaveReport");
    auto* close = new QPushButton("Close", this);
    close->setObjectName("BClose");

    auto* grid = new QGridLayout(this);
    grid->addWidget(list_, 0, 0, 3, 1);
    grid->addWidget(new QLabel("Open firmware", this), 0, 1);
    grid->addWidget(new QLabel("Compared with", this), 0, 2);
    grid->addWidget(oldView_, 1, 1);
    grid->addWidget(newView_, 1, 2);
    grid->addWidget(playOld_, 2, 1);
    grid->addWidget(playNew_, 2, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(close);
    grid->addLayout(buttons, 3, 0, 1, 3);
    // The old and new columns share any extra width equally.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    // The captions stay above the two sides, however tall the dialog is.
    grid->setRowStretch(1, 1);

    connect(list_, &QTreeWidget::currentItemChanged, this, &CompareDialog::TVCompareChange);
    connect(playOld_, &QPushButton::clicked, this, &CompareDialog::BPlayOldClick);
    connect(playNew_, &QPushButton::clicked, this, &CompareDialog::BPlayNewClick);
    connect(save, &QPushButton::clicked, this, &CompareDialog::BSaveReportClick);
    // Close simply accepts the dialog. Nothing is saved or applied on close.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    resize(900, 520);
    // No item is current yet, so this starts with both views empty and both play buttons disabled.
    TVCompareChange();
}

// Both dumps are read with the workspace's current model, so their resources line up for
// DiffResources.
std::string CompareDialog::Compare(const std::string& otherPath) {
    Workspace& ws = main_.Ws();
    // If opening fails, Open's reason is returned before otherPath_ or any compared data is
    // changed.
    if (std::string why = other_.Open(otherPath, Firmware::Mode::kReadOnly); !why.empty()) return why;
    otherPath_ = otherPath;
    NullProgress progress;
    // The open firmware as it is on disk: pending changes are the journal's, not a version's.
    before_ = ReadResources(ws.Data(), ws.model, {}, progress);
    after_ = ReadResources(other_.Data(), ws.model, {}, progress);
    // diff_ holds indexes into before_ and after_, so the three must always be replaced together,
    // as here.
    diff_ = DiffResources(before_, after_, progress);
    // Only the file name goes in the title, not the folder.
    setWindowTitle("Compare with " + Utf8ToQ(std::filesystem::path(otherPath).filename().string()));
    Fill();
    return {};
}

// DiffLines gives one line per difference, in the order pictures, melodies, strings, byte ranges,
// then a closing summary line. The shared counter `line` walks through them, so the group calls
// below must keep that same order.
void CompareDialog::Fill() {
    list_->clear();
    const std::vector<std::string> lines = DiffLines(diff_, before_, after_);
    size_t line = 0;
    auto group = [&](const QString& caption, Kind kind, size_t count) {
        // The caption carries the count, for example "Pictures (3)".
        auto* top = new QTreeWidgetItem(list_, {QString("%1 (%2)").arg(caption).arg(count)});
        for (size_t i = 0; i < count; ++i, ++line) {
            auto* item = new QTreeWidgetItem(top, {Utf8ToQ(lines[line])});
            item->setToolTip(0, item->text(0));  // a long line is cut at the list's edge
            item->setData(0, kKindRole, kind);
            // This is the position within the group, not within lines. TVCompareChange uses it to
            // index the matching vector of diff_.
            item->setData(0, kIndexRole, static_cast<qulonglong>(i));
        }
        // A group with no entries, or with more than 200, starts collapsed.
        top->setExpanded(count > 0 && count <= 200);
    };
    group("Pictures", kPicture, diff_.pictures.size());
    group("Melodies", kMelody, diff_.melodies.size());
    group("Strings", kString, diff_.strings.size());
    group("Byte ranges", kBytes, diff_.bytes.size());
    // The summary line is a top-level item with no kind data, so selecting it clears both views.
    new QTreeWidgetItem(list_, {Utf8ToQ(lines.back())});
}

// Every selection starts from blank views and disabled play buttons, so anything not set below
// stays empty.
void CompareDialog::TVCompareChange() {
    oldView_->clear();
    newView_->clear();
    playOld_->setEnabled(false);
    playNew_->setEnabled(false);
    const QTreeWidgetItem* item = list_->currentItem();
    if (!item || !item->data(0, kKindRole).isValid()) return;
    const size_t i = item->data(0, kIndexRole).toULongLong();
    switch (item->data(0, kKindRole).toInt()) {
        case kPicture: {
            // Each side of a pair is optional: a resource found in only one dump has only that
            // side, and the other view stays blank.
            const ResourcePair& p = diff_.pictures[i];
            if (p.before) {
                const PictureResource& r = before_.pictures[*p.before];
                // The old side is drawn with the picture's own type, while the new side uses the
                // pair's afterType.
                const Bitmap b = ReportPicture(before_, r, r.type);
                // A zero-width bitmap means nothing could be drawn, and the label is left empty.
                if (b.Width() > 0) oldView_->setPixmap(ToPixmap(b));
            }
            if (p.after) {
                const Bitmap b = ReportPicture(after_, after_.pictures[*p.after], p.afterType);
                if (b.Width() > 0) newView_->setPixmap(ToPixmap(b));
            }
            break;
        }
        case kMelody: {
            const ResourcePair& p = diff_.melodies[i];
            if (p.before) oldView_->setText(MelodyText(before_, before_.melodies[*p.before]));
            if (p.after) newView_->setText(MelodyText(after_, after_.melodies[*p.after]));
            // A melody can be played only from a dump that has it.
            playOld_->setEnabled(p.before.has_value());
            playNew_->setEnabled(p.after.has_value());
            break;
        }
        case kString: {
            const StringDiff& s = diff_.strings[i];
            oldView_->setText(Utf8ToQ(ShownString(s.oldText)));
            newView_->setText(Utf8ToQ(ShownString(s.newText)));
            break;
        }
        // Byte ranges use the same offsets in both dumps' raw data.
        default: {
            const ByteRange& r = diff_.bytes[i];
            oldView_->setText(HexText(before_.data, r));
            newView_->setText(HexText(after_.data, r));
            break;
        }
    }
}

// Does nothing when the side is absent. The scratch name uses the 1-based index, so index 0 plays
// as "compare_1"; old and new melodies with the same index share that name.
void CompareDialog::Play(const DumpResources& dump, std::optional<size_t> index) {
    if (!index) return;
    const MelodyResource& m = dump.melodies[*index];
    const std::string name = "compare_" + std::to_string(*index + 1);
    // If playback fails, the warning gives the main window's reason why nothing plays.
    if (!PlayMelody(main_.Player(), dump.Stored(m), main_.Ws().scratch.Path(), name, {}))
        main_.Ask().Warning("The melody cannot be played: " + main_.WhyNothingPlays());
}

void CompareDialog::BPlayOldClick() {
    const QTreeWidgetItem* item = list_->currentItem();
    if (item && item->data(0, kKindRole).toInt() == kMelody)
        Play(before_, diff_.melodies[item->data(0, kIndexRole).toULongLong()].before);
}

void CompareDialog::BPlayNewClick() {
    const QTreeWidgetItem* item = list_->currentItem();
    if (item && item->data(0, kKindRole).toInt() == kMelody)
        Play(after_, diff_.melodies[item->data(0, kIndexRole).toULongLong()].after);
}

// An empty path means the save prompt was cancelled.
void CompareDialog::BSaveReportClick() {
    const QString path = main_.Ask().SaveFile("HTML page|*.html");
    if (path.isEmpty()) return;
    // Png is passed in to encode the report's pictures, with both file paths for the page header.
    const std::string page =
        DiffReportHtml(diff_, before_, after_, main_.Ws().firmware.Path(), otherPath_, Png);
    // The output guard keeps the report off the open firmware and the dump compared with.
    if (std::string why = WriteFileAtomically(QToUtf8(path), page); !why.empty())
        main_.Ask().Warning("Cannot write " + QDir::toNativeSeparators(path) + ": " + Utf8ToQ(why));
}

}  // namespace quillon
