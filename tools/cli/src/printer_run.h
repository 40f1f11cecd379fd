// What dorvel was asked to do, and how it went on each printer.
#ifndef DORVEL_CLI_PRINTER_RUN_H
#define DORVEL_CLI_PRINTER_RUN_H

#include <cstdint>
#include <string>
#include <vector>

#include "dorvel.h"
#include "exit_status.h"
#include "port_target.h"

namespace dorvel_cli {

enum class Command { Get, Set, Ring };

// "get", "set", "ring".
const char *CommandName(Command command);

struct Request {
    Command command = Command::Get;
    BuzzerSetting setting{};  // get: Flags; set: Flags and Value
    BuzzerRingParam ring{};
};

// A slot a get could not read, and why.
struct SlotFailure {
    unsigned slot;
    int32_t result;
};

// One printer: what it was asked and how it went.
struct PrinterRun {
    PortTarget target;
    int exitStatus = kExitOk;
    int32_t result = RESULT_OK;   // meaningful when an operation ran; get: that of the last slot that failed
    bool operationRan = false;
    std::string message;          // for failures
    BuzzerSetting setting{};      // get: Flags holds the slots read, Value their values
    std::vector<SlotFailure> failedSlots;  // get: the slots that could not be read, in slot order
    double elapsedMs = 0;         // the operation alone (for get, every slot's read)
};

// "RESULT_NO_REPLY (-64): <what to try>".
std::string ResultMessage(int32_t result);

}  // namespace dorvel_cli

#endif
