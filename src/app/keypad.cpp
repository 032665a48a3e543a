/*
 * Draws the phone keypad picture and runs the key widgets placed over it. KeypadKeys holds the
 * fixed table of 24 keys. DrawKeypad paints every key that falls inside the picture onto one
 * pixmap, in a normal or a lit colour set. Each KeypadKey then copies its own rectangle of such a
 * picture through ShowPart and paints that copy. Keys lying left of the picture paint a rounded
 * button and their label themselves, and every key only reports presses and releases as signals
 * that carry the key.
 */
#include "app/keypad.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quillon {

// The rects are in the keyboard group's coordinates, the same ones KeypadKey uses for its
// geometry. The two keys tagged 'U' and 'D' sit left of the picture's origin.
const std::array<KeypadKeyPlace, 24>& KeypadKeys() {
    static const std::array<KeypadKeyPlace, 24> keys = {{
        {"Button17", {56, 21, 40, 38}, '[', ""},         {"Button20", {196, 21, 40, 38}, ']', ""},
        {"Button19", {128, 22, 36, 20}, '^', ""},        {"Button14", {105, 42, 24, 25}, '<', ""},
        {"Button22", {130, 42, 33, 31}, 0, "OK"},        {"Button23", {164, 42, 24, 25}, '>', ""},
        {"Button16", {128, 74, 36, 20}, 'V', ""},        {"Button18", {56, 67, 52, 48}, 'S', ""},
        {"Button21", {184, 66, 52, 48}, 'E', ""},        {"Button15", {119, 105, 56, 22}, 'C', "C"},
        {"Button2", {58, 123, 50, 28}, '1', "1"},        {"Button3", {120, 134, 52, 24}, '2', "2 abc"},
        {"Button4", {185, 123, 50, 28}, '3', "3 def"},   {"Button5", {59, 153, 50, 28}, '4', "4 ghi"},
        {"Button6", {120, 164, 52, 24}, '5', "5 jkl"},   {"Button7", {183, 153, 50, 28}, '6', "6 mno"},
        {"Button8", {61, 183, 50, 28}, '7', "7 pqrs"},   {"Button9", {121, 194, 50, 24}, '8', "8 tuv"},
        {"Button10", {181, 183, 50, 28}, '9', "9 wxyz"}, {"Button11", {62, 213, 50, 28}, '*', "*"},
        {"Button12", {121, 224, 50, 24}, '0', "0 +"},    {"Button13", {178, 213, 50, 28}, '#', "#"},
        {"Button24", {7, 21, 26, 46}, 'U', "+"},         {"Button25", {7, 68, 26, 46}, 'D', "-"},
    }};
    return keys;
}

