// Running the request on every printer: open its port, drive the library,
// record how it went.
#ifndef DORVEL_CLI_RUN_H
#define DORVEL_CLI_RUN_H

#include <string>
#include <vector>

#include "library.h"
#include "open_port.h"
#include "printer_run.h"
#include "progress.h"
#include "sim_port.h"

namespace dorvel_cli {

// The line and simulator options shared by every printer of a run.
struct Settings {
    LineOptions line;
    std::string simStatePath;
    SimFaultOptions simFaults;
};

// Runs request on every printer of runs, each on its own engine and thread,
// and fills in each run. Returns when all are done.
void RunPrinters(const DorvelExports &dorvel, const Settings &settings, const Request &request,
                 ProgressDisplay &display, std::vector<PrinterRun> &runs);

// The status of the first printer, in --port order, that failed.
int OverallExitStatus(const std::vector<PrinterRun> &runs);

}  // namespace dorvel_cli

#endif
