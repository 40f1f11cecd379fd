/*
 * Serves the model on a pseudo-terminal, one host after another. Start prepares the line and hands
 * the master side to a thread running Serve, which feeds incoming bytes to the model and writes
 * its replies back. Serve infers from data and hang-ups whether a host is present, and HostLeft
 * clears what one host left before the next arrives.
 */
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
    // Builds the message before closing anything, since a close could change errno. Both
    // descriptors end up at -1, so Start can be tried again.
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
    // Non-blocking, so that a full line makes a write return EAGAIN, which lets WriteAll give up
    // on a host that reads nothing.
    if (!detail::SetNonBlocking(masterFd_)) {
        return fail("fcntl O_NONBLOCK");
    }
    // The slave side can be opened only after it has been granted and unlocked.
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
    // Raw mode switches off echo, line editing and newline translation, which would alter binary
    // commands and replies.
    termios raw{};
    if (::tcgetattr(slaveFd_, &raw) != 0) {
        return fail("tcgetattr");
    }
    ::cfmakeraw(&raw);
    // A host's blocking read returns as soon as one byte is there, with no timer.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(slaveFd_, TCSANOW, &raw) != 0) {
        return fail("tcsetattr");
    }
    // The terminal keeps these settings while the master side is open. With
    // the slave side closed, the master reports a hang-up whenever no host
    // has the terminal open: that is how the server sees a host leave.
    CloseFd(slaveFd_);
    // Reset before the thread starts, because Serve uses it from then on.
    hostOpen_ = false;
    if (!serve_.Start([this] { Serve(); })) {
        return fail("stop pipe or thread");
    }
    return true;
}

void PtyServer::Stop() {
    // The thread must have ended before the descriptors it polls are closed.
    serve_.Stop();
    CloseFd(slaveFd_);
    CloseFd(masterFd_);
}

void PtyServer::HostLeft() {
    hostOpen_ = false;
    // Nothing written for this host may reach the next one.
    ::tcflush(masterFd_, TCIOFLUSH);
    const size_t dropped = model_.EndConnection();
    if (log_) {
        std::string line = "terminal closed by the host";
        if (dropped != 0) {
            line += "; " + std::to_string(dropped) + " unsent reply chunk(s) dropped";
        }
        log_(0, line);
    }
}

void PtyServer::Serve() {
    int64_t reads = 0;
    bool dropped = false;
    uint8_t buffer[4096];
    short revents = 0;
    while (serve_.WaitForEvent(masterFd_, &revents)) {
        const bool hungUp = (revents & POLLHUP) != 0;
        // Input is looked at before the hang-up. If a host sends a command and closes at once, the
        // bytes still reach the model, and HostLeft runs in a later round when only the hang-up
        // remains.
        if ((revents & POLLIN) == 0) {
            // The hang-up is reported on every poll until a host opens the terminal; hostOpen_
            // makes HostLeft run once per departure.
            if (hungUp && hostOpen_) {
                HostLeft();
                reads = 0;
                dropped = false;
            }
            // No host has the terminal open (or an error): look again a
            // little later.
            if (detail::WaitOrStop(serve_.stopFd(), 20)) {
                break;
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
        // A host is noticed by its first bytes, not by its opening the terminal.
        if (!hostOpen_) {
            hostOpen_ = true;
            if (log_) {
                log_(0, "terminal opened by a host");
            }
        }
        // Input after the drop is read and thrown away, so the host sees silence until it leaves
        // and the flag is reset.
        if (dropped) {
            continue;
        }
        model_.Write(buffer, static_cast<size_t>(n));
        ++reads;
        // After a hang-up nobody is there to read replies. A failed write ends the loop only if a
        // stop was requested; the wait of 0 ms just checks for that.
        if (!hungUp && !detail::WriteReplies(masterFd_, model_, serve_.stopFd(), false) &&
            detail::WaitOrStop(serve_.stopFd(), 0)) {
            break;
        }
        const int64_t limit = model_.GetFaults().unusableAfterCalls;
        // Checked after answering: with a limit of 2, the second read is still answered and the
        // third discarded. A negative limit turns the fault off.
        if (limit >= 0 && reads >= limit) {
            dropped = true;
        }
    }
}

}  // namespace sim
}  // namespace dorvel
