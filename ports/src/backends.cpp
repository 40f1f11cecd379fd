/*
 * Maps a port kind to the backend that opens it; the simulator also answers for any unlisted
 * value.
 */
#include "ports_internal.h"

namespace dorvel::port {

const Backend &BackendFor(PortKind kind) {
    switch (kind) {
    case PortKind::Tcp: return kTcpBackend;
    case PortKind::Serial: return kSerialBackend;
    case PortKind::UsbPrinter: return kUsbPrinterBackend;
    case PortKind::Simulator: break;
    }
    return kSimulatorBackend;
}

}  // namespace dorvel::port
