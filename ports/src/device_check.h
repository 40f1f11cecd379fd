// What the serial and USB backends check before they use a device, and
// what dorvel ports says of a device it is asked for.
#ifndef DORVEL_PORT_DEVICE_CHECK_H
#define DORVEL_PORT_DEVICE_CHECK_H

#include <string>

#include "port_error.h"
#include "port_listing.h"

namespace dorvel::port {

// Takes an advisory lock on the device, so that two programs that lock
// (this one, and the usual serial tools) do not talk to one printer at once.
bool LockDevice(int fd, const std::string &path, PortError &error);

// What is at a path that a serial or USB printer port names.
struct DeviceCheck {
    enum class Outcome {
        Fits,     // a device of the kind asked for
        Missing,  // nothing there (or it cannot be looked at): what is the system's reason
        Other,    // something else: what says what ("a regular file", "a terminal")
    };
    Outcome outcome = Outcome::Missing;
    std::string what;
    int systemError = 0;  // Missing: the system's error number
};

// Whether path (links followed) is a device of kind, told without opening
// it, so that nothing is written to what is no printer: a character device
// that the system (sysfs, under sysfsRoot) names a terminal (Serial) or a
// USB printer-class interface (UsbPrinter). A pseudo-terminal, which the
// system names nothing, fits either kind, so that a simulated printer can
// stand in for a line or a printer; so does any character device where the
// system names none (no sysfs), and then the open decides.
DeviceCheck CheckDeviceKind(const std::string &path, DeviceKind kind, const std::string &sysfsRoot = "/sys");

// "not a serial device (a regular file)", "not a printer device (a
// directory)": what a check that found something else says.
std::string NotOfKind(DeviceKind kind, const std::string &what);

// The check of a port's device before it is opened: on false, error says
// why (a missing device: its code; something else: DORVEL_PORT_ERR_ARGUMENT,
// "PATH is not a serial device (a regular file)").
bool CheckDevice(const std::string &path, DeviceKind kind, PortError &error);

}  // namespace dorvel::port

#endif
