/*
 * Makes the single read that shows whether a printer answers, and records the outcome in its run.
 */
#include "status_run.h"

#include "interrupts.h"

namespace dorvel_cli {

void RunStatus(const SlotReader &read, ProgressTarget &progress, PrinterRun &run) {
    progress.count = 1;
    // Cleared first, so that an interrupted or failed read leaves no old value behind.
    run.setting = BuzzerSetting{};
    const int signal = HeldSignal();
    if (signal != 0) {
        run.interruptedBy = signal;
        return;
    }
    uint16_t value = 0;
    run.result = read(kStatusSlot, value);
    run.operationRan = true;
    ++progress.done;
    if (run.result == RESULT_OK) {
        // Slot 0 sets bit 0, so Flags becomes 1.
        run.setting.Flags = static_cast<uint8_t>(1U << kStatusSlot);
        run.setting.Value[kStatusSlot] = value;
        return;
    }
    run.exitStatus = kExitPrinter;
    run.message = ResultMessage(run.result);
}

bool Answering(const PrinterRun &run) { return run.operationRan && run.result == RESULT_OK; }

}  // namespace dorvel_cli
