#include "options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <thread>

#include "arguments.h"
#include "command_table.h"
#include "config_file.h"
#include "descriptor_limit.h"
#include "dorvel_port.h"
#include "json_output.h"
#include "library.h"
#include "number_option.h"
#include "port_options.h"
#include "ports_json.h"
#include "printer_selection.h"
#include "profile.h"
#include "terminal_text.h"

#ifndef DORVEL_CLI_VERSION
#define DORVEL_CLI_VERSION "0"
#endif

namespace dorvel_cli {
namespace {

const char *const kDescription =
    "Reads, changes and tests the buzzer settings of receipt printers through libDorvel.\n"
    "\n"
    "Ports (--port, may be repeated; the printers run in parallel, --jobs at once, each on its\n"
    "own engine):\n"
    "  sim                the built-in simulated printer (default; a notice on stderr says so);\n"
    "                     its values are kept in the state file (--sim-state) between runs\n"
    "  sim:FILE           a built-in simulated printer keeping its values in FILE\n"
    "  tcp://HOST[:PORT]  a networked printer (port 9100 unless given; IPv6 as [::1])\n"
    "  /dev/ttyUSB0, /dev/ttyS0, serial:PATH   a serial line (--baud, --parity, --flow)\n"
    "  /dev/usb/lp0, usblp:PATH                a USB printer-class device\n"
    "\n"
    "Printers by name (--printer, may be repeated; --all for every one) come from the\n"
    "configuration file: --config FILE, else DORVEL_CONFIG, else (when XDG_CONFIG_HOME is\n"
    "absolute) $XDG_CONFIG_HOME/dorvel/config.toml, else ~/.config/dorvel/config.toml, or\n"
    "when there is none, the machine's: /etc/xdg/dorvel/config.toml (or in $XDG_CONFIG_DIRS):\n"
    "  default = \"kitchen\"          the printer used when none is asked for (optional)\n"
    "  [printer.kitchen]\n"
    "  port = \"tcp://192.0.2.10\"    any --port form (required)\n"
    "  timeout = 1000               and gap, baud, data-bits, parity, stop-bits, flow: as the\n"
    "                               options; an option on the command line wins over the file\n"
    "--port, --printer and --all may be combined: the printers run, and are printed, in the\n"
    "order given (--all: the file's printers in its order). With none of them: DORVEL_PORT (a\n"
    "--port form), else the file's default printer, else the built-in simulator. The file is\n"
    "read for --config, --printer, --all, and when its default may apply; not for --port\n"
    "printers alone.\n"
    "\n"
    "Slots 0 to 7 are the printer's settings 119 to 126. Every line of output starts with the\n"
    "printer it is about, its name or else its port (\"sim: slot 3  setting 122  value 5\").\n"
    "\n"
    "get reads every slot on its own: it prints the slots it read and names each slot that\n"
    "failed on stderr; once the printer does not answer, the later slots are not read.\n"
    "set reads every written slot back and compares (\"verified\"); --no-verify skips that\n"
    "(\"written (not verified)\"). A failed set says when the printer may be left in its\n"
    "setting mode, where it prints nothing.\n"
    "ring first reads slot 0 (setting 119) to see that the printer answers (--no-check skips\n"
    "that), then sends the ring command; no printer confirms that its buzzer rang.\n"
    "status reads slot 0 of every printer once and prints a table: answering, not answering\n"
    "(reached, no good reply) or not opened. ports lists the serial ports and USB printer\n"
    "devices present, or with --port just those devices, and talks to no printer.\n"
    "apply reads a profile, {\"dorvel_profile\": 1, \"slots\": {\"0\": 7, \"3\": 32}} (the --json\n"
    "output of a get of one printer is one), from FILE or - (standard input); on each printer\n"
    "it reads the profile's slots, writes only those that differ and reads them back, and\n"
    "says \"unchanged\", \"changed\" or, with --dry-run, which writes nothing, \"would change\".\n"
    "serve prints an address with a token (http://127.0.0.1:8631/?token=...) and serves a page\n"
    "and a JSON API that read, write, ring and back up the printers, until SIGINT or SIGTERM.\n"
    "\n"
    "--timeout bounds every wait: the name lookup and the connection together, and each\n"
    "reply. SIGINT, SIGTERM and SIGHUP let the library call under way finish (a set leaves\n"
    "the setting mode), then dorvel stops and says what was done; a second signal ends it\n"
    "at once.\n"
    "\n"
    "Exit status: 0 success; 1 the printer or the line failed, a get or an apply could not\n"
    "read a slot, or a set or an apply could not be verified (the RESULT_ code is shown);\n"
    "2 bad command line, configuration file or profile, nothing sent; 3 a port could not be\n"
    "opened (missing device, busy, connection refused, unknown host, unreadable simulator\n"
    "state); 4 the library could not be loaded or lacks an export;\n"
    "5 all went well but stdout could not be written (disk full; a closed pipe ends quietly);\n"
    "128+N stopped by signal N (130 SIGINT, 143 SIGTERM, 129 SIGHUP).\n"
    "status: 0 every printer answers, 1 one was reached but did not answer, 3 one could not\n"
    "be opened. ports: 0, 2 a --port that is no device (nothing to list), 3 a device missing.\n"
    "serve: 0 once stopped by SIGINT or SIGTERM, 3 the address cannot be listened on.\n"
    "With several printers: the status of the first one that failed.";

const char *const kShortUsage =
    "usage: dorvel [OPTIONS] get [SLOT...]\n"
    "       dorvel [OPTIONS] set [--no-verify] SLOT=VALUE...\n"
    "       dorvel [OPTIONS] ring [--no-check] FIRST SECOND\n"
    "       dorvel [OPTIONS] status\n"
    "       dorvel [OPTIONS] apply [--dry-run] FILE\n"
    "       dorvel [OPTIONS] ports\n"
    "       dorvel [OPTIONS] serve [--listen [ADDRESS:]PORT] [--token-file FILE]\n"
    "Run 'dorvel --help' for the options and the exit statuses.\n";

// The most printers that run at once (--jobs): as many ports as the port
// library can have open at once.
uint32_t MaxJobs() { return dorvel_port_max_open(); }

// Printers mostly wait for their replies, so many more run at once than
// there are cores: 512 per core, within MaxJobs and within what the hard
// limit of open files holds (two each).
constexpr size_t kJobsPerCore = 512;

size_t DefaultJobs() {
    const size_t cores = std::max(1U, std::thread::hardware_concurrency());
    return std::max<size_t>(1, std::min({cores * kJobsPerCore, static_cast<size_t>(MaxJobs()),
                                         PrintersWithinHardLimit()}));
}

// How the command line offers each option of the port library: the name of
// its value and its help in --help. Its name, its range or words and its
// default are the library's (port_options.h); one of the built-in
// simulator's alone is --sim-NAME.
struct PortOptionHelp {
    const char *name;
    const char *value;
    const char *help;
};

const PortOptionHelp kPortOptionHelp[] = {
    {"timeout", "INT", "Bound of every wait, in ms: the name lookup and the connection together, and each reply"},
    {"gap", "INT",
     "Quiet time that ends a reply without terminator, in ms (default: a few character times on serial, 5 on TCP, "
     "20 on USB)"},
    {"baud", "INT", "Serial baud rate"},
    {"data-bits", "INT", "Serial data bits"},
    {"parity", "TEXT", "Serial parity"},
    {"stop-bits", "INT", "Serial stop bits"},
    {"flow", "TEXT", "Serial flow control"},
    {"fault", "FAULT",
     "Fault of the built-in simulator: no-reply, other-setting (a reply for another setting), garbled (reply "
     "without terminator), busy (the port stays busy), ignore-writes (takes set-values without applying it)"},
    {"fault-setting", "N",
     "Built-in simulator: no-reply, other-setting and garbled act only on the value requests for setting N (119 to "
     "126 are slots 0 to 7); the other replies are sound"},
    {"reply-delay", "UINT", "Built-in simulator: ms before each reply"},
    {"split-reply", "UINT", "Built-in simulator: hand each reply over in two pieces, the first N bytes long"},
    {"clamp-writes", "MAX", "Built-in simulator: a written value is stored as at most MAX"},
};

const PortOptionHelp &HelpOf(const PortOption &option) {
    for (const PortOptionHelp &help : kPortOptionHelp) {
        if (option.name == help.name) {
            return help;
        }
    }
    static const PortOptionHelp kOther{"", "VALUE", "An option of the port library (see the ports' URIs)"};
    return kOther;
}

// Every refusal: one message on stderr, and with --json the error document
// of the command, once it is known.
class Refusal {
public:
    explicit Refusal(bool json) : json_(json) {}
    void SetCommand(const char *command) { command_ = command; }

