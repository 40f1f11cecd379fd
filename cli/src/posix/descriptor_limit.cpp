#include "descriptor_limit.h"

#include <sys/resource.h>

namespace dorvel_cli {

void AllowDescriptorsFor(size_t printers) {
    // Two per printer (its port, and a socket or file while it opens),
    // and a margin for stdio, the libraries and the lookups.
    const rlim_t needed = static_cast<rlim_t>(printers) * 2 + 64;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) {
        return;
    }
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > needed ? needed : limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace dorvel_cli
