// Windows: Ctrl-C, Ctrl-Break and the console's closing (or the user's
// logging off, the system's shutting down) held with SetConsoleCtrlHandler,
// as POSIX holds SIGINT, SIGBREAK's like and SIGHUP. The handler runs on a
// thread of its own. A closing console ends the process as soon as the
// handler returns, so for those events the handler waits, within the few
// seconds the system allows, until no write is in progress and the
// program has had its chance to finish.
#include "interrupts.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "dorvel_port.h"

namespace dorvel_cli {
namespace {

// The numbers the C runtime gives these events; a closed console is a
// hang-up, as on POSIX.
constexpr int kInterrupt = SIGINT;   // 2, Ctrl-C
constexpr int kBreak = 21;           // SIGBREAK, Ctrl-Break
constexpr int kHangUp = 1;           // SIGHUP's number, the console closed

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");

std::atomic<int> held{0};
std::atomic<int> writes{0};
std::atomic<bool> quietNotices{false};

void Say(const char *text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

int NumberOf(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: return kInterrupt;
    case CTRL_BREAK_EVENT: return kBreak;
    default: return kHangUp;  // CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT
    }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const int number = NumberOf(event);
    const int previous = held.exchange(number);
    if (previous != 0) {
        if (writes.load() > 0) {
            Say("dorvel: second signal: exiting at once; the printer may be left in its setting mode, where it "
                "prints nothing: run the set again, or switch the printer off and on\n");
        } else {
            Say("dorvel: second signal: exiting at once\n");
        }
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(InterruptedExitStatus(number)));
        return TRUE;
    }
    if (writes.load() > 0 && !quietNotices.load()) {
        Say("dorvel: interrupted: finishing the write so that the printer leaves its setting mode "
            "(a second signal ends dorvel at once)\n");
    }
    if (number == kHangUp) {
        // The process ends when this returns: let the write finish first
        // (the system gives a handler some 5 seconds).
        for (int waited = 0; writes.load() > 0 && waited < 4500; waited += 10) {
            Sleep(10);
        }
        Sleep(200);  // the program's own end, once the write is done
    }
    return TRUE;
}

}  // namespace

void InstallInterruptHandlers(bool quiet) {
    quietNotices = quiet;
    // The ports' waits (name lookup, connection) end once an event is held.
    dorvel_port_set_stop_check(HeldSignal);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int HeldSignal() { return held.load(); }

const char *SignalName(int signal) {
    switch (signal) {
    case kInterrupt: return "SIGINT";
    case kBreak: return "SIGBREAK";
    case kHangUp: return "SIGHUP";
    default: return "a signal";
    }
}

int InterruptedExitStatus(int signal) { return 128 + signal; }

WriteInProgress::WriteInProgress() { ++writes; }
WriteInProgress::~WriteInProgress() { --writes; }

}  // namespace dorvel_cli
