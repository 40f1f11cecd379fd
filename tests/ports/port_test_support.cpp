/*
 * Gives the port tests a TCP server for one connection and a single call that opens a port, reads
 * and closes it. LoopbackPeer is listening before its constructor returns, so a test can connect
 * at once while the thread waits in accept. Its destructor shuts the listener down, joins the
 * thread and then closes the socket, so it waits for a running script to end.
 */
#include "port_test_support.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace dorvel_port_test {

LoopbackPeer::LoopbackPeer(std::function<void(int fd)> script) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in the zeroed address lets the system pick a free port, which getsockname reads back.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0 || getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    const int listener = listener_;
    thread_ = std::thread([listener, script]() {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd >= 0) {
            script(fd);
            close(fd);
        }
    });
}

LoopbackPeer::~LoopbackPeer() {
    // Unblocks an accept that no connection came to.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
}

std::string LoopbackPeer::Uri(const std::string &query) const {
    return "tcp://127.0.0.1:" + std::to_string(port_) + (query.empty() ? "" : "?" + query);
}

int32_t ReadThrough(const std::string &uri, uint8_t flags, BuzzerSetting &setting) {
    DorvelPort *port = nullptr;
    const int32_t opened = dorvel_port_open(uri.c_str(), nullptr, &port);
    if (opened != DORVEL_PORT_OK) {
        return opened;
    }
    DorvelHandle engine = Initialize(dorvel_port_api(port));
    // Cleared only once the port is open; after a refused open the caller's values are untouched.
    setting = BuzzerSetting{};
    setting.Flags = flags;
    const int32_t result = GetBuzzerSetting(engine, &setting);
    Finalize(&engine);
    dorvel_port_close(port);
    return result;
}

}  // namespace dorvel_port_test
