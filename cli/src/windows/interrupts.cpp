// Windows: Ctrl-C, Ctrl-Break and the console's closing (or the user's
// logging off, the system's shutting down) held with SetConsoleCtrlHandler,
// as POSIX holds SIGINT, SIGTERM and SIGHUP (posix/interrupts.cpp, whose
// rules this file follows). They are numbered as the C runtime numbers
// them, SIGINT (2) and SIGBREAK (21), and a closed console as a hang-up
// (1). The handler runs on a thread of its own; a closing console ends the
// process as soon as it returns, so for those events it waits, within the
// few seconds the system allows, until no write is in progress and the
// program has had its chance to finish.
#include "interrupts.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>

#include "dorvel_port.h"

namespace dorvel_cli {
namespace {

constexpr int kInterrupt = SIGINT;  // 2, Ctrl-C
constexpr int kBreak = 21;          // SIGBREAK, Ctrl-Break
constexpr int kHangUp = 1;          // the console closed
constexpr int kSignals[kHeldSignals] = {kInterrupt, kBreak, kHangUp};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler needs lock-free atomics");

std::atomic<int> held{0};
std::atomic<int> writes{0};
std::atomic<bool> quietNotices{false};

std::vector<SecondSignalDocument> documents;
std::unique_ptr<std::atomic<bool>[]> writing;  // one per printer
size_t printerCount = 0;
std::atomic<bool> armed{false};

void WriteAll(DWORD which, const char *text, size_t size) {
    const HANDLE stream = GetStdHandle(which);
    while (size > 0) {
        DWORD done = 0;
        if (!WriteFile(stream, text, static_cast<DWORD>(size), &done, nullptr) || done == 0) {
            return;
        }
        text += done;
        size -= done;
    }
}

void Say(const char *text) { WriteAll(STD_ERROR_HANDLE, text, std::strlen(text)); }

bool Writing(int printer) {
    if (printer < 0) {
        return writes.load() > 0;
    }
    return static_cast<size_t>(printer) < printerCount && writing[static_cast<size_t>(printer)].load();
}

void WriteSecondSignalDocument(int number) {
    if (!armed.load(std::memory_order_acquire)) {
        return;
    }
    for (size_t i = 0; i < kHeldSignals && i < documents.size(); ++i) {
        if (kSignals[i] != number) {
            continue;
        }
        for (const SecondSignalPiece &piece : documents[i]) {
            const bool now = Writing(piece.printer);
            if (piece.when == SecondSignalPiece::When::Always ||
                (piece.when == SecondSignalPiece::When::Writing && now) ||
                (piece.when == SecondSignalPiece::When::NotWriting && !now)) {
                WriteAll(STD_OUTPUT_HANDLE, piece.text.data(), piece.text.size());
            }
        }
    }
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
        WriteSecondSignalDocument(number);
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(InterruptedExitStatus(number)));
        return TRUE;
    }
    if (writes.load() > 0 && !quietNotices.load()) {
        Say("dorvel: interrupted: finishing the write so that the printer leaves its setting mode "
            "(a second signal ends dorvel at once)\n");
    }
    if (number == kHangUp) {
        // The process ends when this returns (the system gives a handler
        // some 5 seconds): let the write finish, then the program's end.
        for (int waited = 0; writes.load() > 0 && waited < 4500; waited += 10) {
            Sleep(10);
        }
        Sleep(200);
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

int HeldSignalNumber(size_t index) { return index < kHeldSignals ? kSignals[index] : 0; }

void ArmSecondSignalDocuments(std::vector<SecondSignalDocument> made, size_t printers) {
    if (armed.load() || !documents.empty()) {
        return;
    }
    documents = std::move(made);
    writing.reset(new std::atomic<bool>[printers]);
    for (size_t i = 0; i < printers; ++i) {
        writing[i].store(false);
    }
    printerCount = printers;
    armed.store(true, std::memory_order_release);
}

void DisarmSecondSignalDocuments() { armed.store(false); }

const char *SignalName(int signal) {
    switch (signal) {
    case kInterrupt: return "SIGINT";
    case kBreak: return "SIGBREAK";
    case kHangUp: return "SIGHUP";
    default: return "a signal";
    }
}

int InterruptedExitStatus(int signal) { return 128 + signal; }

WriteInProgress::WriteInProgress(size_t printer) : printer_(printer) {
    if (printer_ < printerCount) {
        writing[printer_].store(true);
    }
    ++writes;
}

WriteInProgress::~WriteInProgress() {
    --writes;
    if (printer_ < printerCount) {
        writing[printer_].store(false);
    }
}

}  // namespace dorvel_cli
