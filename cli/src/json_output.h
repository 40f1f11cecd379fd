// The --json document on stdout: one document of one shape on every exit,
// written by nlohmann-json (json_document.h gives its frame).
//
// {"schema": 1, "command": NAME|null, "exit_status": N, "error": null|TEXT,
//  "interrupted": null|"SIGINT"|"SIGTERM"|"SIGHUP", <the command's own keys>,
//  "printers": [ENTRY...]}
//
// The command's own keys: get "dorvel_profile": 1 and "slots" (the values
// read, {"0": 7, "3": 32}, when one printer was asked; null with several), so
// that the document of a get of one printer is a profile (profile.h); apply
// "profile" and "dry_run"; ports "ports". A document of an error before any
// printer ran has them too, empty (null, false, []), and no entry.
//
// Every ENTRY starts with "printer" (its name in the configuration file, or
// null), "port", "ok", "exit_status", "code" and "result" (null when no
// library call ran), "message" (null when none), "elapsed_ms" (to the
// microsecond; null when no call ran), "interrupted". Then get, set and ring
// have "settings" (get: the slots read), "failed" (get: the slots not read),
// "written" (set: the slots written, with "verified", "read_back",
// "read_result"), "may_be_in_setting_mode" (set), "ring" (ring: null for get
// and set); apply has "state", "before", "after", "changes" and
// "may_be_in_setting_mode" (apply_output.h).
#ifndef DORVEL_CLI_JSON_OUTPUT_H
#define DORVEL_CLI_JSON_OUTPUT_H

#include <string>
#include <vector>

#include "interrupts.h"
#include "json_document.h"
#include "printer_run.h"

namespace dorvel_cli {

// The document of a run: one entry per printer; signal: the one that
// stopped the run, or 0. RunDocument builds it, PrintJson writes it.
Json RunDocument(const Request &request, const std::vector<PrinterRun> &runs, int exitStatus, int signal);
void PrintJson(const Request &request, const std::vector<PrinterRun> &runs, int exitStatus, int signal);

// The document when no printer was run; command null for a command line that
// named none. ErrorDocument builds it, PrintJsonError writes it.
Json ErrorDocument(const char *command, int exitStatus, const std::string &error);
void PrintJsonError(const char *command, int exitStatus, const std::string &error);

// The documents of a run that a second signal ends at once, one per held
// signal (interrupts.h), made before the run: the frame with that signal's
// exit status, and per printer an entry ended by it, which says
// "may_be_in_setting_mode": true when a write of that printer is in
// progress. What the printers had done by then is not known to it.
std::vector<SecondSignalDocument> SecondSignalDocuments(const Request &request, const std::vector<PrinterRun> &runs);

// The entry of one printer in the document of request.
Json PrinterEntry(const Request &request, const PrinterRun &run);

// {"slot": N, "setting": 119 + N}, to which the caller adds.
Json SlotJson(unsigned slot);

// The flagged slots of values, {"0": 7, "3": 32}: keyed by the slot as a
// decimal string, in slot order.
Json SlotValuesJson(const BuzzerSetting &values);

}  // namespace dorvel_cli

#endif
