// The text output: results on stdout, failures and what they leave behind
// on stderr. Every line names its printer, with one printer as with many,
// so that a value sits in the same column whatever the count.
#ifndef DORVEL_CLI_TEXT_OUTPUT_H
#define DORVEL_CLI_TEXT_OUTPUT_H

#include <vector>

#include "printer_run.h"

namespace dorvel_cli {

// The failures of one printer on stderr: for a get, one line per slot that
// could not be read and one for the slots not read; for a set, the state the
// printer may be in and each slot whose read-back failed; what an interrupt
// stopped.
void PrintFailures(const Request &request, const PrinterRun &run);

// Every printer's failures on stderr and results on stdout, in --port order.
void PrintText(const Request &request, const std::vector<PrinterRun> &runs);

}  // namespace dorvel_cli

#endif
