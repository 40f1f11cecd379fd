// The signals that end dorvel (interrupt, terminate, hang-up): held while a
// library call runs, so that no call is cut short and a printer is never
// left between mode-enter and mode-exit.
//
// The first signal is held: HeldSignal() tells it, and the program makes no
// further library call once the current one has returned. While a write is
// in progress (WriteInProgress), the first signal says once on stderr that
// the write is being finished. A second signal while one is held ends the
// program at once, warning that a printer may be left in its setting mode
// when a write was in progress.
//
// Portable header; the POSIX implementation is posix/interrupts.cpp.
#ifndef DORVEL_CLI_INTERRUPTS_H
#define DORVEL_CLI_INTERRUPTS_H

namespace dorvel_cli {

// Installs the handlers (and makes a write to a closed pipe an error rather
// than a signal). quiet: no notice that a write is being finished.
void InstallInterruptHandlers(bool quiet);

// 0 while no signal arrived; else the number of the first one.
int HeldSignal();

// "SIGINT", "SIGTERM", "SIGHUP".
const char *SignalName(int signal);

// The exit status of a program ended by signal (128 + its number).
int InterruptedExitStatus(int signal);

// Marks a write to a printer as in progress for as long as it lives.
class WriteInProgress {
public:
    WriteInProgress();
    ~WriteInProgress();
    WriteInProgress(const WriteInProgress &) = delete;
    WriteInProgress &operator=(const WriteInProgress &) = delete;
};

}  // namespace dorvel_cli

#endif
