// dorvel ports: the serial ports and USB printer devices present, or, when
// --port names devices, just those; no library is loaded and no device is
// opened.
#ifndef DORVEL_CLI_PORTS_RUN_H
#define DORVEL_CLI_PORTS_RUN_H

#include "options.h"

namespace dorvel_cli {

// Writes the table (or with --json the document) on stdout and returns the
// exit status: kExitOk; kExitUsage when a --port is no device (tcp://, sim:
// nothing to list), before anything is looked at; kExitPort when a device
// named is missing (each named on stderr); 128 + N when signal N arrived.
int RunPorts(const Invocation &invocation);

}  // namespace dorvel_cli

#endif
