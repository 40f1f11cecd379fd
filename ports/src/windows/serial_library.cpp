// Windows: no libserialport is loaded; the COM ports present are the
// system's own list (windows/port_listing.cpp).
#include "serial_library.h"

namespace dorvel::port {

const SerialPortLibrary *LoadSerialPortLibrary(std::string &error) {
    error.clear();
    return nullptr;
}

}  // namespace dorvel::port
