#include "stop_signals.h"

#include <pthread.h>
#include <sys/resource.h>

#include <csignal>

namespace dorvel::sim {
namespace {

sigset_t StopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    return stopSignals;
}

}  // namespace

// The signals are taken by sigwait, not by a handler; blocked before any
// thread starts so that every thread inherits the mask.
void HoldStopSignals() {
    const sigset_t stopSignals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

const char *WaitForStopSignal() {
    const sigset_t stopSignals = StopSignals();
    int received = 0;
    sigwait(&stopSignals, &received);
    return received == SIGINT ? "SIGINT" : "SIGTERM";
}

bool OpenFileLimit(unsigned long long &limit) {
    rlimit current{};
    if (::getrlimit(RLIMIT_NOFILE, &current) != 0) {
        return false;
    }
    limit = static_cast<unsigned long long>(current.rlim_cur);
    return true;
}

}  // namespace dorvel::sim
