// Windows: the built-in simulator keeps its state in
// %LOCALAPPDATA%\dorvel\sim-state (the user's own, not roamed).
#include "sim_port.h"

#include "dorvel_common/wide_text.h"

namespace dorvel::port {

bool DefaultSimStatePath(std::string &path, std::string &error) {
    const std::string folder = dorvel::common::Environment(L"LOCALAPPDATA");
    if (folder.empty()) {
        error = "no place for the built-in simulator's state file: LOCALAPPDATA is not set";
        return false;
    }
    path = folder + "\\dorvel\\sim-state";
    return true;
}

}  // namespace dorvel::port
