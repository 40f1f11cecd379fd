// The --json document of dorvel status: the frame of every document, then
// "printers": one entry per printer, in the order they were given:
//   {"printer": NAME|null, "port": PORT, "ok": bool, "exit_status": N,
//    "code": N|null, "result": "RESULT_..."|null, "message": TEXT|null,
//    "elapsed_ms": N|null, "interrupted": bool,
//    "answering": bool, "value": N|null}
// code, result and elapsed_ms are null when no read was made; value is the
// value of slot 0 (setting 119) when the printer answered.
#ifndef DORVEL_CLI_STATUS_JSON_H
#define DORVEL_CLI_STATUS_JSON_H

#include "json_document.h"
#include "printer_run.h"

namespace dorvel_cli {

// The keys status adds to a printer's entry: "answering" and "value".
void AddStatusKeys(const PrinterRun &run, Json &entry);

}  // namespace dorvel_cli

#endif
