// POSIX: the width of the terminal on a descriptor.
#include <sys/ioctl.h>

#include "progress.h"

namespace dorvel_cli {

size_t TerminalColumns(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

}  // namespace dorvel_cli
