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
    std::string path;                         // the file read; empty when none was there
    bool present = false;                     // false: no file was there (at the default places)
    std::vector<std::string> searched;        // the places looked at, in order
    std::string unplaced;                     // why the user's file has no place, when it has none
    std::vector<ConfiguredPrinter> printers;  // in the order of the file
    std::string defaultPrinter;               // the printer `default` names, or empty

    const ConfiguredPrinter *Find(const std::string &name) const;
    // "counter, kitchen", or "no printers".
    std::string Names() const;
};

// Where the configuration file may be, and who named it.
struct ConfigLocation {
    // The places, in the order they are looked at: the first file there is
    // read, and no other.
    std::vector<std::string> paths;
    const char *namedBy = nullptr;  // "--config" or "DORVEL_CONFIG": paths is that file, which must be there
    std::string unplaced;           // the user's file has no place: why (no XDG_CONFIG_HOME, no home)
};

// configOption (--config FILE) when given, else DORVEL_CONFIG when it is set
// and not empty; else, as the XDG rules have it, the user's file,
// $XDG_CONFIG_HOME/dorvel/config.toml when that is absolute, else
// ~/.config/dorvel/config.toml (files::HomeDirectory: HOME, else the
// password database's home), then the system's, dorvel/config.toml in each
// absolute folder of $XDG_CONFIG_DIRS (/etc/xdg when it is not set or
// empty). A user's file replaces the system's whole: its printers are not
// merged, so that what a file says is all a run takes.
ConfigLocation LocateConfigFile(const std::string *configOption);

// The absolute folders of $XDG_CONFIG_DIRS, in its order; /etc/xdg when it
// is not set or empty.
std::vector<std::string> SystemConfigFolders();

// The largest configuration file read.
constexpr uint64_t kMaxConfigFileBytes = 1024 * 1024;

// Reads and checks the first file of location that is there: only a
// regular file (a link is followed) of at most kMaxConfigFileBytes, opened
// without blocking; no file at any default place gives no printers. Returns false with
// error naming the file and what is wrong ("PATH:LINE: ...").
bool ReadConfigFile(const ConfigLocation &location, ConfigFile &file, std::string &error);

// Checks text as the contents of the file at path, into file.
bool ParseConfigText(const std::string &text, const std::string &path, ConfigFile &file, std::string &error);

// Whether name is one a printer may have: [A-Za-z0-9_.-]+.
bool IsPrinterName(const std::string &name);

}  // namespace dorvel_cli

#endif
