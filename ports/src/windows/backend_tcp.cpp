// TCP on Windows: Winsock, a non-blocking connect waited for with select
// within the timeout (in slices, so that a held console event ends the
// wait), and the line of socket_line.h. The errors are those of POSIX:
// refused, unreachable, timed out, name not found (name_lookup.h).
#include "winsock.h"

#include <algorithm>
#include <chrono>

#include "name_lookup.h"
#include "open_port.h"
#include "ports_internal.h"
#include "socket_line.h"
#include "stop_check.h"

namespace dorvel::port {
namespace {

using Clock = std::chrono::steady_clock;

// Connects within timeoutMs; returns the socket, or INVALID_SOCKET with
// failure set (WSAETIMEDOUT when the time ran out, WSAEINTR when the host
// asked to stop).
SOCKET ConnectWithin(const addrinfo &address, int timeoutMs, int &failure) {
    // Every way out that does not return the socket closes it first, so the caller owns a socket
    // just when the result is not INVALID_SOCKET.
    const SOCKET socket = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (socket == INVALID_SOCKET) {
        failure = WSAGetLastError();
        return INVALID_SOCKET;
    }
    // Keeps a child process from inheriting the handle; an inherited copy would hold the
    // connection open after closesocket here.
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    u_long nonBlocking = 1;
    ioctlsocket(socket, static_cast<long>(FIONBIO), &nonBlocking);
    if (connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) {
        return socket;
    }
    failure = WSAGetLastError();
    // WSAEWOULDBLOCK only says that the connect is under way; another code is a final answer, such
    // as no route to the host.
    if (failure != WSAEWOULDBLOCK) {
        closesocket(socket);
        return INVALID_SOCKET;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (StopRequested()) {
            failure = WSAEINTR;
            break;
        }
        // Rounded up, so that a remainder of 0.4 ms counts as 1 and is still waited for rather
        // than taken as run out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            failure = WSAETIMEDOUT;
            break;
        }
        // At most 50 ms a turn: with 120 ms left the waits are about 50, 50 and 20, and
        // StopRequested is asked before each. The slice stays under a second, so it fits the
        // microseconds field of the timeval alone.
        const int slice = static_cast<int>(std::min<long long>(left, 50));
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket, &writable);
        // Winsock reports a failed connect in the except set, not in the write set. Without this
        // set a refusal would look like silence until the deadline.
        FD_SET(socket, &failed);
        timeval wait{0, slice * 1000};
        const int ready = select(0, nullptr, &writable, &failed, &wait);
        if (ready < 0) {
            failure = WSAGetLastError();
            break;
        }
        if (ready > 0) {
            int error = 0;
            int length = sizeof error;
            if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length) != 0) {
                error = WSAGetLastError();
            }
            if (error == 0 && FD_ISSET(socket, &writable)) {
                return socket;
            }
            // A socket that is ready but neither writable nor carrying an error code is counted as
            // refused, so that failure is never 0 here.
            failure = error != 0 ? error : WSAECONNREFUSED;
            break;
        }
    }
    closesocket(socket);
    return INVALID_SOCKET;
}

}  // namespace

// Looks the host up, tries its addresses in the resolver's order until one connects, and wraps
// that socket in a SocketLine. Returns null with error set when the lookup or all attempts fail.
std::unique_ptr<Transport> OpenTcp(const PortTarget &target, const LineOptions &options, PortError &error) {
    const std::string service = std::to_string(target.port);
    const auto start = Clock::now();
    const AddressList addresses = LookUpHost(target.host, service, options.timeoutMs, error);
    if (!addresses) {
        return nullptr;
    }
    SOCKET socket = INVALID_SOCKET;
    int lastError = 0;
    for (addrinfo *address = addresses.get(); address != nullptr && socket == INVALID_SOCKET && !StopRequested();
         address = address->ai_next) {
        // Lookup and attempts share one time limit. With timeoutMs 3000, a lookup of 400 ms and a
        // first address refused after 100 ms, the second address gets 2500 ms. The floor of 1 ms
        // still gives a late address a brief try.
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        socket = ConnectWithin(*address, std::max(1, options.timeoutMs - static_cast<int>(spent)), lastError);
    }
    const std::string where = target.host + ":" + service;
    if (socket == INVALID_SOCKET) {
        // lastError is that of the last address tried; failures of earlier addresses are
        // overwritten.
        if (lastError == WSAECONNREFUSED) {
            error.Set(DORVEL_PORT_ERR_REFUSED, "connection refused by " + where + ": nothing listens there");
        } else if (lastError == WSAEINTR || (lastError == 0 && StopRequested())) {
            error.Set(DORVEL_PORT_ERR_TIMEOUT, "the connection to " + where + " was interrupted");
        } else if (lastError == WSAETIMEDOUT) {
            error.Set(DORVEL_PORT_ERR_TIMEOUT,
                      "no answer from " + where + " within " + std::to_string(options.timeoutMs) + " ms");
        } else {
            error.Set(lastError == WSAENETUNREACH || lastError == WSAEHOSTUNREACH ? DORVEL_PORT_ERR_NOT_FOUND
                                                                                  : DORVEL_PORT_ERR_IO,
                      "cannot connect to " + where + ": " + SocketMessage(lastError));
        }
        return nullptr;
    }
    const BOOL one = TRUE;
    // Turns off Nagle's algorithm, so that a small write goes out at once instead of waiting for
    // the acknowledgement of the one before.
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
    // A negative idleGapMs means not set and takes the default for TCP; 0 is a setting of its own
    // and is kept.
    const int gap = options.idleGapMs >= 0 ? options.idleGapMs : DefaultIdleGapMs(PortKind::Tcp, options);
    return std::unique_ptr<Transport>(new SocketLine(socket, TimingFor(options.timeoutMs, gap)));
}

namespace {

std::unique_ptr<Transport> OpenTcpPort(const PortTarget &target, const PortSettings &settings, PortError &error) {
    return OpenTcp(target, settings.line, error);
}

}  // namespace

const Backend kTcpBackend{"tcp", OpenTcpPort};

}  // namespace dorvel::port
