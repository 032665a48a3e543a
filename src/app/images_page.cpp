#include "app/images_page.h"

#include <QAction>
#include <QButtonGroup>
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
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "app/app_progress.h"
#include "app/grid.h"
#include "app/main_window.h"
#include "app/textconv.h"
#include "core/lines.h"
#include "core/messages.h"
#include "core/text.h"
#include "core/workspace.h"
#include "imageio/imagefile.h"
#include "images/codecs.h"
#include "images/image_table.h"
#include "images/viewer.h"

namespace quillon {

namespace {
const char* const kTableFilter = "Table (*.txt)|*.txt|All files|*.*";

QPixmap ToPixmap(const Bitmap& b) {
    QImage image(reinterpret_cast<const uchar*>(b.Pixels().data()), b.Width(), b.Height(), b.Width() * 4,
                 QImage::Format_RGB32);
    return QPixmap::fromImage(image.copy());
}

// Decimal box text: digits only; nullopt for an empty box. Saturates instead of wrapping.
std::optional<int64_t> DecimalOf(const QString& text) {
    std::string digits = KeepDigits(FromQ(text));
    if (digits.empty()) return std::nullopt;
    int64_t v = 0;
    for (char c : digits) v = v > (INT64_MAX - 9) / 10 ? INT64_MAX : v * 10 + (c - '0');
    return v;
}

QString DimensionOf(int w, int h) { return ToQ(DimensionText(w, h)); }

// The name column is edited in place; an empty text keeps the old name.
class NameDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        if (index.column() != 0) return nullptr;
        auto* edit = new QLineEdit(parent);
        edit->setObjectName("EImages");
        edit->setMaxLength(64);
        (void)option;
        return edit;
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* edit = static_cast<QLineEdit*>(editor);
        if (!edit->text().isEmpty()) model->setData(index, edit->text());
    }
};
}  // namespace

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

void UpDown::SetValue(int value) { value_ = std::clamp(value, minimum_, maximum_); }

void UpDown::StepBy(int steps) {
    int v = std::clamp(value_ + steps, minimum_, maximum_);
    if (v == value_) return;
    value_ = v;
    emit Changing(v);
}

ImagesPage::ImagesPage(MainWindow& main) : Page(main, "TSImages") {
    PreparePicture(dump_, kDumpPictureSize, kDumpPictureSize);
    PreparePicture(phone_, kPhoneDisplayWidth, kPhoneDisplayHeight);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    auto* left = new QWidget(this);
    auto* middle = new QWidget(this);
    auto* right = new QWidget(this);
    BuildViewer(left, middle);
    BuildGrids(right);
    row->addWidget(left, 0, Qt::AlignTop);
    row->addWidget(middle, 0, Qt::AlignTop);
    row->addWidget(right, 1);
    RefreshPictures();
}

void ImagesPage::BuildViewer(QWidget* left, QWidget* middle) {
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* dumpBox = new QGroupBox("Firmware Dump", left);
    dumpBox->setObjectName("GBDump");
    auto* dumpLayout = new QVBoxLayout(dumpBox);
    image_ = new QLabel(dumpBox);
    image_->setObjectName("Image");
    image_->setFixedSize(kDumpPictureSize, kDumpPictureSize);
    image_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    dumpLayout->addWidget(image_);
    leftLayout->addWidget(dumpBox);

    auto* moves = new QGridLayout;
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
    phoneIm_ = new QLabel(phoneBox);
    phoneIm_->setObjectName("PhoneIm");
    phoneIm_->setFixedSize(kPhoneDisplayWidth, kPhoneDisplayHeight);
    phoneIm_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    phoneIm_->setMouseTracking(true);
    phoneIm_->installEventFilter(this);
    phoneLayout->addWidget(phoneIm_);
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
    rbAuto_->setChecked(true);
    midLayout->addWidget(types);
    midLayout->addStretch();
}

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
    images09_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    images09_->setColumnWidth(0, 110);
    find->addWidget(images09_, 5, 0, 1, 2);
    find->setColumnStretch(0, 1);
    layout->addWidget(findBox, 2);
    connect(bFind, &QPushButton::clicked, this, &ImagesPage::BImageFindClick);
    connect(bRead, &QPushButton::clicked, this, &ImagesPage::BImgReadTblClick);
    connect(bImageTblFind_, &QPushButton::clicked, this, &ImagesPage::BImageTblFindClick);
    connect(bImageTblStop_, &QPushButton::clicked, this, &ImagesPage::BImageTblStopClick);
    connect(images09_, &QTableWidget::cellClicked, this, [this](int r, int) { Images09SelectCell(r); });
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
    images_->setItemDelegate(new NameDelegate(images_));
    images_->setEditTriggers(QAbstractItemView::DoubleClicked);
    const int widths[] = {110, 85, 55, 65, 40};
    // Wide enough for the Russian header texts as well.
    for (int c = 0; c < 5; ++c)
        images_->setColumnWidth(c, std::max(widths[c], images_->horizontalHeader()->sectionSizeHint(c)));
    images_->setContextMenuPolicy(Qt::CustomContextMenu);
    table->addWidget(images_, 2, 0, 1, 3);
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
    for (QTableWidget* grid : {images09_, images_})
        connect(grid->horizontalHeader(), &QHeaderView::sectionResized, grid,
                [grid] { StringGridMouseUp(grid); });

    popup_ = new QMenu(images_);
    popup_->setObjectName("PMImages");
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
    add(sort, "MIImageSortByName", "by Name", [this] { MISortClick(0); });
    add(sort, "MIImageSortByAddress", "by Address", [this] { MISortClick(1); });
    add(sort, "MIImageSortByType", "by Type", [this] { MISortClick(2); });
    popup_->addSeparator();
    add(popup_, "MIImageImportSearched", "Import Finded Table", [this] { MIImageImportSearchedClick(); });
    add(popup_, "MIImportAllImages", "Export All Images", [this] { MIImportAllImagesClick(); });
    popup_->addSeparator();
    add(popup_, "MIImageImportExport", "Import/Export", [this] {
        if (onImportExport) onImportExport();
    });
    add(popup_, "MIImageChangeAddr", "Change Addr && Dim", [this] {
        if (onChangeAddr) onChangeAddr();
    });
}

