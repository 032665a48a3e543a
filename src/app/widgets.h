#pragma once
// Controls created with their component name as objectName, which the language file, the
// settings and the tests find them by.
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QString>

namespace quillon {

template <class Control>
Control* Named(QWidget* parent, const char* name, const char* caption) {
    auto* c = new Control(QString::fromUtf8(caption), parent);
    c->setObjectName(name);
    return c;
}
inline QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    return Named<QPushButton>(parent, name, caption);
}
inline QRadioButton* Radio(QWidget* parent, const char* name, const char* caption) {
    return Named<QRadioButton>(parent, name, caption);
}
inline QCheckBox* CheckBox(QWidget* parent, const char* name, const char* caption) {
    return Named<QCheckBox>(parent, name, caption);
}

}  // namespace quillon
