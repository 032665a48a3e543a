/*
 * Builds and runs the image page: a firmware dump and a phone-display picture in the left and
 * middle columns, the address, size and type boxes that drive them, and on the right the 09-image
 * and image-table search with its results and the editable image table. All viewing state lives in
 * ws().viewer (address, width, height, type, data size, current table entry); handlers change it,
 * draw through RedrawCurrent or one of the Show functions, and UpdateBoxes copies it back into the
 * boxes. The found list found_ is painted into images09_ by PaintFound, and the workspace's image
 * table into images_ by ImageTableChanged, which each table command calls after changing the
 * model. Most handlers return at once while no firmware is open.
 */
#include "app/images_page.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "app/app_progress.h"
#include "app/grid.h"
#include "app/main_window.h"
#include "app/pixmaps.h"
#include "app/textconv.h"
#include "app/zoomed_picture.h"
#include "core/lines.h"
#include "core/messages.h"
#include "core/text.h"
#include "imageio/imagefile.h"
#include "images/codecs.h"
#include "images/image_table.h"
#include "images/pending.h"
#include "images/viewer.h"
#include "workspace/edit_operations.h"
#include "workspace/workspace.h"

namespace quillon {

namespace {
// Description and pattern pairs separated by "|", the form the prompts' file dialogs are given
// here.
const char* const kTableFilter = "Table (*.txt)|*.txt|All files|*.*";

// Decimal box text: digits only; nullopt for an empty box. Saturates instead of wrapping.
std::optional<int64_t> DecimalOf(const QString& text) {
    // Non-digits are dropped rather than rejected: "1a2" gives 12 and "-5" gives 5.
    std::string digits = KeepDigits(FromQ(text));
    if (digits.empty()) return std::nullopt;
    int64_t v = 0;
    // Once v exceeds (INT64_MAX - 9) / 10 it sticks at INT64_MAX; below that bound v * 10 + 9
    // still fits in int64.
    for (char c : digits) v = v > (INT64_MAX - 9) / 10 ? INT64_MAX : v * 10 + (c - '0');
    return v;
}

// The name column is edited in place; an empty text keeps the old name.
class NameDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Only column 0 gets an editor; returning nullptr keeps every other column read-only although
    // the grid starts editing on a double click. The 64-character limit matches the table's name
    // box.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        if (index.column() != 0) return nullptr;
        auto* edit = new QLineEdit(parent);
        edit->setObjectName("EImages");
        edit->setMaxLength(64);
        (void)option;
        return edit;
    }
    // An emptied editor writes nothing, so the model keeps the old name and no itemChanged reaches
    // ImagesItemChanged.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* edit = static_cast<QLineEdit*>(editor);
        if (!edit->text().isEmpty()) model->setData(index, edit->text());
    }
};
}  // namespace

// Two auto-repeating arrow buttons, named after the control with "Up" and "Down" appended, step
// value_ by +1 and -1 within minimum..maximum.
UpDown::UpDown(QWidget* parent, const QString& name, int minimum, int maximum, int value)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), value_(value) {
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int step : {1, -1}) {
        auto* b = new QToolButton(this);
        b->setObjectName(name + (step > 0 ? "Up" : "Down"));
        b->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
        b->setAutoRepeat(true);
        b->setFixedSize(18, 12);
        connect(b, &QToolButton::clicked, this, [this, step] { StepBy(step); });
        layout->addWidget(b);
    }
}

// Clamps and emits nothing, so setting the value from code never reaches the Changing handlers.
void UpDown::SetValue(int value) { value_ = std::clamp(value, minimum_, maximum_); }

// Emits Changing only when the clamped value differs: holding Up at the maximum emits nothing
// further.
void UpDown::StepBy(int steps) {
    int v = std::clamp(value_ + steps, minimum_, maximum_);
    if (v == value_) return;
    value_ = v;
    emit Changing(v);
}

// Both canvases are sized before the layout is built, because RefreshPictures at the end turns
// them into the shown pixmaps.
ImagesPage::ImagesPage(MainWindow& main) : Page(main, "TSImages") {
    PreparePicture(dump_, kDumpPictureSize, kDumpPictureSize);
    PreparePicture(phone_, kPhoneDisplayWidth, kPhoneDisplayHeight);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    auto* left = new QWidget(this);
    auto* middle = new QWidget(this);
    auto* right = new QWidget(this);
    left_ = left;
    middle_ = middle;
    right_ = right;
    BuildViewer(left, middle);
    BuildGrids(right);
    row->addWidget(left);
    row->addWidget(middle);
    row->addWidget(right);
    ArrangeForZoom(false);
    RefreshPictures();
}

// At Fit the picture columns fill the height and share extra width 1:2 while the table column
// takes none; otherwise the pictures sit at the top at their own size and the table column takes
// all extra width. Each column's layout must have its picture box first and a stretch last, as
// BuildViewer builds them.
void ImagesPage::ArrangeForZoom(bool fit) {
    auto* row = static_cast<QBoxLayout*>(layout());
    for (QWidget* column : {left_, middle_}) {
        row->setAlignment(column, fit ? Qt::Alignment() : Qt::AlignTop);
        // The phone display, the picture itself, gets twice the dump's share of the room.
        row->setStretchFactor(column, fit ? (column == middle_ ? 2 : 1) : 0);
        // The picture's box takes the column's height at "Fit", the stretch below it otherwise.
        auto* inner = static_cast<QBoxLayout*>(column->layout());
        inner->setStretch(0, fit ? 1 : 0);
        inner->setStretch(inner->count() - 1, fit ? 0 : 1);
    }
    row->setStretchFactor(right_, fit ? 0 : 1);
}

