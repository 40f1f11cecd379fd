#include "text_output.h"

#include <cstdio>
#include <string>

#include "arguments.h"

namespace dorvel_cli {

void PrintFailures(const Request &request, const PrinterRun &run) {
    for (const SlotFailure &failure : run.failedSlots) {
        std::fprintf(stderr, "dorvel: %s: get slot %u (setting %u) failed: %s\n", run.target.text.c_str(),
                     failure.slot, kFirstSetting + failure.slot, ResultMessage(failure.result).c_str());
    }
    if (run.exitStatus != kExitOk && run.failedSlots.empty()) {
        std::fprintf(stderr, "dorvel: %s: %s failed: %s\n", run.target.text.c_str(), CommandName(request.command),
                     run.message.c_str());
    }
}

void PrintText(const Request &request, const std::vector<PrinterRun> &runs) {
    const bool labelled = runs.size() > 1;
    for (const PrinterRun &run : runs) {
        const std::string prefix = labelled ? run.target.text + ": " : "";
        PrintFailures(request, run);
        // A get shows the slots it read, also when others failed.
        const bool show = run.exitStatus == kExitOk || (request.command == Command::Get && run.operationRan);
        if (!show) {
            continue;
        }
        if (request.command == Command::Ring) {
            std::printf("%sbuzzer rang (first 0x%02X, second 0x%02X)\n", prefix.c_str(), request.ring.First,
                        request.ring.Second);
            continue;
        }
        const BuzzerSetting &shown = request.command == Command::Get ? run.setting : request.setting;
        for (unsigned slot = 0; slot < kSlots; ++slot) {
            if ((shown.Flags & (1U << slot)) != 0) {
                std::printf("%sslot %u  setting %u  %s %u\n", prefix.c_str(), slot, kFirstSetting + slot,
                            request.command == Command::Get ? "value" : "set to",
                            static_cast<unsigned>(shown.Value[slot]));
            }
        }
    }
    std::fflush(stdout);
}

}  // namespace dorvel_cli
