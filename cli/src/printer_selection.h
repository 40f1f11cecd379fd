// Which printers a run drives, each with its name and its own line options:
// those of --port, --printer and --all, in the order given; without any of
// them DORVEL_PORT, else the configuration file's default printer, else the
// built-in simulator.
#ifndef DORVEL_CLI_PRINTER_SELECTION_H
#define DORVEL_CLI_PRINTER_SELECTION_H

#include <string>
#include <vector>

#include "port_options.h"
#include "printer_port.h"

namespace dorvel_cli {

// One --port, --printer or --all of the command line.
struct PrinterChoice {
    enum class Kind { Port, Printer, All };
    Kind kind;
    std::string text;  // the port, or the printer's name
};

struct SelectedPrinter {
    PrinterPort port;     // read with the command line's line options over the file's
    std::string printer;  // its name in the configuration file, or empty
    std::string origin;   // what chose it, for messages: "--port sim", "--printer kitchen", "DORVEL_PORT sim"
};

struct Selection {
    std::vector<SelectedPrinter> printers;
    bool builtInDefault = false;  // nothing chose a printer: the built-in simulator
};

// Chooses the printers, and has the port library read each port with its
// line options (the command line's, commandLine, over its own in the file)
// and the built-in simulator's state file simState. configOption: --config's
// file when given, else null. The configuration file is read when --config,
// --printer or --all is given, and when nothing else chooses a printer (no
// --port, no DORVEL_PORT), so that its default may apply; never for a run
// of --port printers alone. Returns false with error (without the program's
// name) for a file that cannot be read or is wrong, an unknown name, --all
// without printers, and a DORVEL_PORT that the library refuses; and with
// badPort set for a --port that it refuses, a fault of the command line
// itself.
bool SelectPrinters(const std::vector<PrinterChoice> &choices, const std::string *configOption,
                    const GivenOptions &commandLine, const std::string &simState, Selection &selection,
                    std::string &error, bool &badPort);

}  // namespace dorvel_cli

#endif
