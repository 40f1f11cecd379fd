// The TCP server on Windows: the fleet shared among the serving threads as
// on POSIX (printer i on thread i mod threads), each thread around select
// on its printers' sockets, with the same connections, faults, timeouts and
// log lines as tcp_server.cpp. Each round looks at every printer of its
// thread (select tells no more), and a thread watches at most about a
// thousand sockets, so a fleet gets at least a thread per 500 printers.
#define FD_SETSIZE 1024
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "dorvel_common/wide_text.h"
#include "dorvel_sim/transports.h"
#include "stream_pump.h"

namespace dorvel {
namespace sim {

using detail::CloseFd;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kStallLimit{5};
constexpr int kBacklog = 16;
constexpr size_t kMaxQueuedChunks = 64;
constexpr size_t kPrintersPerThread = (FD_SETSIZE - 8) / 2;

SOCKET AsSocket(int fd) { return static_cast<SOCKET>(static_cast<unsigned>(fd)); }

std::string Message(int code) { return dorvel::common::SystemMessage(static_cast<DWORD>(code)); }

std::string JoinEndpoint(const std::string &address, uint16_t port) {
    const bool v6 = address.find(':') != std::string::npos;
    return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

std::string PeerName(const sockaddr_storage &peer, int length) {
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&peer), length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "?";
    }
    return JoinEndpoint(host, static_cast<uint16_t>(std::atoi(service)));
}

}  // namespace

struct TcpServer::Printer {
    PrinterModel *model = nullptr;
    uint16_t port = 0;
    int listenFd = -1;
    int client = -1;
    std::string peer;
    int64_t reads = 0;
    bool draining = false;
    bool haveChunk = false;
    Bytes out;
    size_t outAt = 0;
    bool follows = false;
    Clock::time_point due;
    Clock::time_point lastHeard;
    Clock::time_point lastProgress;
    bool wantOut = false;
    bool readPaused = false;
    Clock::time_point wake = Clock::time_point::max();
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
    if (!listening_) {
        threads_ = std::max<size_t>(1, std::min(threads, printers_.size()));
    }
}

size_t TcpServer::DescriptorsBeside(size_t threads) { return threads + 2 + 3 + 8; }

bool TcpServer::Listen(std::string *error) {
    auto fail = [&](const std::string &what) {
        if (error != nullptr) {
            *error = what;
        }
        for (Printer &printer : printers_) {
            CloseFd(printer.listenFd);
        }
        return false;
    };
    if (listening_) {
        return true;
    }
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    const size_t count = printers_.size();
    if (firstPort_ != 0 && firstPort_ + count - 1 > 65535) {
        return fail("ports " + std::to_string(firstPort_) + " to " + std::to_string(firstPort_ + count - 1) +
                    " do not all exist (the last TCP port is 65535)");
    }
    threads_ = std::max(threads_, (count + kPrintersPerThread - 1) / kPrintersPerThread);
    hostsAtOnce_ = count;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo *found = nullptr;
    const int rc = getaddrinfo(address_.c_str(), "0", &hints, &found);
    if (rc != 0 || found == nullptr) {
        return fail("bad address " + address_ + ": " + Message(rc));
    }
    sockaddr_storage where{};
    const int whereLength = static_cast<int>(found->ai_addrlen);
    std::memcpy(&where, found->ai_addr, found->ai_addrlen);
    const int family = found->ai_family;
    freeaddrinfo(found);

    for (size_t i = 0; i < count; ++i) {
        Printer &printer = printers_[i];
        const std::string endpoint = Endpoint(i);
        if (family == AF_INET6) {
            reinterpret_cast<sockaddr_in6 *>(&where)->sin6_port = htons(printer.port);
        } else {
            reinterpret_cast<sockaddr_in *>(&where)->sin_port = htons(printer.port);
        }
        const SOCKET listener = socket(family, SOCK_STREAM, IPPROTO_TCP);
        if (listener == INVALID_SOCKET) {
            return fail("socket: " + Message(WSAGetLastError()));
        }
        SetHandleInformation(reinterpret_cast<HANDLE>(listener), HANDLE_FLAG_INHERIT, 0);
        printer.listenFd = static_cast<int>(listener);
        // One program on a port at a time, as on POSIX without SO_REUSEADDR.
        const BOOL on = TRUE;
        setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&on), sizeof on);
        detail::SetNonBlocking(printer.listenFd);
        if (bind(listener, reinterpret_cast<sockaddr *>(&where), whereLength) != 0) {
            const int code = WSAGetLastError();
            return fail("bind " + endpoint + ": " + Message(code) +
                        (printer.port == 0 && code == WSAEADDRINUSE
                             ? " (no free port left for printer " + std::to_string(i + 1) + ")"
                             : ""));
        }
        if (listen(listener, kBacklog) != 0) {
            return fail("listen " + endpoint + ": " + Message(WSAGetLastError()));
        }
        sockaddr_storage local{};
        int length = sizeof local;
        if (getsockname(listener, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
            return fail("getsockname: " + Message(WSAGetLastError()));
        }
        printer.port = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&local)->sin6_port
                                                         : reinterpret_cast<sockaddr_in *>(&local)->sin_port);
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
    }
    listening_ = false;
}

void TcpServer::Log(size_t index, const std::string &line) const {
    if (log_) {
        log_(index, line);
    }
}