void ImagesPage::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // The table keeps every column in sight however large the pictures are zoomed: the pictures
    // scroll instead. Worked out when shown, after a language file has widened the columns.
    int columns = 0;
    for (int c = 0; c < images_->columnCount(); ++c) columns += images_->columnWidth(c);
    // The last column stretches; it needs its header's width at least.
    columns += std::max(0, images_->horizontalHeader()->sectionSizeHint(images_->columnCount() - 1) -
                               images_->columnWidth(images_->columnCount() - 1));
    // Both frame sides plus room for a vertical scroll bar, so all columns stay visible even when
    // the rows overflow.
    images_->setMinimumWidth(columns + 2 * images_->frameWidth() +
                             images_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, images_));
}

// Builds the left column (dump, move buttons, pointer readouts) and the middle column (phone
// display, zoom, address and size boxes, type radios). Widgets get object names by which other
// code finds them with findChild, as the resource search does with LETableAddr.
void ImagesPage::BuildViewer(QWidget* left, QWidget* middle) {
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* dumpBox = new QGroupBox("Firmware Dump", left);
    dumpBox->setObjectName("GBDump");
    auto* dumpLayout = new QVBoxLayout(dumpBox);
    imageView_ = new ZoomedPicture("Image", QSize(kDumpPictureSize, kDumpPictureSize), dumpBox);
    image_ = imageView_->Picture();
    dumpLayout->addWidget(imageView_);
    leftLayout->addWidget(dumpBox);

    auto* moves = new QGridLayout;
    // Each move button carries a tag that BImageUpClick passes to MoveImageAddress, which picks
    // the move from it.
    const struct {
        const char* name;
        const char* caption;
        int tag, row, column;
    } buttons[] = {{"BImageUp", "Up", 1, 0, 1},     {"BImageDown", "Down", 2, 1, 1},
                   {"BImageLeft", "Left", 3, 1, 0}, {"BImageRight", "Right", 4, 1, 2},
                   {"BImagePrev", "Prev", 5, 0, 0}, {"BImageNext", "Next", 6, 0, 2}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(b.caption, left);
        button->setObjectName(b.name);
        button->setProperty("tag", b.tag);
        connect(button, &QPushButton::clicked, this, [this, tag = b.tag] { BImageUpClick(tag); });
        moves->addWidget(button, b.row, b.column);
    }
    leftLayout->addLayout(moves);
    auto* readout = new QHBoxLayout;
    eMove_ = new QLineEdit(left);
    eMove_->setObjectName("Emove");
    eColor_ = new QLineEdit(left);
    eColor_->setObjectName("Ecolor");
    // Read-only readouts filled by the phone picture's mouse-move filter.
    for (QLineEdit* e : {eMove_, eColor_}) {
        e->setReadOnly(true);
        readout->addWidget(e);
    }
    leftLayout->addLayout(readout);
    leftLayout->addStretch();

    auto* midLayout = new QVBoxLayout(middle);
    midLayout->setContentsMargins(0, 0, 0, 0);
    auto* phoneBox = new QGroupBox("Phone Display", middle);
    phoneBox->setObjectName("GBPhone");
    auto* phoneLayout = new QVBoxLayout(phoneBox);
    phoneView_ = new ZoomedPicture("PhoneIm", QSize(kPhoneDisplayWidth, kPhoneDisplayHeight), phoneBox);
    phoneIm_ = phoneView_->Picture();
    // Mouse tracking delivers moves without a pressed button; eventFilter turns them into
    // coordinates and a colour.
    phoneIm_->setMouseTracking(true);
    phoneIm_->installEventFilter(this);
    phoneLayout->addWidget(phoneView_);
    auto* zoomRow = new QHBoxLayout;
    auto* zoomLabel = new QLabel("Zoom:", phoneBox);
    zoomLabel->setObjectName("LImageZoom");
    zoom_ = new QComboBox(phoneBox);
    zoom_->setObjectName("CBImageZoom");
    zoom_->setToolTip("Both pictures, each pixel a sharp square");
    // Each item keeps its zoom value as data; kFit is captioned "Fit", the rest "2x" and so on.
    for (int z : ZoomedPicture::kZooms)
        zoom_->addItem(z == ZoomedPicture::kFit ? QString("Fit") : QString("%1x").arg(z), z);
    zoomLabel->setBuddy(zoom_);
    zoomRow->addWidget(zoomLabel);
    zoomRow->addWidget(zoom_);
    zoomRow->addStretch();
    phoneLayout->addLayout(zoomRow);
    // One zoom for both pictures; the layout is rearranged for Fit or not before both views take
    // the new value.
    connect(zoom_, &QComboBox::currentIndexChanged, this, [this] {
        const int z = zoom_->currentData().toInt();
        ArrangeForZoom(z == ZoomedPicture::kFit);
        imageView_->SetZoom(z);
        phoneView_->SetZoom(z);
    });
    midLayout->addWidget(phoneBox);

    auto* boxes = new QGridLayout;
    QLabel* label = nullptr;
    eIndex_ = MakeLabelledEdit(middle, "EIndex", "Address (Dec):", &label);
    eIndex_->setMaxLength(16);
    boxes->addWidget(label, 0, 0);
    boxes->addWidget(eIndex_, 1, 0);
    eHex_ = MakeLabelledEdit(middle, "EHex", "Address (Hex):", &label);
    eHex_->setMaxLength(16);
    boxes->addWidget(label, 0, 1);
    boxes->addWidget(eHex_, 1, 1);
    // Each size box is an edit plus an UpDown limited to 1..maximum that starts at 128; the edits
    // start from the viewer below, and the UpDowns hold 128 until the first UpdateBoxes.
    auto sizeBox = [&](const char* name, const char* caption, const char* upDown, int maximum,
                       QLineEdit*& edit, UpDown*& ud, int column) {
        edit = MakeLabelledEdit(middle, name, caption, &label);
        edit->setMaxLength(4);
        ud = new UpDown(middle, upDown, 1, maximum, 128);
        auto* pair = new QHBoxLayout;
        pair->setSpacing(0);
        pair->addWidget(edit);
        pair->addWidget(ud);
        boxes->addWidget(label, 2, column);
        boxes->addLayout(pair, 3, column);
    };
    sizeBox("Ewidth", "Width:", "UDWidth", kMaxImageWidth, eWidth_, udWidth_, 0);
    sizeBox("Eheight", "Height:", "UDHeight", kMaxImageHeight, eHeight_, udHeight_, 1);
    midLayout->addLayout(boxes);
    connect(eIndex_, &QLineEdit::returnPressed, this, &ImagesPage::EIndexEnter);
    connect(eHex_, &QLineEdit::returnPressed, this, &ImagesPage::EHexEnter);
    connect(eWidth_, &QLineEdit::returnPressed, this, &ImagesPage::EwidthEnter);
    connect(eHeight_, &QLineEdit::returnPressed, this, &ImagesPage::EheightEnter);
    connect(udWidth_, &UpDown::Changing, this, &ImagesPage::UDWidthChanging);
    connect(udHeight_, &UpDown::Changing, this, &ImagesPage::UDHeightChanging);
    eWidth_->setText(QString::number(ws().viewer.imageWidth));
    eHeight_->setText(QString::number(ws().viewer.imageHeight));

    auto* types = new QGroupBox("Image type", middle);
    types->setObjectName("GBImageType");
    auto* typeLayout = new QGridLayout(types);
    auto* group = new QButtonGroup(types);
    const struct {
        const char* name;
        const char* caption;
        QRadioButton** button;
    } radios[] = {{"RBAuto", "Auto Type", &rbAuto_},
                  {"RBRaw", "RAW-16", &rbRaw_},
                  {"RBWbmp", "WBMP", &rbWbmp_},
                  {"RB09", "09 image", &rb09_}};
    // Two radios per row: index i goes to row i / 2, column i % 2, so Auto and RAW-16 share the
    // first row.
    int i = 0;
    for (const auto& r : radios) {
        *r.button = new QRadioButton(r.caption, types);
        (*r.button)->setObjectName(r.name);
        group->addButton(*r.button);
        typeLayout->addWidget(*r.button, i / 2, i % 2);
        ++i;
        // A new format redraws the current address at once.
        connect(*r.button, &QRadioButton::clicked, this, [this] {
            if (!Open()) return;
            DetectImageType(rbAuto_->isChecked());
            RedrawCurrent();
        });
    }
    // Checking from code does not emit clicked, so nothing is redrawn at start-up.
    rbAuto_->setChecked(true);
    midLayout->addWidget(types);
    midLayout->addStretch();
}

