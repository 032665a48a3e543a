#pragma once
namespace quillon {
class MainWindow;
// Writes the journal into the firmware and tells the user about every record that was skipped and
// every write that failed or was refused. Returns true when everything was written.
bool SaveAllChangesAndReport(MainWindow& main);
}  // namespace quillon
