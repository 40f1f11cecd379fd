/*
 * Turns a finished apply run into summary lines on stdout, failure lines on stderr and keys in the
 * JSON document. The functions only read the run: StateOf gives the outcome, ApplyWrites the
 * values that were to be written, and the run's read-backs what the printer showed afterwards.
 * ConcludeApply must have run first, because StateOf depends on the exit status it settles.
 */
#include "apply_output.h"

#include <cstdio>
#include <string>

#include "apply_run.h"
#include "arguments.h"
#include "interrupts.h"
#include "json_output.h"
#include "results.h"
#include "terminal_text.h"
#include "text_output.h"

namespace dorvel_cli {
namespace {

std::string Slots(size_t count) { return std::to_string(count) + (count == 1 ? " slot" : " slots"); }

// Counts the set bits, one per slot: 0x05 (slots 0 and 2) gives 2.
size_t CountOf(uint8_t flags) {
    size_t count = 0;
    for (unsigned slot = 0; slot < kSlots; ++slot) {
        count += (flags & (1U << slot)) != 0 ? 1U : 0U;
    }
    return count;
}

// The read-back of slot, or null when none was made.
const ReadBack *ReadBackOf(const PrinterRun &run, unsigned slot) {
    for (const ReadBack &readBack : run.readBacks) {
        // An entry that was never attempted counts as no read-back at all. The pointer returned
        // points into run.readBacks, so it holds only while that list is unchanged.
        if (readBack.slot == slot && readBack.attempted) {
            return &readBack;
        }
    }
    return nullptr;
}

// The values known once the run is over: a slot not written as read, a
// written one as read back; none for a slot whose value is not known.
BuzzerSetting ValuesAfter(const Request &request, const PrinterRun &run) {
    const bool wrote = WriteAttempted(request, run);
    BuzzerSetting after{};
    for (unsigned slot = 0; slot < kSlots; ++slot) {
        const unsigned bit = 1U << slot;
        if ((run.setting.Flags & bit) == 0) {
            continue;
        }
        uint16_t value = run.setting.Value[slot];
        if (wrote && (run.differing & bit) != 0) {
            const ReadBack *readBack = ReadBackOf(run, slot);
            // Once a write was attempted, the value read before it can no longer be relied on.
            // Without a good read-back the slot's flag stays clear; if 5 was to become 7 and the
            // printer shows 6, the result is 6.
            if (readBack == nullptr || readBack->result != RESULT_OK) {
                continue;
            }
            value = readBack->value;
        }
        after.Flags = static_cast<uint8_t>(after.Flags | bit);
        after.Value[slot] = value;
    }
    return after;
}

}  // namespace

void PrintApplyResults(const Request &request, const PrinterRun &run) {
    const ApplyState state = StateOf(request, run);
    if (!run.closeFailure.empty() || !run.failedSlots.empty() || (state == ApplyState::Failed && !run.written)) {
        return;  // nothing was written, or what was is lost: the failure is on stderr
    }
    // label points into shown, which therefore has to live until the last printf.
    const std::string shown = Visible(run.Label());
    const char *label = shown.c_str();
    const BuzzerSetting writes = ApplyWrites(request, run);
    for (unsigned slot = 0; slot < kSlots; ++slot) {
        if ((run.differing & (1U << slot)) == 0) {
            continue;
        }
        // A slot read back with another value, or whose read-back failed,
        // is on stderr; one not read back (a signal, or a printer that fell
        // silent) was written, and no more is known.
        const ReadBack *readBack = ReadBackOf(run, slot);
        // The dry run is tested first: it has no read-backs either, and its slots would otherwise
        // be shown as written.
        const char *what = state == ApplyState::WouldChange ? "would change"
                           : readBack == nullptr            ? "written (not verified)"
                           : Verified(*readBack, writes)    ? "verified"
                                                            : nullptr;
        if (what != nullptr) {
            std::printf("%s: slot %u  setting %u  value %u -> %u  %s\n", label, slot, kFirstSetting + slot,
                        static_cast<unsigned>(run.setting.Value[slot]), static_cast<unsigned>(writes.Value[slot]),
                        what);
        }
    }
    switch (state) {
    case ApplyState::Unchanged:
        // Nothing differs here, so the count comes from the slots the profile sets; the other
        // states count run.differing.
        std::printf("%s: unchanged (%s as the profile says)\n", label, Slots(CountOf(request.setting.Flags)).c_str());
        break;
    case ApplyState::Changed:
        std::printf("%s: changed (%s)\n", label, Slots(CountOf(run.differing)).c_str());
        break;
    case ApplyState::WouldChange:
        std::printf("%s: would change (%s)\n", label, Slots(CountOf(run.differing)).c_str());
        break;
    case ApplyState::Failed:
        // A run that wrote but failed gets here after its slot lines were printed; it just gets no
        // summary line.
        break;
    }
}

void PrintApplyFailures(const Request &request, const PrinterRun &run) {
    // A failed read rules out a write, so there are no write failures to look for after this.
    if (!run.failedSlots.empty()) {
        PrintReadFailures(run, "apply: ", "could not be read", "apply: ");
        Say(run, "apply failed: nothing was written");
        return;
    }
    if (WriteAttempted(request, run)) {
        PrintWriteFailures("apply", ApplyWrites(request, run), true, run);
        // WriteAttempted is also true for a write that returned an error; run.written narrows this
        // to one that was made and still ended in failure, as when ConcludeApply finds a value
        // unverified.
        if (run.written && run.exitStatus == kExitPrinter) {
            Say(run, "apply failed: " + run.message);
        }
    } else if (run.interruptedBy != 0 && run.differing != 0 && !request.dryRun) {
        // Slots differed, yet there is neither a write nor an error from one: the signal came
        // between the reads and the write.
        Say(run, std::string("interrupted by ") + SignalName(run.interruptedBy) +
                     " before the write: nothing was written");
    }
}

void AddApplyKeys(const Request *request, Json &document) {
    // Without a request, profile is null and dry_run is false.
    document["profile"] = request != nullptr ? Json(request->profile) : Json(nullptr);
    document["dry_run"] = request != nullptr && request->dryRun;
}

void AddApplyEntryKeys(const Request &request, const PrinterRun &run, Json &entry) {
    entry["state"] = ApplyStateName(StateOf(request, run));
    entry["before"] = SlotValuesJson(run.setting);
    // In a dry run ValuesAfter would only repeat the values of "before", so null is given instead.
    entry["after"] = request.dryRun ? Json(nullptr) : SlotValuesJson(ValuesAfter(request, run));
    Json changes = Json::array();
    for (unsigned slot = 0; slot < kSlots; ++slot) {
        if ((run.differing & (1U << slot)) == 0) {
            continue;
        }
        const ReadBack *readBack = ReadBackOf(run, slot);
        Json change = SlotJson(slot);
        change["before"] = run.setting.Value[slot];
        // This is the profile's value, while the entry's own "after" holds what was read back: for
        // a profile value of 7 and a read-back of 6, they are 7 and 6.
        change["after"] = request.setting.Value[slot];
        change["verified"] = readBack != nullptr && Verified(*readBack, request.setting);
        const bool read = readBack != nullptr && readBack->result == RESULT_OK;
        change["read_back"] = read ? Json(readBack->value) : Json(nullptr);
        // Tells two null read_back cases apart: a read-back that failed has its result named here,
        // one never made has null here too.
        change["read_result"] = readBack != nullptr ? Json(ResultName(readBack->result)) : Json(nullptr);
        changes.push_back(change);
    }
    entry["changes"] = changes;
    entry["may_be_in_setting_mode"] = run.mayBeInSettingMode;
}

}  // namespace dorvel_cli
