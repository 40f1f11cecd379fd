/*
 * Maps the spelled names of printer faults to functions that each set one field of a caller's
 * Faults, so faults applied in turn to the same struct add up.
 */
#include "dorvel_sim/fault_names.h"

namespace dorvel {
namespace sim {
namespace {

// busy: Send refuses (kPortBusy) for longer than a host's retries last.
constexpr uint32_t kBusySends = 1000;

const FaultName kFaultNames[] = {
    {"no-reply", [](Faults &f) { f.noReply = true; }, false},
    {"other-setting", [](Faults &f) { f.replyOtherSetting = true; }, false},
    {"garbled", [](Faults &f) { f.garbledReply = true; }, false},
    {"busy", [](Faults &f) { f.busySends = kBusySends; }, true},
    {"ignore-writes", [](Faults &f) { f.ignoreWrites = true; }, false},
};

}  // namespace

const FaultName *FaultNames(size_t &count) {
    count = sizeof kFaultNames / sizeof kFaultNames[0];
    return kFaultNames;
}

// Compares exactly, case included; the result points into the static table, so callers must not
// free it.
const FaultName *FindFault(const std::string &name) {
    for (const FaultName &fault : kFaultNames) {
        if (name == fault.name) {
            return &fault;
        }
    }
    return nullptr;
}

}  // namespace sim
}  // namespace dorvel
