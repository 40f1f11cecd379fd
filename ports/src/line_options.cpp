// The idle gap that ends a reply without its terminator, for every kind of
// line (declared in open_port.h), and a line's timing from it (fd_line.h).
#include <algorithm>

#include "fd_line.h"
#include "open_port.h"

namespace dorvel::port {

int DefaultIdleGapMs(PortKind kind, const LineOptions &options) {
    switch (kind) {
    case PortKind::Tcp:
        return 5;
    case PortKind::UsbPrinter:
        return 20;
    case PortKind::Serial: {
        // Bits per character: start, data, parity, stop.
        const int bits = 1 + options.dataBits + (options.parity == Parity::None ? 0 : 1) + options.stopBits;
        const int baud = options.baud > 0 ? options.baud : 9600;
        const int fourCharactersMs = (4 * bits * 1000 + baud - 1) / baud;
        return fourCharactersMs < 2 ? 2 : fourCharactersMs;
    }
    case PortKind::Simulator:
        break;
    }
    return 5;
}

LineTiming TimingFor(int replyTimeoutMs, int idleGapMs) {
    LineTiming timing;
    timing.firstByteSliceMs = std::max(1, (replyTimeoutMs + 15) / 16);
    timing.idleGapMs = std::max(1, idleGapMs);
    timing.gatherLimitMs = std::max(replyTimeoutMs, 10 * timing.idleGapMs);
    // The library retries a busy send five times with 500 ms pauses, so six
    // slices of a sixth of the timeout keep a blocked line within about
    // timeout + 2.5 s.
    timing.sendSliceMs = std::max(1, replyTimeoutMs / 6);
    return timing;
}

}  // namespace dorvel::port
