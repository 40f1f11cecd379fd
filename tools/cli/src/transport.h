// A connection to one printer, seen through the three port functions the
// library calls.
#ifndef DORVEL_CLI_TRANSPORT_H
#define DORVEL_CLI_TRANSPORT_H

#include <cstdint>
#include <memory>
#include <string>

#include "dorvel.h"

namespace dorvel_cli {

// Port statuses (see dorvel.h).
constexpr uint32_t kPortOk = 0;
constexpr uint32_t kPortUnusable = 0x80000000U;
constexpr uint32_t kPortDeviceError = 0x80000001U;
constexpr uint32_t kPortNothingYet = 0x80000003U;
constexpr uint32_t kPortBusy = 0x80000007U;

class Transport {
public:
    virtual ~Transport() = default;
    virtual uint32_t Receive(uint8_t *buffer, uint32_t capacity, uint32_t *received) = 0;
    virtual uint32_t Send(const uint8_t *data, uint32_t count, uint32_t *written) = 0;
    virtual uint32_t BeforeSend() { return kPortOk; }
    // Called once after the operation, whatever its result (the simulator
    // saves its state here). Returns false with a message on failure.
    virtual bool Finish(std::string &error) {
        (void)error;
        return true;
    }
    // A port table of the transport's own, or null to have the library call
    // this object through the program's generic port table.
    virtual const PortApi *OwnPortTable() { return nullptr; }
};

// What the port table watches on the way through. Off, it costs one test
// of a flag per port call.
struct PortWatch {
    // --trace: every Send and Receive on stderr, with the time since the
    // table was made and the bytes in hex, labelled with the printer.
    bool trace = false;
    std::string label;
};

// A port table whose functions call the Transport bound to the calling
// thread. The library calls the port functions on the thread that called
// the operation, and each printer runs on its own thread, so one table per
// printer with a thread-local binding keeps printers apart.
class BoundPortTable {
public:
    BoundPortTable(Transport &transport, PortWatch watch);
    ~BoundPortTable();
    BoundPortTable(const BoundPortTable &) = delete;
    BoundPortTable &operator=(const BoundPortTable &) = delete;
    const PortApi *api() const { return &api_; }

    // Whether a mode-enter command was handed to Send since the last
    // ClearModeEnterSent(): from then on the printer may be in its setting
    // mode, whatever the operation's result.
    bool modeEnterSent() const;
    void ClearModeEnterSent();

    struct Binding;

private:
    PortApi api_{};
    std::unique_ptr<Binding> binding_;
    Binding *previous_;
};

}  // namespace dorvel_cli

#endif
