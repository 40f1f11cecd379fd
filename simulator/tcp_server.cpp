// The TCP server: a fleet of printers, each on its own listening port, shared
// among a few serving threads, each around an epoll set of its own (a thread
// per printer would cost a stack and a wake-up each, for printers that wait
// almost all the time; one thread for all saturates on a large fleet).
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "dorvel_sim/transports.h"
#include "stream_pump.h"

namespace dorvel {
namespace sim {

using detail::CloseFd;

namespace {

using Clock = std::chrono::steady_clock;

// A host that takes no byte of a reply for this long is given up.
constexpr std::chrono::seconds kStallLimit{5};
// After accept fails for want of descriptors or memory, look again this late.
constexpr std::chrono::milliseconds kAcceptRetry{100};
constexpr int kBacklog = 16;
// A host that sends faster than it reads is read no further while this many
// reply chunks wait, or while the line takes no more: its own sends then
// block, as they would against a printer, and the queue stays bounded.
constexpr size_t kMaxQueuedChunks = 64;
constexpr uint64_t kStopKey = UINT64_MAX;

uint64_t ListenKey(size_t printer) { return printer * 2; }
uint64_t ClientKey(size_t printer) { return printer * 2 + 1; }

std::string JoinEndpoint(const std::string &address, uint16_t port) {
    const bool v6 = address.find(':') != std::string::npos;
    return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

std::string PeerName(const sockaddr_storage &peer, socklen_t length) {
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<const sockaddr *>(&peer), length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "?";
    }
    return JoinEndpoint(host, static_cast<uint16_t>(std::atoi(service)));
}

bool Watch(int epollFd, int op, int fd, uint32_t events, uint64_t key) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = key;
    return ::epoll_ctl(epollFd, op, fd, &event) == 0;
}

// When each printer next needs looking at without an event of its own (a
// reply falling due, an idle or stalled connection, an accept to try again):
// only those and the printers that had an event are looked at, so that a
// round costs what happens in it, not the size of the fleet.
class WakeTimes {
public:
    explicit WakeTimes(size_t printers) : wakes_(printers, Clock::time_point::max()) {}

    // when: Clock::time_point::max() for none.
    void Schedule(size_t index, Clock::time_point when) {
        if (wakes_[index] != Clock::time_point::max()) {
            timers_.erase({wakes_[index], index});
        }
        wakes_[index] = when;
        if (when != Clock::time_point::max()) {
            timers_.insert({when, index});
        }
    }

    // epoll_wait's timeout until the first: -1 for none, at most 60 s.
    int TimeoutMs() const {
        if (timers_.empty()) {
            return -1;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(timers_.begin()->first - Clock::now()).count();
        return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>((left + 999) / 1000, 60000));
    }

    // Hands each printer whose time has come to due, unscheduled.
    template <typename Due>
    void TakeDue(Clock::time_point now, Due &&due) {
        while (!timers_.empty() && timers_.begin()->first <= now) {
            const size_t index = timers_.begin()->second;
            timers_.erase(timers_.begin());
            wakes_[index] = Clock::time_point::max();
            due(index);
        }
    }

private:
    std::set<std::pair<Clock::time_point, size_t>> timers_;
    std::vector<Clock::time_point> wakes_;
};

// The printers a round looked at, each once, in the order first seen.
class RoundPrinters {
public:
    explicit RoundPrinters(size_t printers) : inRound_(printers, 0) {}

