// The command line of dorvel: its options, their checks, and what they ask.
#ifndef DORVEL_CLI_OPTIONS_H
#define DORVEL_CLI_OPTIONS_H

#include <string>
#include <vector>

#include "printer_run.h"
#include "run.h"
#include "serve/serve_options.h"

namespace dorvel_cli {

// Everything the command line asks, checked.
struct Invocation {
    Request request;
    Settings settings;
    // In the order given (printer_selection.h), each read with its line
    // options; the built-in simulator when none.
    std::vector<PrinterPort> ports;
    std::vector<std::string> printerNames;  // one per port: its name in the configuration file, or empty
    std::string libraryPath;          // empty: the default
    bool json = false;
    bool quiet = false;                 // -q: errors only, no notices
    bool defaultPort = false;           // no printer given, nor a default: the built-in simulator
    std::string progressMode = "auto";  // auto, always, never
    ServeOptions serve;                 // serve: its own options (serve.requested)
};

// Whether the command line asks for --json (before a "--"), read without
// parsing, so that a command line that cannot be parsed, or a run that ends
// in an unforeseen error, still gets its document.
bool AsksForJson(int argc, char **argv);

// Parses and checks the whole command line before any port is opened.
// Returns -1 when the program should go on with invocation, else the exit
// status (0 after --help or --version, kExitUsage after a message on stderr,
// and with --json the error document on stdout; kExitOutput when the help
// could not be written).
int ParseCommandLine(int argc, char **argv, Invocation &invocation);

}  // namespace dorvel_cli

#endif
