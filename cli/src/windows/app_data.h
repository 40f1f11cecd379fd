// Windows: where the configuration files are: the user's,
// %APPDATA%\dorvel\config.toml, then the machine's,
// %PROGRAMDATA%\dorvel\config.toml (the first one there is read).
#ifndef DORVEL_CLI_WINDOWS_APP_DATA_H
#define DORVEL_CLI_WINDOWS_APP_DATA_H

#include <string>
#include <vector>

namespace dorvel_cli {

// The places in order; unplaced says why the user's has none (APPDATA not
// set).
std::vector<std::string> WindowsConfigFiles(std::string &unplaced);

}  // namespace dorvel_cli

#endif
