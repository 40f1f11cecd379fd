// Open files for many printers: each printer holds a descriptor or two for
// the whole run (a socket or a device; the built-in simulator its locked
// state file), so a run of a thousand printers needs more than the usual
// soft limit of 1024.
//
// Portable header; the POSIX implementation is posix/descriptor_limit.cpp.
#ifndef DORVEL_CLI_DESCRIPTOR_LIMIT_H
#define DORVEL_CLI_DESCRIPTOR_LIMIT_H

#include <cstddef>

namespace dorvel_cli {

// Raises the soft limit of open files towards the hard one when printers
// printers could need more than it allows. Nothing is lowered; a limit that
// cannot be raised is left as it is, and a printer that then cannot open its
// port fails with its own message.
void AllowDescriptorsFor(size_t printers);

}  // namespace dorvel_cli

#endif
