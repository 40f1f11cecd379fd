#include "stream_pump.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <new>
#include <system_error>
#include <utility>

#include "dorvel_sim/transports.h"

namespace dorvel {
namespace sim {
namespace detail {

bool WaitOrStop(int stopFd, uint32_t ms) {
    pollfd fd{stopFd, POLLIN, 0};
    // poll takes an int, and a negative one means no bound at all.
    const int timeout = static_cast<int>(std::min<uint32_t>(ms, static_cast<uint32_t>(INT_MAX)));
    for (;;) {
        const int ready = poll(&fd, 1, timeout);
        if (ready < 0 && errno == EINTR) {
            continue;  // a restarted wait may last a little longer; good enough here
        }
        return ready > 0;
    }
}

bool WriteAll(int fd, const uint8_t *data, size_t count, bool socket, int stopFd) {
    // The descriptor is non-blocking: a host that reads nothing fills the line,
    // and the server must then still see a stop. A host that takes no byte
    // for 5 s is given up.
    size_t done = 0;
    int idlePolls = 0;
    while (done < count) {
        const ssize_t n = socket ? ::send(fd, data + done, count - done, MSG_NOSIGNAL)
                                 : ::write(fd, data + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            idlePolls = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && idlePolls < 50) {
            pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd, POLLOUT, 0}};
            if (::poll(fds, 2, 100) > 0 && fds[0].revents != 0) {
                return false;  // stop asked for
            }
            ++idlePolls;
            continue;
        }
        return false;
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

bool SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void CloseFd(int &fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

bool ServeThreads::Start(size_t count, const std::function<void(size_t)> &serve) {
    if (running()) {
        return true;
    }
    if (!MakePipe(stopPipe_)) {
        return false;
    }
    try {
        threads_.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            threads_.emplace_back(serve, i);
        }
    } catch (const std::system_error &) {
        Stop();  // the threads already running, and the pipe
        errno = EAGAIN;  // no thread to be had
        return false;
    } catch (const std::bad_alloc &) {
        Stop();
        errno = ENOMEM;
        return false;
    }
    return true;
}

void ServeThreads::Stop() {
    if (!threads_.empty()) {
        const char byte = 's';
        ssize_t ignored = ::write(stopPipe_[1], &byte, 1);
        (void)ignored;
        for (std::thread &thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }
    CloseFd(stopPipe_[0]);
    CloseFd(stopPipe_[1]);
}

bool ServeThreads::WaitForEvent(int fd, short *revents) const {
    for (;;) {
        pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {fd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || fds[0].revents != 0) {
            return false;
        }
        if (fds[1].revents != 0) {
            *revents = fds[1].revents;
            return true;
        }
    }
}

}  // namespace detail
}  // namespace sim
}  // namespace dorvel
