// SIGINT, SIGTERM and SIGHUP held with sigaction; SIGPIPE ignored so that a
// closed stdout is a write error (EPIPE) the program reports.
#include "interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "dorvel_port.h"

namespace dorvel_cli {
namespace {

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler needs lock-free atomics");

constexpr int kSignals[kHeldSignals] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> held{0};
std::atomic<int> writes{0};
std::atomic<bool> quietNotices{false};

// The documents of a second signal: made, then armed, and never changed or
// freed after, so that the handler may read them.
std::vector<SecondSignalDocument> documents;
std::unique_ptr<std::atomic<bool>[]> writing;  // one per printer
size_t printerCount = 0;
std::atomic<bool> armed{false};

// write(2) is async-signal-safe; stdio is not. Writes the whole of text,
// unless the descriptor fails.
void WriteAll(int fd, const char *text, size_t size) {
    while (size > 0) {
        const ssize_t done = write(fd, text, size);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return;
        }
        text += done;
        size -= static_cast<size_t>(done);
    }
}

void Say(const char *text) { WriteAll(STDERR_FILENO, text, std::strlen(text)); }

bool Writing(int printer) {
    if (printer < 0) {
        return writes.load() > 0;
    }
    return static_cast<size_t>(printer) < printerCount && writing[static_cast<size_t>(printer)].load();
}

// The armed document of signal number, on stdout.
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
                WriteAll(STDOUT_FILENO, piece.text.data(), piece.text.size());
            }
        }
    }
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
        WriteSecondSignalDocument(number);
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
    for (const int number : kSignals) {
        sigaction(number, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

int HeldSignal() { return held.load(); }

int HeldSignalNumber(size_t index) { return index < kHeldSignals ? kSignals[index] : 0; }

void ArmSecondSignalDocuments(std::vector<SecondSignalDocument> made, size_t printers) {
    if (armed.load() || !documents.empty()) {
        return;  // armed once: what the handler may read is never replaced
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
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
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
