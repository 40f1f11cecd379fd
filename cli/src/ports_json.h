// The --json document of dorvel ports: the frame of every document, then
//   "ports": [{"path": PATH, "kind": "serial"|"usb-printer", "present": bool,
//              "description": TEXT|null, "usb_vendor": "0403"|null,
//              "usb_product": "6001"|null, "manufacturer": TEXT|null,
//              "product": TEXT|null, "serial_number": TEXT|null}...],
//   "printers": []
// (no printer is talked to). A refused command line has "ports": [].
#ifndef DORVEL_CLI_PORTS_JSON_H
#define DORVEL_CLI_PORTS_JSON_H

#include <string>
#include <vector>

#include "json_document.h"
#include "dorvel_port.h"

namespace dorvel_cli {

// error: empty for none; signal: the one held, or 0.
// devices: those the port library listed.
Json PortsDocument(const std::vector<const DorvelPortDevice *> &devices, int exitStatus, const std::string &error,
                   int signal);


}  // namespace dorvel_cli

#endif
