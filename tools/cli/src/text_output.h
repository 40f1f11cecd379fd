// The text output: results on stdout, failures on stderr.
#ifndef DORVEL_CLI_TEXT_OUTPUT_H
#define DORVEL_CLI_TEXT_OUTPUT_H

#include <vector>

#include "printer_run.h"

namespace dorvel_cli {

// The failures of one printer on stderr: for a get, one line per slot that
// could not be read; otherwise one line for the printer.
void PrintFailures(const Request &request, const PrinterRun &run);

// Every printer's failures on stderr and results on stdout, in --port order.
void PrintText(const Request &request, const std::vector<PrinterRun> &runs);

}  // namespace dorvel_cli

#endif