void TcpServer::ResumeReading(size_t index) {
    Printer &printer = printers_[index];
    if (printer.readPaused && !printer.wantOut && printer.model->QueuedReplyChunks() < kMaxQueuedChunks / 2) {
        printer.readPaused = false;
    }
}

void TcpServer::CloseClient(size_t index, const std::string &why) {
    Printer &printer = printers_[index];
    CloseFd(printer.client);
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
}

void TcpServer::Accept(size_t index, TimePoint now) {
    Printer &printer = printers_[index];
    if (printer.client >= 0) {
        return;
    }
    sockaddr_storage peer{};
    int length = sizeof peer;
    const SOCKET client = accept(AsSocket(printer.listenFd), reinterpret_cast<sockaddr *>(&peer), &length);
    if (client == INVALID_SOCKET) {
        return;
    }
    SetHandleInformation(reinterpret_cast<HANDLE>(client), HANDLE_FLAG_INHERIT, 0);
    const BOOL on = TRUE;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
    printer.client = static_cast<int>(client);
    detail::SetNonBlocking(printer.client);
    printer.peer = PeerName(peer, length);
    printer.reads = 0;
    printer.lastHeard = now;
    Log(index, "connection from " + printer.peer + " opened");
}

void TcpServer::Receive(size_t index, uint32_t events, TimePoint now) {
    (void)events;
    Printer &printer = printers_[index];
    if (printer.client < 0 || printer.draining || printer.readPaused) {
        return;
    }
    char buffer[4096];
    const int n = recv(AsSocket(printer.client), buffer, sizeof buffer, 0);
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
        return;
    }
    if (n == 0) {
        CloseClient(index, "by the host");
        return;
    }
    if (n < 0) {
        const int code = WSAGetLastError();
        CloseClient(index, code == WSAECONNRESET ? "by the host" : "on an error: " + Message(code));
        return;
    }
    printer.model->Write(reinterpret_cast<const uint8_t *>(buffer), static_cast<size_t>(n));
    printer.lastHeard = now;
    ++printer.reads;
    const int64_t limit = printer.model->GetFaults().unusableAfterCalls;
    if (limit >= 0 && printer.reads >= limit) {
        printer.draining = true;
    } else if (printer.model->QueuedReplyChunks() >= kMaxQueuedChunks) {
        printer.readPaused = true;
    }
}

TcpServer::TimePoint TcpServer::Pump(size_t index, TimePoint now) {
    if (printers_[index].client < 0) {
        return TimePoint::max();
    }
    TimePoint next;
    if (!WriteReplies(index, now, &next)) {
        return next;
    }
    return AfterReplies(index, now);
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
        const int n = send(AsSocket(printer.client), reinterpret_cast<const char *>(printer.out.data() + printer.outAt),
                           static_cast<int>(printer.out.size() - printer.outAt), 0);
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
        const int code = WSAGetLastError();
        if (n < 0 && code == WSAEWOULDBLOCK) {
            if (now - printer.lastProgress >= kStallLimit) {
                CloseClient(index, "after the host took no reply byte for 5 s");
                *next = TimePoint::max();
                return false;
            }
            printer.wantOut = true;
            printer.readPaused = true;
            *next = printer.lastProgress + kStallLimit;
            return false;
        }
        CloseClient(index, "on an error: " + Message(code));
        *next = TimePoint::max();
        return false;
    }
}

TcpServer::TimePoint TcpServer::AfterReplies(size_t index, TimePoint now) {
    Printer &printer = printers_[index];
    printer.wantOut = false;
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
    const SOCKET stop = AsSocket(serve_.stopFd());
    for (;;) {
        fd_set readable;
        fd_set writable;
        fd_set failed;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(stop, &readable);
        TimePoint wake = TimePoint::max();
        for (size_t i = thread; i < printers_.size(); i += threads_) {
            const Printer &printer = printers_[i];
            if (printer.client < 0) {
                FD_SET(AsSocket(printer.listenFd), &readable);  // one host at a time: the next waits
            } else {
                if (!printer.draining && !printer.readPaused) {
                    FD_SET(AsSocket(printer.client), &readable);
                }
                if (printer.wantOut) {
                    FD_SET(AsSocket(printer.client), &writable);
                }
                FD_SET(AsSocket(printer.client), &failed);
            }
            wake = std::min(wake, printer.wake);
        }
        timeval limit{};
        timeval *bound = nullptr;
        if (wake != TimePoint::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
            const long ms = left <= 0 ? 0 : static_cast<long>(std::min<long long>(left, 1000000));
            limit = timeval{ms / 1000, (ms % 1000) * 1000};
            bound = &limit;
        }
        if (select(0, &readable, &writable, &failed, bound) < 0) {
            return;
        }
        if (FD_ISSET(stop, &readable)) {
            return;
        }
        const TimePoint now = Clock::now();
        for (size_t i = thread; i < printers_.size(); i += threads_) {
            Printer &printer = printers_[i];
            if (printer.client < 0) {
                if (FD_ISSET(AsSocket(printer.listenFd), &readable)) {
                    Accept(i, now);
                }
            } else if (FD_ISSET(AsSocket(printer.client), &readable) || FD_ISSET(AsSocket(printer.client), &failed)) {
                Receive(i, 0, now);
            }
            printer.wake = Pump(i, now);
        }
    }
}

}  // namespace sim
}  // namespace dorvel
