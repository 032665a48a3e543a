/*
 * Opens and drives the phone's serial link on Linux termios, and lists the serial devices present.
 * The constructor takes a name or a path, opens it non-blocking, takes an advisory lock and
 * TIOCEXCL so that no second opener shares it, sets a raw 8N1 line at a table speed or else at a
 * custom one through SetCustomSpeed, and clears both buffers. The first failing step goes through
 * Fail, which records the error and closes the descriptor. Write loops until every byte is out,
 * waiting for room with poll, and Read waits up to the given time for input and then drains
 * whatever the driver holds. Once failed_ is set, every later Write and Read returns false at
 * once.
 */
#include "phone/serial_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "phone/serial_speed.h"

namespace quillon {

namespace {

// How long a write may wait for room in the driver's buffer before the port counts as stuck.
constexpr int kWriteWaitMs = 1000;

// Maps a baud rate to its termios constant. Any rate not in the table gives B0, which SetLine
// takes as the sign to fall back to a custom speed.
speed_t StandardSpeed(int baud) {
    switch (baud) {
        case 50:
            return B50;
        case 75:
            return B75;
        case 110:
            return B110;
        case 134:
            return B134;
        case 150:
            return B150;
        case 200:
            return B200;
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 1800:
            return B1800;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 500000:
            return B500000;
        case 576000:
            return B576000;
        case 921600:
            return B921600;
        case 1000000:
            return B1000000;
        case 1152000:
            return B1152000;
        case 1500000:
            return B1500000;
        case 2000000:
            return B2000000;
        case 2500000:
            return B2500000;
        case 3000000:
            return B3000000;
        case 3500000:
            return B3500000;
        case 4000000:
            return B4000000;
        default:
            return B0;
    }
}

// 8 data bits, no parity, one stop bit, no flow control, no line editing or translation.
bool SetLine(int fd, int baud) {
    // Starts from the port's current settings, so fields that cfmakeraw and the masks below leave
    // alone keep their values.
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return false;
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // VMIN and VTIME of 0 make read return at once with whatever is there; all waiting is done
    // with poll in Read and Write.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    const speed_t speed = StandardSpeed(baud);
    // For a rate outside the table, say 250000, the standard setters are skipped and the line goes
    // in at the port's old speed; SetCustomSpeed then sets the rate on its own, after tcsetattr.
    if (speed != B0 && (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0)) return false;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) return false;
    return speed != B0 || SetCustomSpeed(fd, baud);
}

// A bare name such as "ttyUSB0" becomes "/dev/ttyUSB0"; anything with a slash, a relative path
// included, is used as given.
std::string DevicePath(const std::string& device) {
    return device.find('/') == std::string::npos ? "/dev/" + device : device;
}

}  // namespace

SerialPort::SerialPort(const std::string& device, int baudRate) {
    if (device.empty()) {
        Fail(PortError::kCannotOpen, ENOENT);
        return;
    }
    // O_NOCTTY keeps the port from becoming the process's controlling terminal. Read and Write
    // rely on the descriptor staying non-blocking.
    fd_ = ::open(DevicePath(device).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        // Only EACCES and EPERM count as a permission problem; a missing device leaves the flag
        // false.
        permissionDenied_ = errno == EACCES || errno == EPERM;
        Fail(PortError::kCannotOpen, errno);
        return;
    }
    // Another program (or another window) that holds the port keeps it.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // A lock held through another descriptor shows as EWOULDBLOCK and is reported as EBUSY, so
        // the text reads as a busy device.
        Fail(PortError::kCannotOpen, errno == EWOULDBLOCK ? EBUSY : errno);
        return;
    }
    ::ioctl(fd_, TIOCEXCL);
    if (!SetLine(fd_, baudRate)) {
        Fail(PortError::kLineSettings, errno);
        return;
    }
    // Bytes left from before the open are dropped. A failed flush still closes the port through
    // Fail.
    if (::tcflush(fd_, TCIOFLUSH) != 0) Fail(PortError::kPurge, errno);
}

SerialPort::~SerialPort() {
    if (fd_ >= 0) ::close(fd_);
}