// Builds the right column: the search group with its results grid images09_, and the image-table
// group with images_, its buttons and its context menu. The two groups split spare height 2:3.
void ImagesPage::BuildGrids(QWidget* right) {
    auto* layout = new QVBoxLayout(right);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* findBox = new QGroupBox("Find Firmware Image Table", right);
    findBox->setObjectName("GBFindTable");
    auto* find = new QGridLayout(findBox);
    QLabel* label = nullptr;
    leImage09Addr_ = MakeLabelledEdit(findBox, "LEImage09Addr", "Start address (Hex):", &label);
    leImage09Addr_->setText("0x0");
    find->addWidget(label, 0, 0);
    find->addWidget(leImage09Addr_, 1, 0);
    auto* bFind = new QPushButton("Find 09-images...", findBox);
    bFind->setObjectName("BImageFind");
    find->addWidget(bFind, 1, 1);
    leTableAddr_ = MakeLabelledEdit(findBox, "LETableAddr", "Image Table address:", &label);
    find->addWidget(label, 2, 0);
    find->addWidget(leTableAddr_, 3, 0);
    auto* bRead = new QPushButton("Read Table", findBox);
    bRead->setObjectName("BImgReadTbl");
    find->addWidget(bRead, 3, 1);
    bImageTblFind_ = new QPushButton("Find Table", findBox);
    bImageTblFind_->setObjectName("BImageTblFind");
    bImageTblStop_ = new QPushButton("Stop Search", findBox);
    bImageTblStop_->setObjectName("BImageTblStop");
    // Find and Stop share one grid cell; BImageTblFindClick swaps which one is visible while the
    // table search runs.
    bImageTblStop_->hide();
    find->addWidget(bImageTblFind_, 4, 1);
    find->addWidget(bImageTblStop_, 4, 1);
    bar09_ = new QProgressBar(findBox);
    bar09_->setObjectName("Bar09");
    bar09_->setTextVisible(false);
    bar09_->setMaximumHeight(14);
    find->addWidget(bar09_, 4, 0);
    images09_ = new QTableWidget(findBox);
    images09_->setObjectName("Images09");
    SetupGrid(images09_, Images09GridHeaders());
    // The results grid is read-only; clicking a row or moving to one shows the picture at that
    // found address.
    images09_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    images09_->setColumnWidth(0, 110);
    find->addWidget(images09_, 5, 0, 1, 2);
    find->setColumnStretch(0, 1);
    // The grid takes the height the buttons above it leave.
    find->setRowStretch(5, 1);
    layout->addWidget(findBox, 2);
    connect(bFind, &QPushButton::clicked, this, &ImagesPage::BImageFindClick);
    connect(bRead, &QPushButton::clicked, this, &ImagesPage::BImgReadTblClick);
    connect(bImageTblFind_, &QPushButton::clicked, this, &ImagesPage::BImageTblFindClick);
    connect(bImageTblStop_, &QPushButton::clicked, this, &ImagesPage::BImageTblStopClick);
    connect(images09_, &QTableWidget::cellClicked, this, [this](int r, int) { Images09SelectCell(r); });
    // currentCellChanged also fires on column moves within a row, so only a row change reselects;
    // cellClicked covers clicking the current row again.
    connect(images09_, &QTableWidget::currentCellChanged, this, [this](int r, int, int previous, int) {
        if (r != previous && r >= 0) Images09SelectCell(r);
    });

    auto* tableBox = new QGroupBox("Image table", right);
    tableBox->setObjectName("GBImageTable");
    auto* table = new QGridLayout(tableBox);
    leImageTblName_ = MakeLabelledEdit(tableBox, "LEImageTblName", "Image name: ", &label);
    leImageTblName_->setMaxLength(64);
    table->addWidget(label, 0, 0);
    table->addWidget(leImageTblName_, 1, 0);
    auto* bAdd = new QPushButton("Add image", tableBox);
    bAdd->setObjectName("BImageAdd");
    auto* bDel = new QPushButton("Delete image", tableBox);
    bDel->setObjectName("BImageDel");
    table->addWidget(bAdd, 1, 1);
    table->addWidget(bDel, 1, 2);
    images_ = new QTableWidget(tableBox);
    images_->setObjectName("Images");
    SetupGrid(images_, ImagesGridHeaders());
    // Only column 0 can be edited, through NameDelegate, and a double click starts it.
    images_->setItemDelegate(new NameDelegate(images_));
    images_->setEditTriggers(QAbstractItemView::DoubleClicked);
    const int widths[] = {110, 85, 55, 65, 40};
    // Wide enough for the Russian header texts as well.
    for (int c = 0; c < 5; ++c)
        images_->setColumnWidth(c, std::max(widths[c], images_->horizontalHeader()->sectionSizeHint(c)));
    images_->setContextMenuPolicy(Qt::CustomContextMenu);
    table->addWidget(images_, 2, 0, 1, 3);
    table->setRowStretch(2, 1);
    auto* bSave = new QPushButton("Save table", tableBox);
    bSave->setObjectName("BImageSaveTab");
    auto* bOpen = new QPushButton("Open table", tableBox);
    bOpen->setObjectName("BImageOpenTab");
    table->addWidget(bSave, 3, 1);
    table->addWidget(bOpen, 3, 2);
    table->setColumnStretch(0, 1);
    layout->addWidget(tableBox, 3);
    connect(bAdd, &QPushButton::clicked, this, &ImagesPage::BImageAddClick);
    connect(bDel, &QPushButton::clicked, this, &ImagesPage::BImageDelClick);
    connect(bSave, &QPushButton::clicked, this, &ImagesPage::BImageSaveTabClick);
    connect(bOpen, &QPushButton::clicked, this, &ImagesPage::BImageOpenTabClick);
    connect(images_, &QTableWidget::cellClicked, this, [this](int r, int) { ShowTableRow(r); });
    connect(images_, &QTableWidget::customContextMenuRequested, this, &ImagesPage::ImagesContextMenu);
    connect(images_, &QTableWidget::itemChanged, this, &ImagesPage::ImagesItemChanged);
    // Resizing any header section makes the last column take the remaining width again.
    for (QTableWidget* grid : {images09_, images_})
        connect(grid->horizontalHeader(), &QHeaderView::sectionResized, grid,
                [grid] { StringGridMouseUp(grid); });

    popup_ = new QMenu(images_);
    popup_->setObjectName("PMImages");
    // Adds a named action that runs the callback when triggered; the names let other code find the
    // actions.
    auto add = [this](QMenu* menu, const char* name, const char* caption, std::function<void()> run) {
        auto* a = new QAction(caption, menu);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, std::move(run));
        menu->addAction(a);
        return a;
    };
    add(popup_, "MIImageDeleteSelected", "Delete Selected", [this] { BImageDelClick(); });
    add(popup_, "MIImageDeleteAll", "Delete All", [this] { MIImageDeleteAllClick(); });
    QMenu* sort = popup_->addMenu("Sort Table");
    sort->setObjectName("MIImageSortTable");
    add(sort, "MIImageSortByName", "by Name", [this] { MISortClick(ImageSortKey::kName); });
    add(sort, "MIImageSortByAddress", "by Address", [this] { MISortClick(ImageSortKey::kAddress); });
    add(sort, "MIImageSortByType", "by Type", [this] { MISortClick(ImageSortKey::kType); });
    popup_->addSeparator();
    add(popup_, "MIImageImportSearched", "Import Finded Table", [this] { MIImageImportSearchedClick(); });
    add(popup_, "MIImportAllImages", "Export All Images", [this] { MIImportAllImagesClick(); });
    popup_->addSeparator();
    // These two entries do nothing until the callbacks are set, as WireImageDialogs does.
    add(popup_, "MIImageImportExport", "Import/Export", [this] {
        if (onImportExport) onImportExport();
    });
    add(popup_, "MIImageChangeAddr", "Change Addr && Dim", [this] {
        if (onChangeAddr) onChangeAddr();
    });
}

