/*
 * Builds the JSON document of a device listing: JsonFrame supplies the common part from the
 * status, error and signal, and one entry per device follows in the order given.
 */
#include "ports_json.h"

#include "printer_port.h"

namespace dorvel_cli {
namespace {

// Tells an unknown text from a known one by writing null for "". text itself must not be a null
// pointer, as its first character is read.
Json Nullable(const char *text) { return text[0] == '\0' ? Json(nullptr) : Json(text); }

}  // namespace

Json PortsDocument(const std::vector<const DorvelPortDevice *> &devices, int exitStatus, const std::string &error,
                   int signal) {
    Json document = JsonFrame("ports", exitStatus, error, signal);
    Json ports = Json::array();
    for (const DorvelPortDevice *device : devices) {
        Json entry;
        entry["path"] = device->path;
        entry["kind"] = DeviceKindName(device->kind);
        // The comparison makes this a JSON true or false, not a number.
        entry["present"] = device->present != 0;
        entry["description"] = Nullable(device->description);
        entry["usb_vendor"] = Nullable(device->usb_vendor);
        entry["usb_product"] = Nullable(device->usb_product);
        entry["manufacturer"] = Nullable(device->manufacturer);
        entry["product"] = Nullable(device->product);
        entry["serial_number"] = Nullable(device->serial_number);
        ports.push_back(std::move(entry));
    }
    document["ports"] = std::move(ports);
    // Set even though empty, so that readers find an array under this key.
    document["printers"] = Json::array();
    return document;
}

}  // namespace dorvel_cli
