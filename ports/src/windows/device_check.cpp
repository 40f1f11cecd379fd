// Windows: what is at a COM port's name, told without opening it: a DOS
// device name the system maps (QueryDosDeviceW) is a serial device; there
// are no USB printer-class devices to reach (backend_usblp.cpp).
#include "device_check.h"

#include <windows.h>

#include <cerrno>

#include "dorvel_common/wide_text.h"

namespace dorvel::port {

bool LockDevice(int fd, const std::string &path, PortError &error) {
    (void)fd;
    (void)path;
    (void)error;
    return true;  // a COM port opens for one program at a time anyway
}

DeviceCheck CheckDeviceKind(const std::string &path, DeviceKind kind, const std::string &sysfsRoot) {
    (void)sysfsRoot;
    if (kind == DeviceKind::UsbPrinter) {
        return DeviceCheck{DeviceCheck::Outcome::Other, "USB printer-class devices are not reached on Windows", 0};
    }
    std::wstring name = dorvel::common::Widen(path);
    if (name.rfind(L"\\\\.\\", 0) == 0) {
        name = name.substr(4);
    }
    wchar_t target[1024];
    if (name.empty() || QueryDosDeviceW(name.c_str(), target, 1024) == 0) {
        return DeviceCheck{DeviceCheck::Outcome::Missing, "no such COM port", ENOENT};
    }
    return DeviceCheck{DeviceCheck::Outcome::Fits, "", 0};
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
        error.Set(DORVEL_PORT_ERR_NOT_FOUND, "cannot open " + path + ": " + check.what);
        return false;
    case DeviceCheck::Outcome::Other:
        break;
    }
    error.Set(DORVEL_PORT_ERR_ARGUMENT, path + " is " + NotOfKind(kind, check.what));
    return false;
}

}  // namespace dorvel::port
