// dorvel serve: the server's steps. Listen, print the address with its
// token on stdout, serve until SIGINT or SIGTERM, then let every operation
// under way finish (a write leaves the setting mode) and stop.
#ifndef DORVEL_CLI_SERVE_RUN_H
#define DORVEL_CLI_SERVE_RUN_H

#include "library.h"
#include "options.h"

namespace dorvel_cli {

// Returns the exit status: 0 once stopped by a signal, kExitPort when the
// address cannot be listened on or no token can be drawn.
int RunServe(const Invocation &invocation, const DorvelExports &dorvel);

}  // namespace dorvel_cli

#endif
