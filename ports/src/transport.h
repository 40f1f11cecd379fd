// A connection to one printer, seen through the three port functions the
// library calls; each backend (backend_*.cpp) makes its own kind.
#ifndef DORVEL_PORT_TRANSPORT_H
#define DORVEL_PORT_TRANSPORT_H

#include <cstdint>
#include <string>

#include "dorvel.h"
#include "dorvel_port_status.h"

namespace dorvel::port {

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
};

}  // namespace dorvel::port

#endif
