/*
 * Opens a USB printer device node as a Transport. The device's kind is checked before the open, so
 * a path that is something else is refused without being touched. The descriptor then goes into an
 * FdLine, and the lock is taken last.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device_check.h"
#include "fd_line.h"
#include "open_port.h"
#include "ports_internal.h"

namespace dorvel::port {

std::unique_ptr<Transport> OpenUsbPrinter(const PortTarget &target, const LineOptions &options, PortError &error) {
    if (!CheckDevice(target.path, DeviceKind::UsbPrinter, error)) {
        return nullptr;
    }
    const int fd = open(target.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // The kernel's printer driver lets one program open the device at a time, so a conflict
        // usually shows here and not at the lock further down.
        if (errno == EBUSY) {
            error.Set(DORVEL_PORT_ERR_BUSY,
                      "the device " + target.path + " is busy: another program (a print spooler?) has it open");
        } else {
            error.Set(CodeOfErrno(errno), "cannot open " + target.path + ": " + std::strerror(errno));
        }
        return nullptr;
    }
    const int gap = options.idleGapMs >= 0 ? options.idleGapMs : DefaultIdleGapMs(PortKind::UsbPrinter, options);
    // Built before locking, so that a failed lock releases the descriptor when line goes out of
    // scope.
    std::unique_ptr<Transport> line(new FdLine(fd, true, TimingFor(options.timeoutMs, gap), false));
    if (!LockDevice(fd, target.path, error)) {
        return nullptr;
    }
    return line;
}

}  // namespace dorvel::port

namespace dorvel::port {
namespace {

std::unique_ptr<Transport> OpenUsbPrinterPort(const PortTarget &target, const PortSettings &settings,
                                              PortError &error) {
    return OpenUsbPrinter(target, settings.line, error);
}

}  // namespace

const Backend kUsbPrinterBackend{"usblp", OpenUsbPrinterPort};

}  // namespace dorvel::port