    // A fault of the command line: with the short usage when no command
    // could be found, else pointing to --help.
    int Usage(const std::string &message, bool shortUsage) const {
        if (shortUsage) {
            Message(message);
            std::fputs(kShortUsage, stderr);
        } else {
            Message(message + " (see dorvel --help)");
        }
        if (json_) {
            if (command_ != nullptr && std::string(command_) == "ports") {
                WriteJson(PortsDocument({}, kExitUsage, message, 0));  // its own keys, empty
            } else {
                PrintJsonError(command_, kExitUsage, message);
            }
        }
        return kExitUsage;
    }

    // A refusal after the parse that is not about the command line's syntax
    // (the configuration file, a name, the profile): one message, no usage.
    int Refuse(const std::string &message) const {
        Message(message);
        if (json_) {
            PrintJsonError(command_, kExitUsage, message);
        }
        return kExitUsage;
    }

private:
    bool json_;
    const char *command_ = nullptr;
};

// What the options and the subcommands' arguments take, as given, and the
// options and subcommands whose presence or order is asked after the parse.
struct Given {
    std::vector<std::string> portTexts;
    // The port library's options, by name, as given (a number in decimal):
    // one value each, or any number of a repeatable option.
    std::map<std::string, std::string> portOptionValue;
    std::map<std::string, std::vector<std::string>> portOptionValues;
    std::vector<std::string> printerNames;
    bool all = false;
    std::string configPath;
    std::vector<std::string> slotTexts;
    std::vector<std::string> assignmentTexts;
    std::string firstText;
    std::string secondText;
    bool noVerify = false;
    bool noCheck = false;

