// Result codes of the library as the user sees them, and the program's exit
// statuses.
#ifndef DORVEL_CLI_RESULTS_H
#define DORVEL_CLI_RESULTS_H

#include <cstdint>
#include <string>

namespace dorvel_cli {

// Exit statuses of dorvel. With several printers the status is that of the
// first printer, in the order of the --port options, that failed.
enum ExitStatus : int {
    kExitOk = 0,          // every printer did what was asked
    kExitPrinter = 1,     // an operation (for get: one slot's read) ended with a RESULT_ code other than RESULT_OK
    kExitUsage = 2,       // bad command line; nothing was sent
    kExitPort = 3,        // a port could not be opened (missing device, busy, refused, bad state file)
    kExitLibrary = 4,     // the library could not be loaded, lacks an export, or gave no engine
};

// "RESULT_NO_REPLY" for -64; "RESULT_UNKNOWN" for a code the header does
// not name.
const char *ResultName(int32_t code);

// A sentence telling what probably went wrong and what to try.
std::string ResultHint(int32_t code);

}  // namespace dorvel_cli

#endif
