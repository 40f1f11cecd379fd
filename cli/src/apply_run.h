// apply: one printer brought to a profile. Its slots are read, one read
// each in slot order (as a get reads them); the slots that differ from the
// profile are written in one SetBuzzerSetting and each read back (as a set
// writes them); nothing is written when a read failed, when nothing differs,
// or in a dry run.
#ifndef DORVEL_CLI_APPLY_RUN_H
#define DORVEL_CLI_APPLY_RUN_H

#include <cstdint>
#include <functional>

#include "printer_run.h"

namespace dorvel_cli {

// How a printer ended.
enum class ApplyState {
    Unchanged,    // every slot read had the profile's value; nothing written
    Changed,      // the differing slots were written and each read back with the profile's value
    WouldChange,  // dry run: slots differ; nothing written
    Failed,       // a read, the write or a read-back failed or differed, or the run was stopped
};

// "unchanged", "changed", "would_change", "failed".
const char *ApplyStateName(ApplyState state);

ApplyState StateOf(const Request &request, const PrinterRun &run);

// The printer's calls that apply makes, as the run gives them.
// readSlots: reads the slots of request.setting.Flags into run as a get does
// (run.setting, run.failedSlots) and returns the last failure or RESULT_OK.
// writeSlots: writes the given slots, then reads each back, as a set does.
using ReadSlotsCall = std::function<int32_t()>;
using WriteSlotsCall = std::function<void(const BuzzerSetting &)>;

void ApplyProfile(const Request &request, PrinterRun &run, const ReadSlotsCall &readSlots,
                  const WriteSlotsCall &writeSlots);

// The slots apply writes: the differing ones, with the profile's values.
BuzzerSetting ApplyWrites(const Request &request, const PrinterRun &run);

// Whether the write was made (whatever its result): not when a read failed,
// nothing differed, in a dry run, or when a signal came before it.
bool WriteAttempted(const Request &request, const PrinterRun &run);

// Sets run's exit status and message once its calls are done.
void ConcludeApply(const Request &request, PrinterRun &run);

}  // namespace dorvel_cli

#endif
