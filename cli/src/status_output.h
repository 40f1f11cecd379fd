// The table dorvel status prints on stdout: one row per printer, in the
// order they were given.
//
//   PRINTER  PORT              STATE          DETAIL
//   kitchen  tcp://192.0.2.10  answering      slot 0 = 7, 3.2 ms
//   -        sim:a.state       not answering  RESULT_NO_REPLY (-64)
//   counter  /dev/ttyUSB0      not opened     cannot open /dev/ttyUSB0: ...
#ifndef DORVEL_CLI_STATUS_OUTPUT_H
#define DORVEL_CLI_STATUS_OUTPUT_H

#include <string>
#include <vector>

#include "printer_run.h"

namespace dorvel_cli {

// "answering", "not answering" (reached, but no good reply), "not opened",
// "interrupted" (stopped before the read) or "failed" (the library gave no
// engine).
const char *StatusState(const PrinterRun &run);

// The whole table, header included.
std::string StatusTable(const std::vector<PrinterRun> &runs);

// Writes StatusTable on stdout.
void PrintStatusTable(const std::vector<PrinterRun> &runs);

}  // namespace dorvel_cli

#endif
