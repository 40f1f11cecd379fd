// A printer's port as dorvel holds it: the port as given, read and checked
// by the port library (dorvel_port_parse) with the printer's line options,
// and what it names. Every port is read before any is opened, and opened
// the same way once the run starts.
#ifndef DORVEL_CLI_PRINTER_PORT_H
#define DORVEL_CLI_PRINTER_PORT_H

#include <cstdint>
#include <memory>
#include <string>

#include "dorvel_port.h"

namespace dorvel_cli {

class PrinterPort {
public:
    // Reads text with options (the printer's line options, in a query's
    // form, under the port's own query) and the built-in simulator's state
    // file simState (empty: the library's default). Returns false with the
    // library's message (it starts with text and ": ") when the port is
    // refused, a name with a NUL byte included, which the library's C
    // strings cannot carry; nothing is opened.
    bool Read(const std::string &text, const std::string &options, const std::string &simState,
              std::string &error);

    const std::string &text() const { return text_; }  // as given, which output calls it
    int32_t kind() const { return kind_; }
    bool IsSimulator() const { return kind_ == DORVEL_PORT_KIND_SIM; }
    bool IsDevice() const { return kind_ == DORVEL_PORT_KIND_SERIAL || kind_ == DORVEL_PORT_KIND_USBLP; }
    const std::string &path() const { return path_; }  // the device, or the simulator's state file
    const std::string &host() const { return host_; }
    uint32_t tcpPort() const { return tcpPort_; }
    int32_t baud() const { return baud_; }
    // What no two printers of a run may share ("printer 127.0.0.1 port 9100").
    const std::string &identity() const { return identity_; }
    // The target read, for the library's listing of devices.
    const DorvelPortTarget *target() const { return target_.get(); }

    // Opens the port, every Send and Receive going to trace; returns the
    // library's code, and its message in error on failure.
    int32_t Open(DorvelPortTraceFn trace, void *traceUser, DorvelPort *&port, std::string &error) const;

private:
    std::string text_;
    std::string options_;
    std::string simState_;
    std::shared_ptr<const DorvelPortTarget> target_;
    int32_t kind_ = DORVEL_PORT_KIND_SIM;
    std::string path_;
    std::string host_;
    uint32_t tcpPort_ = 0;
    int32_t baud_ = 0;
    std::string identity_;
};

// The state file of a plain sim when --sim-state names none: the port
// library's default; empty when it has none.
std::string DefaultSimState();

// What dorvel ports calls a device of kind: "serial", "usb-printer".
const char *DeviceKindName(int32_t kind);

// What dorvel ports says of a device of kind that is something else:
// "not a serial device", "not a printer device".
const char *NotOfKindName(int32_t kind);

}  // namespace dorvel_cli

#endif
