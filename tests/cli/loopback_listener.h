// A printer of a test's own on loopback: a TCP listener on 127.0.0.1 at a
// port the system picks, served on a thread of its own.
#ifndef DORVEL_TESTS_CLI_LOOPBACK_LISTENER_H
#define DORVEL_TESTS_CLI_LOOPBACK_LISTENER_H

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

namespace dorvel_cli_test {

// Listens, then runs serve(listener) on its thread until it returns; the
// destructor shuts the listener, so that a serve waiting to accept ends,
// and joins. Make it the last member of its owner, so that it is stopped
// before what serve uses goes.
class LoopbackPrinter {
public:
    explicit LoopbackPrinter(std::function<void(int listener)> serve) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        listen(listener_, 4);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, serve] { serve(listener_); });
    }
    ~LoopbackPrinter() {
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    LoopbackPrinter(const LoopbackPrinter &) = delete;
    LoopbackPrinter &operator=(const LoopbackPrinter &) = delete;

    // "tcp://127.0.0.1:PORT", for --port.
    std::string Port() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

private:
    int listener_ = -1;
    unsigned port_ = 0;
    std::thread thread_;
};

}  // namespace dorvel_cli_test

#endif
