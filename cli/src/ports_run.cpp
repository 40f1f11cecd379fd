/*
 * Carries out the listing from checked arguments to exit status. The --port values become targets,
 * the port library lists them, absent ones are told as messages, and the table or document goes to
 * stdout. Status and error are settled before Print, because the document carries both. A held
 * signal is looked up last and overrides the status, but leaves the error text.
 */
#include "ports_run.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "interrupts.h"
#include "ports_json.h"
#include "ports_output.h"
#include "terminal_text.h"

namespace dorvel_cli {
namespace {

void Print(const Invocation &invocation, const std::vector<const DorvelPortDevice *> &devices, int exitStatus,
           const std::string &error, int signal) {
    if (invocation.json) {
        WriteJson(PortsDocument(devices, exitStatus, error, signal));
        return;
    }
    const std::string table = PortsTable(devices);
    std::fwrite(table.data(), 1, table.size(), stdout);
}

// Gives the list back through the library on every way out of RunPorts, exceptions included.
struct FreeList {
    void operator()(DorvelPortDeviceList *list) const { dorvel_port_free_devices(list); }
};

}  // namespace

int RunPorts(const Invocation &invocation) {
    std::vector<const DorvelPortTarget *> targets;
    for (const PrinterPort &port : invocation.ports) {
        if (!port.IsDevice()) {
            const std::string error = "ports: --port " + port.text() +
                                      " is no device: nothing to list (ports lists serial lines and USB "
                                      "printer devices)";
            Message(error);
            if (invocation.json) {
                WriteJson(PortsDocument({}, kExitUsage, error, 0));
            }
            return kExitUsage;
        }
        // The target stays owned by the PrinterPort in invocation.ports; only its pointer is
        // passed on.
        targets.push_back(port.target());
    }
    // No device named: every one present.
    DorvelPortDeviceList *listed = nullptr;
    if (dorvel_port_list_devices(targets.data(), static_cast<uint32_t>(targets.size()), &listed) != DORVEL_PORT_OK) {
        throw std::runtime_error(dorvel_port_last_error());
    }
    const std::unique_ptr<DorvelPortDeviceList, FreeList> list(listed);
    // Copies the pointers, not the devices: list must outlive this vector.
    const std::vector<const DorvelPortDevice *> devices(list->devices, list->devices + list->count);
    int exitStatus = kExitOk;
    std::string error;
    // Without --port the loop gets an empty vector, so a device that is not present cannot fail a
    // plain listing.
    for (const DorvelPortDevice *device : invocation.ports.empty() ? std::vector<const DorvelPortDevice *>() : devices) {
        if (device->present == 0) {
            const std::string message =
                device->other_kind[0] == '\0'
                    ? std::string(device->path) + " is missing: " + device->missing
                    : std::string(device->path) + " is " + NotOfKindName(device->kind) + " (" + device->other_kind + ")";
            Message(message);
            // Only the first absent device sets status and error; later ones still get their
            // message.
            if (exitStatus == kExitOk) {
                exitStatus = kExitPort;
                error = message;
            }
        }
    }
    if (list->note[0] != '\0' && !invocation.quiet) {
        Message(std::string(list->note) + " The serial ports are listed from what the system tells without it.");
    }
    // Read once, so that status, document and closing message agree even if a signal arrives in
    // between. SIGINT (2) turns even kExitPort into 130.
    const int signal = HeldSignal();
    if (signal != 0) {
        exitStatus = InterruptedExitStatus(signal);
    }
    Print(invocation, devices, exitStatus, error, signal);
    if (signal != 0) {
        std::fprintf(stderr, "dorvel: interrupted by %s\n", SignalName(signal));
    }
    return exitStatus;
}

}  // namespace dorvel_cli
