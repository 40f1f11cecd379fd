/*
 * Recognises a serial device by a leading /dev/ alone, which /dev/usb/lp0 also has, and words the
 * accepted port forms.
 */
#include "device_names.h"

namespace dorvel::port {

bool IsSerialDeviceName(const std::string &text) { return text.rfind("/dev/", 0) == 0; }

const char *PortForms() {
    return "use sim, sim:FILE, tcp://HOST[:PORT], a serial device such as /dev/ttyUSB0 (or serial:PATH), or a USB "
           "printer device such as /dev/usb/lp0 (or usblp:PATH)";
}

}  // namespace dorvel::port
