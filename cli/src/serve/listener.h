// The listening socket: accepts every connection and starts its session,
// until stopped.
#ifndef DORVEL_CLI_SERVE_LISTENER_H
#define DORVEL_CLI_SERVE_LISTENER_H

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <string>

#include "serve/http_session.h"

namespace dorvel_cli {

class Listener {
public:
    explicit Listener(boost::asio::io_context &io) : acceptor_(io), retry_(io) {}

    // Binds address:port (0: a free port); false with the system's message.
    bool Open(const std::string &address, uint16_t port, std::string &error);
    uint16_t port() const;

    // Accepts connections, each served with server, until Stop.
    void Accept(ServerContext &server);
    void Stop();

private:
    void Accept();

    ServerContext *server_ = nullptr;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;  // after a failed accept (out of descriptors)
};

}  // namespace dorvel_cli

#endif
