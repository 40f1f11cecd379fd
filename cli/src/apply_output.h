// What apply says: one line per slot that differed and one summary line per
// printer on stdout, the failures on stderr, and its keys in --json.
//
//   kitchen: slot 0  setting 119  value 5 -> 7  verified
//   kitchen: changed (1 slot)
//   counter: unchanged (2 slots as the profile says)
//   till: slot 3  setting 122  value 30 -> 32  would change
//   till: would change (1 slot)
#ifndef DORVEL_CLI_APPLY_OUTPUT_H
#define DORVEL_CLI_APPLY_OUTPUT_H

#include "json_document.h"
#include "printer_run.h"

namespace dorvel_cli {

// One printer's lines on stdout: the slots that differed, as far as they
// were verified (or, in a dry run, would change), and the summary line,
// unless the printer failed.
void PrintApplyResults(const Request &request, const PrinterRun &run);

// One printer's failures on stderr: the slots that could not be read (and
// that nothing was written), or the write's failure and each slot that was
// not read back with the profile's value.
void PrintApplyFailures(const Request &request, const PrinterRun &run);

// The document's own keys: "profile" (the path, "-", or null) and "dry_run".
void AddApplyKeys(const Request *request, Json &document);

// An entry's own keys: "state", "before", "after", "changes",
// "may_be_in_setting_mode".
void AddApplyEntryKeys(const Request &request, const PrinterRun &run, Json &entry);

}  // namespace dorvel_cli

#endif
