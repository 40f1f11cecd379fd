// Windows: reading and writing a printer line on a connected TCP socket, in
// non-blocking mode with select, with the timing of a POSIX line
// (fd_line.h): the first byte waited for one slice, the reply gathered
// until it ends with 00 or the line stays quiet for the idle gap.
#ifndef DORVEL_PORT_WINDOWS_SOCKET_LINE_H
#define DORVEL_PORT_WINDOWS_SOCKET_LINE_H

#include "winsock.h"

#include "fd_line.h"
#include "transport.h"

namespace dorvel::port {

class SocketLine : public Transport {
public:
    // Takes the connected socket, which the destructor closes.
    SocketLine(SOCKET socket, LineTiming timing);
    ~SocketLine() override;
    SocketLine(const SocketLine &) = delete;
    SocketLine &operator=(const SocketLine &) = delete;

    uint32_t Receive(uint8_t *buffer, uint32_t capacity, uint32_t *received) override;
    uint32_t Send(const uint8_t *data, uint32_t count, uint32_t *written) override;
    uint32_t BeforeSend() override;

private:
    SOCKET socket_;
    LineTiming timing_;
};

}  // namespace dorvel::port

#endif
