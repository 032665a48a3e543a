#pragma once
// Speeds outside the termios table, kept apart because the kernel's termios2 header clashes with
// the C library's <termios.h>.

namespace quillon {

// Sets both directions of the open port fd to baud bits per second; false when the driver refuses.
bool SetCustomSpeed(int fd, int baud);

}  // namespace quillon