    void NextRound() {
        ++round_;
        list_.clear();
    }
    void Add(size_t index) {
        if (inRound_[index] != round_) {
            inRound_[index] = round_;
            list_.push_back(index);
        }
    }
    const std::vector<size_t> &list() const { return list_; }

private:
    std::vector<size_t> list_;
    std::vector<uint64_t> inRound_;
    uint64_t round_ = 0;
};

}  // namespace

struct TcpServer::Printer {
    PrinterModel *model = nullptr;
    uint16_t port = 0;
    int listenFd = -1;
    bool acceptPaused = false;      // accept failed for want of resources; look again at resumeAt
    Clock::time_point resumeAt;
    int client = -1;
    std::string peer;
    int64_t reads = 0;
    bool draining = false;          // unusableAfterCalls reached: read nothing more, close once the replies are out
    bool haveChunk = false;         // out holds a reply chunk taken from the model
    Bytes out;
    size_t outAt = 0;
    bool follows = false;           // the next chunk follows the last one at once (a split reply's second part)
    Clock::time_point due;          // when the chunk in out may be written
    Clock::time_point lastHeard;    // the last byte received or written
    Clock::time_point lastProgress; // the last byte of the chunk written (or when it fell due)
    bool wantOut = false;           // EPOLLOUT is watched
    bool readPaused = false;        // EPOLLIN is not watched: replies are backed up
};

TcpServer::TcpServer(PrinterModel &model, std::string address, uint16_t port)
    : TcpServer(std::vector<PrinterModel *>{&model}, std::move(address), port) {}

TcpServer::TcpServer(std::vector<PrinterModel *> models, std::string address, uint16_t firstPort)
    : address_(std::move(address)), firstPort_(firstPort), printers_(models.size()) {
    for (size_t i = 0; i < models.size(); ++i) {
        printers_[i].model = models[i];
        printers_[i].port = firstPort == 0 ? 0 : static_cast<uint16_t>(firstPort + i);
    }
}

TcpServer::~TcpServer() { Stop(); }

size_t TcpServer::printers() const { return printers_.size(); }

uint16_t TcpServer::port(size_t printer) const { return printers_.at(printer).port; }

std::string TcpServer::Endpoint(size_t printer) const { return JoinEndpoint(address_, port(printer)); }

void TcpServer::SetThreads(size_t threads) {
    if (!listening_) {  // the epoll sets are made, one per thread, by Listen
        threads_ = std::max<size_t>(1, std::min(threads, printers_.size()));
    }
}

size_t TcpServer::DescriptorsBeside(size_t threads) {
    // The epoll sets, the stop pipe, the standard three and a few for the C
    // library.
    return threads + 2 + 3 + 8;
}

bool TcpServer::Listen(std::string *error) {
    auto fail = [&](const std::string &what) {
        if (error != nullptr) {
            *error = what;
        }
        for (Printer &printer : printers_) {
            CloseFd(printer.listenFd);
        }
        for (int &epollFd : epollFds_) {
            CloseFd(epollFd);
        }
        epollFds_.clear();
        return false;
    };
    if (listening_) {
        return true;
    }
    const size_t count = printers_.size();
    if (firstPort_ != 0 && firstPort_ + count - 1 > 65535) {
        return fail("ports " + std::to_string(firstPort_) + " to " + std::to_string(firstPort_ + count - 1) +
                    " do not all exist (the last TCP port is 65535)");
    }
    // A fleet holds a descriptor per printer, and one more per host served:
    // take all the process may have (the soft limit up to the hard one), and
    // refuse, before any bind, a fleet whose listening sockets and one
    // connection do not fit even so. Hosts beyond what the limit holds wait
    // in their printer's backlog (Accept pauses on EMFILE).
    const size_t beside = DescriptorsBeside(threads_);
    const size_t least = count + beside + 1;
    hostsAtOnce_ = count;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        if (limit.rlim_cur != limit.rlim_max) {
            rlimit raised = limit;
            raised.rlim_cur = limit.rlim_max;
            if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
                limit = raised;
            }
        }
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < least) {
            return fail(std::to_string(count) + " printers need " + std::to_string(least) +
                        " open files or more (a listening socket each, " + std::to_string(beside) +
                        " for the server, one per host served at once), more than this process may have (" +
                        std::to_string(limit.rlim_cur) + ", ulimit -Hn); serve fewer printers or raise the hard "
                        "limit");
        }
        if (limit.rlim_cur != RLIM_INFINITY) {
            hostsAtOnce_ = std::min<size_t>(count, static_cast<size_t>(limit.rlim_cur) - count - beside);
        }
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(address_.c_str(), "0", &hints, &found);
    if (rc != 0 || found == nullptr) {
        return fail("bad address " + address_ + ": " + ::gai_strerror(rc));
    }
    sockaddr_storage where{};
    const socklen_t whereLength = found->ai_addrlen;
    std::memcpy(&where, found->ai_addr, found->ai_addrlen);
    const int family = found->ai_family;
    ::freeaddrinfo(found);

    for (size_t t = 0; t < threads_; ++t) {
        const int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
        if (epollFd < 0) {
            return fail(std::string("epoll_create1: ") + std::strerror(errno));
        }
        epollFds_.push_back(epollFd);
    }
    for (size_t i = 0; i < count; ++i) {
        Printer &printer = printers_[i];
        const std::string endpoint = Endpoint(i);
        if (family == AF_INET6) {
            reinterpret_cast<sockaddr_in6 *>(&where)->sin6_port = htons(printer.port);
        } else {
            reinterpret_cast<sockaddr_in *>(&where)->sin_port = htons(printer.port);
        }
        printer.listenFd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (printer.listenFd < 0) {
            return fail(std::string("socket: ") + std::strerror(errno));
        }
        if (printer.port != 0) {
            // A port given may be taken again while the last run's
            // connections linger. (With port 0 the kernel picks a free one,
            // and would search far longer for one that may be reused.)
            const int on = 1;
            ::setsockopt(printer.listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        if (::bind(printer.listenFd, reinterpret_cast<sockaddr *>(&where), whereLength) != 0) {
            const bool noFreePort = printer.port == 0 && errno == EADDRINUSE;
            return fail("bind " + endpoint + ": " + std::strerror(errno) +
                        (noFreePort ? " (no free port left for printer " + std::to_string(i + 1) + ")" : ""));
        }
        if (::listen(printer.listenFd, kBacklog) != 0) {
            return fail("listen " + endpoint + ": " + std::strerror(errno));
        }
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (::getsockname(printer.listenFd, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
            return fail(std::string("getsockname: ") + std::strerror(errno));
        }
        printer.port = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&local)->sin6_port
                                                         : reinterpret_cast<sockaddr_in *>(&local)->sin_port);
        if (!Watch(EpollOf(i), EPOLL_CTL_ADD, printer.listenFd, EPOLLIN, ListenKey(i))) {
            return fail(std::string("epoll_ctl: ") + std::strerror(errno));
        }
    }
    listening_ = true;
    return true;
}

