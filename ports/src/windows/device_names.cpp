#include "device_names.h"

#include <cctype>

namespace dorvel::port {

// COM1 to COM256 in any case, or any device name after \\.\ (where COM10
// and above live).
bool IsSerialDeviceName(const std::string &text) {
    if (text.rfind("\\\\.\\", 0) == 0) {
        return text.size() > 4;
    }
    if (text.size() < 4 || text.size() > 6 || std::toupper(static_cast<unsigned char>(text[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(text[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(text[2])) != 'M' || text[3] == '0') {
        return false;
    }
    for (size_t i = 3; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

const char *PortForms() {
    return "use sim, sim:FILE, tcp://HOST[:PORT], or a COM port such as COM5 or \\\\.\\COM12 (or serial:COM5)";
}

}  // namespace dorvel::port
