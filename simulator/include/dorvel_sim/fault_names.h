// The faults of the simulated printer by name: one table for every place
// that takes a fault's name, dorvel-printer-sim's --fault and the port
// library's fault= (and through it dorvel's --sim-fault, which the port
// library's option table hands on). Portable standard C++17.
#ifndef DORVEL_SIM_FAULT_NAMES_H
#define DORVEL_SIM_FAULT_NAMES_H

#include <cstddef>
#include <string>

#include "dorvel_sim/printer_model.h"

namespace dorvel {
namespace sim {

struct FaultName {
    const char *name;
    // What it switches on in the model's faults.
    void (*apply)(Faults &faults);
    // A fault of an in-process port only (the port stays busy, which only a
    // port can say): the program's transports do not take it.
    bool inProcessOnly;
};

// Every fault, in the order the help texts and messages list them:
// no-reply, other-setting, garbled, busy, ignore-writes.
const FaultName *FaultNames(size_t &count);

// The fault of that name, or null.
const FaultName *FindFault(const std::string &name);

}  // namespace sim
}  // namespace dorvel

#endif
