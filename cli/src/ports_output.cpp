#include "ports_output.h"

#include "text_table.h"

namespace dorvel_cli {

std::string PortsTable(const std::vector<DeviceInfo> &devices) {
    std::vector<TableRow> rows;
    rows.reserve(devices.size());
    for (const DeviceInfo &device : devices) {
        const std::string usb = device.usbVendor.empty() ? "" : device.usbVendor + ":" + device.usbProduct;
        const std::string state = device.present                ? "present"
                                  : device.otherKind.empty()     ? "missing"
                                  : device.kind == DeviceKind::Serial ? "not a serial device"
                                                                      : "not a printer device";
        rows.push_back({device.path, DeviceKindName(device.kind), state, usb,
                        device.manufacturer, device.product, device.serialNumber, device.description});
    }
    return FormatTable({"PORT", "KIND", "STATE", "USB", "MANUFACTURER", "PRODUCT", "SERIAL", "DESCRIPTION"}, rows);
}

}  // namespace dorvel_cli
