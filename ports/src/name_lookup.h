// Looking a host name up within a time limit: a name server that never
// answers costs the time the user gave, not the resolver's own retries.
//
// Portable header; the POSIX implementation is posix/name_lookup.cpp.
#ifndef DORVEL_PORT_NAME_LOOKUP_H
#define DORVEL_PORT_NAME_LOOKUP_H

#include <memory>
#include <string>

#include "port_error.h"

struct addrinfo;

namespace dorvel::port {

struct FreeAddresses {
    void operator()(addrinfo *addresses) const;
};
using AddressList = std::unique_ptr<addrinfo, FreeAddresses>;

// The stream-socket addresses of host and service (a port number). Gives up
// after timeoutMs, or as soon as the host asks to stop (stop_check.h).
// Returns null with a message naming the host on failure.
AddressList LookUpHost(const std::string &host, const std::string &service, int timeoutMs, PortError &error);

// The address a numeric host names, in its one spelling: an IPv4 address in
// any form inet_aton takes ("127.1", "0x7f000001", "0177.0.0.1") as its
// dotted quad, an IPv6 one as inet_ntop writes it (an IPv4-mapped one as
// the IPv4 address it maps). Empty when host is no numeric address.
std::string NumericHost(const std::string &host);

}  // namespace dorvel::port

#endif
