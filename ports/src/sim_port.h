// The built-in simulated printer: the simulator's printer model behind an
// in-process port, with its buzzer values kept in a state file between runs
// (its rules: state_file.h). The simulated printer starts every run in its
// normal mode, as one just switched on.
#ifndef DORVEL_PORT_SIM_PORT_H
#define DORVEL_PORT_SIM_PORT_H

#include <cstdint>
#include <memory>
#include <string>

#include "dorvel_sim/printer_model.h"
#include "port_error.h"
#include "transport.h"

namespace dorvel::port {

// The default state file: $XDG_STATE_HOME/dorvel/sim-state when that is an
// absolute path, else ~/.local/state/dorvel/sim-state in the user's home
// (files::HomeDirectory: HOME, else the password database's). Returns false
// with error saying why there is none, never a place in the working folder.
bool DefaultSimStatePath(std::string &path, std::string &error);

// Opens the built-in simulator on the state file at statePath, which stays
// locked until the transport is gone, with the model's faults (those a port
// URI's query can switch on: dorvel_sim/fault_names.h and the numbers of
// uri_options.h); timeoutMs bounds both the wait for that lock and each
// reply.
std::unique_ptr<Transport> OpenSimulator(const std::string &statePath, const dorvel::sim::Faults &faults,
                                         int timeoutMs, PortError &error);

}  // namespace dorvel::port

#endif
