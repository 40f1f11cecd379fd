/*
 * Descriptor helpers shared by the TCP and pseudo-terminal servers. WriteReplies drains the
 * model's reply chunks, pausing through WaitOrStop so that a stop request cuts a delay short, and
 * sends each through WriteAll, which copes with partial writes and full buffers.
 */
#include "stream_pump.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dorvel_sim/transports.h"

namespace dorvel {
namespace sim {
namespace detail {

// True means stop was requested, false that the time ran out. With ms 0 it only checks.
bool WaitOrStop(int stopFd, uint32_t ms) {
    pollfd fd{stopFd, POLLIN, 0};
    for (;;) {
        const int ready = poll(&fd, 1, static_cast<int>(ms));
        if (ready < 0 && errno == EINTR) {
            continue;  // a restarted wait may last a little longer; good enough here
        }
        return ready > 0;
    }
}

bool WriteAll(int fd, const uint8_t *data, size_t count, bool socket) {
    size_t done = 0;
    int idlePolls = 0;
    while (done < count) {
        const ssize_t n = socket ? ::send(fd, data + done, count - done, MSG_NOSIGNAL)
                                 : ::write(fd, data + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            // Progress resets the count, so the 50 polls of 100 ms limit a single stall, not the
            // whole write.
            idlePolls = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && idlePolls < 50) {
            pollfd out{fd, POLLOUT, 0};
            poll(&out, 1, 100);  // a host that reads nothing for 5 s is gone
            ++idlePolls;
            continue;
        }
        return false;
    }
    return true;
}

bool WriteReplies(int fd, PrinterModel &model, int stopFd, bool socket) {
    Bytes chunk;
    bool first = true;
    while (model.TakeReply(chunk)) {
        const Faults faults = model.GetFaults();
        uint32_t wait = faults.replyDelayMs;
        // Applies to each chunk after the first in this call: a delay of 50 ms becomes 200, while
        // 300 stays 300.
        if (!first && faults.splitReplyAt > 0) {
            wait = std::max(wait, kSplitGapMs);
        }
        if (wait > 0 && WaitOrStop(stopFd, wait)) {
            return false;
        }
        if (!WriteAll(fd, chunk.data(), chunk.size(), socket)) {
            return false;
        }
        first = false;
    }
    return true;
}

bool MakePipe(int fds[2]) {
    if (::pipe(fds) != 0) {
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
    }
    return true;
}

// Sets the caller's variable to -1, so a repeated call does nothing.
void CloseFd(int &fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace detail
}  // namespace sim
}  // namespace dorvel
