#include "printer_run.h"

#include "results.h"

namespace dorvel_cli {

bool MayBeInSettingMode(const PrinterRun &run) {
    if (!run.modeEnterSent) {
        return false;
    }
    if (!run.written) {
        return true;
    }
    // A reply, sound or not, came after the mode-exit. A reply for another
    // setting is no proof: the library gives the same result for a port
    // that stayed busy, where nothing was sent.
    for (const ReadBack &readBack : run.readBacks) {
        if (readBack.attempted) {
            return readBack.result != RESULT_OK && readBack.result != RESULT_BAD_REPLY;
        }
    }
    return false;
}

void ConcludeWrite(const BuzzerSetting &written, bool verify, PrinterRun &run) {
    run.mayBeInSettingMode = MayBeInSettingMode(run);
    if (run.operationRan && run.result != RESULT_OK) {
        run.exitStatus = kExitPrinter;
        run.message = ResultMessage(run.result);
    }
    for (const ReadBack &readBack : run.readBacks) {
        const bool wrong = readBack.attempted && !Verified(readBack, written);
        const bool unread = verify && !readBack.attempted && run.interruptedBy == 0;
        if (wrong || unread) {
            run.exitStatus = kExitPrinter;
            run.message = "the values written could not all be verified";
        }
    }
}

std::string ResultMessage(int32_t result) {
    return std::string(ResultName(result)) + " (" + std::to_string(result) + "): " + ResultHint(result);
}

}  // namespace dorvel_cli
