/*
 * Turns each device into one row of text cells, in the order given, and leaves the layout to
 * FormatTable. The cells must keep the order of the header names.
 */
#include "ports_output.h"

#include "printer_port.h"
#include "text_table.h"

namespace dorvel_cli {

std::string PortsTable(const std::vector<const DorvelPortDevice *> &devices) {
    std::vector<TableRow> rows;
    rows.reserve(devices.size());
    for (const DorvelPortDevice *device : devices) {
        const std::string vendor = device->usb_vendor;
        const std::string usb = vendor.empty() ? "" : vendor + ":" + device->usb_product;
        // Presence wins; otherwise an empty other_kind gives "missing", and a filled one says that
        // something of another kind is there.
        const std::string state = device->present != 0         ? "present"
                                  : device->other_kind[0] == '\0' ? "missing"
                                                                  : NotOfKindName(device->kind);
        rows.push_back({device->path, DeviceKindName(device->kind), state, usb, device->manufacturer,
                        device->product, device->serial_number, device->description});
    }
    return FormatTable({"PORT", "KIND", "STATE", "USB", "MANUFACTURER", "PRODUCT", "SERIAL", "DESCRIPTION"}, rows);
}

}  // namespace dorvel_cli