// pos arrives in viewport coordinates, so it is mapped to global ones for the popup.
void ImagesPage::ImagesContextMenu(const QPoint& pos) {
    popup_->popup(images_->viewport()->mapToGlobal(pos));
}

bool ImagesPage::Open() const { return main_.Ws().firmwareOpen; }

int ImagesPage::CurrentImagesRow() const { return images_->currentRow(); }

void ImagesPage::RefreshPictures() {
    // "Fit" fits what is drawn: the dump's rows of the picture's width, and the picture itself
    // (each with the canvas's 1-pixel frame), not the empty canvas around them.
    const auto& v = ws().viewer;
    // For a 200 by 100 picture within the caps, the dump's content is 202 by kDumpPictureSize and
    // the phone's is 202 by 102.
    imageView_->SetContentSize(QSize(std::min(v.imageWidth, kMaxImageWidth) + 2, kDumpPictureSize));
    phoneView_->SetContentSize(
        QSize(std::min(v.imageWidth, kMaxImageWidth) + 2, std::min(v.imageHeight, kMaxImageHeight) + 2));
    imageView_->SetPixmap(ToPixmap(dump_));
    phoneView_->SetPixmap(ToPixmap(phone_));
}

// Copies the viewer into every box and into the UpDowns; UpDown::SetValue emits nothing, so no
// redraw loops back.
void ImagesPage::UpdateBoxes() {
    const auto& v = ws().viewer;
    eIndex_->setText(QString::number(v.imageAddress));
    eHex_->setText(ToQ(HexAddress(static_cast<uint32_t>(v.imageAddress))));
    eWidth_->setText(QString::number(v.imageWidth));
    eHeight_->setText(QString::number(v.imageHeight));
    udWidth_->SetValue(v.imageWidth);
    udHeight_->SetValue(v.imageHeight);
}