// Records the kind and the system's text for error, marks the port failed and closes the
// descriptor. Setting fd_ to -1 keeps the destructor from closing it a second time.
void SerialPort::Fail(PortError e, int error) {
    error_ = e;
    errorText_ = std::strerror(error);
    failed_ = true;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool SerialPort::Write(ByteView bytes) {
    if (failed_) return false;
    size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        // A partial write advances done, and the loop writes the rest.
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Any error other than EINTR or EAGAIN ends the write with that errno.
        if (n < 0 && errno != EAGAIN) {
            error = errno;
            break;
        }
        // Reached on EAGAIN or on a zero-byte write. It waits up to kWriteWaitMs for room; a
        // timeout, a poll error or a hang-up counts as ETIMEDOUT.
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, kWriteWaitMs) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            error = ETIMEDOUT;
            break;
        }
    }
    if (done == bytes.size()) return true;
    // Only the first write failure is recorded, and an open failure already in error_ is kept.
    // failed_ stays false, so later writes are still tried.
    if (error_ == PortError::kNone) {
        error_ = PortError::kWrite;
        errorText_ = std::strerror(error);
    }
    return false;
}

bool SerialPort::Read(int ms, Bytes& out) {
    if (failed_) return false;
    pollfd p{fd_, POLLIN, 0};
    int ready;
    // A negative wait becomes 0, a plain check. The poll is repeated when a signal interrupts it.
    do ready = ::poll(&p, 1, std::max(ms, 0));
    while (ready < 0 && errno == EINTR);
    // A timeout with nothing to read is not a failure: the result is true and out is unchanged.
    if (ready == 0) return true;
    // Bytes are appended to out, never replacing what the caller already holds. Reading goes on in
    // 4096-byte pieces until the driver is empty.
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            out.insert(out.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A raw port that has nothing more answers 0 (or EAGAIN); only a hang-up, or an error
        // such as EIO, means that the device went away and no byte can come any more.
        if ((n == 0 && !(p.revents & POLLHUP)) || (n < 0 && errno == EAGAIN)) return true;
        // A port seen as gone stays failed: every later Read and Write returns false.
        failed_ = true;
        return false;
    }
}

// Walks the tty class in sysfs and keeps the entries that have a character device under /dev and
// either a bound driver or an rfcomm name.
std::vector<PortInfo> ListSerialPorts() {
    std::vector<PortInfo> ports;
    DIR* dir = ::opendir("/sys/class/tty");
    if (!dir) return ports;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name[0] == '.') continue;
        const std::string sys = "/sys/class/tty/" + name;
        const std::string location = "/dev/" + name;
        struct stat st {};
        // Entries without a character device node of the same name in /dev are skipped.
        if (::stat(location.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
        // Bluetooth serial links have no device behind them in sysfs; consoles and
        // pseudo-terminals have none either and are not offered.
        const bool bluetooth = name.rfind("rfcomm", 0) == 0;
        char driver[256] = {};
        // readlink does not terminate its buffer; the zeroed array and the size-1 limit keep it a
        // C string.
        const ssize_t n = ::readlink((sys + "/device/driver").c_str(), driver, sizeof driver - 1);
        if (!bluetooth && n <= 0) continue;
        // Keeps the last part of the link's target, so "../../bus/platform/drivers/serial8250"
        // gives "serial8250".
        const std::string driverName =
            n > 0 ? std::string(driver).substr(std::string(driver).rfind('/') + 1) : "";
        // The legacy UART driver lists every possible port; only those with a chip behind them answer.
        if (driverName == "serial8250" || driverName == "serial") {
            const int fd = ::open(location.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) continue;
            serial_struct info{};
            // A port with no UART behind it reports PORT_UNKNOWN as its type.
            const bool present = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
            ::close(fd);
            if (!present) continue;
        }
        ports.push_back({name, location});
    }
    ::closedir(dir);
    // readdir returns entries in no set order, so the list is sorted by name for the menu. Names
    // compare as text, so ttyS10 comes before ttyS2.
    std::sort(ports.begin(), ports.end(),
              [](const PortInfo& a, const PortInfo& b) { return a.name < b.name; });
    return ports;
}

}  // namespace quillon
