#include "ports_json.h"

namespace dorvel_cli {
namespace {

Json Nullable(const std::string &text) { return text.empty() ? Json(nullptr) : Json(text); }

}  // namespace

Json PortsDocument(const std::vector<DeviceInfo> &devices, int exitStatus, const std::string &error, int signal) {
    Json document = JsonFrame("ports", exitStatus, error, signal);
    Json ports = Json::array();
    for (const DeviceInfo &device : devices) {
        Json entry;
        entry["path"] = device.path;
        entry["kind"] = DeviceKindName(device.kind);
        entry["present"] = device.present;
        entry["description"] = Nullable(device.description);
        entry["usb_vendor"] = Nullable(device.usbVendor);
        entry["usb_product"] = Nullable(device.usbProduct);
        entry["manufacturer"] = Nullable(device.manufacturer);
        entry["product"] = Nullable(device.product);
        entry["serial_number"] = Nullable(device.serialNumber);
        ports.push_back(std::move(entry));
    }
    document["ports"] = std::move(ports);
    document["printers"] = Json::array();
    return document;
}

}  // namespace dorvel_cli
