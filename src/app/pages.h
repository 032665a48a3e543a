#pragma once
namespace quillon {
class MainWindow;
class Page;
// The page shown at tab index 0..9.
Page* CreatePage(MainWindow& main, int index);
}  // namespace quillon