// Draws the RAW-16 dump at the current address and width, then copies the same pixels into the
// phone picture from (1,1) inside its frame, clipped to the chosen size and the canvas. It also
// forces the viewer type to RAW-16, so the move buttons always end in this view.
void ImagesPage::ShowRaw16Dump() {
    if (!Open()) return;
    auto& v = ws().viewer;
    DrawDump(ws().Data(), v.imageAddress, v.imageWidth, dump_);
    ClearPicture(phone_);
    for (int y = 1; y <= v.imageHeight && y < phone_.Height() - 1; ++y)
        for (int x = 1; x <= v.imageWidth && x < phone_.Width() - 1; ++x)
            phone_.SetPixel(x, y, dump_.Pixel(x, y));
    v.imageType = kImageRaw16;
    UpdateBoxes();
    RefreshPictures();
}

// Draws the address as WBMP into the phone picture only; the dump keeps what it last showed.
void ImagesPage::ShowWbmp() {
    if (!Open()) return;
    auto& v = ws().viewer;
    DrawPicture(ws().Data(), v.imageAddress, kImageWbmp, v.imageWidth, v.imageHeight, phone_);
    v.imageType = kImageWbmp;
    UpdateBoxes();
    RefreshPictures();
}

// With show false it only measures: the 09 image's stored size goes into imageDataSize and the
// type is set, but nothing is drawn and neither boxes nor pictures are refreshed. With show true,
// DrawPicture draws and returns that size.
void ImagesPage::Show09(bool show) {
    if (!Open()) return;
    auto& v = ws().viewer;
    if (show)
        v.imageDataSize =
            DrawPicture(ws().Data(), v.imageAddress, kImage09, v.imageWidth, v.imageHeight, phone_);
    else
        v.imageDataSize = StoredImageSize(ws().Data(), v.imageAddress, kImage09, v.imageWidth, v.imageHeight);
    v.imageType = kImage09;
    if (!show) return;
    UpdateBoxes();
    RefreshPictures();
}

// Redraws by the viewer's current type; any other type draws nothing.
void ImagesPage::RedrawCurrent() {
    switch (ws().viewer.imageType) {
        case kImageRaw16:
            ShowRaw16Dump();
            break;
        case kImageWbmp:
            ShowWbmp();
            break;
        case kImage09:
            Show09(true);
            break;
        default:
            break;
    }
}

// In automatic mode the firmware byte at the address picks the type, and an address outside the
// firmware leaves the type unchanged. Otherwise the checked radio decides.
void ImagesPage::DetectImageType(bool automatic) {
    auto& v = ws().viewer;
    if (automatic) {
        if (v.imageAddress >= 0 && v.imageAddress < ws().FirmwareSize())
            v.imageType = quillon::DetectImageType(ws().Data()[static_cast<size_t>(v.imageAddress)]);
    } else if (rbRaw_->isChecked()) {
        v.imageType = kImageRaw16;
    } else if (rbWbmp_->isChecked()) {
        v.imageType = kImageWbmp;
    } else if (rb09_->isChecked()) {
        v.imageType = kImage09;
    }
}

// An address outside 0..FirmwareSize()-1 is ignored and the current address is redrawn. The table
// entry is cleared after the redraw, as with every box and move handler.
void ImagesPage::SetAddressFromBox(int64_t typed) {
    auto& v = ws().viewer;
    if (typed >= 0 && typed < ws().FirmwareSize()) v.imageAddress = static_cast<int32_t>(typed);
    DetectImageType(rbAuto_->isChecked());
    RedrawCurrent();
    v.currentTableEntry = 0;
}

void ImagesPage::EIndexEnter() {
    if (!Open()) return;
    // An empty or digitless box keeps the current address; a saturated value then fails the range
    // check.
    SetAddressFromBox(DecimalOf(eIndex_->text()).value_or(ws().viewer.imageAddress));
}

void ImagesPage::EHexEnter() {
    if (!Open()) return;
    SetAddressFromBox(ParseHexAddress(FromQ(eHex_->text())));
}

void ImagesPage::EwidthEnter() {
    if (!Open()) return;
    auto& v = ws().viewer;
    int64_t w = DecimalOf(eWidth_->text()).value_or(v.imageWidth);
    // A width outside 1..kMaxImageWidth, such as 0, keeps the old width, and UpdateBoxes puts it
    // back into the box.
    if (w >= 1 && w <= kMaxImageWidth) v.imageWidth = static_cast<int32_t>(w);
    RedrawCurrent();
    UpdateBoxes();  // an ignored value does not stay in the box
    v.currentTableEntry = 0;
}

void ImagesPage::EheightEnter() {
    if (!Open()) return;
    auto& v = ws().viewer;
    int64_t h = DecimalOf(eHeight_->text()).value_or(v.imageHeight);
    if (h >= 1 && h <= kMaxImageHeight) v.imageHeight = static_cast<int32_t>(h);
    RedrawCurrent();
    UpdateBoxes();
    v.currentTableEntry = 0;
}

// The UpDown has already clamped value to 1..maximum, so it is taken without another check.
void ImagesPage::UDWidthChanging(int value) {
    if (!Open()) return;
    ws().viewer.imageWidth = value;
    eWidth_->setText(QString::number(value));
    RedrawCurrent();
    ws().viewer.currentTableEntry = 0;
}

