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
        return false;
    };
    if (serve_.running()) {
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
    if (!serve_.Start([this] { Serve(); })) {
        return fail("stop pipe or thread");
    }
    return true;
}

void PtyServer::Stop() {
    serve_.Stop();
    CloseFd(slaveFd_);
    CloseFd(masterFd_);
}

void PtyServer::Serve() {
    int64_t reads = 0;
    bool dropped = false;
    uint8_t buffer[4096];
    short revents = 0;
    while (serve_.WaitForEvent(masterFd_, &revents)) {
        if ((revents & POLLIN) == 0) {
            if (detail::WaitOrStop(serve_.stopFd(), 20)) {
                break;  // a hang-up or error: look again a little later
            }
            continue;
        }
        const ssize_t n = ::read(masterFd_, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno != EINTR && errno != EAGAIN && detail::WaitOrStop(serve_.stopFd(), 20)) {
                break;
            }
            continue;
        }
        if (dropped) {
            continue;
        }
        model_.Write(buffer, static_cast<size_t>(n));
        ++reads;
        if (!detail::WriteReplies(masterFd_, model_, serve_.stopFd(), false) &&
            detail::WaitOrStop(serve_.stopFd(), 0)) {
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
