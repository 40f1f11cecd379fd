#include "stop_signals.h"

#include <windows.h>

#include <atomic>

namespace dorvel::sim {
namespace {

HANDLE g_stopped = nullptr;
std::atomic<const char *> g_name{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const char *expected = nullptr;
    g_name.compare_exchange_strong(expected, event == CTRL_C_EVENT ? "SIGINT" : "SIGTERM");
    SetEvent(g_stopped);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        Sleep(2000);  // the process ends when this returns: let the servers stop and the log end
    }
    return TRUE;
}

}  // namespace

void HoldStopSignals() {
    g_stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

const char *WaitForStopSignal() {
    WaitForSingleObject(g_stopped, INFINITE);
    return g_name.load();
}

bool OpenFileLimit(unsigned long long &limit) {
    (void)limit;
    return false;
}

}  // namespace dorvel::sim
