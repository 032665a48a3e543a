#pragma once
namespace quillon {
class MainWindow;
// Connects "Find Free Space", "Display Free Memory Status", "Create Patch for Free Space" and
// "Clear Free Space" of the Resources menu.
void WireFreeSpaceCommands(MainWindow& main);

void MIFindFreeSpaceClick(MainWindow& main);
void MIDisplayMemoryClick(MainWindow& main);
void MICreatePatchFreeSpaceClick(MainWindow& main);
void MIClearFreeSpaceClick(MainWindow& main);
}  // namespace quillon
