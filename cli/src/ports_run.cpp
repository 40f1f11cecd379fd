#include "ports_run.h"

#include <cstdio>

#include "interrupts.h"
#include "ports_json.h"
#include "ports_output.h"
#include "terminal_text.h"

namespace dorvel_cli {
namespace {

bool IsDevice(const PortTarget &target) {
    return target.kind == PortKind::Serial || target.kind == PortKind::UsbPrinter;
}

void Print(const Invocation &invocation, const std::vector<DeviceInfo> &devices, int exitStatus,
           const std::string &error, int signal) {
    if (invocation.json) {
        WriteJson(PortsDocument(devices, exitStatus, error, signal));
        return;
    }
    const std::string table = PortsTable(devices);
    std::fwrite(table.data(), 1, table.size(), stdout);
}

}  // namespace

int RunPorts(const Invocation &invocation) {
    for (const PortTarget &target : invocation.targets) {
        if (!IsDevice(target)) {
            const std::string error = "ports: --port " + target.text +
                                      " is no device: nothing to list (ports lists serial lines and USB "
                                      "printer devices)";
            Message(error);
            if (invocation.json) {
                WriteJson(PortsDocument({}, kExitUsage, error, 0));
            }
            return kExitUsage;
        }
    }
    std::string serialLibraryError;
    std::vector<DeviceInfo> devices;
    int exitStatus = kExitOk;
    std::string error;
    if (invocation.targets.empty()) {  // no device named: every one present
        devices = ListDevices(serialLibraryError);
    } else {
        for (const PortTarget &target : invocation.targets) {
            std::string missingReason;
            devices.push_back(DescribeDevice(
                target.path, target.kind == PortKind::UsbPrinter ? DeviceKind::UsbPrinter : DeviceKind::Serial,
                serialLibraryError, missingReason));
            const DeviceInfo &device = devices.back();
            if (!device.present) {
                const std::string message = device.otherKind.empty()
                                                ? target.path + " is missing: " + missingReason
                                                : target.path + " is " + NotOfKind(device.kind, device.otherKind);
                Message(message);
                if (exitStatus == kExitOk) {
                    exitStatus = kExitPort;
                    error = message;
                }
            }
        }
    }
    if (!serialLibraryError.empty() && !invocation.quiet) {
        Message(serialLibraryError + " The serial ports are listed from what the system tells without it.");
    }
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
