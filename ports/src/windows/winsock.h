// Windows: Winsock, started once for the life of the process before the
// first socket or name lookup.
#ifndef DORVEL_PORT_WINDOWS_WINSOCK_H
#define DORVEL_PORT_WINDOWS_WINSOCK_H

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

namespace dorvel::port {

// Returns 0, or the error that WSAStartup gave (the same one every time).
int StartWinsock();

// What a Winsock error code means, in words.
std::string SocketMessage(int code);

}  // namespace dorvel::port

#endif
