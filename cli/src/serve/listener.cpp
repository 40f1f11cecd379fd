/*
 * Opens a listening socket and turns each accepted connection into a session. Open must succeed
 * before Accept, which keeps one accept pending until Stop closes the acceptor. Handlers hold a
 * bare this, so the Listener and the ServerContext must outlive them.
 */
#include "serve/listener.h"

namespace dorvel_cli {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

bool Listener::Open(const std::string &address, uint16_t port, std::string &error) {
    boost::system::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address(address, ec), port);
    if (!ec) {
        acceptor_.open(endpoint.protocol(), ec);
    }
    if (!ec) {
        acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    }
    if (!ec) {
        acceptor_.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error = ec.message();
        return false;
    }
    return true;
}

// After Open with port 0 this gives the port the system chose; it is 0 if the socket has no local
// address.
uint16_t Listener::port() const {
    boost::system::error_code ec;
    return acceptor_.local_endpoint(ec).port();
}

void Listener::Accept(ServerContext &server) {
    server_ = &server;
    Accept();
}

void Listener::Accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
        if (!acceptor_.is_open()) {
            return;
        }
        if (ec) {
            // A lasting failure would make accept fail again at once, so the pause keeps the loop
            // from spinning.
            retry_.expires_after(std::chrono::milliseconds(100));
            retry_.async_wait([this](boost::system::error_code failure) {
                if (!failure) {
                    Accept();
                }
            });
            return;
        }
        StartSession(std::move(socket), *server_);
        Accept();
    });
}

void Listener::Stop() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
}

}  // namespace dorvel_cli
