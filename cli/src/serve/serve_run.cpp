/*
 * Runs the web server from start to stop on one event loop. RunServe settles the token, opens the
 * listener, builds the objects that requests use, prints the URL and then blocks in the loop.
 * SignalWatch polls on that same loop for a held signal, stops the listener, waits until no
 * operation is under way and ends the loop, which lets RunServe return.
 */
#include "serve/serve_run.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdio>
#include <functional>

#include "descriptor_limit.h"
#include "interrupts.h"
#include "serve/event_hub.h"
#include "serve/listener.h"
#include "serve/printer_operations.h"
#include "serve/router.h"
#include "serve/token.h"

namespace dorvel_cli {
namespace {

// How often the server looks for a held signal.
constexpr std::chrono::milliseconds kSignalPoll{50};

// The address as a URL writes it.
std::string UrlHost(const std::string &address) {
    // A wildcard address is one to listen on, not to connect to, so the URL names the loopback
    // address.
    if (address == "0.0.0.0" || address == "::") {
        return "127.0.0.1";
    }
    // "::1" becomes "[::1]", or its colons would run into the one before the port.
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// Once a signal is held: no new connection; every operation under way
// finishes (its reply is sent), then the loop ends.
class SignalWatch {
public:
    SignalWatch(boost::asio::io_context &io, Listener &listener, const PrinterOperations &printers)
        : io_(io), listener_(listener), printers_(printers), timer_(io) {}
    void Start() {
        timer_.expires_after(kSignalPoll);
        // The handler keeps this, so the watch must live until the loop has ended; in RunServe it
        // is a local that outlives io.run().
        timer_.async_wait([this](boost::system::error_code ec) {
            if (ec) {
                return;
            }
            if (HeldSignal() != 0 && !stopping_) {
                stopping_ = true;
                listener_.Stop();
            }
            if (stopping_ && !printers_.Busy()) {
                // The third idle tick ends the loop, at least two poll periods (100 ms) after the
                // first.
                if (++quietTicks_ > 2) {  // the last replies posted have gone out
                    io_.stop();
                    return;
                }
            }
            // The timer fires once per wait, so each tick arms the next; the pending wait also
            // keeps the loop from running out of work.
            Start();
        });
    }

private:
    boost::asio::io_context &io_;
    Listener &listener_;
    const PrinterOperations &printers_;
    boost::asio::steady_timer timer_;
    bool stopping_ = false;
    int quietTicks_ = 0;
};

}  // namespace

int RunServe(const Invocation &invocation, const DorvelExports &dorvel) {
    const ServeOptions &options = invocation.serve;
    std::string error;
    const std::string token = options.token.empty() ? NewToken(error) : options.token;
    if (token.empty()) {
        std::fprintf(stderr, "dorvel: serve: %s\n", error.c_str());
        return kExitPort;
    }
    std::vector<ServedPrinter> served;
    // ports and printerNames run in parallel: entry i of both describes one printer.
    for (size_t i = 0; i < invocation.ports.size(); ++i) {
        served.push_back(ServedPrinter{invocation.ports[i], invocation.printerNames[i]});
    }
    // Counts served before it is moved into printers below.
    PrepareDescriptorsFor(served.size() + kMaxConnections);

    boost::asio::io_context io(1);
    Listener listener(io);
    if (!listener.Open(options.address, options.port, error)) {
        std::fprintf(stderr, "dorvel: serve: cannot listen on %s port %u: %s\n", options.address.c_str(),
                     static_cast<unsigned>(options.port), error.c_str());
        return kExitPort;
    }
    EventHub events(io);
    PrinterOperations printers(dorvel, invocation.settings, std::move(served), events);
    Router router(printers);
    // The port is asked of the listener, since options.port may be 0 while the system has chosen a
    // real one.
    const Access access(options.address, listener.port(), token);
    ServerContext server{io, access, router, events, std::chrono::milliseconds(options.idleTimeoutMs)};
    if (!options.loopback) {
        std::fprintf(stderr,
                     "dorvel: serve: listening on %s: the page is reachable from the network; anyone who has "
                     "the token can read, write and ring these printers\n",
                     options.address.c_str());
    }
    std::printf("http://%s:%u/?token=%s\n", UrlHost(options.address).c_str(), static_cast<unsigned>(listener.port()),
                token.c_str());
    // Stdout into a pipe is buffered, and io.run() blocks: without the flush a program waiting for
    // the URL would not see it.
    std::fflush(stdout);

    listener.Accept(server);
    SignalWatch watch(io, listener, printers);
    watch.Start();
    io.run();
    if (!invocation.quiet) {
        std::fprintf(stderr, "dorvel: serve: stopped by %s\n", SignalName(HeldSignal()));
    }
    return kExitOk;
}

}  // namespace dorvel_cli
