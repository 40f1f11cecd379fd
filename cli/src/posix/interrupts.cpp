// SIGINT, SIGTERM and SIGHUP held with sigaction; SIGPIPE ignored so that a
// closed stdout is a write error (EPIPE) the program reports.
#include "interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <initializer_list>

#include "dorvel_port.h"

namespace dorvel_cli {
namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");

std::atomic<int> held{0};
std::atomic<int> writes{0};
std::atomic<bool> quietNotices{false};

// write(2) is async-signal-safe; stdio is not.
void Say(const char *text) {
    const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

extern "C" void OnSignal(int number) {
    const int previous = held.exchange(number);
    if (previous != 0) {
        if (writes.load() > 0) {
            Say("dorvel: second signal: exiting at once; the printer may be left in its setting mode, where it "
                "prints nothing: run the set again, or switch the printer off and on\n");
        } else {
            Say("dorvel: second signal: exiting at once\n");
        }
        _exit(InterruptedExitStatus(number));
    }
    if (writes.load() > 0 && !quietNotices.load()) {
        Say("dorvel: interrupted: finishing the write so that the printer leaves its setting mode "
            "(a second signal ends dorvel at once)\n");
    }
}

}  // namespace

void InstallInterruptHandlers(bool quiet) {
    quietNotices = quiet;
    // The ports' waits (name lookup, connection) end once a signal is held.
    dorvel_port_set_stop_check(HeldSignal);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(number, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

int HeldSignal() { return held.load(); }

const char *SignalName(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

int InterruptedExitStatus(int signal) { return 128 + signal; }

WriteInProgress::WriteInProgress() { ++writes; }
WriteInProgress::~WriteInProgress() { --writes; }

}  // namespace dorvel_cli
