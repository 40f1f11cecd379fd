#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "dorvel_sim/transports.h"
#include "stream_pump.h"

namespace dorvel {
namespace sim {

using detail::CloseFd;

PtyServer::PtyServer(PrinterModel &model) : model_(model) {}

PtyServer::~PtyServer() { Stop(); }

bool PtyServer::Start(std::string *error) {
    auto fail = [&](const std::string &what) {
        if (error != nullptr) {
            *error = what + ": " + std::strerror(errno);
        }
        CloseFd(slaveFd_);
        CloseFd(masterFd_);
        CloseFd(stopPipe_[0]);
        CloseFd(stopPipe_[1]);
        return false;
    };
    if (thread_.joinable()) {
        return true;
    }
    masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (masterFd_ < 0) {
        return fail("posix_openpt");
    }
    if (!detail::SetNonBlocking(masterFd_)) {
        return fail("fcntl O_NONBLOCK");
    }
    if (::grantpt(masterFd_) != 0 || ::unlockpt(masterFd_) != 0) {
        return fail("grantpt/unlockpt");
    }
    char name[128];
    if (::ptsname_r(masterFd_, name, sizeof name) != 0) {
        return fail("ptsname_r");
    }
    device_ = name;
    slaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveFd_ < 0) {
        return fail("open " + device_);
    }
    termios raw{};
    if (::tcgetattr(slaveFd_, &raw) != 0) {
        return fail("tcgetattr");
    }
    ::cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(slaveFd_, TCSANOW, &raw) != 0) {
        return fail("tcsetattr");
    }
    if (!detail::MakePipe(stopPipe_)) {
        return fail("pipe");
    }
    thread_ = std::thread(&PtyServer::Serve, this);
    return true;
}

void PtyServer::Stop() {
    if (thread_.joinable()) {
        const char byte = 's';
        ssize_t ignored = ::write(stopPipe_[1], &byte, 1);
        (void)ignored;
        thread_.join();
    }
    CloseFd(slaveFd_);
    CloseFd(masterFd_);
    CloseFd(stopPipe_[0]);
    CloseFd(stopPipe_[1]);
}

void PtyServer::Serve() {
    int64_t reads = 0;
    bool dropped = false;
    uint8_t buffer[4096];
    for (;;) {
        pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {masterFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents != 0) {
            break;
        }
        if ((fds[1].revents & POLLIN) == 0) {
            if (fds[1].revents != 0 && detail::WaitOrStop(stopPipe_[0], 20)) {
                break;  // a hang-up or error: look again a little later
            }
            continue;
        }
        const ssize_t n = ::read(masterFd_, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno != EINTR && errno != EAGAIN && detail::WaitOrStop(stopPipe_[0], 20)) {
                break;
            }
            continue;
        }
        if (dropped) {
            continue;
        }
        model_.Write(buffer, static_cast<size_t>(n));
        ++reads;
        if (!detail::WriteReplies(masterFd_, model_, stopPipe_[0], false) &&
            detail::WaitOrStop(stopPipe_[0], 0)) {
            break;
        }
        const int64_t limit = model_.GetFaults().unusableAfterCalls;
        if (limit >= 0 && reads >= limit) {
            dropped = true;
        }
    }
}

}  // namespace sim
}  // namespace dorvel
