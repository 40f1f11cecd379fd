// What a port's name looks like on this platform: the names of serial
// devices without "serial:" (/dev/... on POSIX; COM5 or \\.\COM12 on
// Windows), and the forms a message about an unknown one lists.
//
// Portable header; one implementation per platform (posix/device_names.cpp,
// windows/device_names.cpp).
#ifndef DORVEL_PORT_DEVICE_NAMES_H
#define DORVEL_PORT_DEVICE_NAMES_H

#include <string>

namespace dorvel::port {

// Whether text names a serial device by itself.
bool IsSerialDeviceName(const std::string &text);

// The accepted forms, for the message about a name of none of them.
const char *PortForms();

}  // namespace dorvel::port

#endif