void ImagesPage::ImagesContextMenu(const QPoint& pos) {
    popup_->popup(images_->viewport()->mapToGlobal(pos));
}

bool ImagesPage::Open() const { return main_.Ws().firmwareOpen; }

int ImagesPage::CurrentImagesRow() const { return images_->currentRow(); }

void ImagesPage::RefreshPictures() {
    image_->setPixmap(ToPixmap(dump_));
    phoneIm_->setPixmap(ToPixmap(phone_));
}

void ImagesPage::UpdateBoxes() {
    const auto& v = ws().viewer;
    eIndex_->setText(QString::number(v.imageAddress));
    eHex_->setText(ToQ(HexAddress(static_cast<uint32_t>(v.imageAddress))));
    eWidth_->setText(QString::number(v.imageWidth));
    eHeight_->setText(QString::number(v.imageHeight));
    udWidth_->SetValue(v.imageWidth);
    udHeight_->SetValue(v.imageHeight);
}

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

void ImagesPage::ShowWbmp() {
    if (!Open()) return;
    auto& v = ws().viewer;
    DrawPicture(ws().Data(), v.imageAddress, kImageWbmp, v.imageWidth, v.imageHeight, phone_);
    v.imageType = kImageWbmp;
    UpdateBoxes();
    RefreshPictures();
}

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

void ImagesPage::SetAddressFromBox(int64_t typed) {
    auto& v = ws().viewer;
    if (typed >= 0 && typed < ws().FirmwareSize()) v.imageAddress = static_cast<int32_t>(typed);
    DetectImageType(rbAuto_->isChecked());
    RedrawCurrent();
    v.currentTableEntry = 0;
}

void ImagesPage::EIndexEnter() {
    if (!Open()) return;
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

bool ImagesPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == phoneIm_ && event->type() == QEvent::MouseMove) {
        QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (phone_.Contains(p.x(), p.y())) {
            Rgb c = phone_.Color(p.x(), p.y());
            eMove_->setText(QString("x: %1  y: %2").arg(p.x()).arg(p.y()));
            eColor_->setText(QString("r: %1  g: %2  b: %3").arg(c.r).arg(c.g).arg(c.b));
        }
    }
    return Page::eventFilter(watched, event);
}

void ImagesPage::FirmwareOpened() {
    ClearGrid(images09_);
    ClearGrid(images_);
    if (main_.Tabs()->currentIndex() == 0) ShowRaw16Dump();
}

void ImagesPage::AnyTabChanged() {
    eHex_->clear();
    eIndex_->clear();
    ClearPicture(phone_);
    RefreshPictures();
}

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
    ClearGrid(images09_);
    for (uint32_t a : result.accepted) {
        // Scan rows leave column 1 empty, which AppendGridRow would take for a row to reuse.
        int r = GridIsEmpty(images09_) ? 0 : images09_->rowCount();
        images09_->setRowCount(std::max(1, r + 1));
        SetCell(images09_, r, 0, ToQ(HexAddress(a)));
        SetRowData(images09_, r, 0u);
    }
    prompts().Information(main_.Msg(9));
}

