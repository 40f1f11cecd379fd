/*
 * Builds the JSON document of the status command, with one entry per printer in the order of runs.
 * StatusDocument starts from the common frame, and each entry gets its general keys from Entry and
 * its status keys from AddStatusKeys.
 */
#include "status_json.h"

#include <cmath>

#include "results.h"
#include "status_run.h"

namespace dorvel_cli {
namespace {

Json Nullable(const std::string &text) { return text.empty() ? Json(nullptr) : Json(text); }

// The keys every entry starts with.
Json Entry(const PrinterRun &run) {
    Json entry;
    entry["printer"] = Nullable(run.printer);
    entry["port"] = run.target.text;
    entry["ok"] = run.exitStatus == kExitOk;
    entry["exit_status"] = run.exitStatus;
    // run.result starts as RESULT_OK, so without this test a printer whose operation did not run
    // would be reported as a success.
    entry["code"] = run.operationRan ? Json(run.result) : Json(nullptr);
    entry["result"] = run.operationRan ? Json(ResultName(run.result)) : Json(nullptr);
    entry["message"] = Nullable(run.message);
    // Rounds to three decimals: 12.34567 becomes 12346 / 1000 = 12.346.
    entry["elapsed_ms"] = run.operationRan ? Json(std::round(run.elapsedMs * 1000.0) / 1000.0) : Json(nullptr);
    entry["interrupted"] = run.interruptedBy != 0;
    return entry;
}

}  // namespace

void AddStatusKeys(const PrinterRun &run, Json &entry) {
    const bool answering = Answering(run);
    entry["answering"] = answering;
    // The key is present either way; null marks a printer that is not answering.
    entry["value"] = answering ? Json(run.setting.Value[kStatusSlot]) : Json(nullptr);
}

Json StatusDocument(const std::vector<PrinterRun> &runs, int exitStatus, int signal) {
    Json document = JsonFrame("status", exitStatus, "", signal);
    Json printers = Json::array();
    for (const PrinterRun &run : runs) {
        Json entry = Entry(run);
        AddStatusKeys(run, entry);
        printers.push_back(std::move(entry));
    }
    document["printers"] = std::move(printers);
    return document;
}

}  // namespace dorvel_cli
