// Whether the host asks the ports to give up a wait (the name lookup, a
// connection): dorvel asks when a signal is held. Without a check set, no
// wait is cut short.
#ifndef DORVEL_PORT_STOP_CHECK_H
#define DORVEL_PORT_STOP_CHECK_H

namespace dorvel::port {

// A function that returns non-zero when the waits should end.
using StopCheck = int (*)();

void SetStopCheck(StopCheck check);
bool StopRequested();

}  // namespace dorvel::port

#endif