void ImagesPage::BImageTblFindClick() {
    if (!Open()) return;
    leTableAddr_->clear();
    for (int r = 0; r < images09_->rowCount(); ++r)
        if (RowData(images09_, r).isValid()) SetRowData(images09_, r, 0u);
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

void ImagesPage::BImageTblStopClick() {
    if (Open()) ws().stopSearch = true;
}

void ImagesPage::BImgReadTblClick() {
    if (!Open() || leTableAddr_->text().isEmpty()) return;
    const std::string text = NormalizeHexText(FromQ(leTableAddr_->text()));
    leTableAddr_->setText(ToQ(text));
    const uint32_t address = ParseHexAddress(text);
    if (address > ws().FirmwareSize()) {
        prompts().Warning(main_.Msg(3));
        return;
    }
    ClearGrid(images09_);
    for (const auto& e : ReadImageTable(ws().Data(), address)) {
        int r = AppendGridRow(images09_, false);
        SetCell(images09_, r, 0, ToQ(HexAddress(e.address)));
        SetCell(images09_, r, 1, DimensionOf(e.width, e.height));
        SetRowData(images09_, r, e.entryOffset);
    }
}

// Takes a table's width*height for the viewer when it fits the viewer's ranges.
bool ImagesPage::TakeDimension(const QString& text) {
    auto d = ParseDimension(FromQ(text));
    if (!d) return false;
    auto& v = ws().viewer;
    if (d->first >= 1 && d->first <= kMaxImageWidth) v.imageWidth = d->first;
    if (d->second >= 1 && d->second <= kMaxImageHeight) v.imageHeight = d->second;
    return true;
}

void ImagesPage::Images09SelectCell(int row) {
    if (!Open() || row < 0) return;
    const QString address = Cell(images09_, row, 0);
    if (address.isEmpty()) return;
    auto& v = ws().viewer;
    v.imageAddress = static_cast<int32_t>(ParseHexAddress(FromQ(address)));
    TakeDimension(Cell(images09_, row, 1));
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
    v.currentTableEntry = RowData(images09_, row).toUInt();
}

void ImagesPage::BImageAddClick() {
    if (!Open()) return;
    const QString name = leImageTblName_->text();
    if (name.isEmpty()) {
        prompts().Warning(main_.Msg(6));
        return;
    }
    const auto& v = ws().viewer;
    const QString address = ToQ(HexAddress(static_cast<uint32_t>(v.imageAddress)));
    bool duplicate = false;
    for (int r = 0; r < images_->rowCount() && !duplicate; ++r) duplicate = Cell(images_, r, 1) == address;
    if (duplicate) {
        prompts().Warning(main_.Msg(5));
    } else {
        int r = AppendGridRow(images_, false);
        int32_t size = v.imageType == kImage09 ? v.imageDataSize
                                               : StoredImageSize(ws().Data(), v.imageAddress, v.imageType,
                                                                 v.imageWidth, v.imageHeight);
        SetCell(images_, r, 0, name);
        SetCell(images_, r, 1, address);
        SetCell(images_, r, 2, QString::number(size));
        SetCell(images_, r, 3, DimensionOf(v.imageWidth, v.imageHeight));
        SetCell(images_, r, 4, ToQ(ColorDepthText(v.imageType)));
        SetCell(images_, r, 5, ToQ(ImageTypeName(v.imageType)));
        SetRowData(images_, r, v.currentTableEntry);
    }
    leImageTblName_->clear();
}

void ImagesPage::ShowTableRow(int row) {
    if (!Open() || row < 0 || row >= images_->rowCount()) return;
    const QString address = Cell(images_, row, 1);
    if (address.isEmpty()) return;
    auto& v = ws().viewer;
    v.imageAddress = static_cast<int32_t>(ParseHexAddress(FromQ(address)));
    if (!TakeDimension(Cell(images_, row, 3))) return;
    const QString type = Cell(images_, row, 5);
    if (type == "RAW-16") {
        ShowRaw16Dump();
    } else if (type == "WBMP") {
        ShowWbmp();
    } else {
        Show09(true);
        SetCell(images_, row, 2, QString::number(v.imageDataSize));
    }
    v.currentTableEntry = RowData(images_, row).toUInt();
}

void ImagesPage::BImageDelClick() {
    if (!Open()) return;
    int row = images_->currentRow();
    if (row >= 0) DeleteGridRow(images_, row);
}

void ImagesPage::MIImageDeleteAllClick() {
    if (Open()) ClearGrid(images_);
}

void ImagesPage::MISortClick(int how) {
    if (!Open()) return;
    if (how == 0) SortGridByText(images_, 0);
    if (how == 2) SortGridByText(images_, 5);
    if (how == 1) {
        QString bad;
        if (!SortGridByNumber(images_, 1, &bad))
            prompts().Warning(QString("'%1' is not a valid address.").arg(bad));
    }
}

void ImagesPage::MIImageImportSearchedClick() {
    if (!Open()) return;
    auto& v = ws().viewer;
    for (int r = 0; r < images09_->rowCount(); ++r) {
        const QString address = Cell(images09_, r, 0);
        if (address.isEmpty()) break;
        const QString dimension = Cell(images09_, r, 1);
        v.imageAddress = static_cast<int32_t>(ParseHexAddress(FromQ(address)));
        TakeDimension(dimension);
        DetectImageType(rbAuto_->isChecked());
        int32_t size;
        if (v.imageType == kImage09) {
            Show09(false);
            size = v.imageDataSize;
        } else {
            size = StoredImageSize(ws().Data(), v.imageAddress, v.imageType, v.imageWidth, v.imageHeight);
        }
        int row = AppendGridRow(images_, false);
        SetCell(images_, row, 0, QString("Image_%1").arg(r + 1));
        SetCell(images_, row, 1, address);
        SetCell(images_, row, 2, QString::number(size));
        SetCell(images_, row, 3, dimension);
        SetCell(images_, row, 4, ToQ(ColorDepthText(v.imageType)));
        SetCell(images_, row, 5, ToQ(ImageTypeName(v.imageType)));
        SetRowData(images_, row, RowData(images09_, r).toUInt());
    }
}

void ImagesPage::MIImportAllImagesClick() {
    if (!Open()) return;
    const QString chosen = prompts().SaveFile("BMP file|*.bmp|PNG file|*.png");
    if (chosen.isEmpty()) return;
    const QString stem = chosen.left(chosen.size() - 4);
    const QString ext = chosen.endsWith(".png", Qt::CaseInsensitive) ? ".png" : ".bmp";
    QProgressBar* bar = main_.StatusProgress();
    AppProgress progress(bar, ws());
    bar->show();
    progress.Begin(images_->rowCount());
    image_->hide();
    phoneIm_->hide();
    QStringList failed;
    for (int r = 0; r < images_->rowCount(); ++r) {
        const QString file = stem + QString::number(r + 1) + ext;
        if (QFileInfo::exists(file) && !prompts().Question(main_.Msg(4))) continue;
        if (Cell(images_, r, 1).isEmpty() || !ParseDimension(FromQ(Cell(images_, r, 3)))) continue;
        ShowTableRow(r);
        const auto& v = ws().viewer;
        std::string why = SavePicture(phone_, 1, 1, v.imageWidth, v.imageHeight, QToUtf8(file));
        if (!why.empty()) failed << file + ": " + Utf8ToQ(why);
        progress.Advance(1);
        progress.Proceed();
    }
    bar->hide();
    image_->show();
    phoneIm_->show();
    if (!failed.isEmpty()) prompts().Warning("Could not write:\n" + failed.join('\n'));
}

void ImagesPage::BImageSaveTabClick() {
    if (!Open()) return;
    const QString file = prompts().SaveFile(kTableFilter);
    if (file.isEmpty()) return;
    if (QFileInfo::exists(file) && !prompts().Question(main_.Msg(4))) return;
    std::vector<ImageTableRow> rows;
    for (int r = 0; r < GridDataRows(images_); ++r) {
        ImageTableRow row;
        std::string* columns[] = {&row.name, &row.address, &row.size, &row.dimension, &row.color, &row.type};
        for (int c = 0; c < 6; ++c) *columns[c] = FromQ(Cell(images_, r, c));
        row.tableEntry = RowData(images_, r).toUInt();
        rows.push_back(std::move(row));
    }
    std::string why = WriteWholeFile(QToUtf8(file), WriteImageTableText(rows));
    if (!why.empty()) prompts().Warning("Could not write " + file + ": " + Utf8ToQ(why));
}

void ImagesPage::BImageOpenTabClick() {
    if (!Open()) return;
    const QString file = prompts().OpenFile(kTableFilter);
    if (file.isEmpty()) return;
    auto text = ReadWholeFile(QToUtf8(file));
    if (!text) {
        prompts().Warning("Could not read " + file);
        return;
    }
    ClearGrid(images_);
    for (const auto& row : ReadImageTableText(*text)) {
        int r = AppendGridRow(images_, false);
        // A row without an address would be reused by the next append; keep every row of the file.
        if (!Cell(images_, r, 0).isEmpty()) {
            images_->setRowCount(r + 2);
            ++r;
        }
        const std::string* columns[] = {&row.name,      &row.address, &row.size,
                                        &row.dimension, &row.color,   &row.type};
        for (int c = 0; c < 6; ++c) SetCell(images_, r, c, ToQ(*columns[c]));
        SetRowData(images_, r, row.tableEntry);
    }
}

}  // namespace quillon
