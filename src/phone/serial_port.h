#pragma once
// The serial port of the phone link, on termios: opened exclusively at the chosen speed with
// 8 data bits, no parity and one stop bit, raw, both buffers cleared. Works on the caller's thread
// without an event loop: every byte the driver has is handed over in order as soon as it is there.
#include <string>
#include <vector>

#include "phone/transport.h"

namespace quillon {

// Why a port could not be made ready; the numbers are the ones the connect command reports.
enum class PortError : int {
    kNone = 0,
    kCannotOpen = -10,    // missing, held by another program, or no permission
    kLineSettings = -12,  // the speed or the frame format was refused
    kPurge = -13,         // the buffers could not be cleared
    kWrite = -20,         // a write failed after the port was open (recorded, never reported)
};

class SerialPort : public Transport {
  public:
    // device: a name from the port list ("ttyUSB0") or a path ("/dev/pts/3", "/dev/rfcomm0").
    SerialPort(const std::string& device, int baudRate);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // The first failing step of opening (kNone when the port is ready), then the first write failure.
    PortError Error() const { return error_; }
    // The open failed because the user may not use the device (not in the dialout group).
    bool PermissionDenied() const { return permissionDenied_; }
    // The driver's words for the failure, for the command line.
    const std::string& ErrorText() const { return errorText_; }

    bool Write(ByteView bytes) override;
    bool Read(int ms, Bytes& out) override;

  private:
    void Fail(PortError e, int error);

    int fd_ = -1;
    PortError error_ = PortError::kNone;
    bool permissionDenied_ = false;
    bool failed_ = false;
    std::string errorText_;
};

struct PortInfo {
    std::string name;      // "ttyUSB0": the menu's caption
    std::string location;  // "/dev/ttyUSB0"
};
// The serial devices present (built-in ports that answer, USB serial adapters and modems,
// Bluetooth serial links), sorted by name.
std::vector<PortInfo> ListSerialPorts();

}  // namespace quillon
