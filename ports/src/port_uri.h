// A port's URI: its name (port_target.h) and, after '?', its line options
// joined by '&', each NAME=VALUE (the table of uri_options.h).
#ifndef DORVEL_PORT_PORT_URI_H
#define DORVEL_PORT_PORT_URI_H

#include <string>

#include "ports_internal.h"

namespace dorvel::port {

// Fills target from the URI's name and sets in settings what defaults (a
// host's options in a query's form, for every kind of port) and then the
// URI's query name, over what settings held: an option the query names
// takes the query's value (all of them, for a repeatable one), and one of
// defaults that does not apply to the port's kind is let go. Returns false
// with error (DORVEL_PORT_ERR_ARGUMENT, a message naming the URI, or the
// defaults) when the name is not a port's, or an option is unknown,
// repeated, out of its range or, in the query, not one of the port's kind.
bool ParsePortUri(const std::string &uri, const std::string &defaults, PortTarget &target, PortSettings &settings,
                  PortError &error);

}  // namespace dorvel::port

#endif
