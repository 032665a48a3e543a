#pragma once
// The one crossing between engine text (Windows-1251 bytes) and Qt text.
#include <QString>
#include <string>

namespace quillon {

QString ToQ(const std::string& cp1251);
std::string FromQ(const QString& text);
// For file names and other UTF-8 text of the system.
inline QString Utf8ToQ(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::string QToUtf8(const QString& text) { return text.toStdString(); }

}  // namespace quillon
