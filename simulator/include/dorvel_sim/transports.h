// Transports that serve PrinterModels to whoever connects (POSIX only).
//
// Each server runs serving threads of its own (the pseudo-terminal server
// one, the TCP server as many as it is given, each printer on one of them).
// A serving thread reads what the host sends, hands it to the model, and
// writes the model's reply chunks back as they become available, one write
// per chunk. Of the model's Faults, the reply faults (noReply,
// splitReplyAt, replyOtherSetting, garbledReply, narrowed by faultySetting)
// act as they do everywhere; besides, the servers honour:
//   replyDelayMs        the server waits this long before writing each chunk,
//                       so the two parts of a split reply are that far apart
//                       (at least kSplitGapMs);
//   unusableAfterCalls  after N reads from the host the connection is dropped:
//                       the TCP server reads nothing more and closes the
//                       socket once the replies to those reads are written;
//                       the pseudo-terminal server reads and answers nothing
//                       more until the host closes the terminal.
// busySends and maxWriteBytes have no meaning on a byte stream and are ignored.
//
// A host that reads nothing fills the line; a reply chunk the line takes no
// byte of for 5 s is given up (the TCP server closes the connection), and
// Stop() returns at once all the same.
//
// When a host leaves (the TCP connection closes, or the host closes the
// pseudo-terminal), the model's EndConnection() drops the replies queued for
// it and an unfinished command it left.
#ifndef DORVEL_SIM_TRANSPORTS_H
#define DORVEL_SIM_TRANSPORTS_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dorvel_sim/printer_model.h"

namespace dorvel {
namespace sim {

// The least gap between the two parts of a split reply on a transport.
constexpr uint32_t kSplitGapMs = 200;

namespace detail {

// The threads a server serves on, and the pipe that asks them to stop.
class ServeThreads {
public:
    ServeThreads() = default;
    ~ServeThreads() { Stop(); }
    ServeThreads(const ServeThreads &) = delete;
    ServeThreads &operator=(const ServeThreads &) = delete;

    bool running() const { return !threads_.empty(); }
    // Makes the stop pipe and runs serve(0) to serve(count - 1), each on a
    // new thread; false (errno set, no thread left running) when the pipe or
    // a thread cannot be had.
    bool Start(size_t count, const std::function<void(size_t)> &serve);
    // Asks the threads to stop, waits for them and closes the pipe;
    // idempotent.
    void Stop();

    // For the threads: becomes readable once Stop() is called, for all of
    // them at once.
    int stopFd() const { return stopPipe_[0]; }
    // For a thread: waits until fd reports an event (stored in *revents);
    // false once stop is asked for, or when poll fails.
    bool WaitForEvent(int fd, short *revents) const;

private:
    int stopPipe_[2] = {-1, -1};
    std::vector<std::thread> threads_;
};

}  // namespace detail

// How long a connection may stay silent before the server closes it, so that
// the next host is served (0: never).
constexpr uint32_t kDefaultIdleTimeoutS = 30;

// A server's own log lines (connections opened and closed), with the index of
// the printer they concern; called on the serving thread of that printer, so
// on several threads at once when a TCP server has several.
using ServerLog = std::function<void(size_t printer, const std::string &line)>;

// A TCP server for a fleet of printers: one model per printer, each on a
// listening port of its own, shared among the serving threads (printer i on
// thread i mod threads), each thread around an epoll set of its own with its
// printers' reply delays and timeouts; a printer and its model are only ever
// used on its thread.
// Each printer serves one connection at a time, as a printer does (the next
// host waits in the backlog); a connection ends when the host closes it, when
// it stays silent for the idle timeout (no byte received and no reply left to
// write), after unusableAfterCalls reads, or when the host takes no byte of a
// reply for 5 s. At its end the model's EndConnection() drops what was meant
// for that host, so the next one starts clean.
//
// Descriptors: a printer holds its listening socket, and one more while a
// host is connected; the server holds DescriptorsBeside(threads) more. A
// fleet whose listening sockets fit the limit but not a connection for
// every printer as well is served all the same: a host beyond what the
// limit holds waits in its printer's backlog until another connection
// closes (HostsAtOnce() says how many are served at once).
class TcpServer {
public:
    // One printer. address: a numeric IPv4 or IPv6 address; port 0 picks a
    // free port.
    explicit TcpServer(PrinterModel &model, std::string address = "127.0.0.1", uint16_t port = 0);
    // One printer per model, on ports firstPort, firstPort + 1, ... or, when
    // firstPort is 0, on as many free ports.
    TcpServer(std::vector<PrinterModel *> models, std::string address, uint16_t firstPort);
    ~TcpServer();
    TcpServer(const TcpServer &) = delete;
    TcpServer &operator=(const TcpServer &) = delete;

