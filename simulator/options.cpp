/*
 * Turns the command line into a SimOptions, or into an exit status when the program should end at
 * once. CLI11 only collects the options, with numbers kept as text; ParseCommandLine then checks
 * each text through ParseListen, Number or Assignment, so that decimal and hex are read alike and
 * the refusals share one style. The first bad value ends parsing through Usage, and options may by
 * then be partly filled, so a caller must use them only after -1.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#ifndef _WIN32
#include <sched.h>
#endif

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>

#include "dorvel_sim/fault_names.h"
#include "dorvel_sim/transports.h"
#include "dorvel_common/number.h"

#ifndef DORVEL_SIM_VERSION
// Has to be a string literal, since it is joined to the program name at compile time where the
// version flag is set.
#define DORVEL_SIM_VERSION "0"
#endif

namespace dorvel {
namespace sim {
namespace {

// Shown by --help. The exit statuses and the log limit are plain text here and do not follow the
// constants or LogWriter, so a change there needs one here too.
const char *const kDescription =
    "Serves simulated receipt printers (buzzer settings, ring) over TCP or a pseudo-terminal.\n"
    "\n"
    "Prints one line per printer on stdout once it serves: \"listening on ADDRESS:PORT\" (in\n"
    "printer order) or \"pty DEVICE\"; logs to stderr, as it happens, one line per command\n"
    "understood, per run of unrecognised bytes and per connection opened or closed, each naming\n"
    "its printer. Serving never waits for the log: while its reader falls behind, up to 1 MiB\n"
    "of lines wait, and beyond that lines are dropped and counted in the log.\n"
    "Each printer serves one host at a time; a host that leaves takes its unread replies and\n"
    "any unfinished command with it. Numbers are decimal or 0x hex. SIGTERM or SIGINT stops it.\n"
    "\n"
    "Exit status: 0 stopped by SIGTERM or SIGINT; 1 could not serve (address in use, bad\n"
    "address, no pseudo-terminal, too few descriptors for --printers); 2 bad command line.";

// Returns the status so that a caller can report and leave in one statement.
int Usage(const std::string &message) {
    std::fprintf(stderr, "dorvel-printer-sim: %s\nRun with --help for more information.\n", message.c_str());
    return kExitUsage;
}

// Checks text as option's number from min to max; false with a reason.
bool Number(const std::string &option, const std::string &text, uint32_t min, uint32_t max, uint32_t &value,
            std::string &error) {
    // Parsed into a local first, so value keeps what it had when the text is refused. ParseNumber
    // is given the upper bound; the lower one is checked here.
    uint32_t parsed = 0;
    if (!dorvel::common::ParseNumber(text, max, parsed) || parsed < min) {
        error = option + ": want a number from " + std::to_string(min) + " to " + std::to_string(max) +
                " (decimal or 0x hex), not \"" + text + "\"";
        return false;
    }
    value = parsed;
    return true;
}

// The buzzer's slots 0 to 7 are its settings 119 to 126; --set takes
// either name of one.
constexpr uint32_t kSlots = 8;
constexpr uint32_t kFirstSetting = 119;

bool Assignment(const std::string &text, std::pair<uint8_t, uint16_t> &assignment, std::string &error) {
    const size_t equals = text.find('=');
    uint32_t key = 0;
    uint32_t value = 0;
    // The test for '=' comes first because without one equals + 1 would wrap to 0 and the whole
    // text would be read as the value.
    const bool parsed = equals != std::string::npos && dorvel::common::ParseNumber(text.substr(0, equals), 255, key) &&
                        dorvel::common::ParseNumber(text.substr(equals + 1), 65535, value);
    const bool slot = key < kSlots;
    // parsed has to be tested as well as the range: key starts at 0, which would pass for slot 0
    // when the text could not be read.
    if (!parsed || !(slot || (key >= kFirstSetting && key < kFirstSetting + kSlots))) {
        error = "bad --set \"" + text + "\": want SLOT=VALUE, a slot 0 to 7 (or its setting, 119 to 126) and a "
                "value 0 to 65535 (decimal or 0x hex)";
        return false;
    }
    // Both names end as a setting number: "3=0x10" has key 3 and gives (122, 16), and so does
    // "122=0x10". Keys 8 to 118 and those above 126 were refused above, so neither cast loses
    // anything.
    assignment = {static_cast<uint8_t>(slot ? kFirstSetting + key : key), static_cast<uint16_t>(value)};
    return true;
}

}  // namespace

size_t DefaultThreads() {
#ifndef _WIN32  // the cores this process may run on
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return static_cast<size_t>(CPU_COUNT(&cores));
    }
#endif
    // Also reached when the affinity call fails. hardware_concurrency may return 0 if the count is
    // unknown, hence the floor of 1.
    return std::max(1U, std::thread::hardware_concurrency());
}

bool ParseListen(const std::string &text, std::string &address, uint16_t &port, std::string &error) {
    std::string host;
    std::string portText = text;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        // The size test catches "[::1]", where nothing follows the bracket, before the next
        // character is looked at.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "--listen \"" + text + "\": want [ADDRESS]:PORT for an IPv6 address, as [::1]:9100";
            return false;
        }
        // For "[::1]:9100" close is 4, so the host is the 3 characters "::1" and the port text
        // starts at index 6.
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else if (text.find(':') != std::string::npos) {
        const size_t colon = text.rfind(':');
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        // The split was at the last colon, so a bare "::1:9100" leaves "::1" as host. It is
        // refused, because without brackets the last group of an address cannot be told from a
        // port.
        if (host.find(':') != std::string::npos) {
            error = "--listen \"" + text + "\": put an IPv6 address in brackets, as [::1]:9100";
            return false;
        }
    }
    uint32_t number = 0;
    if (!dorvel::common::ParseNumber(portText, 65535, number)) {
        error = "--listen \"" + text + "\": want [ADDRESS:]PORT with a port from 0 to 65535";
        return false;
    }
    // An empty host has two meanings: "9100" has no colon and leaves address as the caller set it,
    // while ":9100" and "[]:9100" are errors.
    if (!host.empty() || text.find(':') != std::string::npos) {
        if (host.empty()) {
            error = "--listen \"" + text + "\": no address before the port";
            return false;
        }
        address = host;
    }
    // address and port are assigned only after every check has passed, so a refused text changes
    // neither. Whether the host is a usable address is not checked here.
    port = static_cast<uint16_t>(number);
    return true;
}

int ParseCommandLine(int argc, char **argv, SimOptions &options) {
    CLI::App app{kDescription, "dorvel-printer-sim"};
    app.set_version_flag("--version", "dorvel-printer-sim " DORVEL_SIM_VERSION);
    app.get_formatter()->column_width(30);

    std::string listen = "127.0.0.1:0";
    std::string printers = "1";
    // The texts that start empty mark options not given: their checks are skipped further down and
    // the defaults stay in force.
    std::string threads;
    std::string idleTimeout = std::to_string(kDefaultIdleTimeoutS);
    std::string replyDelay;
    std::string splitReply;
    std::string dropAfter;
    std::string faultSetting;
    std::string clampWrites;
    std::vector<std::string> faultNames;
    std::vector<std::string> assignments;

    // Kept as a pointer so that the TCP options can exclude it; CLI11 then rejects --pty together
    // with any of them. With --pty the printer count therefore stays at 1, the one model main
    // hands to the terminal.
    CLI::Option *pty =
        app.add_flag("--pty", options.pty, "Serve one printer on a new pseudo-terminal instead of TCP");
    app.add_option("--listen", listen,
                   "TCP address (numeric) and port of the first printer; port 0 picks free ports")
        ->type_name("[ADDRESS:]PORT")
        ->capture_default_str()
        ->excludes(pty);
    app.add_option("--printers", printers,
                   "Serve N independent printers, on consecutive ports from the --listen port (or N free "
                   "ports when it is 0); each gets the --set values and the faults")
        ->type_name("N")
        ->capture_default_str()
        ->excludes(pty);
    app.add_option("--threads", threads,
                   "Serve the printers on N threads, each printer on one of them; default the cores (" +
                       std::to_string(DefaultThreads()) + " here), never more than the printers")
        ->type_name("N")
        ->excludes(pty);
    app.add_option("--idle-timeout", idleTimeout,
                   "Close a connection that sent nothing for S seconds, so the next host is served; 0: never")
        ->type_name("S")
        ->capture_default_str()
        ->excludes(pty);
    app.add_option("--set", assignments,
                   "Initial value of a slot 0 to 7, or of its setting 119 to 126 (e.g. 0=5, 120=0x10); repeatable")
        ->type_name("SLOT=VALUE");
    app.add_flag("--quiet", options.quiet,
                 "Log nothing to stderr but the line that says it stopped (and a descriptor limit that holds "
                 "fewer hosts than printers)");
    app.add_option("--fault", faultNames,
                   "Fault, repeatable: no-reply (answer nothing), other-setting (a value reply names the "
                   "next setting), garbled (a reply ends 0D, not 00), ignore-writes (set-values understood, "
                   "not applied)")
        ->type_name("NAME");
    app.add_option("--fault-setting", faultSetting,
                   "Narrows no-reply, other-setting and garbled to the value requests for setting N")
        ->type_name("N");
    app.add_option("--clamp-writes", clampWrites, "Fault: set-values stores at most MAX")->type_name("MAX");
    app.add_option("--reply-delay", replyDelay, "Fault: wait MS before each reply")->type_name("MS");
    app.add_option("--split-reply", splitReply, "Fault: send each reply as its first N bytes and the rest")
        ->type_name("N");
    app.add_option("--drop-after", dropAfter, "Fault: end the connection after N reads from the host")
        ->type_name("N");

    // The help and version requests are thrown as exceptions derived from ParseError, so their
    // handlers must come first, or --help would end as a usage error. app.exit prints the text
    // asked for.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &request) {
        return app.exit(request) == 0 ? kExitStopped : kExitUsage;
    } catch (const CLI::CallForAllHelp &request) {
        return app.exit(request) == 0 ? kExitStopped : kExitUsage;
    } catch (const CLI::CallForVersion &request) {
        return app.exit(request) == 0 ? kExitStopped : kExitUsage;
    } catch (const CLI::ParseError &failure) {
        return Usage(failure.what());
    }

    std::string error;
    uint32_t number = 0;
    // The default text takes the same path as a given one, so address and port are set here either
    // way.
    if (!ParseListen(listen, options.address, options.port, error)) {
        return Usage(error);
    }
    if (!Number("--printers", printers, 1, 65535, number, error)) {
        return Usage(error);
    }
    options.printers = number;
    // The last port used is port + printers - 1: from 65530, 6 printers end at 65535 and pass,
    // while 7 would need 65536. Port 0 is exempt because the ports are then not consecutive from a
    // given one.
    if (options.port != 0 && options.port + options.printers - 1 > 65535) {
        return Usage("--printers " + printers + " from port " + std::to_string(options.port) +
                     " would go beyond port 65535");
    }
    options.threads = DefaultThreads();
    if (!threads.empty()) {
        if (!Number("--threads", threads, 1, 1024, number, error)) {
            return Usage(error);
        }
        options.threads = number;
    }
    if (!Number("--idle-timeout", idleTimeout, 0, 1000000, options.idleTimeoutS, error)) {
        return Usage(error);
    }
    // Order and duplicates are kept. "3=1" followed by "122=2" gives two entries for setting 122,
    // which MakeFleet applies in that order to each printer.
    for (const std::string &text : assignments) {
        std::pair<uint8_t, uint16_t> assignment;
        if (!Assignment(text, assignment, error)) {
            return Usage(error);
        }
        options.values.push_back(assignment);
    }
    Faults &faults = options.faults;
    for (const std::string &name : faultNames) {
        // The faults of the model; a fault of the in-process port alone is
        // none of this program's.
        size_t count = 0;
        // The list of names for the error message is built from the same table, leaving out the
        // faults that this program refuses, so it offers only what would be accepted.
        const FaultName *names = FaultNames(count);
        std::string known;
        for (size_t i = 0; i < count; ++i) {
            if (!names[i].inProcessOnly) {
                known += std::string(known.empty() ? "" : ", ") + names[i].name;
            }
        }
        const FaultName *found = FindFault(name);
        // A fault meant for in-process use gets the same answer as a name that does not exist.
        if (found == nullptr || found->inProcessOnly) {
            return Usage("--fault: unknown fault \"" + name + "\" (want one of " + known + ")");
        }
        // Every --fault acts on the same Faults object, so repeated options add up.
        found->apply(faults);
    }
    // The text is tested and not the number, because 0 is a valid setting and must differ from an
    // option not given.
    if (!faultSetting.empty()) {
        if (!Number("--fault-setting", faultSetting, 0, 255, number, error)) {
            return Usage(error);
        }
        faults.faultySetting = static_cast<int>(number);
    }
    if (!clampWrites.empty()) {
        if (!Number("--clamp-writes", clampWrites, 0, 65535, number, error)) {
            return Usage(error);
        }
        faults.clampWritesMax = static_cast<int32_t>(number);
    }
    // Number runs only if the option was given, so an absent one is no error and the field keeps
    // its default. The result goes straight into the field, which a refused text leaves untouched.
    if (!replyDelay.empty() && !Number("--reply-delay", replyDelay, 0, 600000, faults.replyDelayMs, error)) {
        return Usage(error);
    }
    if (!splitReply.empty() && !Number("--split-reply", splitReply, 0, 65535, faults.splitReplyAt, error)) {
        return Usage(error);
    }
    if (!dropAfter.empty()) {
        // Accepts all that number can hold, so the upper bound is the type's own limit.
        if (!Number("--drop-after", dropAfter, 0, UINT32_MAX, number, error)) {
            return Usage(error);
        }
        faults.unusableAfterCalls = number;
    }
    // Negative, to stay apart from the exit statuses: main ends with any result of 0 or more.
    return -1;
}

}  // namespace sim
}  // namespace dorvel
