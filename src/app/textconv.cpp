/*
 * Converts engine Windows-1251 text to and from Qt strings, passing through UTF-8 both ways.
 */
#include "app/textconv.h"

#include "core/codepage.h"

namespace quillon {

QString ToQ(const std::string& cp1251) { return QString::fromStdString(Cp1251ToUtf8(cp1251)); }
std::string FromQ(const QString& text) { return Utf8ToCp1251(text.toStdString()); }

}  // namespace quillon