bool TcpServer::Start(std::string *error) {
    if (serve_.running()) {
        return true;
    }
    if (!Listen(error)) {
        return false;
    }
    if (!serve_.Start(threads_, [this](size_t thread) { Serve(thread); })) {
        if (error != nullptr) {
            *error = std::string("stop pipe or thread: ") + std::strerror(errno);
        }
        Stop();
        return false;
    }
    return true;
}

void TcpServer::Stop() {
    serve_.Stop();
    for (Printer &printer : printers_) {
        CloseFd(printer.client);
        CloseFd(printer.listenFd);
        printer.haveChunk = false;
        printer.acceptPaused = false;
    }
    for (int &epollFd : epollFds_) {
        CloseFd(epollFd);
    }
    epollFds_.clear();
    listening_ = false;
}

void TcpServer::Log(size_t index, const std::string &line) const {
    if (log_) {
        log_(index, line);
    }
}

void TcpServer::WatchClient(size_t index) {
    Printer &printer = printers_[index];
    const uint32_t events =
        (printer.draining || printer.readPaused ? 0U : EPOLLIN) | (printer.wantOut ? EPOLLOUT : 0U);
    Watch(EpollOf(index), EPOLL_CTL_MOD, printer.client, events, ClientKey(index));
}

// Reads again once the line took the blocked bytes and the queue is short.
void TcpServer::ResumeReading(size_t index) {
    Printer &printer = printers_[index];
    if (printer.readPaused && !printer.wantOut && printer.model->QueuedReplyChunks() < kMaxQueuedChunks / 2) {
        printer.readPaused = false;
        WatchClient(index);
    }
}

