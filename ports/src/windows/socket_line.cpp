/*
 * Carries bytes over a connected TCP socket in short, bounded turns. The socket is non-blocking,
 * so recv and send return at once, and the waiting is done by select in WaitFor. Receive waits for
 * a first byte and then gathers until the reply seems complete; Send writes until all is taken or
 * its time slice ends. BeforeSend, called ahead of Send, drops bytes left from earlier. The object
 * owns the socket from construction to destruction.
 */
#include "socket_line.h"

#include <algorithm>
#include <chrono>

namespace dorvel::port {
namespace {

using Clock = std::chrono::steady_clock;

// Rounded up, so that 0.3 ms left gives 1 and not 0, which would make select spin until the
// deadline. Never negative.
int MsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// 1: ready (or failed, which the next call tells), 0: timed out, -1: the
// wait itself failed.
int WaitFor(SOCKET socket, bool forWriting, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        fd_set ready;
        fd_set failed;
        // select overwrites the sets with its result, so they are filled again each turn.
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(socket, &ready);
        FD_SET(socket, &failed);
        const int left = MsUntil(deadline);
        // 1500 ms becomes 1 s and 500000 microseconds. A timeout of 0 still asks once, without
        // waiting.
        timeval wait{left / 1000, (left % 1000) * 1000};
        const int count = select(0, forWriting ? nullptr : &ready, forWriting ? &ready : nullptr, &failed, &wait);
        if (count > 0) {
            return 1;
        }
        if (count < 0) {
            return -1;
        }
        if (Clock::now() >= deadline) {
            return 0;
        }
    }
}

}  // namespace

SocketLine::SocketLine(SOCKET socket, LineTiming timing) : socket_(socket), timing_(timing) {
    u_long nonBlocking = 1;
    ioctlsocket(socket_, static_cast<long>(FIONBIO), &nonBlocking);
}

SocketLine::~SocketLine() { closesocket(socket_); }

uint32_t SocketLine::Receive(uint8_t *buffer, uint32_t capacity, uint32_t *received) {
    *received = 0;
    const int first = WaitFor(socket_, false, timing_.firstByteSliceMs);
    if (first < 0) {
        return kPortDeviceError;
    }
    if (first == 0) {
        return kPortNothingYet;
    }
    // Counted from the first readiness, so the wait for a reply to begin does not use up the time
    // for gathering it.
    const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(timing_.gatherLimitMs);
    uint32_t count = 0;
    while (count < capacity) {
        const int got = recv(socket_, reinterpret_cast<char *>(buffer + count), static_cast<int>(capacity - count), 0);
        if (got > 0) {
            count += static_cast<uint32_t>(got);
            // Only the last byte of a piece is looked at: 41 00 42 does not end the reply, 41 42
            // 00 does.
            if (buffer[count - 1] == 0x00) {
                break;  // the printer's replies end with 00
            }
        } else if (got == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
            // Closed or failed: hand over what came; the next call tells.
            if (count == 0) {
                return kPortDeviceError;
            }
            break;
        } else if (count == 0) {
            return kPortNothingYet;
        }
        // The shorter of the idle gap and what is left of the limit: a gap of 50 ms with 20 ms
        // left waits 20, so a steady trickle cannot hold the call for long.
        const int wait = std::min(timing_.idleGapMs, MsUntil(limit));
        if (wait <= 0 || WaitFor(socket_, false, wait) <= 0) {
            break;  // the line went quiet: the reply is complete
        }
    }
    *received = count;
    return kPortOk;
}

// One deadline covers the whole call. If 4096 of 10000 bytes are taken and the socket then stays
// full, the answer is kPortBusy with 4096 in written, and the caller can go on from there.
uint32_t SocketLine::Send(const uint8_t *data, uint32_t count, uint32_t *written) {
    *written = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timing_.sendSliceMs);
    uint32_t sent = 0;
    while (sent < count) {
        const int put = send(socket_, reinterpret_cast<const char *>(data + sent), static_cast<int>(count - sent), 0);
        if (put > 0) {
            sent += static_cast<uint32_t>(put);
            continue;
        }
        if (put < 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
            *written = sent;
            return kPortDeviceError;
        }
        const int ready = WaitFor(socket_, true, MsUntil(deadline));
        if (ready < 0) {
            *written = sent;
            return kPortDeviceError;
        }
        if (ready == 0) {
            *written = sent;
            return kPortBusy;
        }
    }
    *written = sent;
    return kPortOk;
}

uint32_t SocketLine::BeforeSend() {
    char scratch[256];
    // At most 64 reads of 256 bytes, 16384 in all, so that a peer that keeps sending cannot hold
    // up the send.
    for (int rounds = 0; rounds < 64; ++rounds) {
        // A timeout of 0 only looks: when nothing has arrived the call returns at once.
        const int ready = WaitFor(socket_, false, 0);
        if (ready <= 0) {
            return ready < 0 ? kPortDeviceError : kPortOk;
        }
        const int got = recv(socket_, scratch, sizeof scratch, 0);
        if (got == 0) {
            return kPortDeviceError;  // the printer closed the connection
        }
        if (got < 0) {
            return WSAGetLastError() == WSAEWOULDBLOCK ? kPortOk : kPortDeviceError;
        }
    }
    return kPortOk;
}

}  // namespace dorvel::port
