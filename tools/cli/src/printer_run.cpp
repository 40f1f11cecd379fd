/*
 * Gives commands and library result codes the wording that messages to the user are built from.
 */
#include "printer_run.h"

#include "results.h"

namespace dorvel_cli {

const char *CommandName(Command command) {
    switch (command) {
    case Command::Get: return "get";
    case Command::Set: return "set";
    case Command::Ring: return "ring";
    case Command::Status: return "status";
    case Command::Apply: return "apply";
    case Command::Ports: return "ports";
    }
    // Reached only by a value outside the enumerators above, such as a bad cast.
    return "?";
}

std::string ResultMessage(int32_t result) {
    return std::string(ResultName(result)) + " (" + std::to_string(result) + "): " + ResultHint(result);
}

}  // namespace dorvel_cli