    // Before Listen: the idle timeout in seconds (0: never), the log, and
    // the serving threads (1 unless set; never more than the printers; once
    // listening, the threads stay as they are).
    void SetIdleTimeout(uint32_t seconds) { idleTimeoutS_ = seconds; }
    void SetLog(ServerLog log) { log_ = std::move(log); }
    void SetThreads(size_t threads);
    size_t threads() const { return threads_; }

    // Raises the soft descriptor limit to the hard one, then binds and
    // listens on every port; false with a reason in *error (a fleet whose
    // listening sockets, with one connection, cannot fit the limit is
    // refused before any bind).
    bool Listen(std::string *error);
    // After Listen: how many hosts the descriptor limit lets the fleet serve
    // at once (printers() when it holds a connection for every printer).
    size_t HostsAtOnce() const { return hostsAtOnce_; }
    // Listens (unless done) and starts serving; false with a reason in *error.
    bool Start(std::string *error);
    void Stop();  // stops serving and closes every socket; idempotent

    size_t printers() const;
    uint16_t port(size_t printer = 0) const;
    const std::string &address() const { return address_; }
    // "127.0.0.1:5000" or "[::1]:5000".
    std::string Endpoint(size_t printer = 0) const;

    // The descriptors a server with this many threads holds beside its
    // printers' sockets: the epoll sets, the stop pipe, the standard three
    // and a few for the C library.
    static size_t DescriptorsBeside(size_t threads);
    // What a fleet needs to serve a host on every printer at once.
    static size_t DescriptorsNeeded(size_t printers, size_t threads) {
        return 2 * printers + DescriptorsBeside(threads);
    }

private:
    struct Printer;
    using TimePoint = std::chrono::steady_clock::time_point;

    // Serving, on serving thread `thread`: wait for events and for its
    // printers' times, accept, receive, then pump each printer that had
    // either.
    void Serve(size_t thread);
    int EpollOf(size_t printer) const { return epollFds_[printer % threads_]; }
    void Accept(size_t printer, TimePoint now);
    void Receive(size_t printer, uint32_t events, TimePoint now);
    // Writes what is due and ends connections whose time is up; returns when
    // the printer next needs looking at (TimePoint::max(): on an event).
    TimePoint Pump(size_t printer, TimePoint now);
    TimePoint ResumeAccepting(size_t printer, TimePoint now);
    // Writes the replies that are due; false, with when to look again in
    // *next, when one must wait or the connection ended.
    bool WriteReplies(size_t printer, TimePoint now, TimePoint *next);
    TimePoint AfterReplies(size_t printer, TimePoint now);
    void WatchClient(size_t printer);
    void ResumeReading(size_t printer);
    void CloseClient(size_t printer, const std::string &why);
    void Log(size_t printer, const std::string &line) const;

    std::string address_;
    uint16_t firstPort_;
    std::vector<Printer> printers_;
    uint32_t idleTimeoutS_ = kDefaultIdleTimeoutS;
    ServerLog log_;
    size_t threads_ = 1;
    std::vector<int> epollFds_;  // one per serving thread
    size_t hostsAtOnce_ = 0;
    bool listening_ = false;
    detail::ServeThreads serve_;
};

// A pseudo-terminal in raw mode; the host opens device().
class PtyServer {
public:
    explicit PtyServer(PrinterModel &model);
    ~PtyServer();
    PtyServer(const PtyServer &) = delete;
    PtyServer &operator=(const PtyServer &) = delete;

    // Opens the terminal in raw mode (device() names it from then on); false
    // with a reason in *error.
    bool Open(std::string *error);
    // Opens (unless done) and starts serving; false with a reason in *error.
    bool Start(std::string *error);
    void Stop();  // stops serving and closes the terminal; idempotent

    const std::string &device() const { return device_; }
    // Before Start: the log of the host's coming and going (printer 0).
    void SetLog(ServerLog log) { log_ = std::move(log); }

private:
    enum class Written { Done, HostLeft, Stop, Failed };
    void Serve();
    // Writes the queued replies (each after the reply delay) until the host
    // closes the terminal or stop is asked for.
    Written WriteReplies();
    // The host closed the terminal: drops what was meant for it (inHand:
    // reply chunks already taken from the model) and logs it.
    void HostLeft(size_t inHand = 0);

    PrinterModel &model_;
    std::string device_;
    int masterFd_ = -1;
    int slaveFd_ = -1;  // open only while Start configures the line; the settings stay
    bool hostOpen_ = false;  // on the serving thread: a host has the terminal open
    ServerLog log_;
    detail::ServeThreads serve_;
};

}  // namespace sim
}  // namespace dorvel

#endif
