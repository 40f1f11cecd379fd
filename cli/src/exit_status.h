// The exit statuses of dorvel.
#ifndef DORVEL_CLI_EXIT_STATUS_H
#define DORVEL_CLI_EXIT_STATUS_H

namespace dorvel_cli {

// With several printers the status is that of the first printer, in the
// order of the --port options, that failed.
enum ExitStatus : int {
    kExitOk = 0,          // every printer did what was asked
    kExitPrinter = 1,     // an operation (for get: one slot's read) ended with a RESULT_ code other than RESULT_OK
    kExitUsage = 2,       // bad command line; nothing was sent
    kExitPort = 3,        // a port could not be opened (missing device, busy, refused, bad state file)
    kExitLibrary = 4,     // the library could not be loaded, lacks an export, or gave no engine
    kExitOutput = 5,      // everything else went well, but stdout could not be written (disk full, closed pipe)
};
// A signal that stopped the run (SIGINT, SIGTERM, SIGHUP) gives 128 + its
// number, whatever else happened; see interrupts.h.

}  // namespace dorvel_cli

#endif
