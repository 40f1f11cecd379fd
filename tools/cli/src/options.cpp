/*
 * Turns the command line into an Invocation: the settings, one request and the list of printer
 * targets. CLI11 writes many options straight into the Invocation through references and leaves
 * the others as text in local variables. After the parse that text becomes slot flags, values and
 * enumerators. The ports are handled last, because the check for two simulators sharing one state
 * needs the final state path.
 */
#include "options.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <map>

#include "arguments.h"
#include "dorvel_sim/in_process_port.h"
#include "number_option.h"

#ifndef DORVEL_CLI_VERSION
// Must be a string literal, since it is joined to the program name at compile time.
#define DORVEL_CLI_VERSION "0"
#endif

namespace dorvel_cli {
namespace {

// Shown by --help. It restates facts that the code holds elsewhere, such as the default port and
// the exit statuses, so a change there needs one here too.
const char *const kDescription =
    "Reads, changes and tests the buzzer settings of receipt printers through libDorvel.\n"
    "\n"
    "Ports (--port, may be repeated; each printer runs in parallel on its own engine):\n"
    "  sim                the built-in simulated printer (default); its values are kept in\n"
    "                     the state file (--sim-state) between runs\n"
    "  sim:FILE           a built-in simulated printer keeping its values in FILE\n"
    "  tcp://HOST[:PORT]  a networked printer (port 9100 unless given; IPv6 as [::1])\n"
    "  /dev/ttyUSB0, /dev/ttyS0, serial:PATH   a serial line (--baud, --parity, --flow)\n"
    "  /dev/usb/lp0, usblp:PATH                a USB printer-class device\n"
    "\n"
    "Slots 0 to 7 are the printer's settings 119 to 126.\n"
    "\n"
    "A get reads every slot on its own: it prints the slots it read and names each slot that\n"
    "failed on stderr.\n"
    "\n"
    "Exit status: 0 success; 1 the printer or the line failed, or a get could not read a slot\n"
    "(the RESULT_ code is shown);\n"
    "2 bad command line, nothing sent; 3 a port could not be opened (missing device, busy,\n"
    "connection refused, unreadable simulator state); 4 the library could not be loaded or\n"
    "lacks an export. With several printers: the status of the first one that failed.";

// Each built-in simulator takes one of the in-process port's slots.
constexpr size_t kMaxSimulators = dorvel::sim::InProcessPort::kMaxPorts;

// Returns the status so that a caller can report and leave in one statement.
int Usage(const std::string &message) {
    std::fprintf(stderr, "dorvel: %s\nRun with --help for more information.\n", message.c_str());
    return kExitUsage;
}

}  // namespace

// Returns -1 when the run should go on, and otherwise the status to exit with, including success
// after --help or --version. In that second case invocation may be only partly filled.
int ParseCommandLine(int argc, char **argv, Invocation &invocation) {
    CLI::App app{kDescription, "dorvel"};
    app.set_version_flag("--version", "dorvel " DORVEL_CLI_VERSION);
    // Lets the general options also follow the subcommand, as in dorvel get --json. Subcommands
    // inherit this when they are added, so it has to be set before add_subcommand.
    app.fallthrough();
    // Exactly one subcommand has to be given, which is why the last branch after the parse can
    // take ring for granted.
    app.require_subcommand(1);
    app.get_formatter()->column_width(34);

    Settings &settings = invocation.settings;
    Request &request = invocation.request;
    std::vector<std::string> portTexts;
    // Set before the options are declared, because capture_default_str copies the current value
    // into the help text. The same goes for parity and flow below.
    settings.simStatePath = DefaultSimStatePath();
    std::string parity = "none";
    std::string flow = "none";
    std::vector<std::string> simFaults;

    app.add_option("-p,--port", portTexts, "Printer port (see above); default sim")->type_name("PORT");
    app.add_option("--library", invocation.libraryPath, "libDorvel to load (default: the one beside this program)")
        ->type_name("PATH");
    app.add_option("--timeout", settings.line.timeoutMs,
                   "How long to wait for a reply to start, and to connect, in ms")
        ->transform(NumberIn(1, 600000))
        ->capture_default_str();
    // Shows no captured default, because the gap depends on the kind of port. The help text
    // describes it instead.
    app.add_option("--gap", settings.line.idleGapMs,
                   "Quiet time that ends a reply without terminator, in ms (default: a few character "
                   "times on serial, 5 on TCP, 20 on USB)")
        ->transform(NumberIn(0, 10000));
    // The range is only an outer limit. Whether the device can run at the given rate shows when
    // the port is opened.
    app.add_option("--baud", settings.line.baud, "Serial baud rate")->transform(NumberIn(50, 4000000))->capture_default_str();
    app.add_option("--data-bits", settings.line.dataBits, "Serial data bits")->transform(NumberIn(5, 8))->capture_default_str();
    app.add_option("--parity", parity, "Serial parity")
        ->check(CLI::IsMember({"none", "odd", "even", "mark", "space"}))
        ->capture_default_str();
    app.add_option("--stop-bits", settings.line.stopBits, "Serial stop bits")->transform(NumberIn(1, 2))->capture_default_str();
    app.add_option("--flow", flow, "Serial flow control")
        ->check(CLI::IsMember({"none", "xonxoff", "rtscts", "dtrdsr"}))
        ->capture_default_str();
    app.add_flag("--json", invocation.json, "Machine-readable output on stdout");
    app.add_option("--progress", invocation.progressMode,
                   "Progress bar on stderr: auto (when stderr is a terminal and TERM is not dumb), always, never")
        ->check(CLI::IsMember({"auto", "always", "never"}))
        ->capture_default_str();
    app.add_option("--sim-state", settings.simStatePath, "State file of the built-in simulator")
        ->type_name("FILE")
        ->capture_default_str();
    app.add_option("--sim-fault", simFaults,
                   "Fault of the built-in simulator: no-reply, other-setting (a reply for another setting), "
                   "garbled (reply without terminator), busy (the port stays busy)")
        ->check(CLI::IsMember({"no-reply", "other-setting", "garbled", "busy"}))
        ->type_name("FAULT");
    app.add_option("--sim-fault-setting", settings.simFaults.faultySetting,
                   "Built-in simulator: no-reply, other-setting and garbled act only on the value requests for "
                   "setting N (119 to 126 are slots 0 to 7); the other replies are sound")
        ->transform(NumberIn(0, 255))
        ->type_name("N");
    app.add_option("--sim-reply-delay", settings.simFaults.replyDelayMs, "Built-in simulator: ms before each reply")
        ->transform(NumberIn(0, 60000));
    app.add_option("--sim-split-reply", settings.simFaults.splitReplyAt,
                   "Built-in simulator: hand each reply over in two pieces, the first N bytes long")
        ->transform(NumberIn(0, 128));

    // The subcommand arguments are taken as text and parsed by the functions from arguments.h,
    // which supply their own error messages. CLI11 keeps references to these variables, so they
    // must live until the parse is done.
    std::vector<std::string> slotTexts;
    std::vector<std::string> assignmentTexts;
    std::string firstText;
    std::string secondText;
    CLI::App *get = app.add_subcommand("get", "Read buzzer values: slot, setting number, value (default all eight slots)");
    // Not marked as required, unlike the arguments of set and ring: a get without slots is valid
    // and means all eight.
    get->add_option("slots", slotTexts, "Slots 0 to 7")->type_name("SLOT");
    CLI::App *set = app.add_subcommand("set", "Write buzzer values (values 0 to 65535)");
    set->add_option("assignments", assignmentTexts, "SLOT=VALUE pairs, as 2=5")->required()->type_name("SLOT=VALUE");
    CLI::App *ring = app.add_subcommand("ring", "Sound the buzzer once with two parameter bytes");
    ring->add_option("first", firstText, "First parameter byte, 0 to 255 (decimal or 0x hex)")->required()->type_name("BYTE");
    ring->add_option("second", secondText, "Second parameter byte, 0 to 255")->required()->type_name("BYTE");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &failure) {
        // CLI11 also throws for --help and --version. exit prints the matching text and returns 0
        // for those two; its other codes are replaced by kExitUsage, to keep to the statuses
        // listed in the help.
        const int status = app.exit(failure);
        return status == 0 ? kExitOk : kExitUsage;
    }

