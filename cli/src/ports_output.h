// The table dorvel ports prints on stdout: one row per device, "-" for what
// is not known.
//
//   PORT          KIND         STATE    USB        MANUFACTURER  PRODUCT  SERIAL  DESCRIPTION
//   /dev/ttyUSB0  serial       present  0403:6001  FTDI          FT232R   A9X1B2  FT232R USB UART
//   /dev/usb/lp0  usb-printer  present  0519:0001  -             -        -       -
#ifndef DORVEL_CLI_PORTS_OUTPUT_H
#define DORVEL_CLI_PORTS_OUTPUT_H

#include <string>
#include <vector>

#include "dorvel_port.h"

namespace dorvel_cli {

// The whole table, header included.
std::string PortsTable(const std::vector<const DorvelPortDevice *> &devices);

}  // namespace dorvel_cli

#endif
