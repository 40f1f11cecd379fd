// The text output: results on stdout, failures and what they leave behind
// on stderr. Every line names its printer, with one printer as with many,
// so that a value sits in the same column whatever the count.
#ifndef DORVEL_CLI_TEXT_OUTPUT_H
#define DORVEL_CLI_TEXT_OUTPUT_H

#include <string>
#include <vector>

#include "printer_run.h"

namespace dorvel_cli {

// "dorvel: LABEL: text" on stderr.
void Say(const PrinterRun &run, const std::string &text);

// "slot 2 (setting 121)" or "slots 2, 3 (settings 121, 122)".
std::string SlotList(const std::vector<unsigned> &slots);

// The slots a run could not read (run.failedSlots), one line each
// (failedPrefix "slot N (setting S) failedWord: RESULT_..."), and one line
// for the slots not read (notReadPrefix "slots ... not read: ...").
void PrintReadFailures(const PrinterRun &run, const std::string &failedPrefix, const std::string &failedWord,
                       const std::string &notReadPrefix);

// How a write of the slots in written went wrong, once it was made: its
// failure (and the setting mode the printer may be left in), or each slot
// that was not read back with the value written.
void PrintWriteFailures(const char *verb, const BuzzerSetting &written, bool verify, const PrinterRun &run);

// The failures of one printer on stderr: for a get, one line per slot that
// could not be read and one for the slots not read; for a set, the state the
// printer may be in and each slot whose read-back failed; what an interrupt
// stopped.
void PrintFailures(const Request &request, const PrinterRun &run);

// Every printer's failures on stderr and results on stdout, in --port order.
void PrintText(const Request &request, const std::vector<PrinterRun> &runs);

}  // namespace dorvel_cli

#endif
