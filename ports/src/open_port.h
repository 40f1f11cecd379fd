// Opening the transport a port target names.
#ifndef DORVEL_PORT_OPEN_PORT_H
#define DORVEL_PORT_OPEN_PORT_H

#include <memory>
#include <string>

#include "port_error.h"
#include "port_target.h"
#include "transport.h"

namespace dorvel::port {

enum class Parity { None, Odd, Even, Mark, Space };
enum class Flow { None, XonXoff, RtsCts, DtrDsr };

struct LineOptions {
    int timeoutMs = 2000;   // for a reply to start, and to connect
    int idleGapMs = -1;     // -1: chosen for the transport and baud rate
    int baud = 9600;
    int dataBits = 8;
    Parity parity = Parity::None;
    int stopBits = 1;
    Flow flow = Flow::None;
};

// The idle gap that ends a reply without terminator: a few character times
// on a serial line (at least 2 ms), a few milliseconds on TCP, a little more
// on USB, which delivers in polling intervals.
int DefaultIdleGapMs(PortKind kind, const LineOptions &options);

// Each returns null with error set when the port cannot be opened.
std::unique_ptr<Transport> OpenTcp(const PortTarget &target, const LineOptions &options, PortError &error);
std::unique_ptr<Transport> OpenSerial(const PortTarget &target, const LineOptions &options, PortError &error);
std::unique_ptr<Transport> OpenUsbPrinter(const PortTarget &target, const LineOptions &options, PortError &error);

}  // namespace dorvel::port

#endif
