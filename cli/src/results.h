// Result codes of the library as the user sees them.
#ifndef DORVEL_CLI_RESULTS_H
#define DORVEL_CLI_RESULTS_H

#include <cstdint>
#include <string>

#include "exit_status.h"

namespace dorvel_cli {

// "RESULT_NO_REPLY" for -64; "RESULT_UNKNOWN" for a code the header does
// not name.
const char *ResultName(int32_t code);

// A sentence telling what probably went wrong and what to try.
std::string ResultHint(int32_t code);

}  // namespace dorvel_cli

#endif
