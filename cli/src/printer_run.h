// What dorvel was asked to do, and how it went on each printer.
#ifndef DORVEL_CLI_PRINTER_RUN_H
#define DORVEL_CLI_PRINTER_RUN_H

#include <cstdint>
#include <string>
#include <vector>

#include "dorvel.h"
#include "exit_status.h"
#include "printer_port.h"

namespace dorvel_cli {

enum class Command { Get, Set, Ring, Status, Apply, Ports, Serve };

// "get", "set", "ring", "status", "apply", "ports", "serve" (command_table.h).
const char *CommandName(Command command);

struct Request {
    Command command = Command::Get;
    BuzzerSetting setting{};  // get: Flags; set: Flags and Value
    BuzzerRingParam ring{};
    bool verify = true;       // set: read every written slot back (--no-verify: not)
    bool check = true;        // ring: read slot 0 first to see that the printer answers (--no-check: not)
    // apply: setting holds the profile's slots and values.
    std::string profile;      // apply: the profile's path as given, "-" for standard input
    bool dryRun = false;      // apply --dry-run: read and compare, write nothing
};

// The slot whose read shows that a printer answers before a ring.
constexpr unsigned kRingCheckSlot = 0;

// A slot a get could not read, and why. notRead: no read was made, because
// the printer did not answer an earlier slot (result is then RESULT_OK).
struct SlotFailure {
    unsigned slot;
    int32_t result;
    bool notRead = false;
};

// The read-back of one written slot.
struct ReadBack {
    unsigned slot;
    bool attempted = false;   // false: not read (--no-verify, interrupted, or the printer stopped answering)
    int32_t result = RESULT_OK;
    uint16_t value = 0;       // when result is RESULT_OK
};

// One printer: what it was asked and how it went.
struct PrinterRun {
    PrinterPort port;             // with its line options: the command line's over its own in the configuration file
    std::string printer;          // its name in the configuration file, or empty
    // What the output calls it: its name, or else its port as given.
    const std::string &Label() const { return printer.empty() ? port.text() : printer; }
    int exitStatus = kExitOk;
    int32_t result = RESULT_OK;   // meaningful when an operation ran; get: that of the last slot that failed
    bool operationRan = false;
    std::string message;          // for failures
    // The port's own failure once the operation was over: the built-in
    // simulator could not save its state, so what it took is lost.
    std::string closeFailure;
    BuzzerSetting setting{};      // get: Flags holds the slots read, Value their values
    std::vector<SlotFailure> failedSlots;  // get: the slots that could not be read, in slot order
    double elapsedMs = 0;         // the operation alone (for get, every slot's read)
    int interruptedBy = 0;        // the signal that stopped this printer before it finished, or 0
    bool modeEnterSent = false;   // set, apply: the write went as far as mode-enter (it reported 10)
    bool written = false;         // set, apply: SetBuzzerSetting returned RESULT_OK
    // set, apply: nothing confirms that the printer left its setting mode
    // (MayBeInSettingMode), once the run is concluded.
    bool mayBeInSettingMode = false;
    std::vector<ReadBack> readBacks;  // set, apply: one per written slot, in slot order, once written
    bool checked = false;         // ring: the printer answered the check read
    int32_t checkResult = RESULT_OK;  // ring: the check read's result, when it was made
    bool sent = false;            // ring: TestBuzzerRing returned RESULT_OK
    // apply: the profile's slots read (setting, failedSlots as for a get)
    // whose value differs from the profile's; written and read back as a set.
    uint8_t differing = 0;
};

// Whether a written slot was read back with the value written (set, apply).
inline bool Verified(const ReadBack &readBack, const BuzzerSetting &written) {
    return readBack.attempted && readBack.result == RESULT_OK && readBack.value == written.Value[readBack.slot];
}

// Whether the printer may be left in its setting mode once its write is
// over, from what was sent and what the printer confirmed: mode-enter was
// sent, and either the write failed after it (no mode-exit follows a failed
// write), or the write went out whole but the first read-back after it got
// no reply (RESULT_OK or RESULT_BAD_REPLY: bytes came), so that nothing
// shows the printer acted on the mode-exit: a line that died right after
// the write, or a printer still in its setting mode, which does not answer. A write not read back
// (--no-verify, a signal) is reported as the write went.
bool MayBeInSettingMode(const PrinterRun &run);

// Whether a write of the slots in written failed, and how, once its calls are
// done: the write's own result, then each read-back (with verify, a slot not
// read back fails too, unless a signal stopped the run); and whether the
// printer may be left in its setting mode.
void ConcludeWrite(const BuzzerSetting &written, bool verify, PrinterRun &run);

// "RESULT_NO_REPLY (-64): <what to try>".
std::string ResultMessage(int32_t result);

}  // namespace dorvel_cli

#endif