    CLI::Option *port = nullptr;
    CLI::Option *printer = nullptr;
    CLI::Option *allPrinters = nullptr;
    CLI::Option *config = nullptr;
    std::map<std::string, CLI::Option *> portOptions;  // by the library's name
    std::vector<CLI::App *> subcommands;  // one per entry of CommandTable(), in its order
    CLI::App *get = nullptr;
    CLI::App *set = nullptr;
    CLI::App *ring = nullptr;
    CLI::App *apply = nullptr;
    CLI::App *status = nullptr;
    CLI::App *ports = nullptr;
    CLI::App *serve = nullptr;

    CLI::App *Subcommand(dorvel_cli::Command command) const {
        const std::vector<CommandInfo> &table = CommandTable();
        for (size_t i = 0; i < table.size(); ++i) {
            if (table[i].command == command) {
                return subcommands[i];
            }
        }
        return nullptr;
    }
    // The subcommand parsed, or null.
    const char *Command() const {
        const std::vector<CommandInfo> &table = CommandTable();
        for (size_t i = 0; i < table.size(); ++i) {
            if (subcommands[i]->parsed()) {
                return table[i].name;
            }
        }
        return nullptr;
    }
};

// One option of the port library on the command line: --NAME, or
// --sim-NAME for one of the built-in simulator's alone, checked as the
// library checks it, with its default shown for a line option.
void AddPortOption(CLI::App &app, const PortOption &option, Given &given) {
    const PortOptionHelp &help = HelpOf(option);
    const std::string name = "--" + std::string(option.ForSimulatorOnly() ? "sim-" : "") + option.name;
    CLI::Option *added = option.repeatable
                             ? app.add_option(name, given.portOptionValues[option.name], help.help)
                             : app.add_option(name, given.portOptionValue[option.name], help.help);
    if (option.words.empty()) {
        added->transform(NumberIn(option.min, option.max));
    } else {
        added->check(CLI::IsMember(option.words));
    }
    added->type_name(help.value);
    if (!option.ForSimulatorOnly() && !option.fallback.empty()) {
        added->default_str(option.fallback);
    }
    given.portOptions[option.name] = added;
}

// The options before the subcommand, in the order --help lists them.
void AddOptions(CLI::App &app, Invocation &invocation, Given &given) {
    Settings &settings = invocation.settings;
    // Empty when there is no default place: the built-in simulator then
    // refuses to open, saying why.
    settings.simStatePath = DefaultSimState();
    // One value each: "get -P kitchen 0" reads slot 0 of kitchen.
    given.port = app.add_option("-p,--port", given.portTexts, "Printer port (see above); default sim")
                     ->type_name("PORT")
                     ->allow_extra_args(false);
    given.printer =
        app.add_option("-P,--printer", given.printerNames, "Printer named in the configuration file (see above)")
            ->type_name("NAME")
            ->allow_extra_args(false);
    given.allPrinters = app.add_flag("--all", given.all, "Every printer of the configuration file, in its order");
    given.config =
        app.add_option("--config", given.configPath,
                       "Configuration file (default: DORVEL_CONFIG, else $XDG_CONFIG_HOME/dorvel/config.toml, "
                       "else ~/.config/dorvel/config.toml, else /etc/xdg/dorvel/config.toml)")
            ->type_name("FILE");
    app.add_option("--library", invocation.libraryPath, "libDorvel to load (default: DORVEL_LIBRARY, beside this program, its ../lib, then the system's search)")
        ->type_name("PATH");
    // The line options, in the port library's order.
    for (const PortOption &option : PortOptions()) {
        if (!option.ForSimulatorOnly()) {
            AddPortOption(app, option, given);
        }
    }
    app.add_flag("--json", invocation.json,
                 "Machine-readable output on stdout: one document on every exit, errors included");
    app.add_flag("-v,--verbose", settings.verbose,
                 "On stderr: each port opened, each library call with its result and time");
    app.add_flag("--trace", settings.trace, "On stderr: every Send and Receive on the port, timed, bytes in hex");
    app.add_flag("-q,--quiet", invocation.quiet, "On stderr: errors only, no notices");
    app.add_option("--progress", invocation.progressMode,
                   "Progress bar on stderr: auto (when stderr is a terminal and TERM is not dumb), always, never")
        ->check(CLI::IsMember({"auto", "always", "never"}))
        ->capture_default_str();
    settings.jobs = DefaultJobs();
    app.add_option("-j,--jobs", settings.jobs,
                   "Printers run at once (on TCP by address one thread a core, else a thread each), the others queued "
                   "in the order given (default: " +
                       std::to_string(kJobsPerCore) + " per core, within what the hard limit of open files holds)")
        ->transform(NumberIn(1, MaxJobs()))
        ->type_name("N");
    app.add_option("--sim-state", settings.simStatePath, "State file of the built-in simulator")
        ->type_name("FILE")
        ->capture_default_str();
    // The built-in simulator's, in the port library's order.
    for (const PortOption &option : PortOptions()) {
        if (option.ForSimulatorOnly()) {
            AddPortOption(app, option, given);
        }
    }
}

// The subcommands and their own options and arguments.
void AddSubcommands(CLI::App &app, Request &request, Given &given) {
    for (const CommandInfo &info : CommandTable()) {
        given.subcommands.push_back(app.add_subcommand(info.name, info.summary));
    }
    given.get = given.Subcommand(Command::Get);
    given.set = given.Subcommand(Command::Set);
    given.ring = given.Subcommand(Command::Ring);
    given.apply = given.Subcommand(Command::Apply);
    given.status = given.Subcommand(Command::Status);
    given.ports = given.Subcommand(Command::Ports);
    given.serve = given.Subcommand(Command::Serve);
    given.get->add_option("slots", given.slotTexts, "Slots 0 to 7")->type_name("SLOT");
    given.set->add_flag("--no-verify", given.noVerify, "Do not read the written slots back");
    given.set->add_option("assignments", given.assignmentTexts, "SLOT=VALUE pairs, as 2=5")
        ->required()
        ->type_name("SLOT=VALUE");
    given.ring->add_flag("--no-check", given.noCheck, "Do not read slot 0 first to see that the printer answers");
    given.ring->add_option("first", given.firstText, "First parameter byte, 0 to 255 (decimal or 0x hex)")
        ->required()
        ->type_name("BYTE");
    given.ring->add_option("second", given.secondText, "Second parameter byte, 0 to 255")->required()->type_name("BYTE");
    given.apply->add_flag("--dry-run", request.dryRun, "Read and compare only: say what would change, write nothing");
    given.apply->add_option("profile", request.profile, "The profile, a JSON file, or - for standard input")
        ->required()
        ->type_name("FILE");
}

// The whole command line's table: the program's own settings, the options,
// the subcommands.
void DefineCommandLine(CLI::App &app, Invocation &invocation, Given &given) {
    // The library that --library (wherever it stands on the line) or the
    // search would choose; its results are there before any callback runs.
    app.set_version_flag("--version", [&app] {
        const CLI::Option *library = app.get_option("--library");
        return VersionText(DORVEL_CLI_VERSION, library->count() > 0 ? library->results().back() : "");
    });
    app.fallthrough();
    app.require_subcommand(0, 1);
    app.allow_extras();
    app.get_formatter()->column_width(34);
    AddOptions(app, invocation, given);
    AddSubcommands(app, invocation.request, given);
    AddServeOptions(*given.serve, invocation.serve);
}

// Parses the line into given: -1 to go on, else the exit status (--help and
// --version answered, or a refusal: a syntax error, no command, an argument
// left over).
int ParseArguments(CLI::App &app, int argc, char **argv, const Given &given, Refusal &refusal) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::cout << app.help();
        std::cout.flush();
        return std::cout ? kExitOk : kExitOutput;
    } catch (const CLI::CallForVersion &) {
        std::cout << app.version() << std::endl;
        return std::cout ? kExitOk : kExitOutput;
    } catch (const CLI::ParseError &failure) {
        refusal.SetCommand(given.Command());
        return refusal.Usage(failure.what(), false);
    }
    const char *command = given.Command();
    refusal.SetCommand(command);
    const std::vector<std::string> extras = app.remaining();
    if (command == nullptr) {
        if (extras.empty()) {
            return refusal.Usage("no command given", true);
        }
        if (extras[0].rfind('-', 0) == 0) {
            return refusal.Usage("unknown option '" + extras[0] + "'", true);
        }
        const CommandInfo *nearest = NearestCommand(extras[0]);
        if (nearest != nullptr) {
            return refusal.Refuse("unknown command \"" + extras[0] + "\": did you mean \"" + nearest->name + "\"?");
        }
        return refusal.Usage("unknown command \"" + extras[0] + "\"", true);
    }
    if (!extras.empty()) {
        return refusal.Usage(
            (extras[0].rfind('-', 0) == 0 ? "unknown option '" : "unexpected argument '") + extras[0] + "'", false);
    }
    return -1;
}

