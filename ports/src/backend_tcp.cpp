/*
 * Opens a TCP connection to a printer as a Transport. OpenTcp looks the host up, then tries its
 * addresses in order through ConnectWithin until one connects, the list ends or a stop is
 * requested. ConnectWithin reports failure through errno, which OpenTcp keeps and turns into an
 * error code and message. The connected socket stays non-blocking and goes to an FdLine.
 */
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "descriptor_wait.h"
#include "fd_line.h"
#include "name_lookup.h"
#include "open_port.h"
#include "ports_internal.h"
#include "stop_check.h"

namespace dorvel::port {
namespace {

// Connects within timeoutMs; returns the socket or -1 with errno set.
int ConnectWithin(const addrinfo &address, int timeoutMs) {
    // Non-blocking, so that connect returns at once with EINPROGRESS and the wait below sets the
    // limit instead of the system's own, much longer one.
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
        return fd;
    }
    if (errno != EINPROGRESS) {
        // close can overwrite errno, and the caller picks its error message from it.
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    // A signal cuts the wait short only when it is held (the program then
    // stops); otherwise the wait goes on for the time that is left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int ready;
    for (;;) {
        // Recomputed each round, so signals do not extend the limit: with 5000 ms and a signal
        // after 1200 ms, the next wait is 3800 ms. Once the deadline has passed the value is 0,
        // which looks once without waiting.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        ready = WaitOnDescriptor(fd, POLLOUT, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready >= 0 || errno != EINTR || StopRequested()) {
            break;
        }
    }
    // A wait that runs out sets no errno, so ETIMEDOUT is supplied for the caller to recognise.
    if (ready == 0) {
        close(fd);
        errno = ETIMEDOUT;
        return -1;
    }
    // A writable socket only means that the attempt has ended. SO_ERROR tells how: 0 for
    // connected, otherwise the reason, such as ECONNREFUSED. That reason is in failure and not in
    // errno, hence the choice between the two below.
    int failure = 0;
    socklen_t length = sizeof failure;
    if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure != 0) {
        const int saved = failure != 0 ? failure : errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

}  // namespace

std::unique_ptr<Transport> OpenTcp(const PortTarget &target, const LineOptions &options, PortError &error) {
    const std::string service = std::to_string(target.port);
    // The lookup and the connection share the one --timeout.
    const auto start = std::chrono::steady_clock::now();
    const AddressList addresses = LookUpHost(target.host, service, options.timeoutMs, error);
    if (!addresses) {
        return nullptr;
    }
    int fd = -1;
    int lastError = 0;
    for (addrinfo *address = addresses.get(); address != nullptr && fd < 0 && !StopRequested();
         address = address->ai_next) {
        // Each address gets what is left of the timeout: with 3000 ms, a lookup of 400 ms and a
        // first attempt of 600 ms, the second address has 2000 ms. When nothing is left, the
        // remaining addresses still get 1 ms each.
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        fd = ConnectWithin(*address, std::max(1, options.timeoutMs - static_cast<int>(spent)));
        if (fd < 0) {
            lastError = errno;
        }
    }
    const std::string where = target.host + ":" + service;
    // lastError comes from the last address tried, so earlier reasons are not reported. It is
    // still 0 if a stop was requested before the first attempt, which is why the interrupted case
    // also tests for that.
    if (fd < 0) {
        if (lastError == ECONNREFUSED) {
            error.Set(DORVEL_PORT_ERR_REFUSED, "connection refused by " + where + ": nothing listens there");
        } else if (lastError == EINTR || (lastError == 0 && StopRequested())) {
            error.Set(DORVEL_PORT_ERR_TIMEOUT, "the connection to " + where + " was interrupted");
        } else if (lastError == ETIMEDOUT) {
            error.Set(DORVEL_PORT_ERR_TIMEOUT,
                      "no answer from " + where + " within " + std::to_string(options.timeoutMs) + " ms");
        } else {
            error.Set(lastError == ENETUNREACH || lastError == EHOSTUNREACH ? DORVEL_PORT_ERR_NOT_FOUND
                                                                            : DORVEL_PORT_ERR_IO,
                      "cannot connect to " + where + ": " + std::strerror(lastError));
        }
        return nullptr;
    }
    // Turns off Nagle's algorithm, so a short request is not held back waiting for earlier data to
    // be acknowledged. The result is ignored because the connection works without it, only slower.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int gap = options.idleGapMs >= 0 ? options.idleGapMs : DefaultIdleGapMs(PortKind::Tcp, options);
    return std::unique_ptr<Transport>(new FdLine(fd, true, TimingFor(options.timeoutMs, gap), true));
}

namespace {

std::unique_ptr<Transport> OpenTcpPort(const PortTarget &target, const PortSettings &settings, PortError &error) {
    return OpenTcp(target, settings.line, error);
}

}  // namespace

const Backend kTcpBackend{"tcp", OpenTcpPort};

}  // namespace dorvel::port
