// What the library's exported functions share (ports.cpp, targets.cpp,
// devices.cpp): the calling thread's last error, and a target's record
// behind the DorvelPortTarget a host sees.
#ifndef DORVEL_PORT_FRONT_H
#define DORVEL_PORT_FRONT_H

#include <cstdint>
#include <string>

#include "dorvel_port.h"
#include "ports_internal.h"

namespace dorvel::port {

// Keeps message as the calling thread's last error; returns code.
int32_t Fail(int32_t code, const std::string &message);

// A target of dorvel_port_parse: what the host reads, the texts it points
// into, and all a port is opened with.
struct TargetRecord : DorvelPortTarget {
    std::string uriText;
    std::string pathText;
    std::string hostText;
    std::string identityText;
    PortTarget target;
    PortSettings settings;
    DorvelPortTraceFn trace = nullptr;
    void *traceUser = nullptr;
};

inline const TargetRecord &RecordOf(const DorvelPortTarget &target) {
    return static_cast<const TargetRecord &>(target);
}

// Reads uri with defaults, sim_state and options (each may be null) into
// record, and fills what the host reads. function names the exported
// function in messages about the arguments. Returns DORVEL_PORT_OK or a
// code, with the last error set.
int32_t ReadTarget(const char *function, const char *uri, const char *defaults, const char *simState,
                   const DorvelPortOptions *options, TargetRecord &record);

}  // namespace dorvel::port

#endif