// The subcommand and its arguments, checked, into request: -1 to go on,
// else the exit status of the refusal.
int TakeCommand(const Given &given, Request &request, const Refusal &refusal) {
    std::string error;
    if (given.get->parsed()) {
        request.command = Command::Get;
        if (!ParseSlots(given.slotTexts, request.setting.Flags, error)) {
            return refusal.Usage(error, false);
        }
    } else if (given.set->parsed()) {
        request.command = Command::Set;
        std::vector<Assignment> assignments;
        if (!ParseAssignments(given.assignmentTexts, assignments, error)) {
            return refusal.Usage(error, false);
        }
        for (const Assignment &assignment : assignments) {
            request.setting.Value[assignment.slot] = assignment.value;
            request.setting.Flags = static_cast<uint8_t>(request.setting.Flags | (1U << assignment.slot));
        }
    } else if (given.apply->parsed()) {
        request.command = Command::Apply;
        // Read and checked here, before any port is opened: a profile that
        // is refused sends nothing.
        if (!ReadProfile(request.profile, request.setting, error)) {
            return refusal.Refuse(error);
        }
    } else if (given.status->parsed()) {
        request.command = Command::Status;
    } else if (given.ports->parsed()) {
        request.command = Command::Ports;
    } else if (given.serve->parsed()) {
        request.command = Command::Serve;  // each API call makes its own request
    } else {
        request.command = Command::Ring;
        if (!ParseRingByte("first", given.firstText, request.ring.First, error) ||
            !ParseRingByte("second", given.secondText, request.ring.Second, error)) {
            return refusal.Usage(error, false);
        }
    }
    request.verify = !given.noVerify;
    request.check = !given.noCheck;
    return -1;
}

