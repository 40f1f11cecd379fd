// What dorvel tells its users to try when a port cannot be opened. The port
// library's messages say what failed and give no advice: dorvel adds its
// own, naming its options (--timeout, --sim-state), by the kind of port,
// the code and what the message says failed.
#ifndef DORVEL_CLI_PORT_ADVICE_H
#define DORVEL_CLI_PORT_ADVICE_H

#include <cstdint>
#include <string>

namespace dorvel_cli {

// The library's message with dorvel's advice, for a port of kind (a
// DORVEL_PORT_KIND_*) that failed with code.
std::string WithAdvice(int32_t kind, int32_t code, const std::string &message);

}  // namespace dorvel_cli

#endif
