// Windows: the log writer's thread writes to its descriptor's handle with
// WriteFile; a console, pipe or file takes the bytes as it can, and a pipe
// whose reader is gone says so.
#include <windows.h>
#include <io.h>

#include "dorvel_sim/log_writer.h"

namespace dorvel {
namespace sim {

LogWriter::LogWriter(int fd, size_t heldBytes, int finishStallMs)
    : fd_(fd), heldBytes_(heldBytes), finishStallMs_(finishStallMs) {
    pollable_ = false;
}

ssize_t LogWriter::WriteNow(const char *data, size_t count) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    if (handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    DWORD written = 0;
    if (!WriteFile(handle, data, static_cast<DWORD>(count), &written, nullptr)) {
        return -1;
    }
    return static_cast<ssize_t>(written);
}

// WriteFile waits itself; a write that took nothing is tried again later.
void LogWriter::WaitForRoom(int ms) const { Sleep(static_cast<DWORD>(ms)); }

}  // namespace sim
}  // namespace dorvel
