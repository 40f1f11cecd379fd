// What stops dorvel-printer-sim: SIGTERM or SIGINT on POSIX, taken by the
// main thread with sigwait; on Windows Ctrl-C (SIGINT), and Ctrl-Break or
// the console's closing (SIGTERM), taken from SetConsoleCtrlHandler.
//
// Portable header; one implementation per platform (posix/stop_signals.cpp,
// windows/stop_signals.cpp).
#ifndef DORVEL_SIM_STOP_SIGNALS_H
#define DORVEL_SIM_STOP_SIGNALS_H

namespace dorvel::sim {

// Before any thread starts, so that none of them takes the signals.
void HoldStopSignals();

// Waits for the first; returns its name, "SIGINT" or "SIGTERM".
const char *WaitForStopSignal();

// The process's limit of open files, when it has one; false on Windows.
bool OpenFileLimit(unsigned long long &limit);

}  // namespace dorvel::sim

#endif
