#include "json_output.h"

#include <cstdio>
#include <sstream>

#include "arguments.h"
#include "json.h"
#include "results.h"

namespace dorvel_cli {
namespace {

std::string FailedSlotsJson(const std::vector<SlotFailure> &failures) {
    std::string out = "[";
    for (size_t i = 0; i < failures.size(); ++i) {
        const SlotFailure &failure = failures[i];
        out += std::string(i > 0 ? "," : "") + "{\"slot\":" + std::to_string(failure.slot) +
               ",\"setting\":" + std::to_string(kFirstSetting + failure.slot) +
               ",\"code\":" + std::to_string(failure.result) + ",\"result\":\"" + ResultName(failure.result) +
               "\",\"message\":" + JsonString(ResultMessage(failure.result)) + "}";
    }
    return out + "]";
}

std::string SettingsJson(const BuzzerSetting &setting, const char *valueName) {
    std::string out = "[";
    bool first = true;
    for (unsigned slot = 0; slot < kSlots; ++slot) {
        if ((setting.Flags & (1U << slot)) == 0) {
            continue;
        }
        out += std::string(first ? "" : ",") + "{\"slot\":" + std::to_string(slot) +
               ",\"setting\":" + std::to_string(kFirstSetting + slot) + ",\"" + valueName +
               "\":" + std::to_string(setting.Value[slot]) + "}";
        first = false;
    }
    return out + "]";
}

}  // namespace

void PrintJson(const Request &request, const std::vector<PrinterRun> &runs, int exitStatus) {
    std::ostringstream out;
    out << "{\"command\":\"" << CommandName(request.command) << "\",\"exit_status\":" << exitStatus
        << ",\"printers\":[";
    for (size_t i = 0; i < runs.size(); ++i) {
        const PrinterRun &run = runs[i];
        out << (i > 0 ? "," : "") << "{\"port\":" << JsonString(run.target.text)
            << ",\"ok\":" << (run.exitStatus == kExitOk ? "true" : "false") << ",\"exit_status\":" << run.exitStatus;
        if (run.operationRan) {
            char elapsed[32];
            std::snprintf(elapsed, sizeof elapsed, "%.3f", run.elapsedMs);
            out << ",\"code\":" << run.result << ",\"result\":\"" << ResultName(run.result) << "\""
                << ",\"elapsed_ms\":" << elapsed;
        }
        if (!run.message.empty()) {
            out << ",\"message\":" << JsonString(run.message);
        }
        if (request.command == Command::Get && run.operationRan) {
            // The slots read, also when others failed.
            out << ",\"settings\":" << SettingsJson(run.setting, "value")
                << ",\"failed\":" << FailedSlotsJson(run.failedSlots);
        } else if (run.exitStatus == kExitOk) {
            if (request.command == Command::Set) {
                out << ",\"written\":" << SettingsJson(request.setting, "value");
            } else {
                out << ",\"ring\":{\"first\":" << static_cast<unsigned>(request.ring.First)
                    << ",\"second\":" << static_cast<unsigned>(request.ring.Second) << "}";
            }
        }
        out << "}";
    }
    out << "]}\n";
    std::fputs(out.str().c_str(), stdout);
}

void PrintJsonError(const Request &request, int exitStatus, const std::string &error) {
    std::printf("{\"command\":\"%s\",\"exit_status\":%d,\"error\":%s}\n", CommandName(request.command), exitStatus,
                JsonString(error).c_str());
}

}  // namespace dorvel_cli
