/*
 * Resolves what the command line, DORVEL_PORT and the configuration file say into a list of
 * printers whose ports have been read. The file, when needed, is read once, before a choice is
 * looked up in it; then explicit choices, the environment, the file's default and the simulator
 * are tried in that order, and the first that applies ends the search. The first failure ends the
 * run of choices and can leave printers resolved before it in selection, so only a true return
 * makes the list usable.
 */
#include "printer_selection.h"

#include <cstdlib>

#include "config_file.h"

namespace dorvel_cli {
namespace {

// Why a run has no printers by name when the file is not there.
std::string NoFile(const ConfigFile &file) {
    // Searched paths a and b give "there is no a nor b".
    std::string places;
    for (const std::string &path : file.searched) {
        places += (places.empty() ? "there is no " : " nor ") + path;
    }
    if (file.unplaced.empty()) {
        return places;
    }
    return "no configuration file of the user's (" + file.unplaced + ")" + (places.empty() ? "" : "; " + places);
}

// A printer of the file: its port, read with the command line's line
// options over its own. The file's check read the port already, so only
// the options could be refused.
bool Named(const ConfiguredPrinter &printer, const GivenOptions &commandLine, const std::string &simState,
           const std::string &origin, Selection &selection, std::string &error) {
    SelectedPrinter named{PrinterPort{}, printer.name, origin};
    if (!named.port.Read(printer.port, commandLine.Over(printer.line).Query(), simState, error)) {
        error = origin + ": " + error;
        return false;
    }
    selection.printers.push_back(named);
    return true;
}

}  // namespace

bool SelectPrinters(const std::vector<PrinterChoice> &choices, const std::string *configOption,
                    const GivenOptions &commandLine, const std::string &simState, Selection &selection,
                    std::string &error, bool &badPort) {
    selection = Selection{};
    badPort = false;
    bool namesPrinters = false;
    for (const PrinterChoice &choice : choices) {
        // A port choice needs nothing from the file, so only the other two kinds make its reading
        // necessary.
        namesPrinters = namesPrinters || choice.kind != PrinterChoice::Kind::Port;
    }
    const char *environmentPort = std::getenv("DORVEL_PORT");
    // An empty DORVEL_PORT counts as unset, and a choice on the command line overrides a set one.
    const bool fromEnvironment = choices.empty() && environmentPort != nullptr && environmentPort[0] != '\0';
    ConfigFile file;
    // With --config the file is read even when only --port printers are chosen, so a wrong file
    // still fails such a run.
    if (configOption != nullptr || namesPrinters || (choices.empty() && !fromEnvironment)) {
        if (!ReadConfigFile(LocateConfigFile(configOption), file, error)) {
            return false;
        }
    }

    // Printers given by port have no options of their own in the file, so the command line's are
    // the only ones.
    const std::string unnamedLine = commandLine.Query();
    for (const PrinterChoice &choice : choices) {
        switch (choice.kind) {
        case PrinterChoice::Kind::Port: {
            SelectedPrinter port{PrinterPort{}, "", "--port " + choice.text};
            if (!port.port.Read(choice.text, unnamedLine, simState, error)) {
                error = "--port " + error;
                // Set only here: a refused DORVEL_PORT or named printer returns false with badPort
                // still false.
                badPort = true;
                return false;
            }
            selection.printers.push_back(port);
            break;
        }
        case PrinterChoice::Kind::Printer: {
            const ConfiguredPrinter *printer = file.Find(choice.text);
            if (printer == nullptr) {
                error = "--printer " + choice.text + ": no such printer" +
                        (file.present ? " in " + file.path + " (it has " + file.Names() + ")" : ": " + NoFile(file));
                return false;
            }
            if (!Named(*printer, commandLine, simState, "--printer " + choice.text, selection, error)) {
                return false;
            }
            break;
        }
        case PrinterChoice::Kind::All:
            if (file.printers.empty()) {
                error = file.present ? "--all: " + file.path + " has no printers"
                                     : "--all: no printers: " + NoFile(file);
                return false;
            }
            // Duplicates are kept: --printer a --all lists a twice.
            for (const ConfiguredPrinter &printer : file.printers) {
                if (!Named(printer, commandLine, simState, "--all (" + printer.name + ")", selection, error)) {
                    return false;
                }
            }
            break;
        }
    }
    if (!choices.empty()) {
        return true;
    }
    if (fromEnvironment) {
        SelectedPrinter port{PrinterPort{}, "", std::string("DORVEL_PORT ") + environmentPort};
        if (!port.port.Read(environmentPort, unnamedLine, simState, error)) {
            error = "DORVEL_PORT " + error;
            return false;
        }
        selection.printers.push_back(port);
        return true;
    }
    if (!file.defaultPrinter.empty()) {
        // Needs defaultPrinter to name a printer of the file, since Find gives null for an unknown
        // name.
        return Named(*file.Find(file.defaultPrinter), commandLine, simState,
                     "the default printer " + file.defaultPrinter, selection, error);
    }
    SelectedPrinter simulator{PrinterPort{}, "", "--port sim"};
    if (!simulator.port.Read("sim", unnamedLine, simState, error)) {
        return false;
    }
    selection.printers.push_back(simulator);
    // The origin above reads as if --port sim had been given; this flag tells the two apart.
    selection.builtInDefault = true;
    return true;
}

}  // namespace dorvel_cli
