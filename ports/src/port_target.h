// What a port's name (a port URI before its query) names.
#ifndef DORVEL_PORT_PORT_TARGET_H
#define DORVEL_PORT_PORT_TARGET_H

#include <string>

namespace dorvel::port {

enum class PortKind { Simulator, Tcp, Serial, UsbPrinter };

struct PortTarget {
    std::string text;     // the URI as given
    PortKind kind = PortKind::Simulator;
    std::string path;     // Simulator: state file ("" for the default); Serial, UsbPrinter: device
    std::string host;     // Tcp
    unsigned port = 9100; // Tcp
};

// Accepted forms:
//   sim                the built-in simulator with the default state file
//   sim:FILE           the built-in simulator keeping its state in FILE
//   tcp://HOST[:PORT]  a networked printer (HOST may be [IPv6]); port 9100
//   /dev/usb/lpN, /dev/usblpN, usblp:PATH   a USB printer-class device
//   /dev/..., serial:PATH                   a serial device
// Returns false with problem saying what is wrong for anything else, a
// name with a NUL byte included.
bool ParsePortName(const std::string &text, PortTarget &target, std::string &problem);

// What no two printers of one run may share, as text: the built-in
// simulator's state file (defaultSimState for plain "sim"), the device, or
// the TCP host and port. Paths are compared once their links are resolved,
// numeric hosts as the addresses they are (NumericHost: "127.1" is
// 127.0.0.1), host names without regard to case.
std::string PortIdentity(const PortTarget &target, const std::string &defaultSimState);

}  // namespace dorvel::port

#endif
