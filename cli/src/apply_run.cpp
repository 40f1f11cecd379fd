/*
 * Decides what apply writes to a printer and how the run is judged. ApplyProfile reads the slots,
 * marks those that differ in run.differing and hands them to the write call; ConcludeApply then
 * settles exit status and message. StateOf, ApplyWrites and WriteAttempted work everything out
 * from the request and the run, so they agree with each other at whatever point they are called.
 */
#include "apply_run.h"

#include "arguments.h"

namespace dorvel_cli {

const char *ApplyStateName(ApplyState state) {
    switch (state) {
    case ApplyState::Unchanged: return "unchanged";
    case ApplyState::Changed: return "changed";
    case ApplyState::WouldChange: return "would_change";
    case ApplyState::Failed: return "failed";
    }
    return "failed";
}

BuzzerSetting ApplyWrites(const Request &request, const PrinterRun &run) {
    BuzzerSetting writes{};
    writes.Flags = run.differing;
    for (unsigned slot = 0; slot < kSlots; ++slot) {
        if ((run.differing & (1U << slot)) != 0) {
            writes.Value[slot] = request.setting.Value[slot];
        }
    }
    return writes;
}

ApplyState StateOf(const Request &request, const PrinterRun &run) {
    // Tested first, so a run with a bad exit status is Failed even when no slot differs.
    if (run.exitStatus != kExitOk || !run.failedSlots.empty()) {
        return ApplyState::Failed;
    }
    if (run.differing == 0) {
        return ApplyState::Unchanged;
    }
    if (request.dryRun) {
        return ApplyState::WouldChange;
    }
    // Changed only once the printer has shown every written value.
    const BuzzerSetting writes = ApplyWrites(request, run);
    uint8_t verified = 0;
    for (const ReadBack &readBack : run.readBacks) {
        if (Verified(readBack, writes)) {
            verified = static_cast<uint8_t>(verified | (1U << readBack.slot));
        }
    }
    // Every differing slot has to be verified: with differing 0x05 and only slot 0 verified
    // (0x01), the state is Failed.
    return run.written && verified == run.differing ? ApplyState::Changed : ApplyState::Failed;
}

void ApplyProfile(const Request &request, PrinterRun &run, const ReadSlotsCall &readSlots,
                  const WriteSlotsCall &writeSlots) {
    run.result = readSlots();
    // If no slot was read, the first failed one decides: when even that was not tried, no read
    // ran.
    run.operationRan = run.setting.Flags != 0 || (!run.failedSlots.empty() && !run.failedSlots[0].notRead);
    for (unsigned slot = 0; slot < kSlots; ++slot) {
        const unsigned bit = 1U << slot;
        // An unread slot is not compared, as its value means nothing. Bits are only added, so
        // run.differing must be 0 on entry.
        if ((run.setting.Flags & bit) != 0 && run.setting.Value[slot] != request.setting.Value[slot]) {
            run.differing = static_cast<uint8_t>(run.differing | bit);
        }
    }
    // When a slot could not be read, what it holds is not known: nothing is
    // written, not even the slots known to differ.
    if (run.failedSlots.empty() && run.differing != 0 && !request.dryRun) {
        writeSlots(ApplyWrites(request, run));
    }
}

bool WriteAttempted(const Request &request, const PrinterRun &run) {
    // With no failed slots the reads returned RESULT_OK, so an error in run.result comes from the
    // write.
    return run.failedSlots.empty() && run.differing != 0 && !request.dryRun &&
           (run.written || run.result != RESULT_OK);
}

void ConcludeApply(const Request &request, PrinterRun &run) {
    if (!run.failedSlots.empty()) {
        run.exitStatus = kExitPrinter;
        run.message = (run.result != RESULT_OK ? ResultMessage(run.result) + " " : std::string()) +
                      "Nothing was written.";
        return;
    }
    if (run.differing != 0 && !request.dryRun) {
        ConcludeWrite(ApplyWrites(request, run), true, run);
        // Exit 0 only for a printer that showed every value written.
        if (run.exitStatus == kExitOk && run.interruptedBy == 0 && StateOf(request, run) != ApplyState::Changed) {
            run.exitStatus = kExitPrinter;
            run.message = "the values written could not all be verified";
        }
    }
}

}  // namespace dorvel_cli
