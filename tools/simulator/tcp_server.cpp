/*
 * Serves the model to one TCP client at a time. Start binds and listens, learns the actual port
 * and launches Serve on its own thread. Serve polls the client if there is one and the listening
 * socket otherwise, so further clients wait in the backlog until the current one is closed. The
 * client socket belongs to Serve alone; Stop ends the thread before closing the listening socket.
 */
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "dorvel_sim/transports.h"
#include "stream_pump.h"

namespace dorvel {
namespace sim {

using detail::CloseFd;

TcpServer::TcpServer(PrinterModel &model, std::string address, uint16_t port)
    : model_(model), address_(std::move(address)), port_(port) {}

TcpServer::~TcpServer() { Stop(); }

std::string TcpServer::Endpoint() const {
    // Only IPv6 addresses contain a colon; the brackets keep it apart from the one before the
    // port.
    const bool v6 = address_.find(':') != std::string::npos;
    return (v6 ? "[" + address_ + "]" : address_) + ":" + std::to_string(port_);
}

bool TcpServer::Start(std::string *error) {
    auto fail = [&](const std::string &what) {
        if (error != nullptr) {
            *error = what + ": " + std::strerror(errno);
        }
        CloseFd(listenFd_);
        return false;
    };
    // Starting a running server changes nothing and counts as success.
    if (serve_.running()) {
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric only: a host name is refused rather than looked up.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port_);
    const int rc = ::getaddrinfo(address_.c_str(), service.c_str(), &hints, &found);
    // getaddrinfo reports through its return code, so this does not use fail, which reads errno.
    // No socket is open yet.
    if (rc != 0 || found == nullptr) {
        if (error != nullptr) {
            *error = "bad address " + address_ + ": " + ::gai_strerror(rc);
        }
        return false;
    }
    listenFd_ = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (listenFd_ < 0) {
        ::freeaddrinfo(found);
        return fail("socket");
    }
    // Lets a restarted server bind its port while old connections still linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const int bound = ::bind(listenFd_, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    if (bound != 0) {
        return fail("bind " + Endpoint());
    }
    if (::listen(listenFd_, 4) != 0) {
        return fail("listen");
    }
    // Reads back the port the system chose when 0 was requested. It replaces port_, so a Start
    // after Stop asks for the same port again.
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
        return fail("getsockname");
    }
    if (local.ss_family == AF_INET6) {
        port_ = ntohs(reinterpret_cast<sockaddr_in6 *>(&local)->sin6_port);
    } else {
        port_ = ntohs(reinterpret_cast<sockaddr_in *>(&local)->sin_port);
    }
    if (!serve_.Start([this] { Serve(); })) {
        return fail("stop pipe or thread");
    }
    return true;
}

void TcpServer::Stop() {
    serve_.Stop();
    CloseFd(listenFd_);
}

void TcpServer::Serve() {
    int client = -1;
    int64_t reads = 0;
    uint8_t buffer[4096];
    short revents = 0;
    while (serve_.WaitForEvent(client >= 0 ? client : listenFd_, &revents)) {
        if (client < 0) {
            // Non-blocking, so that WriteAll can time out on a client that does not read.
            client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                // Sends small chunks at once instead of holding them back to be merged with later
                // ones.
                const int on = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                // The read count for the drop fault starts afresh with each connection.
                reads = 0;
            } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED &&
                       detail::WaitOrStop(serve_.stopFd(), 100)) {
                // Out of descriptors or memory: the connection stays in the
                // backlog and the listening socket stays readable, so look
                // again a little later rather than spin.
                break;
            }
            continue;
        }
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        // 0 means the client closed its side, a negative value a real error. Either way the next
        // round polls the listening socket again.
        if (n <= 0) {
            CloseFd(client);
            continue;
        }
        model_.Write(buffer, static_cast<size_t>(n));
        ++reads;
        // Writing fails for a lost or stalled client as well as for a stop; the 0 ms check tells
        // them apart, and only a stop leaves the loop.
        if (!detail::WriteReplies(client, model_, serve_.stopFd(), true)) {
            CloseFd(client);
            if (detail::WaitOrStop(serve_.stopFd(), 0)) {
                break;
            }
            continue;
        }
        const int64_t limit = model_.GetFaults().unusableAfterCalls;
        // The read that reaches the limit is still answered before the socket is closed; a
        // negative limit never drops.
        if (limit >= 0 && reads >= limit) {
            CloseFd(client);
        }
    }
    // A stop can arrive with a client still connected; without one this does nothing.
    CloseFd(client);
}

}  // namespace sim
}  // namespace dorvel
