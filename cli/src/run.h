// Running the request on every printer: open its port, drive the library,
// record how it went.
#ifndef DORVEL_CLI_RUN_H
#define DORVEL_CLI_RUN_H

#include <string>
#include <vector>

#include "library.h"
#include "printer_run.h"
#include "progress.h"

namespace dorvel_cli {

// What every printer of a run shares (each has its own port and line
// options, PrinterRun::port).
struct Settings {
    std::string simStatePath;  // --sim-state, else the port library's default
    bool verbose = false;  // -v: the port opened, each library call with its result and time, on stderr
    bool trace = false;    // --trace: every Send and Receive on stderr
    size_t jobs = 1;       // --jobs: the most printers that run at once
};

// Runs request on every printer of runs, each on its own engine, and fills
// in each run. The printers are handed out in their order to a pool of
// settings.jobs workers (worker_pool.h), the calling thread one of them, so
// that at most that many have their ports open at once; one printer, or one
// job, runs on the calling thread alone. Returns when all are done. Once a
// signal is held (interrupts.h), no printer makes a further library call,
// and a printer not yet started is not opened: it ends interrupted, with
// no operation run.
void RunPrinters(const DorvelExports &dorvel, const Settings &settings, const Request &request,
                 ProgressDisplay &display, std::vector<PrinterRun> &runs);

// The status of the first printer, in --port order, that failed; 128 + the
// signal when signal (the one held, or 0) is not 0.
int OverallExitStatus(const std::vector<PrinterRun> &runs, int signal);

}  // namespace dorvel_cli

#endif
