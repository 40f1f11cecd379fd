/*
 * Gathers what is known of serial and USB printer devices from two sources, libserialport and the
 * platform layer, and merges them into DeviceInfo values. Listing takes the serial ports from the
 * library, or from the platform when the library gives none, then adds the printers and sorts.
 * Describing one path checks first that the device fits its kind, lets the platform fill in its
 * part, and then lets the library overwrite only the fields it knows. In both, the product name
 * stands in for a missing description only after the sources have been read.
 */
#include "port_listing.h"

#include <algorithm>
#include <cstdio>

#include "device_check.h"
#include "serial_library.h"

namespace dorvel::port {
namespace {

// Building a std::string from a null pointer is undefined, so null becomes an empty text.
std::string Text(const char *text) { return text != nullptr ? text : ""; }

// A field libserialport fills only when it knows it, so that it does not
// erase what the system said.
void Fill(std::string &field, const char *text) {
    if (text != nullptr && *text != '\0') {
        field = text;
    }
}

// The mask keeps the low 16 bits, so the result has exactly four digits: 1027 gives "0403".
std::string Hex4(int number) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(number) & 0xFFFFU);
    return text;
}

// What libserialport knows of port.
void FromSerialLibrary(const SerialPortLibrary &serial, const sp_port *port, DeviceInfo &info) {
    Fill(info.description, serial.get_port_description(port));
    // Only a USB port has the ids and strings read below; for another transport the fields stay as
    // they were.
    if (serial.get_port_transport(port) != SP_TRANSPORT_USB) {
        return;
    }
    int vendor = 0;
    int product = 0;
    if (serial.get_port_usb_vid_pid(port, &vendor, &product) == SP_OK) {
        info.usbVendor = Hex4(vendor);
        info.usbProduct = Hex4(product);
    }
    Fill(info.manufacturer, serial.get_port_usb_manufacturer(port));
    Fill(info.product, serial.get_port_usb_product(port));
    Fill(info.serialNumber, serial.get_port_usb_serial(port));
}

// A device the system knows only by its USB strings is described by its
// product.
void DescribeByProduct(DeviceInfo &info) {
    if (info.description.empty()) {
        info.description = info.product;
    }
}

}  // namespace

std::vector<DeviceInfo> ListDevices(std::string &serialLibraryError) {
    std::vector<DeviceInfo> devices;
    const SerialPortLibrary *serial = LoadSerialPortLibrary(serialLibraryError);
    sp_port **list = nullptr;
    // Both a library that did not load and a failed list_ports lead to the platform's own search.
    if (serial != nullptr && serial->list_ports(&list) == SP_OK) {
        // The array ends with a null pointer. Names and strings are copied into info, so nothing
        // refers to the ports once the list is freed.
        for (sp_port **port = list; *port != nullptr; ++port) {
            DeviceInfo info;
            info.path = Text(serial->get_port_name(*port));
            info.present = true;
            FromSerialLibrary(*serial, *port, info);
            devices.push_back(info);
        }
        serial->free_port_list(list);
    } else {
        devices = platform::SerialPorts();
    }
    for (DeviceInfo &printer : platform::UsbPrinters()) {
        devices.push_back(std::move(printer));
    }
    for (DeviceInfo &device : devices) {
        DescribeByProduct(device);
    }
    // Plain character order, not numeric: /dev/ttyUSB10 comes before /dev/ttyUSB2.
    std::sort(devices.begin(), devices.end(),
              [](const DeviceInfo &a, const DeviceInfo &b) { return a.path < b.path; });
    return devices;
}

DeviceInfo DescribeDevice(const std::string &path, DeviceKind kind, std::string &serialLibraryError,
                          std::string &missingReason) {
    DeviceInfo info;
    info.path = path;
    info.kind = kind;
    const DeviceCheck check = CheckDeviceKind(path, kind);
    info.present = check.outcome == DeviceCheck::Outcome::Fits;
    if (check.outcome == DeviceCheck::Outcome::Missing) {
        missingReason = check.what;
    } else if (check.outcome == DeviceCheck::Outcome::Other) {
        info.otherKind = check.what;
    } else {
        // Runs before the library is asked, so that a non-empty text from libserialport replaces
        // the system's and an empty one does not.
        platform::Inspect(path, info);
    }
    // An absent device or a printer ends here without loading libserialport, so serialLibraryError
    // is left untouched.
    if (!info.present || kind != DeviceKind::Serial) {
        DescribeByProduct(info);
        return info;
    }
    const SerialPortLibrary *serial = LoadSerialPortLibrary(serialLibraryError);
    sp_port *port = nullptr;
    // libserialport knows only the ports it would list (not a
    // pseudo-terminal, say); for the others, what the system said stays.
    if (serial != nullptr && serial->get_port_by_name(path.c_str(), &port) == SP_OK) {
        // Copies the texts out before free_port ends the port's life.
        FromSerialLibrary(*serial, port, info);
        serial->free_port(port);
    }
    DescribeByProduct(info);
    return info;
}

}  // namespace dorvel::port
