#include "port_target.h"

#include <cctype>

#include "dorvel_common/number.h"
#include "dorvel_common/file_system.h"
#include "device_names.h"
#include "name_lookup.h"

namespace dorvel::port {

namespace files = dorvel::common::files;
namespace {

// Searching backwards from position 0 tests only the start of text, without scanning the rest.
bool StartsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

bool ParseTcp(const std::string &rest, PortTarget &target, std::string &error) {
    std::string host;
    std::string port;
    if (StartsWith(rest, "[")) {
        const size_t close = rest.find(']');
        if (close == std::string::npos) {
            error = "missing ']' after the IPv6 address";
            return false;
        }
        // Takes what lies between the brackets: "[::1]:9100" gives host "::1", and ":9100" is left
        // for the port.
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
        // The first and last colon differ, so there are several: in "::1" they stand at 0 and 1,
        // and no one could tell where the address ends and a port begins.
        if (colon != std::string::npos && rest.find(':') != colon) {
            error = "write an IPv6 address in brackets, as tcp://[::1]:9100";
            return false;
        }
        // Without a colon the count is npos, and the whole text is the host.
        host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            port = rest.substr(colon + 1);
        }
    }
    if (host.empty()) {
        error = "no host name";
        return false;
    }
    target.host = host;
    // A trailing colon, as in "printer:", goes through the number check too instead of quietly
    // taking the default port. back() is valid because a non-empty host means rest is not empty.
    if (!port.empty() || rest.back() == ':') {
        uint32_t number = 0;
        if (!dorvel::common::ParseNumber(port, 65535, number) || number == 0) {
            error = "the TCP port must be a number from 1 to 65535";
            return false;
        }
        target.port = number;
    }
    return true;
}

}  // namespace

// Starts from a fresh target, so nothing of an earlier parse remains. On false, target may be
// partly filled and problem says why; on true, problem is not written.
bool ParsePortName(const std::string &text, PortTarget &target, std::string &problem) {
    target = PortTarget{};
    target.text = text;
    // The system would take a path only up to its NUL, another file than
    // the one the name shows.
    if (text.find('\0') != std::string::npos) {
        problem = "a NUL byte in it: no port's name holds one";
        return false;
    }
    // The bare name leaves path empty, which PortIdentity reads as the default state file; "sim:"
    // with nothing after it is an error instead.
    if (text == "sim") {
        target.kind = PortKind::Simulator;
        return true;
    }
    if (StartsWith(text, "sim:")) {
        target.kind = PortKind::Simulator;
        target.path = text.substr(4);
        if (!target.path.empty()) {
            return true;
        }
        problem = "no state file after 'sim:'";
    } else if (StartsWith(text, "tcp://")) {
        target.kind = PortKind::Tcp;
        if (ParseTcp(text.substr(6), target, problem)) {
            return true;
        }
    } else if (StartsWith(text, "usblp:") || StartsWith(text, "/dev/usb/lp") || StartsWith(text, "/dev/usblp")) {
        // Tested before the serial branch, because serial names on POSIX are /dev/... paths as
        // well and could claim a printer's path.
        target.kind = PortKind::UsbPrinter;
        target.path = StartsWith(text, "usblp:") ? text.substr(6) : text;
        if (!target.path.empty()) {
            return true;
        }
        problem = "no device after 'usblp:'";
    } else if (StartsWith(text, "serial:") || IsSerialDeviceName(text)) {
        target.kind = PortKind::Serial;
        // With the prefix, any non-empty rest is taken as the path; IsSerialDeviceName decides
        // only for names without it.
        target.path = StartsWith(text, "serial:") ? text.substr(7) : text;
        if (!target.path.empty()) {
            return true;
        }
        problem = "no device after 'serial:'";
    } else {
        problem = std::string("unknown transport; ") + PortForms();
    }
    return false;
}

std::string PortIdentity(const PortTarget &target, const std::string &defaultSimState) {
    switch (target.kind) {
    case PortKind::Simulator: {
        std::string resolved;
        std::string ignored;
        const std::string &path = target.path.empty() ? defaultSimState : target.path;
        // When the links cannot be followed, the path is used as written.
        if (!files::FollowLinks(path, resolved, ignored)) {
            resolved = path;
        }
        // The file need not exist yet; its folder is compared without links.
        const size_t slash = files::LastSeparator(resolved);
        // Only the folder is resolved and the file name put back: for "/var/x/a.state", "/var/x"
        // is made canonical and "/a.state" appended. A file directly under the root has an empty
        // folder part, so "/" is passed instead.
        if (slash != std::string::npos) {
            resolved = files::CanonicalPath(slash == 0 ? "/" : resolved.substr(0, slash)) + resolved.substr(slash);
        }
        return "state file " + resolved;
    }
    case PortKind::Tcp: {
        std::string host = NumericHost(target.host);
        if (host.empty()) {
            // A host name is only lower-cased, not looked up, so a name and its numeric address
            // stay different identities. The cast matters because tolower is undefined for
            // negative values.
            for (const char c : target.host) {
                host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
        return "printer " + host + " port " + std::to_string(target.port);
    }
    case PortKind::Serial:
    case PortKind::UsbPrinter:
        break;
    }
    // Serial and USB printer targets share this form, so one device file named either way has one
    // identity.
    return "device " + files::CanonicalPath(target.path);
}

}  // namespace dorvel::port
