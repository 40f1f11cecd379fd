// One client's connection, by Boost.Beast: each request's header is read
// and checked (access.h) before its body, the body bounded, the request
// handed to the router, the reply written; GET /api/events turns the
// connection into a stream of events (event_hub.h).
//
// Bounds: a header of at most 8 KiB (else 431) and a body of at most
// 64 KiB (else 413); a client that sends or takes nothing for the idle
// bound, between requests, within one, or while a reply is written, is
// closed; at most kMaxConnections connections at once, a further one being
// closed at once.
#ifndef DORVEL_CLI_SERVE_HTTP_SESSION_H
#define DORVEL_CLI_SERVE_HTTP_SESSION_H

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>

#include "serve/access.h"
#include "serve/event_hub.h"
#include "serve/router.h"

namespace dorvel_cli {

constexpr size_t kMaxHeaderBytes = 8 * 1024;
constexpr size_t kMaxBodyBytes = 64 * 1024;
constexpr size_t kMaxConnections = 128;

// What every connection of a server shares, used on the server's thread
// (connections also where an operation's thread lets go of a session).
struct ServerContext {
    boost::asio::io_context &io;
    const Access &access;
    Router &router;
    EventHub &events;
    std::chrono::milliseconds idle;
    std::atomic<size_t> connections{0};
};

// Serves one accepted connection until it closes.
void StartSession(boost::asio::ip::tcp::socket socket, ServerContext &server);

}  // namespace dorvel_cli

#endif
