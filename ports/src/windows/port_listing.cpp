// The platform's part of port_listing.h on Windows: the COM ports the
// system maps (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, and the DOS device
// names, where a port added since the system started already is), with
// the friendly names SetupAPI knows. USB printer-class devices are not
// listed: they are not reached on Windows (backend_usblp.cpp).
#include "port_listing.h"

#include <windows.h>
#include <setupapi.h>
#include <devguid.h>

#include <algorithm>
#include <cwctype>
#include <map>

#include "dorvel_common/wide_text.h"

namespace dorvel::port {
namespace platform {
namespace {

using dorvel::common::Narrow;
using dorvel::common::Widen;

// "COM5" from "COM5", "\\.\COM5" or "com5": the name upper-cased, or empty
// when it names no COM port.
std::wstring ComName(const std::wstring &text) {
    std::wstring name = text.rfind(L"\\\\.\\", 0) == 0 ? text.substr(4) : text;
    // "COM" and one to three digits: "COM5" has 4 characters, "COM256" has 6.
    if (name.size() < 4 || name.size() > 6) {
        return std::wstring();
    }
    for (wchar_t &c : name) {
        c = static_cast<wchar_t>(std::towupper(c));
    }
    if (name.compare(0, 3, L"COM") != 0 ||
        !std::all_of(name.begin() + 3, name.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
        return std::wstring();
    }
    return name;
}

// The COM ports in the registry's map of serial devices.
void FromDeviceMap(std::map<std::wstring, DeviceInfo> &ports) {
    HKEY key = nullptr;
    // Without the key the map stays as it is, and the DOS device names may still supply the ports.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        wchar_t value[64];
        DWORD nameLength = 256;
        // The value's size is in bytes, the name's length in characters. Both are set anew each
        // turn because the call overwrites them. One character is held back for the terminator
        // written below.
        DWORD valueSize = sizeof value - sizeof(wchar_t);
        DWORD type = 0;
        const LONG status = RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE *>(value), &valueSize);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS || type != REG_SZ) {
            continue;
        }
        // Registry strings need not end in a null. "COM5" stored without one is 8 bytes, so the
        // null goes to index 4; a full buffer of 126 bytes puts it at 63, the last place.
        value[valueSize / sizeof(wchar_t)] = L'\0';
        const std::wstring port = ComName(value);
        if (!port.empty()) {
            // Adds the port or finds the entry already there, so a port named by both sources is
            // listed once.
            ports[port].path = Narrow(port);
        }
    }
    RegCloseKey(key);
}

// The COM ports among the DOS device names.
void FromDosDevices(std::map<std::wstring, DeviceInfo> &ports) {
    std::wstring names(65536, L'\0');
    // With a null name the call lists all device names, each ended by a null, with an empty one
    // after the last. It returns 0 on failure, a buffer too small included, and the loop then does
    // not run.
    const DWORD length = QueryDosDeviceW(nullptr, &names[0], static_cast<DWORD>(names.size()));
    for (size_t at = 0; at < length && names[at] != L'\0';) {
        const std::wstring name = names.c_str() + at;
        // Steps over the name and its null: in "COM5", "NUL" the offset goes from 0 to 5 to 9,
        // where the empty string ends the list.
        at += name.size() + 1;
        const std::wstring port = ComName(name);
        if (!port.empty()) {
            ports[port].path = Narrow(port);
        }
    }
}

// The friendly names ("USB Serial Port (COM5)") of the ports' devices.
void FriendlyNames(std::map<std::wstring, DeviceInfo> &ports) {
    // Takes only devices that are present now; a port whose adapter was unplugged gets no name
    // from here.
    const HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) {
        return;
    }
    SP_DEVINFO_DATA device{};
    // SetupAPI checks cbSize and fails the enumeration when it is not set.
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        const HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        // This call reports failure as INVALID_HANDLE_VALUE, not as null.
        if (key == INVALID_HANDLE_VALUE) {
            continue;
        }
        wchar_t portName[64] = {};
        // The buffer starts as zeros and its last character is kept from the call, so the text is
        // terminated even if the registry's is not. The two buffers below work the same way.
        DWORD size = sizeof portName - sizeof(wchar_t);
        DWORD type = 0;
        const bool named = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE *>(portName),
                                            &size) == ERROR_SUCCESS && type == REG_SZ;
        RegCloseKey(key);
        // Looked up with find, not with [], so that a device never adds a port; it only describes
        // one that the caller put in the map.
        const auto port = named ? ports.find(ComName(portName)) : ports.end();
        if (port == ports.end()) {
            continue;
        }
        wchar_t friendly[256] = {};
        if (SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                              reinterpret_cast<BYTE *>(friendly), sizeof friendly - sizeof(wchar_t),
                                              nullptr)) {
            port->second.description = Narrow(friendly, wcslen(friendly));
        }
        wchar_t maker[256] = {};
        if (SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_MFG, nullptr, reinterpret_cast<BYTE *>(maker),
                                              sizeof maker - sizeof(wchar_t), nullptr)) {
            port->second.manufacturer = Narrow(maker, wcslen(maker));
        }
    }
    SetupDiDestroyDeviceInfoList(devices);
}

}  // namespace

// The two sources must run before FriendlyNames, which describes only ports already in the map.
// The list comes out in the map's text order, so COM10 stands before COM2.
std::vector<DeviceInfo> SerialPorts() {
    std::map<std::wstring, DeviceInfo> ports;
    FromDeviceMap(ports);
    FromDosDevices(ports);
    FriendlyNames(ports);
    std::vector<DeviceInfo> list;
    for (auto &port : ports) {
        port.second.kind = DeviceKind::Serial;
        port.second.present = true;
        list.push_back(std::move(port.second));
    }
    return list;
}

std::vector<DeviceInfo> UsbPrinters() { return {}; }

// Describes a single port by giving FriendlyNames a map with just that entry. The description and
// manufacturer in info are overwritten, with empty text when no device matches; its other fields
// are left alone.
void Inspect(const std::string &path, DeviceInfo &info) {
    const std::wstring name = ComName(Widen(path));
    std::map<std::wstring, DeviceInfo> ports;
    ports[name].path = path;
    FriendlyNames(ports);
    info.description = ports[name].description;
    info.manufacturer = ports[name].manufacturer;
}

void UsbStringsAbove(const std::string &folder, const std::string &top, DeviceInfo &info) {
    (void)folder;
    (void)top;
    (void)info;
}

}  // namespace platform
}  // namespace dorvel::port
