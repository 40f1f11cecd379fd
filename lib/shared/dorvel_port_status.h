// The port statuses of dorvel.h by name: what a host's port functions
// return. One header for the library, which reacts to them (its link and
// its table of port statuses, interface/result_codes.cpp), the port library
// and the printer simulator, which return them. Constants only: it needs
// nothing but <cstdint>, so that the library still depends on the standard
// library alone.
#ifndef DORVEL_PORT_STATUS_H
#define DORVEL_PORT_STATUS_H

#include <cstdint>

namespace dorvel {

constexpr uint32_t kPortOk = 0x00000000U;
// The port cannot be used (RESULT_FAILURE); the library also takes it when
// the table's Usable is 0.
constexpr uint32_t kPortUnusable = 0x80000000U;
// The line failed: a connection closed, a device error (RESULT_PORT_ERROR).
constexpr uint32_t kPortDeviceError = 0x80000001U;
// From Receive: nothing has arrived yet, call again.
constexpr uint32_t kPortNothingYet = 0x80000003U;
// From Send: busy, pause and send the rest again.
constexpr uint32_t kPortBusy = 0x80000007U;

}  // namespace dorvel

#endif