namespace {

// Maps a key rect from group to picture coordinates and shrinks it by 2 px on each side, leaving a
// gap between keys. For the key at (56, 21, 40, 38), the move by (-41, -15) gives (15, 6, 40, 38),
// and the shrink gives (17, 8, 36, 34).
QRectF InPicture(const QRect& r) { return QRectF(r.translated(-kKeypadOrigin)).adjusted(2, 2, -2, -2); }

// Fills a triangle of half-size 5 around the rect's centre, pointing the way the tag names. Any
// tag other than '^', 'V' or '<' gets the right-pointing one, which is how '>' is drawn.
void Arrow(QPainter& p, QRectF r, int tag, const QColor& c) {
    const QPointF m = r.center();
    const qreal s = 5;
    QPolygonF t;
    switch (tag) {
        case '^':
            t << QPointF(m.x(), m.y() - s) << QPointF(m.x() - s, m.y() + s / 2)
              << QPointF(m.x() + s, m.y() + s / 2);
            break;
        case 'V':
            t << QPointF(m.x(), m.y() + s) << QPointF(m.x() - s, m.y() - s / 2)
              << QPointF(m.x() + s, m.y() - s / 2);
            break;
        case '<':
            t << QPointF(m.x() - s, m.y()) << QPointF(m.x() + s / 2, m.y() - s)
              << QPointF(m.x() + s / 2, m.y() + s);
            break;
        default:
            t << QPointF(m.x() + s, m.y()) << QPointF(m.x() - s / 2, m.y() - s)
              << QPointF(m.x() - s / 2, m.y() + s);
            break;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(t);
}

// Strokes one upward arc, 20 px wide, across the centre. It is a quadratic curve whose control
// point lies 8 px above the ends, drawn with a 4 px round-capped pen.
void Handset(QPainter& p, QRectF r, const QColor& c) {
    QPen pen(c, 4, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF m = r.center();
    QPainterPath path;
    path.moveTo(m.x() - 10, m.y() + 2);
    path.quadTo(m.x(), m.y() - 8, m.x() + 10, m.y() + 2);
    p.drawPath(path);
}

}  // namespace

// Paints a transparent pixmap of kKeypadSize with a rounded body, then each key in table order.
// The body is inset by 1 px so the 2 px outline is not clipped at the pixmap edge.
QPixmap DrawKeypad(bool lit) {
    QPixmap picture(kKeypadSize);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient body(0, 0, 0, kKeypadSize.height());
    body.setColorAt(0, QColor(70, 76, 86));
    body.setColorAt(1, QColor(34, 37, 43));
    p.setPen(QPen(QColor(20, 22, 26), 2));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(1, 1, kKeypadSize.width() - 2, kKeypadSize.height() - 2), 22, 22);

    // Only these colours and the fills of tags 'S' and 'E' differ between the normal and the lit
    // picture. Shapes and places stay the same, so a key's part of either picture lines up.
    const QColor face = lit ? QColor(120, 214, 255) : QColor(88, 95, 108);
    const QColor faceTop = lit ? QColor(200, 240, 255) : QColor(118, 126, 140);
    const QColor ink = lit ? QColor(10, 40, 60) : QColor(235, 238, 242);
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    for (const auto& key : KeypadKeys()) {
        const QRectF r = InPicture(key.rect);
        // For example, the side key (7, 21, 26, 46) maps to x -34, and after the 2 px inset its
        // right edge is -10, so it is skipped here and KeypadKey draws it instead.
        if (r.right() < 0) continue;  // the side keys lie beside the picture
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        QColor top = faceTop, bottom = face;
        if (key.tag == 'S') top = bottom = lit ? QColor(140, 255, 150) : QColor(46, 140, 64);
        if (key.tag == 'E') top = bottom = lit ? QColor(255, 150, 140) : QColor(170, 46, 46);
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        p.setPen(QPen(QColor(16, 18, 22), 1));
        p.setBrush(g);
        // The centre key (tag 0) and the '[' and ']' keys get a corner radius of half their
        // height, which makes their ends fully round; the other keys use 7 px.
        const bool round = key.tag == 0 || key.tag == '[' || key.tag == ']';
        p.drawRoundedRect(r, round ? r.height() / 2 : 7, round ? r.height() / 2 : 7);
        if (key.tag == '^' || key.tag == 'V' || key.tag == '<' || key.tag == '>') {
            Arrow(p, r, key.tag, ink);
        } else if (key.tag == 'S' || key.tag == 'E') {
            Handset(p, r, lit ? QColor(10, 40, 20) : Qt::white);
        } else if (key.tag == '[' || key.tag == ']') {
            p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(r.left() + 9, r.center().y()), QPointF(r.right() - 9, r.center().y()));
        } else {
            // Every remaining key, the centre one included, shows its label text centred; a key
            // with an empty label shows no text.
            p.setPen(ink);
            p.drawText(r, Qt::AlignCenter, key.label);
        }
    }
    return picture;
}

KeypadKey::KeypadKey(const KeypadKeyPlace& place, QWidget* parent)
    : QWidget(parent), tag_(place.tag), outside_(place.rect.right() < kKeypadOrigin.x()) {
    setObjectName(place.name);
    // The tag and label are also kept as dynamic properties, and paintEvent reads the label back
    // from here for side keys.
    setProperty("tag", place.tag);
    setProperty("label", QString::fromUtf8(place.label));
    setGeometry(place.rect);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void KeypadKey::ShowPart(const QPixmap& picture, QPoint offset) {
    // Transparent where the picture has nothing, as the key's own colour RGB(1, 1, 1) was.
    glyph_ = QPixmap(size());
    glyph_.fill(Qt::transparent);
    QPainter p(&glyph_);
    // Source mode writes the picture's pixels, alpha included, over the cleared glyph instead of
    // blending them.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // The source rect is the key's geometry moved into picture coordinates: for the key at (56,
    // 21) it is (15, 6) with the key's size. offset shifts where that part lands inside the glyph.
    p.drawPixmap(offset, picture, QRect(geometry().topLeft() - kKeypadOrigin, size()));
    p.end();
    // SetLit only stores the flag and schedules no repaint; a repaint is requested here.
    update();
}

void KeypadKey::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Side keys have no part in the picture. They draw a button inset 4 px left and right and 2 px
    // top and bottom, in the lit or normal colours, and centre their label on it.
    if (outside_) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(20, 22, 26), 1));
        p.setBrush(lit_ ? QColor(120, 214, 255) : QColor(88, 95, 108));
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 6, 6);
        p.setPen(lit_ ? QColor(10, 40, 60) : QColor(235, 238, 242));
        p.drawText(rect(), Qt::AlignCenter, property("label").toString());
        return;
    }
    // Other keys show the glyph last made by ShowPart. Before the first call the glyph is a null
    // pixmap, and nothing is drawn.
    p.drawPixmap(0, 0, glyph_);
}

void KeypadKey::mousePressEvent(QMouseEvent* e) {
    // The event is accepted so it does not go on to the parent. The button is not checked, so any
    // mouse button counts.
    e->accept();
    emit Pressed(this);
}

void KeypadKey::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    emit Released(this);
}

}  // namespace quillon
