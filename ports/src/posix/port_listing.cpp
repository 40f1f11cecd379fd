// The platform's part of port_listing.h on Linux: the devices under /dev,
// told apart and described by sysfs (/sys/class/tty, /sys/dev/char and the
// USB device above each).
#include "port_listing.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "dorvel_common/file_system.h"

namespace dorvel::port {

namespace files = dorvel::common::files;
namespace platform {
namespace {

bool StartsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// The first line of a sysfs attribute, or "" when there is none.
std::string Attribute(const std::string &path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::string RealPath(const std::string &path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The USB strings of the character device at path, through its sysfs entry.
void UsbStringsOf(const std::string &path, DeviceInfo &info) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) {
        return;
    }
    const std::string entry = "/sys/dev/char/" + std::to_string(major(status.st_rdev)) + ":" +
                              std::to_string(minor(status.st_rdev));
    const std::string device = RealPath(entry + "/device");
    if (!device.empty()) {
        UsbStringsAbove(device, "/sys/devices", info);
    }
}

bool IsCharacterDevice(const std::string &path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

}  // namespace

void UsbStringsAbove(const std::string &folder, const std::string &top, DeviceInfo &info) {
    std::string at = folder;
    while (StartsWith(at, (top + "/").c_str())) {
        const std::string vendor = Attribute(at + "/idVendor");
        if (!vendor.empty()) {
            info.usbVendor = vendor;
            info.usbProduct = Attribute(at + "/idProduct");
            info.manufacturer = Attribute(at + "/manufacturer");
            info.product = Attribute(at + "/product");
            info.serialNumber = Attribute(at + "/serial");
            return;
        }
        at.erase(at.rfind('/'));
    }
}

std::vector<DeviceInfo> SerialPorts() {
    std::vector<DeviceInfo> ports;
    for (const std::string &name : files::ListDirectory("/sys/class/tty")) {
        const std::string entry = "/sys/class/tty/" + name;
        // A line with hardware behind it has a device; the consoles and the
        // virtual terminals have none.
        if (RealPath(entry + "/device").empty()) {
            continue;
        }
        // The 8250 driver makes its ttyS entries whether or not a UART is
        // there; type 0 says that none is.
        if (StartsWith(name, "ttyS") && Attribute(entry + "/type") == "0") {
            continue;
        }
        DeviceInfo info;
        info.path = "/dev/" + name;
        if (!IsCharacterDevice(info.path)) {
            continue;
        }
        info.kind = DeviceKind::Serial;
        info.present = true;
        UsbStringsOf(info.path, info);
        ports.push_back(info);
    }
    return ports;
}

std::vector<DeviceInfo> UsbPrinters() {
    std::vector<std::string> paths;
    for (const std::string &name : files::ListDirectory("/dev/usb")) {
        if (StartsWith(name, "lp")) {
            paths.push_back("/dev/usb/" + name);
        }
    }
    for (const std::string &name : files::ListDirectory("/dev")) {
        if (StartsWith(name, "usblp")) {
            paths.push_back("/dev/" + name);
        }
    }
    std::vector<DeviceInfo> printers;
    for (const std::string &path : paths) {
        if (!IsCharacterDevice(path)) {
            continue;
        }
        DeviceInfo info;
        info.path = path;
        info.kind = DeviceKind::UsbPrinter;
        info.present = true;
        UsbStringsOf(path, info);
        printers.push_back(info);
    }
    return printers;
}

DeviceFacts DeviceFactsOf(const std::string &path, const std::string &sysfsRoot) {
    DeviceFacts facts;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        facts.systemError = errno;
        facts.missingReason = std::strerror(errno);
        return facts;
    }
    facts.exists = true;
    if (!S_ISCHR(status.st_mode)) {
        files::Info info;
        std::string ignored;
        files::InspectTarget(path, info, ignored);
        facts.what = files::KindName(info.kind);
        return facts;
    }
    facts.characterDevice = true;
    const unsigned number = major(status.st_rdev);
    // The slaves of the pseudo-terminals have majors 136 to 143 (devpts),
    // and no entry in sysfs.
    facts.pseudoTerminal = number >= 136 && number <= 143;
    struct stat folder {};
    const std::string devices = sysfsRoot + "/dev/char";
    facts.systemNamesDevices = stat(devices.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
    const std::string entry = devices + "/" + std::to_string(number) + ":" + std::to_string(minor(status.st_rdev));
    if (RealPath(entry).empty()) {
        return facts;
    }
    facts.described = true;
    const std::string subsystem = RealPath(entry + "/subsystem");
    facts.className = subsystem.substr(subsystem.rfind('/') + 1);
    const std::string device = RealPath(entry + "/device");
    if (!device.empty()) {
        facts.interfaceClass = Attribute(device + "/bInterfaceClass");
    }
    return facts;
}

void Inspect(const std::string &path, DeviceInfo &info) { UsbStringsOf(path, info); }

}  // namespace platform
}  // namespace dorvel::port
