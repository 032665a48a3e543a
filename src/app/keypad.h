#pragma once
// The phone keypad of the "OnLine Tools" page: the 24 keys with their places and the characters
// they send, the two pictures of the keypad (drawn here: normal and lit), and the key control.
#include <QPixmap>
#include <QRect>
#include <QWidget>
#include <array>

namespace quillon {

struct KeypadKeyPlace {
    const char* name;  // the control's object name
    QRect rect;        // in the keyboard group
    int tag;           // the character the key sends; 0 for the centre of the arrows
    const char* label;
};
const std::array<KeypadKeyPlace, 24>& KeypadKeys();

// Where the pictures sit in the keyboard group, and their size.
constexpr QPoint kKeypadOrigin(41, 15);
constexpr QSize kKeypadSize(210, 237);
// The keypad with every key drawn normal, or lit.
QPixmap DrawKeypad(bool lit);

// One key over the picture: shows its part of a keypad picture and reports presses of any mouse
// button. It takes no keyboard focus.
class KeypadKey : public QWidget {
    Q_OBJECT
  public:
    KeypadKey(const KeypadKeyPlace& place, QWidget* parent);
    int Tag() const { return tag_; }
    // The part of picture that lies under the key, moved by offset.
    void ShowPart(const QPixmap& picture, QPoint offset);
    bool Lit() const { return lit_; }
    void SetLit(bool lit) { lit_ = lit; }
    const QPixmap& Glyph() const { return glyph_; }

  signals:
    void Pressed(KeypadKey* key);
    void Released(KeypadKey* key);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

  private:
    int tag_;
    bool lit_ = false;
    bool outside_;  // the side keys lie beside the picture and draw themselves
    QPixmap glyph_;
};

}  // namespace quillon
