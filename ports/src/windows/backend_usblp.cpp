// USB printer-class devices on Windows: not reached yet (they need the USB
// printing class's device interface). A printer that offers a virtual COM
// port is reached as that COM port.
#include "open_port.h"
#include "ports_internal.h"

namespace dorvel::port {

std::unique_ptr<Transport> OpenUsbPrinter(const PortTarget &target, const LineOptions &options, PortError &error) {
    (void)options;
    error.Set(DORVEL_PORT_ERR_ARGUMENT, "USB printer-class devices (usblp:" + target.path +
                                            ") are not supported on Windows: reach the printer through its "
                                            "virtual COM port (COMn) or over TCP");
    return nullptr;
}

namespace {

std::unique_ptr<Transport> OpenUsbPrinterPort(const PortTarget &target, const PortSettings &settings,
                                              PortError &error) {
    return OpenUsbPrinter(target, settings.line, error);
}

}  // namespace

const Backend kUsbPrinterBackend{"usblp", OpenUsbPrinterPort};

}  // namespace dorvel::port
