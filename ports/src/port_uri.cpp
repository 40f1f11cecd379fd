#include "port_uri.h"

#include <set>

#include "dorvel_common/number.h"

namespace dorvel::port {
namespace {

bool Number(const std::string &text, uint32_t min, uint32_t max, uint32_t &value, std::string &problem) {
    if (!dorvel::common::ParseNumber(text, max, value) || value < min) {
        problem = "must be a number from " + std::to_string(min) + " to " + std::to_string(max);
        return false;
    }
    return true;
}

// Sets one option; false with problem (what is wrong with the value).
bool SetOption(const std::string &name, const std::string &value, PortSettings &settings, std::string &problem) {
    uint32_t number = 0;
    LineOptions &line = settings.line;
    SimFaultOptions &sim = settings.sim;
    if (name == "timeout") {
        if (!Number(value, 1, 600000, number, problem)) return false;
        line.timeoutMs = static_cast<int>(number);
    } else if (name == "gap") {
        if (!Number(value, 0, 10000, number, problem)) return false;
        line.idleGapMs = static_cast<int>(number);
    } else if (name == "baud") {
        if (!Number(value, 50, 4000000, number, problem)) return false;
        line.baud = static_cast<int>(number);
    } else if (name == "data-bits") {
        if (!Number(value, 5, 8, number, problem)) return false;
        line.dataBits = static_cast<int>(number);
    } else if (name == "stop-bits") {
        if (!Number(value, 1, 2, number, problem)) return false;
        line.stopBits = static_cast<int>(number);
    } else if (name == "parity") {
        if (value == "none") line.parity = Parity::None;
        else if (value == "odd") line.parity = Parity::Odd;
        else if (value == "even") line.parity = Parity::Even;
        else if (value == "mark") line.parity = Parity::Mark;
        else if (value == "space") line.parity = Parity::Space;
        else {
            problem = "must be none, odd, even, mark or space";
            return false;
        }
    } else if (name == "flow") {
        if (value == "none") line.flow = Flow::None;
        else if (value == "xonxoff") line.flow = Flow::XonXoff;
        else if (value == "rtscts") line.flow = Flow::RtsCts;
        else if (value == "dtrdsr") line.flow = Flow::DtrDsr;
        else {
            problem = "must be none, xonxoff, rtscts or dtrdsr";
            return false;
        }
    } else if (name == "fault") {
        if (value == "no-reply") sim.noReply = true;
        else if (value == "other-setting") sim.otherSetting = true;
        else if (value == "garbled") sim.garbled = true;
        else if (value == "busy") sim.busySends = 1000;
        else if (value == "ignore-writes") sim.ignoreWrites = true;
        else {
            problem = "must be no-reply, other-setting, garbled, busy or ignore-writes";
            return false;
        }
    } else if (name == "fault-setting") {
        if (!Number(value, 0, 255, number, problem)) return false;
        sim.faultySetting = static_cast<int>(number);
    } else if (name == "reply-delay") {
        if (!Number(value, 0, 60000, number, problem)) return false;
        sim.replyDelayMs = number;
    } else if (name == "split-reply") {
        if (!Number(value, 0, 128, number, problem)) return false;
        sim.splitReplyAt = number;
    } else if (name == "clamp-writes") {
        if (!Number(value, 0, 65535, number, problem)) return false;
        sim.clampWritesMax = static_cast<int32_t>(number);
    }
    return true;
}

bool Known(const std::string &name) {
    return name == "timeout" || name == "gap" || kTcpBackend.takesOption(name) ||
           kSerialBackend.takesOption(name) || kUsbPrinterBackend.takesOption(name) ||
           kSimulatorBackend.takesOption(name);
}

}  // namespace

bool ParsePortUri(const std::string &uri, PortTarget &target, PortSettings &settings, PortError &error) {
    const size_t mark = uri.find('?');
    const std::string name = uri.substr(0, mark);
    std::string problem;
    if (!ParsePortName(name, target, problem)) {
        error.Set(DORVEL_PORT_ERR_ARGUMENT, uri + ": " + problem);
        return false;
    }
    target.text = uri;
    if (mark == std::string::npos) {
        return true;
    }
    const Backend &backend = BackendFor(target.kind);
    const std::string query = uri.substr(mark + 1);
    std::set<std::string> seen;
    size_t start = 0;
    for (;;) {
        const size_t end = query.find('&', start);
        const std::string item = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t equals = item.find('=');
        const std::string option = item.substr(0, equals);
        if (equals == std::string::npos || option.empty()) {
            error.Set(DORVEL_PORT_ERR_ARGUMENT,
                      uri + ": '" + item + "' is not an option; write NAME=VALUE, joined by '&'");
            return false;
        }
        const std::string value = item.substr(equals + 1);
        if (!Known(option)) {
            error.Set(DORVEL_PORT_ERR_ARGUMENT, uri + ": unknown option '" + option + "'");
            return false;
        }
        const bool forEvery = option == "timeout" || (option == "gap" && target.kind != PortKind::Simulator);
        if (!forEvery && !backend.takesOption(option)) {
            error.Set(DORVEL_PORT_ERR_ARGUMENT,
                      uri + ": the option '" + option + "' does not apply to a " + backend.name + " port");
            return false;
        }
        if (option != "fault" && !seen.insert(option).second) {
            error.Set(DORVEL_PORT_ERR_ARGUMENT, uri + ": the option '" + option + "' is given twice");
            return false;
        }
        if (!SetOption(option, value, settings, problem)) {
            error.Set(DORVEL_PORT_ERR_ARGUMENT, uri + ": " + option + "=" + value + ": the value " + problem);
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace dorvel::port
