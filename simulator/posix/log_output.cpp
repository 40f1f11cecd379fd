// POSIX: how the log writer's thread writes to its descriptor without
// blocking on a pipe, terminal or socket (poll, then at most PIPE_BUF).
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "dorvel_sim/log_writer.h"

namespace dorvel {
namespace sim {

LogWriter::LogWriter(int fd, size_t heldBytes, int finishStallMs)
    : fd_(fd), heldBytes_(heldBytes), finishStallMs_(finishStallMs) {
    struct stat info {};
    pollable_ = !(::fstat(fd, &info) == 0 && S_ISREG(info.st_mode));
}

// >0: bytes written; 0: the descriptor takes nothing now; -1: it never will
// (the reader is gone, or the descriptor is bad).
ssize_t LogWriter::WriteNow(const char *data, size_t count) {
    if (pollable_) {
        // Once a pipe, terminal or socket says it takes more, it takes a
        // pipe's atomic write without blocking (this process is its only
        // writer, under the lock).
        pollfd ready{fd_, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, 0);
        if (polled < 0) {
            return errno == EINTR ? 0 : -1;
        }
        if ((ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return -1;
        }
        if ((ready.revents & POLLOUT) == 0) {
            return 0;
        }
        count = std::min<size_t>(count, PIPE_BUF);
    }
    const ssize_t n = ::write(fd_, data, count);
    if (n >= 0) {
        return n;
    }
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

void LogWriter::WaitForRoom(int ms) const {
    pollfd ready{fd_, POLLOUT, 0};
    ::poll(&ready, 1, ms);
}

}  // namespace sim
}  // namespace dorvel
