#include "app/page.h"

#include "app/main_window.h"

namespace quillon {

Page::Page(MainWindow& main, const QString& objectName) : main_(main) { setObjectName(objectName); }
Workspace& Page::ws() { return main_.Ws(); }
Prompts& Page::prompts() { return main_.Ask(); }

}  // namespace quillon
