// Open files for many printers: each printer holds a descriptor or two
// while it runs (a socket or a device; the built-in simulator its locked
// state file, and the file it saves to), so a run of a thousand printers at
// once needs more than the usual soft limit of 1024.
//
// Portable header; one implementation per platform (posix/descriptor_limit.cpp,
// windows/descriptor_limit.cpp).
#ifndef DORVEL_CLI_DESCRIPTOR_LIMIT_H
#define DORVEL_CLI_DESCRIPTOR_LIMIT_H

#include <cstddef>

namespace dorvel_cli {

// The descriptors a run of printers at once may need: two each, and a
// margin for stdio, the libraries and the lookups.
size_t DescriptorsFor(size_t printers);

// How many printers can run at once within the hard limit of open files
// (DescriptorsFor of them fits in it); SIZE_MAX when there is none.
size_t PrintersWithinHardLimit();

// Makes room for printers running at once, on the main thread before any
// other starts: raises the soft limit of open files towards the hard one
// when they could need more than it allows (nothing is lowered; a limit
// that cannot be raised is left as it is, and a printer that then cannot
// open its port fails with its own message), then grows the process's
// descriptor table once to the highest descriptor they may take, so that
// the kernel does not grow it again and again, each time waiting for every
// thread, while the printers open their ports.
void PrepareDescriptorsFor(size_t printers);

}  // namespace dorvel_cli

#endif
