/*
 * Opens serial lines and USB printer devices and returns each as a Transport over a file
 * descriptor, or null with a message in error. Both entry points check the path first, so a
 * missing device is reported before a library or driver is involved. A serial path goes to
 * libserialport, and to plain termios when the lookup there does not succeed. On each route the
 * descriptor is handed to a line object as soon as it is open, then locked, and only then
 * configured, so a failed step just returns and the unique_ptr cleans up.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fd_line.h"
#include "open_port.h"
#include "serial_library.h"

namespace dorvel_cli {
namespace {

// Takes an advisory lock on the device, so that two programs that lock
// (this one, and the usual serial tools) do not talk to one printer at once.
bool LockDevice(int fd, const std::string &path, std::string &error) {
    // LOCK_NB makes flock return at once when another program holds the lock, instead of hanging
    // until that program ends. The lock belongs to the open descriptor, so closing it releases the
    // lock and there is no unlock call.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    if (errno == EWOULDBLOCK) {
        error = "the device " + path + " is busy: another program has it open. Close that program (or the "
                "other dorvel) and try again.";
    } else {
        error = "cannot lock the device " + path + ": " + std::strerror(errno);
    }
    return false;
}

// Tests only that the path can be looked up. File type and permissions are left to the open calls
// that follow, which have their own messages.
bool CheckDevice(const std::string &path, std::string &error) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        error = "cannot open " + path + ": " + std::strerror(errno) +
                ". Check that the printer's cable is plugged in and the device name is right.";
        return false;
    }
    return true;
}

sp_parity ToSerialPortParity(Parity parity) {
    switch (parity) {
    case Parity::None: return SP_PARITY_NONE;
    case Parity::Odd: return SP_PARITY_ODD;
    case Parity::Even: return SP_PARITY_EVEN;
    case Parity::Mark: return SP_PARITY_MARK;
    case Parity::Space: return SP_PARITY_SPACE;
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler can warn when a new Parity is not handled.
    return SP_PARITY_NONE;
}

sp_flowcontrol ToSerialPortFlow(Flow flow) {
    switch (flow) {
    case Flow::None: return SP_FLOWCONTROL_NONE;
    case Flow::XonXoff: return SP_FLOWCONTROL_XONXOFF;
    case Flow::RtsCts: return SP_FLOWCONTROL_RTSCTS;
    case Flow::DtrDsr: return SP_FLOWCONTROL_DTRDSR;
    }
    return SP_FLOWCONTROL_NONE;
}

// A serial port opened and configured by libserialport.
class SerialPortLine : public FdLine {
public:
    SerialPortLine(const SerialPortLibrary &sp, sp_port *port, int fd, LineTiming timing)
        : FdLine(fd, false, timing, false), sp_(sp), port_(port) {}
    // Runs before the FdLine destructor. The port must be closed before it is freed, and sp_ is
    // only a reference, so the function table has to outlive the line.
    ~SerialPortLine() override {
        sp_.close(port_);
        sp_.free_port(port_);
    }
    SerialPortLine(const SerialPortLine &) = delete;
    SerialPortLine &operator=(const SerialPortLine &) = delete;

private:
    const SerialPortLibrary &sp_;
    sp_port *port_;
};

// Call this right after the failing call, because libserialport reports the system's last error
// and a later call may replace it. The text is copied into a std::string before the library's
// buffer is freed.
std::string LastSerialPortError(const SerialPortLibrary &sp) {
    char *message = sp.last_error_message();
    std::string text = message != nullptr ? message : "unknown error";
    sp.free_error_message(message);
    return text;
}

// termios takes speed constants, not plain numbers. B0 means hang up and is no usable rate, so it
// can mark an unlisted one: 460800 passes the range check of --baud but yields B0 here, and
// OpenPlainTerminal reports it.
speed_t ToSpeed(int baud) {
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0;
    }
}

// A terminal that libserialport's device lookup does not list, such as a
// pseudo-terminal (/dev/pts/N): libserialport on Linux only opens devices
// it finds under /sys/class/tty. Opened and put into raw mode with the same
// line settings through termios.
std::unique_ptr<Transport> OpenPlainTerminal(const std::string &path, const LineOptions &options,
                                             LineTiming timing, std::string &error) {
    // O_NOCTTY keeps the device from becoming the controlling terminal, O_NONBLOCK keeps open from
    // waiting for a carrier signal, and O_CLOEXEC keeps the descriptor out of programs started
    // with exec.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno) + ". Check the device name and its permissions.";
        return nullptr;
    }
    std::unique_ptr<Transport> line(new FdLine(fd, true, timing, false));
    termios settings{};
    // tcgetattr loads the current settings, and the code below edits that copy. The device itself
    // does not change until tcsetattr.
    if (!isatty(fd) || tcgetattr(fd, &settings) != 0) {
        error = path + " is not a serial device: " + std::strerror(errno);
        return nullptr;
    }
    // Locked before any setting is applied, so a device in use by another program that locks keeps
    // its line settings.
    if (!LockDevice(fd, path, error)) {
        return nullptr;
    }
    const speed_t speed = ToSpeed(options.baud);
    if (speed == B0) {
        error = "the baud rate " + std::to_string(options.baud) + " is not supported on " + path;
        return nullptr;
    }
    // Raw mode switches off echo, line editing, signal characters and output translation, which
    // would otherwise alter binary printer data.
    cfmakeraw(&settings);
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    // These fields must be cleared before new bits are set. cfmakeraw leaves CS8, whose bits
    // include those of CS7, so adding CS7 without clearing CSIZE would still give 8 data bits.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
    // CLOCAL ignores the modem control lines, so a cable without carrier detect works. CREAD
    // enables the receiver.
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag |= options.dataBits == 7 ? CS7 : options.dataBits == 6 ? CS6 : options.dataBits == 5 ? CS5 : CS8;
    if (options.stopBits == 2) {
        settings.c_cflag |= CSTOPB;
    }
    // With CMSPAR the parity bit is constant, and PARODD then picks its value: set for mark, clear
    // for space.
    switch (options.parity) {
    case Parity::None: break;
    case Parity::Odd: settings.c_cflag |= PARENB | PARODD; break;
    case Parity::Even: settings.c_cflag |= PARENB; break;
    case Parity::Mark: settings.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case Parity::Space: settings.c_cflag |= PARENB | CMSPAR; break;
    }
    // cfmakeraw clears IXON but not IXOFF or IXANY, so software flow control left by an earlier
    // program is removed here before the requested kind is set.
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (options.flow == Flow::XonXoff) {
        settings.c_iflag |= IXON | IXOFF;
    } else if (options.flow == Flow::RtsCts) {
        settings.c_cflag |= CRTSCTS;
    } else if (options.flow == Flow::DtrDsr) {
        error = "DTR/DSR flow control is not available on " + path;
        return nullptr;
    }
    // With both at 0 a read returns at once with whatever has arrived, possibly nothing. Waiting
    // is left to the caller of read.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        error = "cannot configure " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // Drops bytes queued in both directions, so that leftovers from an earlier program are not
    // taken for a reply. It has to happen before the line is first used.
    tcflush(fd, TCIOFLUSH);
    return line;
}

}  // namespace

std::unique_ptr<Transport> OpenSerial(const PortTarget &target, const LineOptions &options, std::string &error) {
    if (!CheckDevice(target.path, error)) {
        return nullptr;
    }
    // A negative idleGapMs means that none was given and selects the default for this kind of
    // port. 0 counts as a given gap.
    const int gap = options.idleGapMs >= 0 ? options.idleGapMs : DefaultIdleGapMs(PortKind::Serial, options);
    const LineTiming timing = TimingFor(options.timeoutMs, gap);
    // Needed even for a path that ends up in OpenPlainTerminal, because the library's lookup
    // decides which route is taken.
    const SerialPortLibrary *library = LoadSerialPortLibrary(error);
    if (library == nullptr) {
        return nullptr;
    }
    const SerialPortLibrary &sp = *library;
    sp_port *port = nullptr;
    if (sp.get_port_by_name(target.path.c_str(), &port) != SP_OK) {
        return OpenPlainTerminal(target.path, options, timing, error);
    }
    if (sp.open(port, SP_MODE_READ_WRITE) != SP_OK) {
        error = "cannot open " + target.path + ": " + LastSerialPortError(sp) +
                ". Check the device name and that you may use it (group dialout).";
        // No line object owns the port yet, so it is freed by hand, after the error text has been
        // read.
        sp.free_port(port);
        return nullptr;
    }
    int fd = -1;
    sp.get_port_handle(port, &fd);
    // From here on the line owns the port. The failure returns below destroy the line, which
    // closes and frees the port, so they must not free it themselves.
    std::unique_ptr<Transport> line(new SerialPortLine(sp, port, fd, timing));
    if (!LockDevice(fd, target.path, error)) {
        return nullptr;
    }
    // The chain stops at the first call that fails, so LastSerialPortError describes that call.
    // The baud rate goes over as a plain number, without the table in ToSpeed.
    if (sp.set_baudrate(port, options.baud) != SP_OK || sp.set_bits(port, options.dataBits) != SP_OK ||
        sp.set_parity(port, ToSerialPortParity(options.parity)) != SP_OK ||
        sp.set_stopbits(port, options.stopBits) != SP_OK ||
        sp.set_flowcontrol(port, ToSerialPortFlow(options.flow)) != SP_OK) {
        error = "cannot configure " + target.path + ": " + LastSerialPortError(sp) +
                ". Check that the device supports these line settings.";
        return nullptr;
    }
    sp.flush(port, SP_BUF_BOTH);
    return line;
}

// Works like OpenSerial without the line settings, since a USB printer device has no baud rate or
// parity. Of the options only the timeout and the idle gap matter here.
std::unique_ptr<Transport> OpenUsbPrinter(const PortTarget &target, const LineOptions &options, std::string &error) {
    if (!CheckDevice(target.path, error)) {
        return nullptr;
    }
    const int fd = open(target.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // The kernel's USB printer driver lets one program open the device at a time and answers
        // others with EBUSY, so a conflict can show up here, before LockDevice is reached.
        if (errno == EBUSY) {
            error = "the device " + target.path + " is busy: another program (a print spooler?) has it open. "
                    "Stop that program and try again.";
        } else {
            error = "cannot open " + target.path + ": " + std::strerror(errno) +
                    ". Check the device name and that you may use it (group lp).";
        }
        return nullptr;
    }
    const int gap = options.idleGapMs >= 0 ? options.idleGapMs : DefaultIdleGapMs(PortKind::UsbPrinter, options);
    std::unique_ptr<Transport> line(new FdLine(fd, true, TimingFor(options.timeoutMs, gap), false));
    if (!LockDevice(fd, target.path, error)) {
        return nullptr;
    }
    return line;
}

}  // namespace dorvel_cli
