// The --json document on stdout.
#ifndef DORVEL_CLI_JSON_OUTPUT_H
#define DORVEL_CLI_JSON_OUTPUT_H

#include <string>
#include <vector>

#include "printer_run.h"

namespace dorvel_cli {

// {"command":..., "exit_status":..., "printers":[...]}: one entry per printer.
void PrintJson(const Request &request, const std::vector<PrinterRun> &runs, int exitStatus);

// {"command":..., "exit_status":..., "error":...}: when no printer was run.
void PrintJsonError(const Request &request, int exitStatus, const std::string &error);

}  // namespace dorvel_cli

#endif