void TcpServer::CloseClient(size_t index, const std::string &why) {
    Printer &printer = printers_[index];
    CloseFd(printer.client);  // also leaves the epoll set
    const size_t dropped = printer.model->EndConnection() + (printer.haveChunk ? 1 : 0);
    std::string line = "connection from " + printer.peer + " closed " + why;
    if (dropped != 0) {
        line += "; " + std::to_string(dropped) + " unsent reply chunk(s) dropped";
    }
    Log(index, line);
    printer.haveChunk = false;
    printer.follows = false;
    printer.wantOut = false;
    printer.readPaused = false;
    printer.draining = false;
    printer.out.clear();
    Watch(EpollOf(index), EPOLL_CTL_MOD, printer.listenFd, EPOLLIN, ListenKey(index));
}

void TcpServer::Accept(size_t index, TimePoint now) {
    Printer &printer = printers_[index];
    if (printer.client >= 0) {
        return;
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int client =
        ::accept4(printer.listenFd, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) {
            // Out of descriptors or memory: the connection stays in the
            // backlog, so stop watching and look again a little later
            // rather than spin.
            printer.acceptPaused = true;
            printer.resumeAt = now + kAcceptRetry;
            Watch(EpollOf(index), EPOLL_CTL_MOD, printer.listenFd, 0, ListenKey(index));
        }
        return;
    }
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // One host at a time: the next waits in the backlog until this one goes.
    Watch(EpollOf(index), EPOLL_CTL_MOD, printer.listenFd, 0, ListenKey(index));
    printer.client = client;
    printer.peer = PeerName(peer, length);
    printer.reads = 0;
    printer.lastHeard = now;
    if (!Watch(EpollOf(index), EPOLL_CTL_ADD, client, EPOLLIN, ClientKey(index))) {
        printer.peer += " (" + std::string(std::strerror(errno)) + ")";
        CloseClient(index, "at once");
        return;
    }
    Log(index, "connection from " + printer.peer + " opened");
}

