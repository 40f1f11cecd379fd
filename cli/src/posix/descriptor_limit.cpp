/*
 * Fits the process's descriptor limit to the number of printers. DescriptorsFor gives the need,
 * PrintersWithinHardLimit is its inverse against the hard limit, and PrepareDescriptorsFor raises
 * the soft limit, which must happen before other threads start.
 */
#include "descriptor_limit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>

namespace dorvel_cli {
namespace {

constexpr size_t kPerPrinter = 2;
constexpr size_t kMargin = 64;

}  // namespace

size_t DescriptorsFor(size_t printers) { return printers * kPerPrinter + kMargin; }

size_t PrintersWithinHardLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max == RLIM_INFINITY) {
        return SIZE_MAX;
    }
    // Rounds down: a hard limit of 1024 gives (1024 - 64) / 2 = 480 printers. The test keeps the
    // unsigned subtraction from wrapping.
    return limit.rlim_max <= kMargin ? 0 : static_cast<size_t>((limit.rlim_max - kMargin) / kPerPrinter);
}

void PrepareDescriptorsFor(size_t printers) {
    const rlim_t needed = static_cast<rlim_t>(DescriptorsFor(printers));
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        // The soft limit may not pass the hard one, so a lower hard limit caps it.
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > needed ? needed : limit.rlim_max;
        // After a failed raise, limit holds the refused value; reading it again restores the real
        // one for the step below.
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 && ::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return;
        }
    }
    // The table grows to hold the highest descriptor taken: taking it once
    // here, while this is the only thread, grows it with no wait.
    const rlim_t highest = (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > needed ? needed : limit.rlim_cur) - 1;
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe < 0) {
        return;
    }
    if (static_cast<rlim_t>(probe) < highest) {
        const int high = ::fcntl(probe, F_DUPFD_CLOEXEC, static_cast<int>(highest));
        if (high >= 0) {
            ::close(high);
        }
    }
    ::close(probe);
}

}  // namespace dorvel_cli
