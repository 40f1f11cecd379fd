// dorvel status on one printer: one read of slot 0 (setting 119), which
// tells whether the printer answers.
#ifndef DORVEL_CLI_STATUS_RUN_H
#define DORVEL_CLI_STATUS_RUN_H

#include <cstdint>
#include <functional>

#include "printer_run.h"
#include "progress.h"

namespace dorvel_cli {

// The slot a status reads.
constexpr unsigned kStatusSlot = 0;

// Reads one slot of the printer; returns the library's result.
using SlotReader = std::function<int32_t(unsigned slot, uint16_t &value)>;

// Reads kStatusSlot once with read, unless a signal is held. Fills in run:
// operationRan and result once the read was made; on RESULT_OK the value in
// run.setting (bit kStatusSlot of Flags, Value[kStatusSlot]); on any other
// result exitStatus kExitPrinter (the printer was reached but did not
// answer) and message.
void RunStatus(const SlotReader &read, ProgressTarget &progress, PrinterRun &run);

// Whether run's printer answered the status read.
bool Answering(const PrinterRun &run);

}  // namespace dorvel_cli

#endif
