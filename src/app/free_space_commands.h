#pragma once
#include <QString>
#include <vector>

#include "core/freespace.h"

namespace quillon {
class MainWindow;
// Message 337 with one line per header a free-space search left out.
QString LeftOutHeadersText(MainWindow& main, const std::vector<LeftOutHeader>& leftOut);
// Connects "Find Free Space", "Display Free Memory Status", "Create Patch for Free Space" and
// "Clear Free Space" of the Resources menu.
void WireFreeSpaceCommands(MainWindow& main);

void MIFindFreeSpaceClick(MainWindow& main);
void MIDisplayMemoryClick(MainWindow& main);
void MICreatePatchFreeSpaceClick(MainWindow& main);
void MIClearFreeSpaceClick(MainWindow& main);
}  // namespace quillon
