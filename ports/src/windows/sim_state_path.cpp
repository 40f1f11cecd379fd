// Windows: the built-in simulator keeps its state in
// %LOCALAPPDATA%\dorvel\sim-state (the user's own, not roamed).
#include "sim_port.h"

#include "dorvel_common/wide_text.h"

namespace dorvel::port {

std::string DefaultSimStatePath() {
    std::string folder = dorvel::common::Environment(L"LOCALAPPDATA");
    if (folder.empty()) {
        folder = dorvel::common::Environment(L"USERPROFILE");
        folder = folder.empty() ? "." : folder + "\\AppData\\Local";
    }
    return folder + "\\dorvel\\sim-state";
}

}  // namespace dorvel::port
