/*
 * Decides whether a path is the kind of device a port needs, and locks a device once it is open.
 * CheckDevice turns the outcome of CheckDeviceKind into an error code and message; backends call
 * it before opening and LockDevice after.
 */
#include "device_check.h"

#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace dorvel::port {
namespace {

// What a character device that does not fit is, by what the system says.
std::string Named(const platform::DeviceFacts &facts) {
    if (!facts.described) {
        return "a character device the system names nothing";
    }
    // A terminal fits a serial port, so this answer arises only when a printer was asked for, as
    // in "/dev/ttyS0 is not a printer device (a terminal)".
    if (facts.className == "tty") {
        return "a terminal";
    }
    return "a character device of the class " + (facts.className.empty() ? std::string("none") : facts.className);
}

}  // namespace

bool LockDevice(int fd, const std::string &path, PortError &error) {
    // LOCK_NB fails at once instead of waiting for the other holder. The lock belongs to the open
    // file, so closing the descriptor releases it and no unlock call is needed.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    if (errno == EWOULDBLOCK) {
        error.Set(DORVEL_PORT_ERR_BUSY, "the device " + path + " is busy: another program has it open");
    } else {
        error.Set(CodeOfErrno(errno), "cannot lock the device " + path + ": " + std::strerror(errno));
    }
    return false;
}

DeviceCheck CheckDeviceKind(const std::string &path, DeviceKind kind, const std::string &sysfsRoot) {
    const platform::DeviceFacts facts = platform::DeviceFactsOf(path, sysfsRoot);
    if (!facts.exists) {
        return DeviceCheck{DeviceCheck::Outcome::Missing, facts.missingReason, facts.systemError};
    }
    if (!facts.characterDevice) {
        return DeviceCheck{DeviceCheck::Outcome::Other, facts.what, 0};
    }
    // Tested before the class comparison, because these devices have no class to compare and would
    // otherwise be refused.
    if (facts.pseudoTerminal || !facts.systemNamesDevices) {
        return DeviceCheck{DeviceCheck::Outcome::Fits, "", 0};
    }
    // A USB printer-class interface: bInterfaceClass 07.
    const bool fits = kind == DeviceKind::Serial ? facts.described && facts.className == "tty"
                                                 : facts.described && facts.interfaceClass == "07";
    return fits ? DeviceCheck{DeviceCheck::Outcome::Fits, "", 0}
                : DeviceCheck{DeviceCheck::Outcome::Other, Named(facts), 0};
}

std::string NotOfKind(DeviceKind kind, const std::string &what) {
    return std::string(kind == DeviceKind::Serial ? "not a serial device" : "not a printer device") + " (" + what + ")";
}

bool CheckDevice(const std::string &path, DeviceKind kind, PortError &error) {
    const DeviceCheck check = CheckDeviceKind(path, kind);
    switch (check.outcome) {
    case DeviceCheck::Outcome::Fits:
        return true;
    case DeviceCheck::Outcome::Missing:
        // The saved error number selects the code, so a missing path and a forbidden one can be
        // told apart.
        error.Set(CodeOfErrno(check.systemError), "cannot open " + path + ": " + check.what);
        return false;
    case DeviceCheck::Outcome::Other:
        break;
    }
    error.Set(DORVEL_PORT_ERR_ARGUMENT, path + " is " + NotOfKind(kind, check.what));
    return false;
}

}  // namespace dorvel::port
