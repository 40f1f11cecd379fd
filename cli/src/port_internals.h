// What dorvel takes from the port library's own sources (ports/src) beside
// dorvel_port.h: the port string and its line options, the opened line, the
// built-in simulator's port, the device listing and the file-system layer.
// Named here, once, in dorvel's namespace.
#ifndef DORVEL_CLI_PORT_INTERNALS_H
#define DORVEL_CLI_PORT_INTERNALS_H

#include "device_check.h"
#include "file_system.h"
#include "open_port.h"
#include "port_listing.h"
#include "port_target.h"
#include "ports_internal.h"
#include "sim_port.h"
#include "stop_check.h"
#include "transport.h"

namespace dorvel_cli {

namespace files = dorvel::port::files;

// transport.h
using dorvel::port::kPortBusy;
using dorvel::port::kPortDeviceError;
using dorvel::port::kPortNothingYet;
using dorvel::port::kPortOk;
using dorvel::port::kPortUnusable;
using dorvel::port::Transport;
// port_error.h
using dorvel::port::CodeOfErrno;
using dorvel::port::PortError;
// port_target.h
using dorvel::port::ParsePortName;
using dorvel::port::ParsePortTarget;
using dorvel::port::PortIdentity;
using dorvel::port::PortKind;
using dorvel::port::PortTarget;
// open_port.h
using dorvel::port::DefaultIdleGapMs;
using dorvel::port::Flow;
using dorvel::port::LineOptions;
using dorvel::port::OpenSerial;
using dorvel::port::OpenTcp;
using dorvel::port::OpenUsbPrinter;
using dorvel::port::Parity;
// sim_port.h
using dorvel::port::DefaultSimStatePath;
using dorvel::port::OpenSimulator;
using dorvel::port::SimFaultOptions;
// ports_internal.h
using dorvel::port::Backend;
using dorvel::port::BackendFor;
using dorvel::port::PortSettings;
// device_check.h
using dorvel::port::NotOfKind;
// port_listing.h
using dorvel::port::DescribeDevice;
using dorvel::port::DeviceInfo;
using dorvel::port::DeviceKind;
using dorvel::port::DeviceKindName;
using dorvel::port::ListDevices;
// stop_check.h
using dorvel::port::SetStopCheck;
using dorvel::port::StopCheck;
using dorvel::port::StopRequested;

}  // namespace dorvel_cli

#endif