void ImagesPage::UDHeightChanging(int value) {
    if (!Open()) return;
    ws().viewer.imageHeight = value;
    eHeight_->setText(QString::number(value));
    RedrawCurrent();
    ws().viewer.currentTableEntry = 0;
}

// MoveImageAddress gives the moved address for the tag within the firmware, or a message number
// when the move is refused, in which case the address stays. Either way the view switches to the
// RAW-16 dump.
void ImagesPage::BImageUpClick(int tag) {
    if (!Open()) return;
    auto& v = ws().viewer;
    MoveOutcome m = MoveImageAddress(tag, v.imageAddress, v.imageWidth, ws().FirmwareSize());
    if (m.message)
        prompts().Warning(main_.Msg(m.message));
    else
        v.imageAddress = static_cast<int32_t>(m.address);
    v.currentTableEntry = 0;
    ShowRaw16Dump();
}

// The pointer position is mapped through the zoom to a picture pixel and shown with its colour;
// positions off the canvas leave the readouts as they were. The event always goes on to Page.
bool ImagesPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == phoneIm_ && event->type() == QEvent::MouseMove) {
        const QPoint p = phoneView_->ToPicturePixel(static_cast<QMouseEvent*>(event)->position());
        if (phone_.Contains(p.x(), p.y())) {
            Rgb c = phone_.Color(p.x(), p.y());
            eMove_->setText(QString("x: %1  y: %2").arg(p.x()).arg(p.y()));
            eColor_->setText(QString("r: %1  g: %2  b: %3").arg(c.r).arg(c.g).arg(c.b));
        }
    }
    return Page::eventFilter(watched, event);
}

// A new firmware drops the found list and repaints both grids; the dump is drawn only when tab 0,
// this page, is current.
void ImagesPage::FirmwareOpened() {
    found_.clear();
    PaintFound();
    ImageTableChanged();
    if (main_.Tabs()->currentIndex() == 0) ShowRaw16Dump();
}

// On any tab change the address boxes and the phone picture are emptied; the dump pixmap is
// refreshed unchanged.
void ImagesPage::AnyTabChanged() {
    eHex_->clear();
    eIndex_->clear();
    ClearPicture(phone_);
    RefreshPictures();
}

// The start address is normalised and written back before the scan, so the box shows what was
// used. A scan with too many results warns and keeps the previous list; otherwise found_ is
// replaced by the accepted addresses, without dimensions and with table entry 0.
void ImagesPage::BImageFindClick() {
    if (!Open()) return;
    bar09_->setValue(0);
    const std::string start = NormalizeHexText(FromQ(leImage09Addr_->text()));
    leImage09Addr_->setText(ToQ(start));
    AppProgress progress(bar09_, ws());
    Scan09Result result = Scan09(ws().Data(), ParseHexAddress(start), progress);
    if (result.tooMany) {
        prompts().Warning(main_.Msg(13));
        return;
    }
    found_.clear();
    for (uint32_t a : result.accepted) found_.push_back({a, std::nullopt, 0});
    PaintFound();
    prompts().Information(main_.Msg(9));
}

// Rows are sized to the list after ClearGrid, so an empty list leaves the single empty row. A
// found image without dimensions leaves its second cell empty.
void ImagesPage::PaintFound() {
    ClearGrid(images09_);
    if (found_.empty()) return;
    images09_->setRowCount(static_cast<int>(found_.size()));
    for (int r = 0; r < static_cast<int>(found_.size()); ++r) {
        const FoundImage& f = found_[static_cast<size_t>(r)];
        SetCell(images09_, r, 0, ToQ(HexAddress(f.address)));
        SetCell(images09_, r, 1,
                f.dimension ? ToQ(DimensionText(f.dimension->width, f.dimension->height)) : QString());
    }
}

// Rebuilds images_ from the table model. painting_ stays true throughout, so these SetCell calls
// are not taken as user renames by ImagesItemChanged.
void ImagesPage::ImageTableChanged() {
    const auto& rows = ws().imageTable.Rows();
    painting_ = true;
    // Emptying the grid resets its current row, which the next command on the table needs.
    const int current = images_->currentRow(), column = std::max(0, images_->currentColumn());
    images_->clearContents();
    images_->setRowCount(std::max(1, static_cast<int>(rows.size())));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const ImageTableRow& row = rows[static_cast<size_t>(r)];
        const std::string cells[] = {row.name,        row.AddressText(), row.SizeText(), row.DimensionText(),
                                     row.ColorText(), row.TypeText()};
        for (int c = 0; c < 6; ++c) SetCell(images_, r, c, ToQ(cells[c]));
        bool pending = false;
        // A row is marked pending when some journal image change starts at the row's address and
        // ChangesPendingAt holds for it with the row's size; rows without an address are never
        // marked.
        for (const ImageChange& change : ws().journal.Images())
            pending = pending || (row.address && static_cast<uint32_t>(change.address) == *row.address &&
                                  ChangesPendingAt(change.address, row.size));
        MarkGridRow(images_, r, pending);
    }
    // The old current row is restored, clamped to the last row: with five rows and row 4 current,
    // after a delete row 3 is current.
    if (current >= 0 && !rows.empty())
        images_->setCurrentCell(std::min(current, static_cast<int>(rows.size()) - 1), column);
    painting_ = false;
}

// Only edits of column 0 made outside painting rename the model row; grid row r is model row r, as
// ImageTableChanged lays them out in order.
void ImagesPage::ImagesItemChanged(QTableWidgetItem* item) {
    if (painting_ || !item || item->column() != 0) return;
    ws().imageTable.Rename(static_cast<size_t>(item->row()), FromQ(item->text()));
}

