// The configuration file of dorvel: where it is, and the printers it names,
// each with its port and its own line options.
//
//   default = "kitchen"            # optional: the printer used when none is asked for
//   [printer.kitchen]
//   port = "tcp://192.0.2.10"      # required: any --port form
//   timeout = 2000                 # optional: timeout, gap, baud, data-bits, parity,
//                                  # stop-bits, flow, as the options of the same names
//                                  # (the port library's line options, port_options.h)
#ifndef DORVEL_CLI_CONFIG_FILE_H
#define DORVEL_CLI_CONFIG_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "port_options.h"

namespace dorvel_cli {

struct ConfiguredPrinter {
    std::string name;
    std::string port;   // as the file writes it, which the port library took
    GivenOptions line;  // the line options its table gives
};

struct ConfigFile {
    std::string path;                         // where it is, or would be; empty when no place is known
    bool present = false;                     // false: the file at the default place is not there
    std::vector<ConfiguredPrinter> printers;  // in the order of the file
    std::string defaultPrinter;               // the printer `default` names, or empty

    const ConfiguredPrinter *Find(const std::string &name) const;
    // "counter, kitchen", or "no printers".
    std::string Names() const;
};

// Where the configuration file is, and who named it.
struct ConfigLocation {
    std::string path;               // empty: no place is known (neither XDG_CONFIG_HOME nor HOME is usable)
    const char *namedBy = nullptr;  // "--config" or "DORVEL_CONFIG": it must be there; null: the default place
};

// configOption (--config FILE) when given, else DORVEL_CONFIG when it is set
// and not empty, else $XDG_CONFIG_HOME/dorvel/config.toml when that is set
// and absolute, else $HOME/.config/dorvel/config.toml.
ConfigLocation LocateConfigFile(const std::string *configOption);

// The largest configuration file read.
constexpr uint64_t kMaxConfigFileBytes = 1024 * 1024;

// Reads and checks the file at location: only a regular file (a link is
// followed) of at most kMaxConfigFileBytes, opened without blocking; a file
// missing from the default place gives no printers. Returns false with
// error naming the file and what is wrong ("PATH:LINE: ...").
bool ReadConfigFile(const ConfigLocation &location, ConfigFile &file, std::string &error);

// Checks text as the contents of the file at path, into file.
bool ParseConfigText(const std::string &text, const std::string &path, ConfigFile &file, std::string &error);

// Whether name is one a printer may have: [A-Za-z0-9_.-]+.
bool IsPrinterName(const std::string &name);

}  // namespace dorvel_cli

#endif
