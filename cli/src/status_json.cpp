/*
 * Adds the status result to a printer's JSON entry, with a null value unless the printer answered.
 */
#include "status_json.h"

#include "status_run.h"

namespace dorvel_cli {

void AddStatusKeys(const PrinterRun &run, Json &entry) {
    const bool answering = Answering(run);
    entry["answering"] = answering;
    entry["value"] = answering ? Json(run.setting.Value[kStatusSlot]) : Json(nullptr);
}

}  // namespace dorvel_cli
