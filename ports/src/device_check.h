// What the serial and USB backends check before they use a device.
#ifndef DORVEL_PORT_DEVICE_CHECK_H
#define DORVEL_PORT_DEVICE_CHECK_H

#include <string>

#include "port_error.h"

namespace dorvel::port {

// Takes an advisory lock on the device, so that two programs that lock
// (this one, and the usual serial tools) do not talk to one printer at once.
bool LockDevice(int fd, const std::string &path, PortError &error);

// Whether something is at path.
bool CheckDevice(const std::string &path, PortError &error);

}  // namespace dorvel::port

#endif