    std::string error;
    if (get->parsed()) {
        request.command = Command::Get;
        if (!ParseSlots(slotTexts, request.setting.Flags, error)) {
            return Usage(error);
        }
    } else if (set->parsed()) {
        request.command = Command::Set;
        std::vector<Assignment> assignments;
        if (!ParseAssignments(assignmentTexts, assignments, error)) {
            return Usage(error);
        }
        for (const Assignment &assignment : assignments) {
            // Flags marks which entries of Value count. 0=5 with 2=7 sets Value[0] to 5, Value[2]
            // to 7 and Flags to 0x05.
            request.setting.Value[assignment.slot] = assignment.value;
            request.setting.Flags = static_cast<uint8_t>(request.setting.Flags | (1U << assignment.slot));
        }
    } else {
        request.command = Command::Ring;
        // The second byte is parsed only if the first was accepted, so error describes the first
        // bad one.
        if (!ParseRingByte("first", firstText, request.ring.First, error) ||
            !ParseRingByte("second", secondText, request.ring.Second, error)) {
            return Usage(error);
        }
    }
    // IsMember has already refused other words, so None here means that none was chosen. A word
    // added to that list but not here would silently select None; the same holds for flow.
    settings.line.parity = parity == "odd" ? Parity::Odd : parity == "even" ? Parity::Even
                         : parity == "mark" ? Parity::Mark : parity == "space" ? Parity::Space : Parity::None;
    settings.line.flow = flow == "xonxoff" ? Flow::XonXoff : flow == "rtscts" ? Flow::RtsCts
                       : flow == "dtrdsr" ? Flow::DtrDsr : Flow::None;
    // The faults are separate switches, so several may be combined, and naming one twice changes
    // nothing.
    for (const std::string &fault : simFaults) {
        if (fault == "no-reply") settings.simFaults.noReply = true;
        if (fault == "other-setting") settings.simFaults.otherSetting = true;
        if (fault == "garbled") settings.simFaults.garbled = true;
        if (fault == "busy") settings.simFaults.busySends = 1000;
    }
    // The default is added after the parse, so that it applies only when no --port was given and
    // does not join the ports that were.
    if (portTexts.empty()) {
        portTexts.emplace_back("sim");
    }
    // Sized before the loop, so the references taken to its elements stay valid.
    invocation.targets.resize(portTexts.size());
    std::map<std::string, std::string> seen;  // identity -> the --port that named it first
    size_t simulators = 0;
    for (size_t i = 0; i < portTexts.size(); ++i) {
        if (!ParsePortTarget(portTexts[i], invocation.targets[i], error)) {
            return Usage(error);
        }
        const PortTarget &target = invocation.targets[i];
        // Compares what the ports refer to, not how they were typed, so two spellings with the
        // same identity are caught.
        const std::string identity = PortIdentity(target, settings.simStatePath);
        // emplace leaves an existing entry alone, so on a duplicate first.first->second is still
        // the text of the earlier port, and the message can name both.
        const auto first = seen.emplace(identity, target.text);
        if (!first.second) {
            const std::string both = "--port " + first.first->second + " and --port " + target.text;
            return Usage(target.kind == PortKind::Simulator
                             ? both + ": two simulated printers would share the " + identity +
                                   "; give each its own with sim:FILE"
                             : both + " name the same " + identity +
                                   ": two engines would fight over one printer; give each printer once");
        }
        // The count goes up only for simulators, because the kind is tested first. kMaxSimulators
        // of them pass and the next one is refused.
        if (target.kind == PortKind::Simulator && ++simulators > kMaxSimulators) {
            return Usage("more than " + std::to_string(kMaxSimulators) + " built-in simulators in one run");
        }
    }
    return -1;
}

}  // namespace dorvel_cli
