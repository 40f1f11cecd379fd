// The serial ports and USB printer-class devices of this machine, and what
// is known of each: what dorvel ports lists. Nothing here opens a device.
//
// libserialport (when it can be loaded) names the serial ports and knows
// their USB ids and strings; the platform's part, behind the thin layer at
// the end (posix/port_listing.cpp), finds the serial ports without it, the
// USB printer devices, and what the system says of a device at a path.
#ifndef DORVEL_PORT_PORT_LISTING_H
#define DORVEL_PORT_PORT_LISTING_H

#include <string>
#include <vector>

#include "dorvel_common/file_system.h"

namespace dorvel::port {

enum class DeviceKind { Serial, UsbPrinter };

// One device; every text is empty when it is not known.
struct DeviceInfo {
    std::string path;
    DeviceKind kind = DeviceKind::Serial;
    bool present = false;      // a device of its kind is there
    std::string otherKind;     // not present, but something else is: what ("a regular file")
    std::string description;
    std::string usbVendor;    // four lower-case hex digits, as "0403"
    std::string usbProduct;
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
};

// Every serial port and USB printer device present, sorted by path. When
// libserialport cannot be loaded, serialLibraryError says why and the
// serial ports are those the platform finds alone.
std::vector<DeviceInfo> ListDevices(std::string &serialLibraryError);

// The device at path, taken to be of kind: present or not (device_check.h
// tells what fits a kind), and what is known of it. serialLibraryError as
// for ListDevices (serial devices only). missingReason: why nothing is
// there (the system's message); info.otherKind says what is there instead.
DeviceInfo DescribeDevice(const std::string &path, DeviceKind kind, std::string &serialLibraryError,
                          std::string &missingReason);

// The platform's part, one implementation per platform.
namespace platform {

// The serial ports present, found without libserialport, with their USB
// ids and strings where the system tells them.
std::vector<DeviceInfo> SerialPorts();

// The USB printer-class devices present, with their USB ids and strings.
std::vector<DeviceInfo> UsbPrinters();

// What the system says of the file at path (links followed), for telling a
// device's kind.
struct DeviceFacts {
    bool exists = false;
    std::string missingReason;  // when not: the system's message
    int systemError = 0;        // ... and its number
    bool characterDevice = false;
    std::string what;           // when no character device: what it is ("a regular file")
    bool pseudoTerminal = false;
    bool systemNamesDevices = false;  // the system names its character devices (Linux: sysfs is there)
    bool described = false;           // ... and names this one
    std::string className;            // its class ("tty", "mem", "usbmisc")
    std::string interfaceClass;       // the class of the USB interface it belongs to ("07": a printer)
};
DeviceFacts DeviceFactsOf(const std::string &path, const std::string &sysfsRoot);

// The USB ids and strings of the device at path, into info.
void Inspect(const std::string &path, DeviceInfo &info);

// Linux: the USB ids and strings of the first folder from folder upwards,
// as long as it lies under top ("/sys/devices" but in tests), that has an
// idVendor: the USB device a tty or usbmisc entry belongs to. info keeps
// its fields when none has.
void UsbStringsAbove(const std::string &folder, const std::string &top, DeviceInfo &info);

}  // namespace platform
}  // namespace dorvel::port

#endif