// The port library's options given on the command line, to go over each
// printer's own.
GivenOptions PortOptionsGiven(const Given &given) {
    GivenOptions commandLine;
    for (const auto &[name, option] : given.portOptions) {
        if (option->count() == 0) {
            continue;
        }
        const auto single = given.portOptionValue.find(name);
        if (single != given.portOptionValue.end()) {
            commandLine.Set(name, single->second);
        }
        const auto repeated = given.portOptionValues.find(name);
        for (const std::string &value : repeated != given.portOptionValues.end() ? repeated->second
                                                                                 : std::vector<std::string>()) {
            commandLine.Set(name, value);
        }
    }
    return commandLine;
}

// --port, --printer and --all in the order given: CLI11 records each value
// of an option as it takes it.
std::vector<PrinterChoice> ChoicesInOrder(CLI::App &app, const Given &given) {
    std::vector<PrinterChoice> choices;
    size_t portsTaken = 0;
    size_t names = 0;
    bool all = given.all;
    for (const CLI::Option *option : app.parse_order()) {
        if (option == given.port && portsTaken < given.portTexts.size()) {
            choices.push_back(PrinterChoice{PrinterChoice::Kind::Port, given.portTexts[portsTaken++]});
        } else if (option == given.printer && names < given.printerNames.size()) {
            choices.push_back(PrinterChoice{PrinterChoice::Kind::Printer, given.printerNames[names++]});
        } else if (option == given.allPrinters && all) {
            choices.push_back(PrinterChoice{PrinterChoice::Kind::All, ""});
            all = false;  // --all twice is --all
        }
    }
    return choices;
}

