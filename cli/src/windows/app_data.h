// Windows: where the user's configuration file is,
// %APPDATA%\dorvel\config.toml (empty when APPDATA is not set).
#ifndef DORVEL_CLI_WINDOWS_APP_DATA_H
#define DORVEL_CLI_WINDOWS_APP_DATA_H

#include <string>

namespace dorvel_cli {

std::string AppDataConfigFile();

}  // namespace dorvel_cli

#endif
