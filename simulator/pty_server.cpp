/*
 * Serves one printer model over a pseudo-terminal, for a host that opens it like a serial device.
 * Open makes the terminal and Start runs Serve on a single thread, which feeds what the host
 * writes to the model and sends the queued replies back through WriteReplies. A hang-up on the
 * master side means the host has gone, and HostLeft then clears what was meant for it. Stop ends
 * the thread before closing the descriptors it uses.
 */
#include <algorithm>
#include <cerrno>
#include <climits>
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

// May be called before Start, which calls it again at no cost: an open master returns true at
// once. A failure closes both sides.
bool PtyServer::Open(std::string *error) {
    auto fail = [&](const std::string &what) {
        if (error != nullptr) {
            *error = what + ": " + std::strerror(errno);
        }
        CloseFd(slaveFd_);
        CloseFd(masterFd_);
        return false;
    };
    if (masterFd_ >= 0) {
        return true;
    }
    masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (masterFd_ < 0) {
        return fail("posix_openpt");
    }
    // WriteAll relies on this: a blocking write to a host that reads nothing could not notice a
    // stop.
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
    // Raw mode turns off echo, line editing and newline translation, so command bytes such as 0D
    // or 03 pass through unchanged.
    termios raw{};
    if (::tcgetattr(slaveFd_, &raw) != 0) {
        return fail("tcgetattr");
    }
    ::cfmakeraw(&raw);
    // A blocking read by the host returns as soon as one byte is there, with no timer.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(slaveFd_, TCSANOW, &raw) != 0) {
        return fail("tcsetattr");
    }
    // The terminal keeps these settings while the master side is open. With
    // the slave side closed, the master reports a hang-up whenever no host
    // has the terminal open: that is how the server sees a host leave.
    CloseFd(slaveFd_);
    hostOpen_ = false;
    return true;
}

bool PtyServer::Start(std::string *error) {
    if (serve_.running()) {
        return true;
    }
    if (!Open(error)) {
        return false;
    }
    if (!serve_.Start(1, [this](size_t) { Serve(); })) {
        if (error != nullptr) {
            *error = std::string("stop pipe or thread: ") + std::strerror(errno);
        }
        // Comes after the message is built, because closing descriptors may change errno.
        Stop();
        return false;
    }
    return true;
}

void PtyServer::Stop() {
    // Joins the thread first; closing earlier would pull the descriptor from under its poll or
    // read.
    serve_.Stop();
    CloseFd(slaveFd_);
    CloseFd(masterFd_);
}

// inHand counts chunks already taken from the model but not sent, which EndConnection cannot see.
// One in hand and two queued are reported as 3.
void PtyServer::HostLeft(size_t inHand) {
    hostOpen_ = false;
    // Nothing written for this host may reach the next one.
    ::tcflush(masterFd_, TCIOFLUSH);
    const size_t dropped = model_.EndConnection() + inHand;
    if (log_) {
        std::string line = "terminal closed by the host";
        if (dropped != 0) {
            line += "; " + std::to_string(dropped) + " unsent reply chunk(s) dropped";
        }
        log_(0, line);
    }
}

PtyServer::Written PtyServer::WriteReplies() {
    Bytes chunk;
    bool first = true;
    while (model_.TakeReply(chunk)) {
        // Read afresh for each chunk, so a changed fault takes effect from the next one.
        const Faults faults = model_.GetFaults();
        uint32_t wait = faults.replyDelayMs;
        if (!first && faults.splitReplyAt > 0) {
            // The larger of the two waits, not their sum. Without a gap, the parts of a split
            // reply could reach the host in a single read.
            wait = std::max(wait, kSplitGapMs);
        }
        first = false;
        // Wait out the delay, watching for a stop and for the host closing
        // the terminal (the master side then reports a hang-up).
        pollfd fds[2] = {{serve_.stopFd(), POLLIN, 0}, {masterFd_, 0, 0}};
        // A larger value would turn negative as an int, and poll would then wait without end.
        const int timeout = static_cast<int>(std::min<uint32_t>(wait, static_cast<uint32_t>(INT_MAX)));
        int ready = ::poll(fds, 2, timeout);
        while (ready < 0 && errno == EINTR) {
            ready = ::poll(fds, 2, timeout);  // a restarted wait may last a little longer
        }
        if (ready > 0 && fds[0].revents != 0) {
            return Written::Stop;
        }
        if (ready > 0 && (fds[1].revents & POLLHUP) != 0) {
            HostLeft(1);
            return Written::HostLeft;
        }
        if (!detail::WriteAll(masterFd_, chunk.data(), chunk.size(), false, serve_.stopFd())) {
            // WriteAll returns false both for a stop and for a failure. The stop byte is never
            // read out of the pipe, so a look without waiting tells them apart.
            return detail::WaitOrStop(serve_.stopFd(), 0) ? Written::Stop : Written::Failed;
        }
    }
    return Written::Done;
}

void PtyServer::Serve() {
    int64_t reads = 0;
    bool dropped = false;
    uint8_t buffer[4096];
    short revents = 0;
    while (serve_.WaitForEvent(masterFd_, &revents)) {
        const bool hungUp = (revents & POLLHUP) != 0;
        // A hang-up is acted on only once no input is left, so that commands sent just before the
        // host closed still reach the model.
        if ((revents & POLLIN) == 0) {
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
        // Input is still read, so the host's writes do not block, but it is thrown away until the
        // host leaves.
        if (dropped) {
            continue;
        }
        model_.Write(buffer, static_cast<size_t>(n));
        ++reads;
        // After a hang-up nobody can take the replies; they stay queued for HostLeft to count and
        // drop.
        const Written written = hungUp ? Written::Done : WriteReplies();
        if (written == Written::Stop) {
            break;
        }
        if (written == Written::HostLeft) {
            reads = 0;
            dropped = false;
            continue;
        }
        const int64_t limit = model_.GetFaults().unusableAfterCalls;
        // Checked after the replies, so the read that reaches the limit is still answered: with a
        // limit of 2, the third read is the first one ignored. A negative limit means none.
        if (limit >= 0 && reads >= limit) {
            dropped = true;
        }
    }
}

}  // namespace sim
}  // namespace dorvel