// Clears the table address box and the table entries of all found images before searching. The
// search uses the shared cursor, the model's image settings and its start address; a negative
// result means no table was found.
void ImagesPage::BImageTblFindClick() {
    if (!Open()) return;
    leTableAddr_->clear();
    for (FoundImage& f : found_) f.tableEntry = 0;
    bImageTblFind_->hide();
    bImageTblStop_->show();
    AppProgress progress(bar09_, ws());
    const auto& m = ws().model;
    int64_t table = FindImageTable(ws().Data(), ws().searchCursor, m.images, m.startAddr, progress);
    bImageTblFind_->show();
    bImageTblStop_->hide();
    if (table >= 0) {
        leTableAddr_->setText(ToQ(HexAddress(static_cast<uint32_t>(table))));
        prompts().Information(main_.Msg(9));
    } else {
        prompts().Warning(main_.Msg(16));
    }
}

// Sets the workspace's stop flag; the button is shown only while BImageTblFindClick runs.
void ImagesPage::BImageTblStopClick() {
    if (Open()) ws().stopSearch = true;
}

// Reads the table at the hex address in the box and replaces found_ with its entries. An address
// past the firmware's size is refused with a warning; a read cut at kMaxImageTableEntries warns
// with that limit.
void ImagesPage::BImgReadTblClick() {
    if (!Open() || leTableAddr_->text().isEmpty()) return;
    const std::string text = NormalizeHexText(FromQ(leTableAddr_->text()));
    leTableAddr_->setText(ToQ(text));
    const uint32_t address = ParseHexAddress(text);
    if (address > ws().FirmwareSize()) {
        prompts().Warning(main_.Msg(3));
        return;
    }
    // A picture a pending record moved is listed where its entry will point.
    ImageTableRead read = ReadPendingImageTable(ws().Data(), ws().journal, ws().model.javaNameLen, address);
    found_ = FoundImagesOf(read.entries);
    PaintFound();
    if (read.truncated) prompts().Warning(main_.Msg(140).arg(kMaxImageTableEntries));
}

// Takes a table's width and height for the viewer, each side only when it fits the viewer's range.
void ImagesPage::TakeDimension(ImageDimension d) {
    auto& v = ws().viewer;
    // Sides are checked apart: a height of 0 keeps the current height while a valid width is still
    // taken.
    if (d.width >= 1 && d.width <= kMaxImageWidth) v.imageWidth = d.width;
    if (d.height >= 1 && d.height <= kMaxImageHeight) v.imageHeight = d.height;
}

// Moves the viewer to a found image, takes its dimensions when the list has them, picks the type
// and draws. Unlike the box handlers it then sets the current table entry from the found image
// instead of 0, so Add image links the new row to that entry.
void ImagesPage::Images09SelectCell(int row) {
    if (!Open() || row < 0 || row >= static_cast<int>(found_.size())) return;
    const FoundImage& f = found_[static_cast<size_t>(row)];
    auto& v = ws().viewer;
    v.imageAddress = static_cast<int32_t>(f.address);
    if (f.dimension) TakeDimension(*f.dimension);
    DetectImageType(rbAuto_->isChecked());
    switch (v.imageType) {
        case kImageRaw16:
            ShowRaw16Dump();
            break;
        case kImageWbmp:
            ShowWbmp();
            break;
        case kImage09:
            Show09(true);
            break;
        default:
            break;
    }
    v.currentTableEntry = f.tableEntry;
}

// Appends the viewed picture under the typed name. A 09 image takes the size measured when it was
// drawn; other types are measured now from the firmware. A row AppendUnique refuses gives a
// warning, and the name box is cleared either way, but not when the name was empty.
void ImagesPage::BImageAddClick() {
    if (!Open()) return;
    const QString name = leImageTblName_->text();
    if (name.isEmpty()) {
        prompts().Warning(main_.Msg(6));
        return;
    }
    const auto& v = ws().viewer;
    ImageTableRow row;
    row.name = FromQ(name);
    row.address = static_cast<uint32_t>(v.imageAddress);
    row.size = v.imageType == kImage09
                   ? v.imageDataSize
                   : StoredImageSize(ws().Data(), v.imageAddress, v.imageType, v.imageWidth, v.imageHeight);
    row.dimension = ImageDimension{v.imageWidth, v.imageHeight};
    row.type = v.imageType;
    row.tableEntry = v.currentTableEntry;
    if (ws().imageTable.AppendUnique(std::move(row)))
        ImageTableChanged();
    else
        prompts().Warning(main_.Msg(5));
    leImageTblName_->clear();
}

// Rows without an address do nothing, and a row without dimensions only moves the viewer's address
// without drawing. Otherwise the row's type picks the drawing, any type other than RAW-16 and WBMP
// drawn as 09, and a pending replacement is drawn over it.
void ImagesPage::ShowTableRow(int index) {
    if (!Open() || index < 0) return;
    const ImageTableRow* row = ws().imageTable.Row(static_cast<size_t>(index));
    if (!row || !row->address) return;
    auto& v = ws().viewer;
    v.imageAddress = static_cast<int32_t>(*row->address);
    if (!row->dimension) return;
    TakeDimension(*row->dimension);
    if (row->type == kImageRaw16) {
        ShowRaw16Dump();
    } else if (row->type == kImageWbmp) {
        ShowWbmp();
    } else {
        Show09(true);
    }
    ShowPendingPicture();
    // For 09 images the measured size replaces the row's stored size, in the model and directly in
    // the cell; painting_ keeps that cell write from being taken as a rename.
    if (v.imageType == kImage09) {
        ws().imageTable.SetSize(static_cast<size_t>(index), v.imageDataSize);
        painting_ = true;
        SetCell(images_, index, 2, QString::number(v.imageDataSize));
        painting_ = false;
    }
    v.currentTableEntry = row->tableEntry;
}

