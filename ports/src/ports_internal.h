// What the front of the library (ports.cpp) and the backends share: the
// settings of one port and the table each backend fills.
#ifndef DORVEL_PORT_PORTS_INTERNAL_H
#define DORVEL_PORT_PORTS_INTERNAL_H

#include <memory>
#include <string>

#include "open_port.h"
#include "port_error.h"
#include "port_target.h"
#include "sim_port.h"
#include "transport.h"

namespace dorvel::port {

// Everything a port is opened with, besides its target.
struct PortSettings {
    LineOptions line;
    dorvel::sim::Faults sim;  // the built-in simulator's faults
    std::string simStatePath;  // for plain "sim"; empty: DefaultSimStatePath()
};

// One kind of port.
struct Backend {
    const char *name;  // "tcp", "serial", "usblp", "sim"
    // Opens the line; null with error set on failure.
    std::unique_ptr<Transport> (*open)(const PortTarget &target, const PortSettings &settings, PortError &error);
};

extern const Backend kTcpBackend;
extern const Backend kSerialBackend;
extern const Backend kUsbPrinterBackend;
extern const Backend kSimulatorBackend;

const Backend &BackendFor(PortKind kind);

}  // namespace dorvel::port

#endif
