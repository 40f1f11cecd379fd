/*
 * Settles the exit status by what became of stdout, so it belongs after the last print: later text
 * would go unchecked.
 */
#include "output_end.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exit_status.h"

namespace dorvel_cli {

int EndOutput(int exitStatus) {
    // Cleared so that no stale errno is named as the cause; EIO stands in when only ferror tells
    // of an earlier failed write.
    errno = 0;
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (!failed) {
        return exitStatus;
    }
    const int cause = errno != 0 ? errno : EIO;
    if (cause != EPIPE) {
        std::fprintf(stderr, "dorvel: cannot write the output to stdout: %s\n", std::strerror(cause));
    }
    return exitStatus == kExitOk ? kExitOutput : exitStatus;
}

}  // namespace dorvel_cli
