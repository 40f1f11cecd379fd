#include "port_spec.h"

#include <cstdlib>

namespace dorvel_cli {
namespace {

bool StartsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

bool ParseTcp(const std::string &rest, PortSpec &spec, std::string &error) {
    std::string host;
    std::string port;
    if (StartsWith(rest, "[")) {
        const size_t close = rest.find(']');
        if (close == std::string::npos) {
            error = "missing ']' after the IPv6 address";
            return false;
        }
        host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') {
                error = "expected ':PORT' after ']'";
                return false;
            }
            port = after.substr(1);
        }
    } else {
        const size_t colon = rest.rfind(':');
        // Two different colons mean a bare IPv6 address: in ::1 the first is at 0 and the last at
        // 1, so address and port could not be told apart.
        if (colon != std::string::npos && rest.find(':') != colon) {
            error = "write an IPv6 address in brackets, as tcp://[::1]:9100";
            return false;
        }
        host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            port = rest.substr(colon + 1);
        }
    }
    if (host.empty()) {
        error = "no host name";
        return false;
    }
    spec.host = host;
    // The host check above has already turned away an empty rest, on which back() would be
    // undefined. A trailing colon, as in "host:", enters with an empty port and is refused; with
    // no colon at all spec.port keeps its default.
    if (!port.empty() || rest.back() == ':') {
        char *end = nullptr;
        const unsigned long number = std::strtoul(port.c_str(), &end, 10);
        // strtoul accepts a sign and wraps -1 to a huge value, so signs are refused by hand. *end
        // catches trailing text as in 9100x, and an overflow gives ULONG_MAX, which is above
        // 65535.
        if (port.empty() || *end != '\0' || number == 0 || number > 65535 || port[0] == '-' || port[0] == '+') {
            error = "the TCP port must be a number from 1 to 65535";
            return false;
        }
        spec.port = static_cast<unsigned>(number);
    }
    return true;
}

}  // namespace

bool ParsePortSpec(const std::string &text, PortSpec &spec, std::string &error) {
    spec = PortSpec{};
    spec.text = text;
    std::string problem;
    if (text == "sim") {
        spec.kind = PortKind::Simulator;
        return true;
    }
    if (StartsWith(text, "sim:")) {
        spec.kind = PortKind::Simulator;
        spec.path = text.substr(4);
        if (!spec.path.empty()) {
            return true;
        }
        problem = "no state file after 'sim:'";
    } else if (StartsWith(text, "tcp://")) {
        spec.kind = PortKind::Tcp;
        if (ParseTcp(text.substr(6), spec, problem)) {
            return true;
        }
    } else if (StartsWith(text, "usblp:") || StartsWith(text, "/dev/usb/lp") || StartsWith(text, "/dev/usblp")) {
        // This branch must stand before the /dev/ one, which would otherwise take /dev/usb/lp0 for
        // a serial device.
        spec.kind = PortKind::UsbPrinter;
        spec.path = StartsWith(text, "usblp:") ? text.substr(6) : text;
        if (!spec.path.empty()) {
            return true;
        }
        problem = "no device after 'usblp:'";
    } else if (StartsWith(text, "serial:") || StartsWith(text, "/dev/")) {
        spec.kind = PortKind::Serial;
        spec.path = StartsWith(text, "serial:") ? text.substr(7) : text;
        if (!spec.path.empty()) {
            return true;
        }
        problem = "no device after 'serial:'";
    } else {
        problem = "unknown transport; use sim, sim:FILE, tcp://HOST[:PORT], a serial device such as /dev/ttyUSB0 "
                  "(or serial:PATH), or a USB printer device such as /dev/usb/lp0 (or usblp:PATH)";
    }
    error = "--port " + text + ": " + problem;
    return false;
}

}  // namespace dorvel_cli
