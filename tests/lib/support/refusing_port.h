// A loopback TCP port that refuses connections, for the tests of a refused
// connection: a socket bound to it that never listens, held for the
// object's life. A port bound and closed again is free for the next program
// that asks for one, and on a busy machine one may listen there before the
// test connects; a bound port is handed to no one else.
#ifndef DORVEL_TESTS_SUPPORT_REFUSING_PORT_H
#define DORVEL_TESTS_SUPPORT_REFUSING_PORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace dorvel_test_support {

class RefusingLoopbackPort {
public:
    RefusingLoopbackPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~RefusingLoopbackPort() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RefusingLoopbackPort(const RefusingLoopbackPort &) = delete;
    RefusingLoopbackPort &operator=(const RefusingLoopbackPort &) = delete;

    // The port, 0 if none could be bound.
    unsigned port() const { return port_; }
    // "127.0.0.1:PORT", empty if none could be bound.
    std::string Address() const { return port_ == 0 ? "" : "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    unsigned port_ = 0;
};

}  // namespace dorvel_test_support

#endif
