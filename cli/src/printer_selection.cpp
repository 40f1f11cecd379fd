#include "printer_selection.h"

#include <cstdlib>

#include "config_file.h"

namespace dorvel_cli {
namespace {

// Why a run has no printers by name when the file is not there.
std::string NoFile(const ConfigFile &file) {
    std::string places;
    for (const std::string &path : file.searched) {
        places += (places.empty() ? "there is no " : " nor ") + path;
    }
    if (file.unplaced.empty()) {
        return places;
    }
    return "no configuration file of the user's (" + file.unplaced + ")" + (places.empty() ? "" : "; " + places);
}

SelectedPrinter Named(const ConfiguredPrinter &printer, const GivenLineOptions &commandLine,
                      const std::string &origin) {
    return SelectedPrinter{printer.target, printer.name, commandLine.Over(printer.line.Over(LineOptions{})), origin};
}

}  // namespace

bool SelectPrinters(const std::vector<PrinterChoice> &choices, const std::string *configOption,
                    const GivenLineOptions &commandLine, Selection &selection, std::string &error, bool &badPort) {
    selection = Selection{};
    badPort = false;
    bool namesPrinters = false;
    for (const PrinterChoice &choice : choices) {
        namesPrinters = namesPrinters || choice.kind != PrinterChoice::Kind::Port;
    }
    const char *environmentPort = std::getenv("DORVEL_PORT");
    const bool fromEnvironment = choices.empty() && environmentPort != nullptr && environmentPort[0] != '\0';
    ConfigFile file;
    if (configOption != nullptr || namesPrinters || (choices.empty() && !fromEnvironment)) {
        if (!ReadConfigFile(LocateConfigFile(configOption), file, error)) {
            return false;
        }
    }

    const LineOptions unnamedLine = commandLine.Over(LineOptions{});
    std::string problem;
    for (const PrinterChoice &choice : choices) {
        switch (choice.kind) {
        case PrinterChoice::Kind::Port: {
            SelectedPrinter port{PortTarget{}, "", unnamedLine, "--port " + choice.text};
            if (!ParsePortTarget(choice.text, port.target, error)) {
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
            selection.printers.push_back(Named(*printer, commandLine, "--printer " + choice.text));
            break;
        }
        case PrinterChoice::Kind::All:
            if (file.printers.empty()) {
                error = file.present ? "--all: " + file.path + " has no printers"
                                     : "--all: no printers: " + NoFile(file);
                return false;
            }
            for (const ConfiguredPrinter &printer : file.printers) {
                selection.printers.push_back(Named(printer, commandLine, "--all (" + printer.name + ")"));
            }
            break;
        }
    }
    if (!choices.empty()) {
        return true;
    }
    if (fromEnvironment) {
        SelectedPrinter port{PortTarget{}, "", unnamedLine, std::string("DORVEL_PORT ") + environmentPort};
        if (!ParsePortName(environmentPort, port.target, problem)) {
            error = port.origin + ": " + problem;
            return false;
        }
        selection.printers.push_back(port);
        return true;
    }
    if (!file.defaultPrinter.empty()) {
        selection.printers.push_back(
            Named(*file.Find(file.defaultPrinter), commandLine, "the default printer " + file.defaultPrinter));
        return true;
    }
    SelectedPrinter simulator{PortTarget{}, "", unnamedLine, "--port sim"};
    ParsePortName("sim", simulator.target, problem);
    selection.printers.push_back(simulator);
    selection.builtInDefault = true;
    return true;
}

}  // namespace dorvel_cli
