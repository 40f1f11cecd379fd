// A port's URI: its name (port_target.h) and, after '?', its line options
// joined by '&', each NAME=VALUE (see dorvel_port.h for the list).
#ifndef DORVEL_PORT_PORT_URI_H
#define DORVEL_PORT_PORT_URI_H

#include <string>

#include "ports_internal.h"

namespace dorvel::port {

// Fills target from the URI's name and sets in settings what its query
// names, over what settings held. Returns false with error
// (DORVEL_PORT_ERR_ARGUMENT, a message naming the URI) when the name is
// not a port's, or an option is unknown, repeated, out of its range or not
// one of the port's kind.
bool ParsePortUri(const std::string &uri, PortTarget &target, PortSettings &settings, PortError &error);

}  // namespace dorvel::port

#endif
