/*
 * Opens a serial device as a Transport. OpenSerial checks the device, works out the line timing,
 * loads libserialport and asks it for the port; when that lookup fails, OpenPlainTerminal does the
 * same job through termios. Both paths take the lock before they apply the options and flush last,
 * so a device held by another program keeps its line options. On failure they fill the PortError
 * and return null.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device_check.h"
#include "fd_line.h"
#include "open_port.h"
#include "ports_internal.h"
#include "serial_library.h"

namespace dorvel::port {
namespace {

sp_parity ToSerialPortParity(Parity parity) {
    switch (parity) {
    case Parity::None: return SP_PARITY_NONE;
    case Parity::Odd: return SP_PARITY_ODD;
    case Parity::Even: return SP_PARITY_EVEN;
    case Parity::Mark: return SP_PARITY_MARK;
    case Parity::Space: return SP_PARITY_SPACE;
    }
    // Reached only by a value outside the enumerators, which is treated as no parity.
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
    // The library closes the descriptor, so the base class is given false where the plain terminal
    // passes true. This body runs before the FdLine destructor, and close still needs the port
    // structure, so freeing it comes second.
    ~SerialPortLine() override {
        sp_.close(port_);
        sp_.free_port(port_);
    }
    SerialPortLine(const SerialPortLine &) = delete;
    SerialPortLine &operator=(const SerialPortLine &) = delete;

private:
    // Held by reference: the loaded library must outlive every line opened through it.
    const SerialPortLibrary &sp_;
    sp_port *port_;
};

// Call this straight after the failing library call, before anything else can replace the error.
// The text is copied into a string first because the library's buffer is freed before returning.
std::string LastSerialPortError(const SerialPortLibrary &sp) {
    char *message = sp.last_error_message();
    std::string text = message != nullptr ? message : "unknown error";
    sp.free_error_message(message);
    return text;
}

// B0 marks a rate that is not in the table, for example 14400. The caller must reject it, since
// setting B0 on a terminal means hang up.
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
                                             LineTiming timing, PortError &error) {
    // O_NOCTTY keeps the device from becoming the process's controlling terminal, and O_NONBLOCK
    // keeps the open from waiting for a carrier signal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error.Set(CodeOfErrno(errno), "cannot open " + path + ": " + std::strerror(errno));
        return nullptr;
    }
    // Wrapped at once, so that each early return below also lets go of the descriptor.
    std::unique_ptr<Transport> line(new FdLine(fd, true, timing, false));
    termios settings{};
    if (!isatty(fd) || tcgetattr(fd, &settings) != 0) {
        error.Set(DORVEL_PORT_ERR_ARGUMENT, path + " is not a serial device: " + std::strerror(errno));
        return nullptr;
    }
    if (!LockDevice(fd, path, error)) {
        return nullptr;
    }
    // Checked before any setting is written, so an unsupported rate leaves the terminal as it was.
    const speed_t speed = ToSpeed(options.baud);
    if (speed == B0) {
        error.Set(DORVEL_PORT_ERR_ARGUMENT,
                  "the baud rate " + std::to_string(options.baud) + " is not supported on " + path);
        return nullptr;
    }
    cfmakeraw(&settings);
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    // The fields are cleared before they are set because the size is a multi-bit field: cfmakeraw
    // leaves CS8, and OR-ing CS7 onto it would still read as CS8. Parity, stop bit and flow flags
    // left by an earlier user go too.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
    // CLOCAL ignores the modem control lines, so a cable without carrier detect still works; CREAD
    // turns the receiver on.
    settings.c_cflag |= CLOCAL | CREAD;
    // Any size other than 5, 6 or 7 becomes 8 data bits.
    settings.c_cflag |= options.dataBits == 7 ? CS7 : options.dataBits == 6 ? CS6 : options.dataBits == 5 ? CS5 : CS8;
    if (options.stopBits == 2) {
        settings.c_cflag |= CSTOPB;
    }
    switch (options.parity) {
    case Parity::None: break;
    case Parity::Odd: settings.c_cflag |= PARENB | PARODD; break;
    case Parity::Even: settings.c_cflag |= PARENB; break;
    // With CMSPAR the parity bit is constant: PARODD selects mark (1), and leaving it out selects
    // space (0).
    case Parity::Mark: settings.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case Parity::Space: settings.c_cflag |= PARENB | CMSPAR; break;
    }
    // cfmakeraw clears IXON but not IXOFF or IXANY, which could otherwise carry over from the
    // terminal's previous settings.
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (options.flow == Flow::XonXoff) {
        settings.c_iflag |= IXON | IXOFF;
    } else if (options.flow == Flow::RtsCts) {
        settings.c_cflag |= CRTSCTS;
    } else if (options.flow == Flow::DtrDsr) {
        error.Set(DORVEL_PORT_ERR_ARGUMENT, "DTR/DSR flow control is not available on " + path);
        return nullptr;
    }
    // With both at zero a read returns at once with whatever has arrived, so waiting is not left
    // to the terminal driver.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        error.Set(CodeOfErrno(errno), "cannot configure " + path + ": " + std::strerror(errno));
        return nullptr;
    }
    // Drops bytes queued before the new settings took effect, so old input is not taken for a
    // reply.
    tcflush(fd, TCIOFLUSH);
    return line;
}

}  // namespace

std::unique_ptr<Transport> OpenSerial(const PortTarget &target, const LineOptions &options, PortError &error) {
    if (!CheckDevice(target.path, DeviceKind::Serial, error)) {
        return nullptr;
    }
    // A negative gap means none was given; 0 is a real value and is kept.
    const int gap = options.idleGapMs >= 0 ? options.idleGapMs : DefaultIdleGapMs(PortKind::Serial, options);
    const LineTiming timing = TimingFor(options.timeoutMs, gap);
    std::string problem;
    const SerialPortLibrary *library = LoadSerialPortLibrary(problem);
    if (library == nullptr) {
        error.Set(DORVEL_PORT_ERR_IO, problem);
        return nullptr;
    }
    const SerialPortLibrary &sp = *library;
    sp_port *port = nullptr;
    if (sp.get_port_by_name(target.path.c_str(), &port) != SP_OK) {
        return OpenPlainTerminal(target.path, options, timing, error);
    }
    if (sp.open(port, SP_MODE_READ_WRITE) != SP_OK) {
        // Saved first, because fetching the library's message and building the text can change
        // errno.
        const int number = errno;
        error.Set(CodeOfErrno(number), "cannot open " + target.path + ": " + LastSerialPortError(sp));
        // No SerialPortLine owns the port yet, and it never opened, so it is freed without a
        // close.
        sp.free_port(port);
        return nullptr;
    }
    int fd = -1;
    sp.get_port_handle(port, &fd);
    // From here the line owns the port: the failure returns below close and free it through the
    // destructor.
    std::unique_ptr<Transport> line(new SerialPortLine(sp, port, fd, timing));
    if (!LockDevice(fd, target.path, error)) {
        return nullptr;
    }
    // The chain stops at the first setting that fails, so the message fetched below belongs to
    // that one.
    if (sp.set_baudrate(port, options.baud) != SP_OK || sp.set_bits(port, options.dataBits) != SP_OK ||
        sp.set_parity(port, ToSerialPortParity(options.parity)) != SP_OK ||
        sp.set_stopbits(port, options.stopBits) != SP_OK ||
        sp.set_flowcontrol(port, ToSerialPortFlow(options.flow)) != SP_OK) {
        error.Set(DORVEL_PORT_ERR_ARGUMENT, "cannot configure " + target.path + ": " + LastSerialPortError(sp));
        return nullptr;
    }
    sp.flush(port, SP_BUF_BOTH);
    return line;
}

}  // namespace dorvel::port

namespace dorvel::port {
namespace {

std::unique_ptr<Transport> OpenSerialPort(const PortTarget &target, const PortSettings &settings, PortError &error) {
    return OpenSerial(target, settings.line, error);
}

}  // namespace

const Backend kSerialBackend{"serial", OpenSerialPort};

}  // namespace dorvel::port
