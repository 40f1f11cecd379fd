/*
 * Prints the outcome of a request as text, results on stdout and failures on stderr. PrintText
 * goes through the runs in order and calls PrintFailures for each one before its result lines.
 * PrintFailures deals with runs that did not get going, then hands over to the function for get,
 * set or ring. These rely on the flags in PrinterRun to tell a failure from a step that was not
 * attempted.
 */
#include "text_output.h"

#include <cstdio>
#include <string>

#include "arguments.h"
#include "interrupts.h"

namespace dorvel_cli {
namespace {

// "slot 2 (setting 121)" or "slots 2, 3 (settings 121, 122)".
std::string SlotList(const std::vector<unsigned> &slots) {
    std::string numbers;
    std::string settings;
    for (const unsigned slot : slots) {
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(slot);
        settings += (settings.empty() ? "" : ", ") + std::to_string(kFirstSetting + slot);
    }
    // The callers check for an empty list first; an empty one would give the plural wording with
    // no numbers.
    return slots.size() == 1 ? "slot " + numbers + " (setting " + settings + ")"
                             : "slots " + numbers + " (settings " + settings + ")";
}

void Say(const PrinterRun &run, const std::string &text) {
    std::fprintf(stderr, "dorvel: %s: %s\n", run.Label().c_str(), text.c_str());
}

// Slots that were tried and failed get a line each, and those not tried share one closing line. If
// slot 2 gave no reply and slots 3 and 4 were skipped, the last line names slots 3, 4 (settings
// 122, 123) and slot 2 as the cause.
void GetFailures(const PrinterRun &run) {
    std::vector<unsigned> notRead;
    int silentAfter = -1;
    for (const SlotFailure &failure : run.failedSlots) {
        if (failure.notRead) {
            notRead.push_back(failure.slot);
            continue;
        }
        Say(run, "get slot " + std::to_string(failure.slot) + " (setting " +
                     std::to_string(kFirstSetting + failure.slot) + ") failed: " + ResultMessage(failure.result));
        if (failure.result == RESULT_NO_REPLY) {
            silentAfter = static_cast<int>(failure.slot);
        }
    }
    if (notRead.empty()) {
        return;
    }
    // A silent printer takes precedence over an interruption as the reason given; the interruption
    // wording is used only when no slot ended with RESULT_NO_REPLY.
    if (silentAfter >= 0) {
        Say(run, "get " + SlotList(notRead) + " not read: the printer did not answer slot " +
                     std::to_string(silentAfter));
    } else {
        Say(run, std::string("interrupted by ") + SignalName(run.interruptedBy) + ": " + SlotList(notRead) +
                     " not read");
    }
}

// Follows the stages of a set and stops at the first that was not completed: the operation did not
// run, the write failed, or the write succeeded and the read-backs are judged slot by slot.
void SetFailures(const Request &request, const PrinterRun &run) {
    if (!run.operationRan) {
        if (run.interruptedBy != 0) {
            Say(run, std::string("interrupted by ") + SignalName(run.interruptedBy) +
                         " before the write: nothing was written");
        }
        // When an error kept the operation from running, PrintFailures has already printed its
        // message and does not come here.
        return;
    }
    if (!run.written) {
        Say(run, "set failed: " + run.message);
        // This advice is added to the failure line, as the write failed after the command to enter
        // the mode had gone out.
        if (run.modeEnterSent) {
            Say(run, "the printer may be left in its setting mode, where it prints nothing: run the set again "
                     "once the line works, or switch the printer off and on");
        }
        if (run.interruptedBy != 0) {
            Say(run, std::string("interrupted by ") + SignalName(run.interruptedBy) + " after the write failed");
        }
        return;
    }
    std::vector<unsigned> unverified;
    int silentAfter = -1;
    for (const ReadBack &readBack : run.readBacks) {
        const unsigned written = request.setting.Value[readBack.slot];
        const std::string slot = "set slot " + std::to_string(readBack.slot) + " (setting " +
                                 std::to_string(kFirstSetting + readBack.slot) + ") failed verification: wrote " +
                                 std::to_string(written);
        // The order of the tests matters: result says something only after an attempt, and value
        // only after a successful one. Writing 5 and reading back 3 reaches the last branch.
        if (!readBack.attempted) {
            unverified.push_back(readBack.slot);
        } else if (readBack.result != RESULT_OK) {
            Say(run, slot + ", the read-back failed: " + ResultMessage(readBack.result));
            if (readBack.result == RESULT_NO_REPLY) {
                silentAfter = static_cast<int>(readBack.slot);
            }
        } else if (readBack.value != written) {
            Say(run, slot + ", read back " + std::to_string(readBack.value));
        }
    }
    // When no verification was asked for, slots without a read-back are expected and are not
    // reported as a problem.
    if (unverified.empty() || !request.verify) {
        return;
    }
    if (silentAfter >= 0) {
        Say(run, "set " + SlotList(unverified) + " written but not verified: the printer did not answer the "
                     "read-back of slot " + std::to_string(silentAfter));
    } else {
        Say(run, std::string("interrupted by ") + SignalName(run.interruptedBy) + ": the write finished; " +
                     SlotList(unverified) + " not verified");
    }
}

// The check read comes before the ring command, so its failure is tested first and explains why
// nothing was sent. An interruption is mentioned only if neither step failed and the command did
// not go out.
void RingFailures(const PrinterRun &run) {
    if (run.checkResult != RESULT_OK) {
        Say(run, "ring command not sent: the read of slot " + std::to_string(kRingCheckSlot) + " (setting " +
                     std::to_string(kFirstSetting + kRingCheckSlot) +
                     ") that shows whether the printer answers failed: " + run.message);
    } else if (run.result != RESULT_OK) {
        Say(run, "ring failed: " + run.message);
    } else if (!run.sent && run.interruptedBy != 0) {
        Say(run, std::string("interrupted by ") + SignalName(run.interruptedBy) +
                     " before the ring command was sent");
    }
}

}  // namespace

void PrintFailures(const Request &request, const PrinterRun &run) {
    // A run that stopped before its operation, for example at opening the port, gets this single
    // line; the per-command functions would find no details to report.
    if (!run.operationRan && run.exitStatus != kExitOk && !run.message.empty()) {
        Say(run, std::string(CommandName(request.command)) + " failed: " + run.message);
        return;
    }
    // With no failed slots recorded, GetFailures would print nothing, so the interruption is
    // reported here. If there are entries, GetFailures names the slots instead.
    if (!run.operationRan && run.interruptedBy != 0 && request.command == Command::Get &&
        run.failedSlots.empty()) {
        Say(run, std::string("interrupted by ") + SignalName(run.interruptedBy) + " before any slot was read");
        return;
    }
    switch (request.command) {
    case Command::Get:
        GetFailures(run);
        break;
    case Command::Set:
        SetFailures(request, run);
        break;
    case Command::Ring:
        RingFailures(run);
        break;
    case Command::Status:
    case Command::Apply:
    case Command::Ports:
        break;
    }
    // Printed in addition to the operation's own failures, since closing can fail after the
    // operation succeeded or failed.
    if (!run.closeFailure.empty()) {
        Say(run, std::string(CommandName(request.command)) + " failed: " + run.closeFailure);
    }
}

void PrintText(const Request &request, const std::vector<PrinterRun> &runs) {
    for (const PrinterRun &run : runs) {
        const std::string prefix = run.Label() + ": ";
        PrintFailures(request, run);
        switch (request.command) {
        case Command::Get:
            for (unsigned slot = 0; slot < kSlots; ++slot) {
                // Flags marks the slots that were read: 0x05 prints slots 0 and 2, and the others
                // are left out instead of showing a zero.
                if ((run.setting.Flags & (1U << slot)) != 0) {
                    std::printf("%sslot %u  setting %u  value %u\n", prefix.c_str(), slot, kFirstSetting + slot,
                                static_cast<unsigned>(run.setting.Value[slot]));
                }
            }
            break;
        case Command::Set:
            if (!run.closeFailure.empty()) {
                break;  // what the printer took is lost: not kept, not claimed
            }
            for (const ReadBack &readBack : run.readBacks) {
                const unsigned written = request.setting.Value[readBack.slot];
                // Only attempted read-backs that failed or differ are skipped. A slot without an
                // attempt passes on and is printed as "written (not verified)".
                if (readBack.attempted && (readBack.result != RESULT_OK || readBack.value != written)) {
                    continue;  // on stderr
                }
                std::printf("%sslot %u  setting %u  value %u  %s\n", prefix.c_str(), readBack.slot,
                            kFirstSetting + readBack.slot, written,
                            readBack.attempted ? "verified" : "written (not verified)");
            }
            break;
        case Command::Ring:
            // Depends on sent and not on the result, so the line appears for a command that went
            // out even if an error was also reported on stderr.
            if (run.sent) {
                std::printf("%sring command sent (first 0x%02X, second 0x%02X)\n", prefix.c_str(),
                            request.ring.First, request.ring.Second);
            }
            break;
        case Command::Status:
        case Command::Apply:
        case Command::Ports:
            break;
        }
    }
}

}  // namespace dorvel_cli
