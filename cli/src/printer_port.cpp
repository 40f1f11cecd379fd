/*
 * Wraps the port library's parsing and opening of a port. Read parses the text, copies what the
 * target names into members and keeps the target for listings. Open parses the stored texts anew,
 * because the trace is handed over in the parse options, so it needs a successful Read before it.
 */
#include "printer_port.h"

namespace dorvel_cli {
namespace {

struct FreeTarget {
    void operator()(const DorvelPortTarget *target) const {
        dorvel_port_free_target(const_cast<DorvelPortTarget *>(target));
    }
};

// The pointer is into text and lasts only while that string lives unchanged.
const char *OrNull(const std::string &text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

bool PrinterPort::Read(const std::string &text, const std::string &options, const std::string &simState,
                       std::string &error) {
    // The library takes a C string: it would read the name only up to its
    // NUL, another port than the one the name shows.
    if (text.find('\0') != std::string::npos) {
        error = text + ": a NUL byte in it: no port's name holds one";
        return false;
    }
    DorvelPortTarget *target = nullptr;
    if (dorvel_port_parse(text.c_str(), OrNull(options), OrNull(simState), nullptr, &target) != DORVEL_PORT_OK) {
        error = dorvel_port_last_error();
        return false;
    }
    // Members change only from here on, so a refused text leaves an earlier port intact. Copies of
    // a PrinterPort share this target, and the last one frees it.
    target_.reset(target, FreeTarget());
    text_ = text;
    options_ = options;
    simState_ = simState;
    kind_ = target->kind;
    path_ = target->path;
    host_ = target->host;
    tcpPort_ = target->tcp_port;
    baud_ = target->baud;
    identity_ = target->identity;
    return true;
}

int32_t PrinterPort::Open(DorvelPortTraceFn trace, void *traceUser, DorvelPort *&port, std::string &error) const {
    // Cleared first, so that port is null when the parse fails.
    port = nullptr;
    DorvelPortOptions watched;
    dorvel_port_options_init(&watched);
    watched.trace = trace;
    watched.trace_user = traceUser;
    DorvelPortTarget *target = nullptr;
    int32_t code = dorvel_port_parse(text_.c_str(), OrNull(options_), OrNull(simState_), &watched, &target);
    if (code == DORVEL_PORT_OK) {
        code = dorvel_port_open_target(target, &port);
        // Freed whether or not the open succeeded, since this target belongs to the call, unlike
        // target_.
        dorvel_port_free_target(target);
    }
    if (code != DORVEL_PORT_OK) {
        error = dorvel_port_last_error();
    }
    return code;
}

// Parses a plain "sim" with no state file named and takes the path the library filled in; nothing
// is opened.
std::string DefaultSimState() {
    PrinterPort sim;
    std::string ignored;
    return sim.Read("sim", "", "", ignored) ? sim.path() : std::string();
}

const char *DeviceKindName(int32_t kind) { return kind == DORVEL_PORT_KIND_USBLP ? "usb-printer" : "serial"; }

const char *NotOfKindName(int32_t kind) {
    return kind == DORVEL_PORT_KIND_USBLP ? "not a printer device" : "not a serial device";
}

}  // namespace dorvel_cli
