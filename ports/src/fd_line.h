// Reading and writing a printer line on a file descriptor (a TCP socket, a
// serial device, a USB printer-class device), with poll.
#ifndef DORVEL_PORT_FD_LINE_H
#define DORVEL_PORT_FD_LINE_H

#include <cstdint>

#include "transport.h"

namespace dorvel::port {

struct LineTiming {
    // How long one Receive call waits for the first byte of a reply. The
    // library calls Receive up to 16 times while nothing arrives, so a
    // sixteenth of the whole reply timeout.
    int firstByteSliceMs = 125;
    // Once a byte has arrived: how long the line may stay quiet before the
    // reply is taken as complete (a reply that ends with 00 is complete at
    // once).
    int idleGapMs = 5;
    // Upper bound for gathering one reply after its first byte.
    int gatherLimitMs = 2000;
    // How long one Send call waits for the line to take bytes before it
    // reports the port busy.
    int sendSliceMs = 300;
};

// Derives the timing from the overall reply timeout and the idle gap.
LineTiming TimingFor(int replyTimeoutMs, int idleGapMs);

class FdLine : public Transport {
public:
    // fd must be open; it is switched to non-blocking mode. With owned the
    // descriptor is closed by the destructor.
    FdLine(int fd, bool owned, LineTiming timing, bool isSocket);
    ~FdLine() override;
    FdLine(const FdLine &) = delete;
    FdLine &operator=(const FdLine &) = delete;

    // Waits up to one slice for a first byte (kPortNothingYet when none
    // came), then gathers until the bytes end with 00, the line is idle for
    // the gap, the buffer is full or the gather limit is reached.
    uint32_t Receive(uint8_t *buffer, uint32_t capacity, uint32_t *received) override;
    // Writes what the line takes within one send slice: kPortOk when every
    // byte went, kPortBusy with the count written when the line stayed
    // full, kPortDeviceError when the line failed.
    uint32_t Send(const uint8_t *data, uint32_t count, uint32_t *written) override;
    // Drops bytes that arrived out of turn (a late reply to an earlier
    // command), so that the next reply is the printer's answer to the next
    // command. Reports kPortDeviceError when the other end has gone.
    uint32_t BeforeSend() override;

    int fd() const { return fd_; }

private:
    int fd_;
    bool owned_;
    LineTiming timing_;
    bool isSocket_;
};

}  // namespace dorvel::port

#endif