void TcpServer::Receive(size_t index, uint32_t events, TimePoint now) {
    Printer &printer = printers_[index];
    if (printer.client < 0) {
        return;
    }
    if ((events & EPOLLIN) != 0 && !printer.draining && !printer.readPaused) {
        uint8_t buffer[4096];
        const ssize_t n = ::recv(printer.client, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        if (n == 0) {
            CloseClient(index, "by the host");
            return;
        }
        if (n < 0) {
            CloseClient(index, std::string("on an error: ") + std::strerror(errno));
            return;
        }
        printer.model->Write(buffer, static_cast<size_t>(n));
        printer.lastHeard = now;
        ++printer.reads;
        const int64_t limit = printer.model->GetFaults().unusableAfterCalls;
        if (limit >= 0 && printer.reads >= limit) {
            printer.draining = true;
            WatchClient(index);
        } else if (printer.model->QueuedReplyChunks() >= kMaxQueuedChunks) {
            printer.readPaused = true;
            WatchClient(index);
        }
        return;
    }
    if ((events & (EPOLLHUP | EPOLLERR)) != 0) {
        CloseClient(index, "by the host");
    }
}

TcpServer::TimePoint TcpServer::Pump(size_t index, TimePoint now) {
    if (printers_[index].client < 0) {
        return ResumeAccepting(index, now);
    }
    TimePoint next;
    if (!WriteReplies(index, now, &next)) {
        return next;
    }
    return AfterReplies(index, now);
}

// No connection: once an accept that failed for want of resources may be
// tried again, the listening socket is watched again.
TcpServer::TimePoint TcpServer::ResumeAccepting(size_t index, TimePoint now) {
    Printer &printer = printers_[index];
    if (!printer.acceptPaused) {
        return TimePoint::max();
    }
    if (now < printer.resumeAt) {
        return printer.resumeAt;
    }
    printer.acceptPaused = false;
    Watch(EpollOf(index), EPOLL_CTL_MOD, printer.listenFd, EPOLLIN, ListenKey(index));
    return TimePoint::max();
}

bool TcpServer::WriteReplies(size_t index, TimePoint now, TimePoint *next) {
    Printer &printer = printers_[index];
    for (;;) {
        if (!printer.haveChunk) {
            if (!printer.model->TakeReply(printer.out)) {
                printer.follows = false;
                return true;
            }
            const Faults faults = printer.model->GetFaults();
            uint32_t wait = faults.replyDelayMs;
            if (printer.follows && faults.splitReplyAt > 0) {
                wait = std::max(wait, kSplitGapMs);
            }
            printer.haveChunk = true;
            printer.outAt = 0;
            printer.due = now + std::chrono::milliseconds(wait);
            printer.lastProgress = printer.due;
        }
        if (now < printer.due) {
            ResumeReading(index);
            *next = printer.due;
            return false;
        }
        const ssize_t n = ::send(printer.client, printer.out.data() + printer.outAt,
                                 printer.out.size() - printer.outAt, MSG_NOSIGNAL);
        if (n > 0) {
            printer.outAt += static_cast<size_t>(n);
            printer.lastProgress = now;
            printer.lastHeard = now;
            if (printer.outAt == printer.out.size()) {
                printer.haveChunk = false;
                printer.follows = true;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (now - printer.lastProgress >= kStallLimit) {
                CloseClient(index, "after the host took no reply byte for 5 s");
                *next = TimePoint::max();
                return false;
            }
            if (!printer.wantOut || !printer.readPaused) {
                printer.wantOut = true;
                printer.readPaused = true;
                WatchClient(index);
            }
            *next = printer.lastProgress + kStallLimit;
            return false;
        }
        CloseClient(index, std::string("on an error: ") + std::strerror(errno));
        *next = TimePoint::max();
        return false;
    }
}

// Every reply written: read again, end a draining connection, and keep the
// idle timeout.
TcpServer::TimePoint TcpServer::AfterReplies(size_t index, TimePoint now) {
    Printer &printer = printers_[index];
    if (printer.wantOut) {
        printer.wantOut = false;
        WatchClient(index);
    }
    ResumeReading(index);
    if (printer.draining) {
        CloseClient(index, "after " + std::to_string(printer.reads) + " read(s) (fault drop-after)");
        return TimePoint::max();
    }
    if (idleTimeoutS_ > 0) {
        const TimePoint deadline = printer.lastHeard + std::chrono::seconds(idleTimeoutS_);
        if (now >= deadline) {
            CloseClient(index, "after " + std::to_string(idleTimeoutS_) + " s of silence (idle timeout)");
            return TimePoint::max();
        }
        return deadline;
    }
    return TimePoint::max();
}

void TcpServer::Serve(size_t thread) {
    const int epollFd = epollFds_[thread];
    if (!Watch(epollFd, EPOLL_CTL_ADD, serve_.stopFd(), EPOLLIN, kStopKey)) {
        return;
    }
    // This thread's printers are thread, thread + threads_, ...: each is
    // known to the wake times and the rounds by index / threads_.
    const size_t mine = (printers_.size() - thread + threads_ - 1) / threads_;
    WakeTimes wakes(mine);
    RoundPrinters touched(mine);
    std::vector<epoll_event> events(std::min<size_t>(2 * mine + 1, 1024));
    for (;;) {
        const int ready = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()), wakes.TimeoutMs());
        if (ready < 0 && errno != EINTR) {
            return;
        }
        const Clock::time_point now = Clock::now();
        touched.NextRound();
        for (int i = 0; i < ready; ++i) {
            const epoll_event &event = events[static_cast<size_t>(i)];
            const uint64_t key = event.data.u64;
            if (key == kStopKey) {
                return;
            }
            const size_t index = static_cast<size_t>(key / 2);
            if (key % 2 == 0) {
                Accept(index, now);
            } else {
                Receive(index, event.events, now);
            }
            touched.Add(index / threads_);
        }
        wakes.TakeDue(now, [&touched](size_t local) { touched.Add(local); });
        for (const size_t local : touched.list()) {
            wakes.Schedule(local, Pump(local * threads_ + thread, now));
        }
    }
}

}  // namespace sim
}  // namespace dorvel
