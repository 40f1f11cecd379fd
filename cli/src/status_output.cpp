/*
 * Turns finished status runs into a text table and writes it on stdout. StatusTable makes a row
 * from each run, with StatusState giving the short state and Detail the reason or the value read.
 */
#include "status_output.h"

#include <cstdio>

#include "interrupts.h"
#include "results.h"
#include "status_run.h"
#include "text_table.h"

namespace dorvel_cli {
namespace {

// The order of the cases matters: result means something only once the read was made, and message
// is the fallback when there was neither a read nor a signal.
std::string Detail(const PrinterRun &run) {
    std::string detail;
    if (Answering(run)) {
        char elapsed[32];
        std::snprintf(elapsed, sizeof elapsed, "%.1f", run.elapsedMs);
        detail = "slot " + std::to_string(kStatusSlot) + " = " + std::to_string(run.setting.Value[kStatusSlot]) +
                 ", " + elapsed + " ms";
        // A failure to close is added to the value, as the printer did answer.
        if (!run.closeFailure.empty()) {
            detail += "; " + run.closeFailure;
        }
    } else if (run.operationRan) {
        detail = std::string(ResultName(run.result)) + " (" + std::to_string(run.result) + ")";
    } else if (run.interruptedBy != 0) {
        detail = std::string("by ") + SignalName(run.interruptedBy) + " before the read";
    } else {
        detail = run.message;
    }
    return detail;
}

}  // namespace

const char *StatusState(const PrinterRun &run) {
    if (run.operationRan) {
        return run.result == RESULT_OK ? "answering" : "not answering";
    }
    if (run.interruptedBy != 0) {
        return "interrupted";
    }
    // Without a read or a signal, the exit status alone tells a port that did not open from other
    // failures.
    return run.exitStatus == kExitPort ? "not opened" : "failed";
}

std::string StatusTable(const std::vector<PrinterRun> &runs) {
    std::vector<TableRow> rows;
    rows.reserve(runs.size());
    for (const PrinterRun &run : runs) {
        rows.push_back({run.printer.empty() ? "-" : run.printer, run.port.text(), StatusState(run), Detail(run)});
    }
    return FormatTable({"PRINTER", "PORT", "STATE", "DETAIL"}, rows);
}

void PrintStatusTable(const std::vector<PrinterRun> &runs) {
    const std::string table = StatusTable(runs);
    std::fwrite(table.data(), 1, table.size(), stdout);
}

}  // namespace dorvel_cli
