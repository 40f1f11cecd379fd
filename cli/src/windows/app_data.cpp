#include "windows/app_data.h"

#include "dorvel_common/wide_text.h"

namespace dorvel_cli {

std::string AppDataConfigFile() {
    const std::string folder = dorvel::common::Environment(L"APPDATA");
    return folder.empty() ? std::string() : folder + "\\dorvel\\config.toml";
}

}  // namespace dorvel_cli
