/*
 * Builds the configuration paths from two environment variables; an empty APPDATA is reported
 * through unplaced, an empty PROGRAMDATA just leaves its path out, so the list may be empty.
 */
#include "windows/app_data.h"

#include "dorvel_common/wide_text.h"

namespace dorvel_cli {

std::vector<std::string> WindowsConfigFiles(std::string &unplaced) {
    std::vector<std::string> paths;
    const std::string user = dorvel::common::Environment(L"APPDATA");
    if (user.empty()) {
        unplaced = "APPDATA is not set";
    } else {
        paths.push_back(user + "\\dorvel\\config.toml");
    }
    const std::string machine = dorvel::common::Environment(L"PROGRAMDATA");
    if (!machine.empty()) {
        paths.push_back(machine + "\\dorvel\\config.toml");
    }
    return paths;
}

}  // namespace dorvel_cli