// When the journal holds a replacement for the viewed address, it is drawn from its own bytes at
// offset 0 into the phone picture with the viewer's type and size; for a 09 image its size becomes
// the viewer's data size. The dump keeps the firmware's bytes.
void ImagesPage::ShowPendingPicture() {
    auto& v = ws().viewer;
    auto pending = PendingPicture(ws().journal, static_cast<uint32_t>(v.imageAddress));
    if (!pending) return;
    const int32_t size = DrawPicture(*pending, 0, v.imageType, v.imageWidth, v.imageHeight, phone_);
    if (v.imageType == kImage09) v.imageDataSize = size;
    RefreshPictures();
}

// Deletes the model row at the grid's current row; grid and model rows match one to one.
void ImagesPage::BImageDelClick() {
    if (!Open()) return;
    int row = images_->currentRow();
    if (row < 0) return;
    ws().imageTable.Delete(static_cast<size_t>(row));
    ImageTableChanged();
}

void ImagesPage::MIImageDeleteAllClick() {
    if (!Open()) return;
    ws().imageTable.Clear();
    ImageTableChanged();
}

void ImagesPage::MISortClick(ImageSortKey key) {
    if (!Open()) return;
    ws().imageTable.Sort(key);
    ImageTableChanged();
}

// nullopt under Auto; otherwise the checked radio's type, or the viewer's type when no radio is
// checked.
std::optional<int> ImagesPage::ChosenType() {
    if (rbAuto_->isChecked()) return std::nullopt;
    if (rbRaw_->isChecked()) return kImageRaw16;
    if (rbWbmp_->isChecked()) return kImageWbmp;
    if (rb09_->isChecked()) return kImage09;
    return ws().viewer.imageType;
}

// Passes the viewer's size and the chosen type to ImportFoundImages and appends every row it
// returns, then repaints the grid once.
void ImagesPage::MIImageImportSearchedClick() {
    if (!Open()) return;
    const auto& v = ws().viewer;
    const ImageDimension fallback{v.imageWidth, v.imageHeight};
    const std::optional<int> type = ChosenType();
    for (ImageTableRow& row : ImportFoundImages(ws().Data(), ws().journal, found_, fallback, type))
        ws().imageTable.Append(std::move(row));
    ImageTableChanged();
}

// Exports each row's picture as the chosen name without its last four characters, plus the 1-based
// row number and the extension: choosing "pics.png" writes pics1.png, pics2.png and so on. Each
// row is shown with ShowTableRow and saved from the phone canvas at (1,1), inside its frame, while
// both pictures are hidden. Rows left out and failed saves are reported together at the end.
void ImagesPage::MIImportAllImagesClick() {
    if (!Open()) return;
    const QString chosen = prompts().SaveFile("BMP file|*.bmp|PNG file|*.png");
    if (chosen.isEmpty()) return;
    const QString stem = chosen.left(chosen.size() - 4);
    const QString ext = chosen.endsWith(".png", Qt::CaseInsensitive) ? ".png" : ".bmp";
    const ImageTableModel& table = ws().imageTable;
    QProgressBar* bar = main_.StatusProgress();
    AppProgress progress(bar, ws());
    bar->show();
    progress.Begin(static_cast<int64_t>(table.Count()));
    image_->hide();
    phoneIm_->hide();
    QStringList failed, leftOut;
    for (size_t r = 0; r < table.Count(); ++r) {
        const ImageTableRow& row = *table.Row(r);
        const QString file = stem + QString::number(r + 1) + ext;
        // An existing file is asked about each time; declining skips the row without advancing the
        // progress.
        if (QFileInfo::exists(file) && !prompts().Question(main_.Msg(4))) continue;
        // Rows without an address or a size show nothing when clicked either.
        if (!row.address || !row.dimension) continue;
        // A row that cannot be drawn within the firmware is listed with its 1-based number, name
        // and reason instead of being shown.
        if (std::string why = WhyNotDrawable(row, ws().FirmwareSize()); !why.empty()) {
            leftOut << QString("%1 %2: %3").arg(r + 1).arg(ToQ(row.name), Utf8ToQ(why));
            continue;
        }
        ShowTableRow(static_cast<int>(r));
        const auto& v = ws().viewer;
        std::string why = SavePicture(phone_, 1, 1, v.imageWidth, v.imageHeight, QToUtf8(file));
        if (!why.empty()) failed << file + ": " + Utf8ToQ(why);
        progress.Advance(1);
        progress.Proceed();
    }
    bar->hide();
    image_->show();
    phoneIm_->show();
    if (!leftOut.isEmpty()) prompts().Warning(main_.Msg(143) + "\n" + leftOut.join('\n'));
    if (!failed.isEmpty()) prompts().Warning(main_.Msg(99) + "\n" + failed.join('\n'));
}

// MayReplace decides on an existing file before anything is written. A write error names the file
// and the reason; success shows the path with native separators.
void ImagesPage::BImageSaveTabClick() {
    if (!Open()) return;
    const QString file = prompts().SaveFile(kTableFilter);
    if (file.isEmpty()) return;
    if (!MayReplace(file)) return;
    std::string why = WriteWholeFile(QToUtf8(file), ws().imageTable.ToText());
    if (!why.empty())
        prompts().Warning(main_.Msg(100).arg(file, Utf8ToQ(why)));
    else
        main_.ShowResult(main_.Msg(501).arg(QDir::toNativeSeparators(file)));
}

// An unreadable file warns and leaves the table unchanged; otherwise LoadImageTableFile fills the
// table from the text and the grid is repainted.
void ImagesPage::BImageOpenTabClick() {
    if (!Open()) return;
    const QString file = prompts().OpenFile(kTableFilter);
    if (file.isEmpty()) return;
    auto text = ReadWholeFile(QToUtf8(file));
    if (!text) {
        prompts().Warning(main_.Msg(101).arg(file));
        return;
    }
    LoadImageTableFile(ws(), *text);
    ImageTableChanged();
}

}  // namespace quillon