// The printers chosen, into invocation: -1 to go on, or the refusal of the
// same printer named twice (two engines on one printer, or two simulators
// on one state file).
int TakePrinters(const Selection &selection, Invocation &invocation, const Refusal &refusal) {
    std::map<std::string, std::string> seen;  // identity -> what named it first
    for (const SelectedPrinter &printer : selection.printers) {
        invocation.ports.push_back(printer.port);
        invocation.printerNames.push_back(printer.printer);
        const std::string &identity = printer.port.identity();
        const auto first = seen.emplace(identity, printer.origin);
        // ports only looks at devices: one named twice is no conflict.
        if (!first.second && invocation.request.command != Command::Ports) {
            const std::string both = first.first->second + " and " + printer.origin;
            return refusal.Usage(printer.port.IsSimulator()
                                     ? both + ": two simulated printers would share the " + identity +
                                           "; give each its own with sim:FILE"
                                     : both + " name the same " + identity +
                                           ": two engines would fight over one printer; give each printer once",
                                 false);
        }
    }
    return -1;
}

// Whether the configuration file (--config's, or the one found) names any
// printer: then serve, given none, serves them all. A file that cannot be
// read says so when the printers are chosen.
bool HasConfiguredPrinters(const Given &given) {
    ConfigFile file;
    std::string error;
    return ReadConfigFile(LocateConfigFile(given.config->count() > 0 ? &given.configPath : nullptr), file, error) &&
           !file.printers.empty();
}

}  // namespace

bool AsksForJson(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            return false;
        }
        if (arg == "--json") {
            return true;
        }
    }
    return false;
}

int ParseCommandLine(int argc, char **argv, Invocation &invocation) {
    Refusal refusal(AsksForJson(argc, argv));
    CLI::App app{kDescription, "dorvel"};
    Given given;
    DefineCommandLine(app, invocation, given);
    if (const int status = ParseArguments(app, argc, argv, given, refusal); status >= 0) {
        return status;
    }
    if (const int status = TakeCommand(given, invocation.request, refusal); status >= 0) {
        return status;
    }
    invocation.serve.requested = given.serve->parsed();
    if (std::string error; invocation.serve.requested && !CheckServeOptions(invocation.serve, error)) {
        return refusal.Refuse(error);
    }
    const GivenOptions commandLine = PortOptionsGiven(given);
    std::vector<PrinterChoice> choices = ChoicesInOrder(app, given);
    if (invocation.serve.requested && choices.empty() && HasConfiguredPrinters(given)) {
        choices.push_back(PrinterChoice{PrinterChoice::Kind::All, ""});  // serve: every printer of the file
    }
    if (invocation.request.command == Command::Ports && choices.empty()) {
        // No device named: ports lists every one present (no target),
        // whatever DORVEL_PORT or the configuration file would choose.
        return -1;
    }
    Selection selection;
    std::string error;
    bool badPort = false;
    if (!SelectPrinters(choices, given.config->count() > 0 ? &given.configPath : nullptr, commandLine,
                        invocation.settings.simStatePath, selection, error, badPort)) {
        return badPort ? refusal.Usage(error, false) : refusal.Refuse(error);
    }
    invocation.defaultPort = selection.builtInDefault;
    return TakePrinters(selection, invocation, refusal);
}

}  // namespace dorvel_cli
