#include "fd_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "descriptor_wait.h"

namespace dorvel::port {
namespace {

using Clock = std::chrono::steady_clock;

// The whole milliseconds left until deadline, rounded up: poll takes whole
// milliseconds, and a wait cut down to them would end up to 1 ms early
// (a 1 ms gap would be no wait at all).
int MsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// 1: ready, 0: timed out (the whole timeout has passed), -1: failed or hung
// up with nothing to read.
int WaitFor(int fd, short events, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int ready = WaitOnDescriptor(fd, events, MsUntil(deadline));
        if (ready > 0) {
            if ((ready & events) != 0) {
                return 1;
            }
            // POLLHUP or POLLERR without data: let read or write tell.
            return (ready & (POLLHUP | POLLERR)) != 0 ? 1 : -1;
        }
        if (ready == 0 && Clock::now() >= deadline) {
            return 0;
        }
        if (ready < 0 && errno != EINTR) {
            return -1;
        }
        // Interrupted, or woken before the deadline: wait the rest.
    }
}

}  // namespace

FdLine::FdLine(int fd, bool owned, LineTiming timing, bool isSocket)
    : fd_(fd), owned_(owned), timing_(timing), isSocket_(isSocket) {
    const int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0) {
        fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    }
}

FdLine::~FdLine() {
    if (owned_ && fd_ >= 0) {
        close(fd_);
    }
}

uint32_t FdLine::Receive(uint8_t *buffer, uint32_t capacity, uint32_t *received) {
    *received = 0;
    const int first = WaitFor(fd_, POLLIN, timing_.firstByteSliceMs);
    if (first < 0) {
        return kPortDeviceError;
    }
    if (first == 0) {
        return kPortNothingYet;
    }
    const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(timing_.gatherLimitMs);
    uint32_t count = 0;
    while (count < capacity) {
        const ssize_t got = read(fd_, buffer + count, capacity - count);
        if (got > 0) {
            count += static_cast<uint32_t>(got);
            if (buffer[count - 1] == 0x00) {
                break;  // the printer's replies end with 00
            }
        } else if (got == 0) {
            // End of file: the other end closed. Hand over what came; the
            // next call reports the closed line.
            if (count == 0) {
                return kPortDeviceError;
            }
            break;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            if (count == 0) {
                return kPortDeviceError;
            }
            break;
        } else if (count == 0) {
            // Poll said readable but nothing was there (a spurious wake-up
            // on some tty drivers): count it as a quiet slice.
            return kPortNothingYet;
        }
        const int wait = std::min(timing_.idleGapMs, MsUntil(limit));
        if (wait <= 0 || WaitFor(fd_, POLLIN, wait) <= 0) {
            break;  // the line went quiet: the reply is complete
        }
    }
    *received = count;
    return kPortOk;
}

uint32_t FdLine::Send(const uint8_t *data, uint32_t count, uint32_t *written) {
    *written = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timing_.sendSliceMs);
    uint32_t sent = 0;
    while (sent < count) {
        const ssize_t put = isSocket_ ? ::send(fd_, data + sent, count - sent, MSG_NOSIGNAL)
                                      : ::write(fd_, data + sent, count - sent);
        if (put > 0) {
            sent += static_cast<uint32_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            *written = sent;
            return kPortDeviceError;
        }
        const int ready = WaitFor(fd_, POLLOUT, MsUntil(deadline));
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

uint32_t FdLine::BeforeSend() {
    uint8_t scratch[256];
    for (int rounds = 0; rounds < 64; ++rounds) {
        const int ready = WaitFor(fd_, POLLIN, 0);
        if (ready <= 0) {
            return ready < 0 ? kPortDeviceError : kPortOk;
        }
        const ssize_t got = read(fd_, scratch, sizeof scratch);
        if (got == 0 && isSocket_) {
            return kPortDeviceError;  // the printer closed the connection
        }
        if (got <= 0) {
            return (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) ? kPortOk
                                                                                           : kPortDeviceError;
        }
    }
    return kPortOk;
}

}  // namespace dorvel::port
