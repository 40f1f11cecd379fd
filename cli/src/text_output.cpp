/*
 * Words the outcome of each printer's operation as text: failures go to stderr through Say,
 * results to stdout. PrintText takes the runs in order and, for each, calls PrintFailures before
 * it prints what succeeded. The two sides share the same run fields, so a slot whose read-back
 * failed or differed is reported on stderr and left out on stdout.
 */
#include "text_output.h"

#include <cstdio>
#include <string>

#include "apply_output.h"
#include "arguments.h"
#include "interrupts.h"
#include "terminal_text.h"

namespace dorvel_cli {

// Message filters the whole line through Visible, so callers pass labels and messages unfiltered.
void Say(const PrinterRun &run, const std::string &text) { Message(run.Label() + ": " + text); }

// Slots 0 and 2 give "slots 0, 2 (settings 119, 121)". The callers here skip an empty list, which
// would leave the numbers blank.
std::string SlotList(const std::vector<unsigned> &slots) {
    std::string numbers;
    std::string settings;
    for (const unsigned slot : slots) {
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(slot);
        settings += (settings.empty() ? "" : ", ") + std::to_string(kFirstSetting + slot);
    }
    return slots.size() == 1 ? "slot " + numbers + " (setting " + settings + ")"
                             : "slots " + numbers + " (settings " + settings + ")";
}

// Reports each failed read on its own line but gathers the slots that were never tried into one
// closing line, which names the cause: a silent printer or a signal.
void PrintReadFailures(const PrinterRun &run, const std::string &failedPrefix, const std::string &failedWord,
                       const std::string &notReadPrefix) {
    std::vector<unsigned> notRead;
    // -1 means that no slot went unanswered; slot numbers start at 0, so 0 could not say that.
    int silentAfter = -1;
    for (const SlotFailure &failure : run.failedSlots) {
        if (failure.notRead) {
            notRead.push_back(failure.slot);
            continue;
        }
        Say(run, failedPrefix + "slot " + std::to_string(failure.slot) + " (setting " +
                     std::to_string(kFirstSetting + failure.slot) + ") " + failedWord + ": " +
                     ResultMessage(failure.result));
        if (failure.result == RESULT_NO_REPLY) {
            silentAfter = static_cast<int>(failure.slot);
        }
    }
    if (notRead.empty()) {
        return;
    }
    // A missing reply is taken as the cause before a signal. Without one, the line names
    // interruptedBy, so a run with unread slots must have one of the two.
    if (silentAfter >= 0) {
        Say(run, notReadPrefix + SlotList(notRead) + " not read: the printer did not answer slot " +
                     std::to_string(silentAfter));
    } else {
        Say(run, std::string("interrupted by ") + SignalName(run.interruptedBy) + ": " + SlotList(notRead) +
                     " not read");
    }
}

namespace {

// The verb names the command to repeat, so the advice fits the operation that failed.
void SettingModeWarning(const char *verb, const PrinterRun &run) {
    if (run.mayBeInSettingMode) {
        Say(run, std::string("the printer may be left in its setting mode, where it prints nothing: run the ") + verb +
                     " again once the line works, or switch the printer off and on");
    }
}

// The read-backs of a write that went out whole: each that failed or
// differed, then those not read back.
void PrintReadBackFailures(const char *verb, const BuzzerSetting &written, bool verify, const PrinterRun &run) {
    std::vector<unsigned> unverified;
    int silentAfter = -1;
    for (const ReadBack &readBack : run.readBacks) {
        const std::string slot = std::string(verb) + " slot " + std::to_string(readBack.slot) + " (setting " +
                                 std::to_string(kFirstSetting + readBack.slot) + ") failed verification: wrote " +
                                 std::to_string(written.Value[readBack.slot]);
        // attempted is tested first: result and value describe a read-back only if it was made.
        if (!readBack.attempted) {
            unverified.push_back(readBack.slot);
        } else if (readBack.result != RESULT_OK) {
            Say(run, slot + ", the read-back failed: " + ResultMessage(readBack.result));
            if (readBack.result == RESULT_NO_REPLY) {
                silentAfter = static_cast<int>(readBack.slot);
            }
        } else if (readBack.value != written.Value[readBack.slot]) {
            Say(run, slot + ", read back " + std::to_string(readBack.value));
        }
    }
    // Without verify the missing read-backs are what the user asked for, not a failure. Those that
    // were made and went wrong have been reported above either way.
    if (unverified.empty() || !verify) {
        return;
    }
    if (silentAfter >= 0) {
        Say(run, std::string(verb) + " " + SlotList(unverified) +
                     " written but not verified: the printer did not answer the "
                     "read-back of slot " + std::to_string(silentAfter));
    } else {
        Say(run, std::string("interrupted by ") + SignalName(run.interruptedBy) + ": the write finished; " +
                     SlotList(unverified) + " not verified");
    }
}

}  // namespace

// A write that did not go out whole is reported by its own message, and its read-backs are not
// looked at. The setting mode warning follows in both cases, since it depends on the state of the
// printer and not on how far the write got.
void PrintWriteFailures(const char *verb, const BuzzerSetting &written, bool verify, const PrinterRun &run) {
    if (!run.written) {
        Say(run, std::string(verb) + " failed: " + run.message);
        SettingModeWarning(verb, run);
        if (run.interruptedBy != 0) {
            Say(run, std::string("interrupted by ") + SignalName(run.interruptedBy) + " after the write failed");
        }
        return;
    }
    PrintReadBackFailures(verb, written, verify, run);
    SettingModeWarning(verb, run);
}

namespace {

void SetFailures(const Request &request, const PrinterRun &run) {
    // The write was not started, so there are no read-backs to report. A failure that has a
    // message was already printed by PrintFailures, which leaves the signal as the case to word
    // here.
    if (!run.operationRan) {
        if (run.interruptedBy != 0) {
            Say(run, std::string("interrupted by ") + SignalName(run.interruptedBy) +
                         " before the write: nothing was written");
        }
        return;
    }
    PrintWriteFailures("set", request.setting, request.verify, run);
}

// Follows the order of the operation: the check read, then the ring command, then a signal that
// came between them. message belongs to the step that failed, so the check must be tested first or
// its text would appear as a ring failure.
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

// Handles what is common to the commands first, then leaves the rest to the command's own
// function. The early returns keep one cause from being reported twice.
void PrintFailures(const Request &request, const PrinterRun &run) {
    if (!run.operationRan && run.exitStatus != kExitOk && !run.message.empty()) {
        Say(run, std::string(CommandName(request.command)) + " failed: " + run.message);
        return;
    }
    // With entries in failedSlots, PrintReadFailures names the slots and the signal itself; this
    // line is for a get that has none to list.
    if (!run.operationRan && run.interruptedBy != 0 && request.command == Command::Get &&
        run.failedSlots.empty()) {
        Say(run, std::string("interrupted by ") + SignalName(run.interruptedBy) + " before any slot was read");
        return;
    }
    switch (request.command) {
    case Command::Get:
        PrintReadFailures(run, "get ", "failed", "get ");
        break;
    case Command::Set:
        SetFailures(request, run);
        break;
    case Command::Ring:
        RingFailures(run);
        break;
    case Command::Apply:
        PrintApplyFailures(request, run);
        break;
    case Command::Status:
    case Command::Ports:
    case Command::Serve:
        break;
    }
    // Comes after the command's own failures because closing is the last step; a run can have
    // both.
    if (!run.closeFailure.empty()) {
        Say(run, std::string(CommandName(request.command)) + " failed: " + run.closeFailure);
    }
}

void PrintText(const Request &request, const std::vector<PrinterRun> &runs) {
    for (const PrinterRun &run : runs) {
        // printf does not pass through Message, so the label is made visible here.
        const std::string prefix = Visible(run.Label()) + ": ";
        PrintFailures(request, run);
        switch (request.command) {
        case Command::Get:
            for (unsigned slot = 0; slot < kSlots; ++slot) {
                // Bit n of Flags marks slot n as read: Flags 5 prints slots 0 and 2. The other
                // entries of Value hold nothing that was read.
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
                // Skips the cases PrintReadBackFailures reports: 7 written and 5 read back gives
                // no line here. A slot that was not read back passes and is shown as "written (not
                // verified)".
                if (readBack.attempted && (readBack.result != RESULT_OK || readBack.value != written)) {
                    continue;  // on stderr
                }
                std::printf("%sslot %u  setting %u  value %u  %s\n", prefix.c_str(), readBack.slot,
                            kFirstSetting + readBack.slot, written,
                            readBack.attempted ? "verified" : "written (not verified)");
            }
            break;
        case Command::Ring:
            // sent is tested rather than result, so an interrupted ring, which can have a good
            // result, claims nothing.
            if (run.sent) {
                std::printf("%sring command sent (first 0x%02X, second 0x%02X)\n", prefix.c_str(),
                            request.ring.First, request.ring.Second);
            }
            break;
        case Command::Apply:
            PrintApplyResults(request, run);
            break;
        // These commands have no result lines here; status has its own table in PrintStatusTable.
        case Command::Status:
        case Command::Ports:
        case Command::Serve:
            break;
        }
    }
}

}  // namespace dorvel_cli
