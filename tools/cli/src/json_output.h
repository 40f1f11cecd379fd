// The --json document on stdout: one document of one shape on every exit.
//
// {"command": "get"|"set"|"ring"|null, "exit_status": N, "error": null|TEXT,
//  "interrupted": null|"SIGINT"|"SIGTERM"|"SIGHUP", "printers": [ENTRY...]}
//
// Every ENTRY has every key: "port", "ok", "exit_status", "code" and
// "result" (null when no library call ran), "message" (null when none),
// "elapsed_ms" (null when no call ran), "interrupted", "settings" (get: the
// slots read), "failed" (get: the slots not read), "written" (set: the slots
// written, with "verified", "read_back", "read_result"),
// "may_be_in_setting_mode" (set), "ring" (ring: null for get and set).
#ifndef DORVEL_CLI_JSON_OUTPUT_H
#define DORVEL_CLI_JSON_OUTPUT_H

#include <string>
#include <vector>

#include "printer_run.h"

namespace dorvel_cli {

// The document of a run: one entry per printer; signal: the one that
// stopped the run, or 0.
void PrintJson(const Request &request, const std::vector<PrinterRun> &runs, int exitStatus, int signal);

// The document when no printer was run; command null for a command line that
// named none.
void PrintJsonError(const char *command, int exitStatus, const std::string &error);

}  // namespace dorvel_cli

#endif
