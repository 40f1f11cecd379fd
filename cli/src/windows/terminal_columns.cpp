// Windows: the width of the console that a standard stream writes to.
#include <windows.h>

#include "progress.h"

namespace dorvel_cli {

size_t TerminalColumns(int fd) {
    const HANDLE console = GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(console, &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) {
            return static_cast<size_t>(columns);
        }
    }
    return 80;
}

}  // namespace dorvel_cli
