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

// A port table whose functions call the Transport bound to the calling
// thread. The library calls the port functions on the thread that called
// the operation, and each printer runs on its own thread, so one table per
// printer with a thread-local binding keeps printers apart.
class BoundPortTable {
public:
    explicit BoundPortTable(Transport &transport);
    ~BoundPortTable();
    BoundPortTable(const BoundPortTable &) = delete;
    BoundPortTable &operator=(const BoundPortTable &) = delete;
    const PortApi *api() const { return &api_; }

private:
    PortApi api_{};
    Transport *previous_;
};

}  // namespace dorvel_cli

#endif
