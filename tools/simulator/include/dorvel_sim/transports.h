// Transports that serve one PrinterModel to whoever connects (POSIX only).
//
// Each server runs one thread. It reads what the host sends, hands it to the
// model, and writes the model's reply chunks back as they become available,
// one write per chunk. Of the model's Faults, the reply faults (noReply,
// splitReplyAt, replyOtherSetting, garbledReply, narrowed by faultySetting)
// act as they do everywhere; besides, the servers honour:
//   replyDelayMs        the server waits this long before writing each chunk,
//                       so the two parts of a split reply are that far apart
//                       (at least kSplitGapMs);
//   unusableAfterCalls  after N reads from the host the connection is dropped:
//                       the TCP server closes the socket, the pseudo-terminal
//                       server reads and answers nothing more.
// busySends and maxWriteBytes have no meaning on a byte stream and are ignored.
//
// A host that reads nothing fills the line; a reply chunk the line takes no
// byte of for 5 s is given up (the TCP server closes the connection), and
// Stop() returns at once all the same.
#ifndef DORVEL_SIM_TRANSPORTS_H
#define DORVEL_SIM_TRANSPORTS_H

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "dorvel_sim/printer_model.h"

namespace dorvel {
namespace sim {

// The least gap between the two parts of a split reply on a transport.
constexpr uint32_t kSplitGapMs = 200;

namespace detail {

// The thread a server serves on, and the pipe that asks it to stop.
class ServeThread {
public:
    ServeThread() = default;
    ~ServeThread() { Stop(); }
    ServeThread(const ServeThread &) = delete;
    ServeThread &operator=(const ServeThread &) = delete;

    bool running() const { return thread_.joinable(); }
    // Makes the stop pipe and runs serve on a new thread; false (errno set)
    // when the pipe or the thread cannot be had.
    bool Start(std::function<void()> serve);
    // Asks the thread to stop, waits for it and closes the pipe; idempotent.
    void Stop();

    // For the thread: becomes readable once Stop() is called.
    int stopFd() const { return stopPipe_[0]; }
    // For the thread: waits until fd reports an event (stored in *revents);
    // false once stop is asked for, or when poll fails.
    bool WaitForEvent(int fd, short *revents) const;

private:
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace detail

// A TCP server for one connection at a time (others wait in the backlog).
class TcpServer {
public:
    // address: a numeric IPv4 or IPv6 address; port 0 picks a free port.
    explicit TcpServer(PrinterModel &model, std::string address = "127.0.0.1", uint16_t port = 0);
    ~TcpServer();
    TcpServer(const TcpServer &) = delete;
    TcpServer &operator=(const TcpServer &) = delete;

    // Binds, listens and starts serving; false with a reason in *error.
    bool Start(std::string *error);
    void Stop();  // stops serving and closes every socket; idempotent

    uint16_t port() const { return port_; }
    const std::string &address() const { return address_; }
    // "127.0.0.1:5000" or "[::1]:5000".
    std::string Endpoint() const;

private:
    void Serve();

    PrinterModel &model_;
    std::string address_;
    uint16_t port_;
    int listenFd_ = -1;
    detail::ServeThread serve_;
};

// A pseudo-terminal in raw mode; the host opens device().
class PtyServer {
public:
    explicit PtyServer(PrinterModel &model);
    ~PtyServer();
    PtyServer(const PtyServer &) = delete;
    PtyServer &operator=(const PtyServer &) = delete;

    bool Start(std::string *error);
    void Stop();

    const std::string &device() const { return device_; }

private:
    void Serve();

    PrinterModel &model_;
    std::string device_;
    int masterFd_ = -1;
    int slaveFd_ = -1;  // held open so that the line stays configured between hosts
    detail::ServeThread serve_;
};

}  // namespace sim
}  // namespace dorvel

#endif
